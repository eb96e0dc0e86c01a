# Cross-compiling for 64-bit Windows with Debian's mingw-w64, posix thread model
# (g++-mingw-w64-x86-64-posix): Qt for Windows is built with it, and so must be everything that
# links that Qt, since the win32 thread model's libstdc++ does not match a posix-built Qt.
#
# build-qt-windows.sh copies this file into its cache folder beside sqlite/ and qt/, and builds Qt
# with that copy. A project then configures with Qt's own qt.toolchain.cmake
# (<qt>/lib/cmake/Qt6/qt.toolchain.cmake), which loads this file in turn.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

# sqlite3.dll and its import library, built from Debian's sqlite3 source, lie beside this file.
set(QT_WINDOWS_SQLITE_PREFIX "${CMAKE_CURRENT_LIST_DIR}/sqlite")

# Only the mingw sysroot and our SQLite are searched for libraries, headers and packages; the
# build machine's own (Linux) ones never are. Programs (moc, rcc, ...) come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} "${QT_WINDOWS_SQLITE_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The DLLs a cross-built program needs at run time besides Qt's own: the compiler's runtime of
# the posix model (libgcc_s_seh-1.dll, libstdc++-6.dll), libwinpthread-1.dll, and sqlite3.dll.
# The compiler tells where its own lie.
set(QT_WINDOWS_RUNTIME_DLLS "${QT_WINDOWS_SQLITE_PREFIX}/bin/sqlite3.dll")
foreach(_dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_path "${_path}" REALPATH)
    list(APPEND QT_WINDOWS_RUNTIME_DLLS "${_path}")
endforeach()
