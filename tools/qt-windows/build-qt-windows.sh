#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows (mingw-w64, posix thread model) and sqlite3.dll from Debian's own
# source packages, into a cache folder that later runs reuse.
#
#   build-qt-windows.sh [--jobs N]      build, or reuse, and print the Qt prefix
#   build-qt-windows.sh --print-prefix  print the Qt prefix of a finished build; fail if none
#
# The prefix is the only line on standard output, so that a caller can take it with $(...); what
# the script is doing, and for how long it has run, goes to standard error, where the caller's user
# sees it while Qt builds.
#
# The cache folder is qt-windows-<key> under /var/cache/excise-applicable when run as root, under
# ${XDG_CACHE_HOME:-$HOME/.cache}/excise-applicable otherwise (or under $QT_WINDOWS_CACHE). The key
# is a hash of the recipe: the source packages' checksums, the configure options, the compiler and
# host Qt versions, this script, the toolchain file and the patch files. A folder is reused only
# when its completion marker (written last) is there. It holds:
#   qt/               Qt for Windows (Core, Gui, Widgets, Sql with the sqlite and odbc drivers, Test)
#   sqlite/           sqlite3.dll, its import library and sqlite3.h
#   toolchain.cmake   the CMake toolchain file Qt was built with; qt.toolchain.cmake loads it
#   RECIPE            what the key was made of, and the build's times
#   qt-build.ninja_log  ninja's record of the time of each target
# The downloaded sources stay in sources/ beside the cache folders, so a rebuild needs no network.
#
# QT_WINDOWS_CONFIGURE_EXTRA: further CMake arguments for Qt's configure (part of the key), for
# trying options without editing this script.
#
# Debian packages: apt, dpkg-dev, xz-utils, patch, util-linux (flock), cmake, ninja-build, tcl
# (SQLite's build runs tclsh), build-essential (SQLite's build tools), qt6-base-dev and
# qt6-base-dev-tools (the host tools), g++-mingw-w64-x86-64-posix, gcc-mingw-w64-x86-64-posix,
# binutils-mingw-w64-x86-64, mingw-w64-x86-64-dev.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
MINGW=x86_64-w64-mingw32
CC_W="$MINGW-gcc-posix"
CXX_W="$MINGW-g++-posix"

mode=build
jobs="$(nproc)"
while [ $# -gt 0 ]; do
    case "$1" in
    --print-prefix) mode=print ;;
    --jobs) jobs="$2"; shift ;;
    --jobs=*) jobs="${1#--jobs=}" ;;
    -j*) jobs="${1#-j}" ;;
    *) echo "usage: $0 [--jobs N] | --print-prefix" >&2; exit 2 ;;
    esac
    shift
done

if [ -n "${QT_WINDOWS_CACHE:-}" ]; then
    CACHE_ROOT="$QT_WINDOWS_CACHE"
elif [ "$(id -u)" -eq 0 ]; then
    CACHE_ROOT=/var/cache/excise-applicable
else
    CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/excise-applicable"
fi
SOURCES="$CACHE_ROOT/sources"

START=$SECONDS
say() { printf '[qt-windows %3d:%02d] %s\n' $(( (SECONDS - START) / 60 )) $(( (SECONDS - START) % 60 )) "$*" >&2; }
die() { echo "build-qt-windows: $*" >&2; exit 1; }

# Qt's configure options. Only what the program needs is built: QtCore, QtGui, QtWidgets, QtSql
# (the sqlite driver on the system SQLite, which the program's own SQLite calls share, and the
# odbc driver), QtTest, the windows platform plugin (and offscreen, minimal), the windowsvista
# style, the ico image format (png is part of QtGui). Notes on the less obvious ones:
#   -O1                 instead of Qt's -O2: 9% less compile time, and speed does not matter
#                       for a dialog program under test (Qt's own flag rewriting is switched off
#                       for this, QT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS)
#   INPUT_opengl=no     with only FEATURE_opengl=OFF, dynamic GL stays on and the windows platform
#                       plugin fails to compile
#   direct2d, directwrite, directwrite3  only off together (direct2d alone fails at link); fonts
#                       then come from GDI
#   harfbuzz            on (Qt's bundled copy): 11% of the build, but without it complex scripts
#                       are not shaped, and group and firm names may be in Gujarati or Devanagari
#   graphicsview, jpeg, gif   not used by the program
#   UNUSED_WIDGETS      widgets, dialogs and text formats the program does not use: 7% less.
#                       Using one of them later fails to compile ("Required feature ... not
#                       available"): then take it off this list. The windowsvista style needs
#                       mainwindow, toolbar, tableview, treeview and inputdialog, so they stay.
#   androiddeployqt     Debian's cross patch lets it build when cross-compiling; not wanted here
QT_OPTIONS=(
    -DCMAKE_BUILD_TYPE=Release
    -DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON
    "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG"
    "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG"
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DFEATURE_androiddeployqt=OFF
    -DFEATURE_network=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_tabletevent=OFF
    -DFEATURE_vulkan=OFF
    -DINPUT_opengl=no
    -DFEATURE_opengl=OFF
    -DFEATURE_direct2d=OFF
    -DFEATURE_directwrite=OFF
    -DFEATURE_directwrite3=OFF
    -DFEATURE_harfbuzz=ON
    -DFEATURE_graphicsview=OFF
    -DFEATURE_jpeg=OFF
    -DFEATURE_gif=OFF
    -DFEATURE_sql=ON
    -DFEATURE_sql_odbc=ON
    -DFEATURE_sql_sqlite=ON
    -DFEATURE_system_sqlite=ON
    -DFEATURE_sql_psql=OFF
    -DFEATURE_sql_mysql=OFF
    -DFEATURE_sql_oci=OFF
    -DFEATURE_sql_db2=OFF
    -DFEATURE_sql_ibase=OFF
    -DFEATURE_sql_mimer=OFF
    -DFEATURE_testlib=ON
)
UNUSED_WIDGETS=(
    calendarwidget colordialog columnview commandlinkbutton datawidgetmapper datetimeedit dial
    dockwidget errormessage filedialog filesystemmodel fontcombobox fontdialog fscompleter
    keysequenceedit lcdnumber listwidget mdiarea pdf progressdialog scroller splashscreen
    style_stylesheet tablewidget textbrowser textmarkdownreader textmarkdownwriter textodfwriter
    toolbox treewidget undocommand undogroup undostack undoview wizard
)
for f in "${UNUSED_WIDGETS[@]}"; do QT_OPTIONS+=("-DFEATURE_$f=OFF"); done
# shellcheck disable=SC2206 # extra options are words on purpose
[ -n "${QT_WINDOWS_CONFIGURE_EXTRA:-}" ] && QT_OPTIONS+=(${QT_WINDOWS_CONFIGURE_EXTRA})

# SQLite is compiled with the same options as Debian's own libsqlite3, so that the Windows
# program's SQL behaves as the Linux one under test; column metadata is what Qt's driver needs.
SQLITE_CFLAGS=(
    -O2 -fno-strict-aliasing
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS
    -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
    -DSQLITE_ENABLE_UNLOCK_NOTIFY
    -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB
    -DSQLITE_ALLOW_ROWID_IN_VIEW
    -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
    -DSQLITE_ENABLE_LOAD_EXTENSION
    -DSQLITE_ENABLE_JSON1
    -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
    -DSQLITE_THREADSAFE=1
    -DSQLITE_ENABLE_FTS3_TOKENIZER=1
    -DSQLITE_USE_URI=1
    -DSQLITE_MAX_SCHEMA_RETRY=25
    -DSQLITE_ENABLE_PREUPDATE_HOOK
    -DSQLITE_ENABLE_SESSION
    -DSQLITE_ENABLE_STMTVTAB
    -DSQLITE_MAX_VARIABLE_NUMBER=250000
)

need_tools() {
    local t missing=()
    for t in apt-get dpkg-source xz patch flock cmake ninja tclsh cc make "$CC_W" "$CXX_W" "$MINGW-windres"; do
        command -v "$t" >/dev/null 2>&1 || missing+=("$t")
    done
    [ -x /usr/lib/qt6/libexec/moc ] || missing+=("/usr/lib/qt6/libexec/moc (qt6-base-dev-tools)")
    [ -d /usr/lib/x86_64-linux-gnu/cmake/Qt6CoreTools ] || missing+=("Qt6CoreTools (qt6-base-dev)")
    [ ${#missing[@]} -eq 0 ] || die "missing tools: ${missing[*]}"
}

# The recipe, one line per input; its hash is the cache key.
recipe() {
    echo "sources:"
    cat "$SOURCES/SOURCES"
    echo "qt options: ${QT_OPTIONS[*]}"
    echo "sqlite cflags: ${SQLITE_CFLAGS[*]}"
    echo "compiler: $("$CXX_W" --version | head -n 1)"
    echo "host qt: $(/usr/lib/qt6/libexec/moc --version)"
    local f
    for f in "$HERE/build-qt-windows.sh" "$HERE/mingw-w64-x86_64-posix.cmake" "$HERE"/patches/*.patch; do
        [ -f "$f" ] && echo "file ${f#"$HERE"/} $(sha256sum "$f" | cut -d' ' -f1)"
    done
    return 0
}

# run_step NAME LOG COMMAND...: runs COMMAND with its output in LOG; on failure shows the tail.
run_step() {
    local name="$1" log="$2" t0=$SECONDS
    shift 2
    say "$name"
    if ! "$@" > "$log" 2>&1; then
        echo "---- last lines of $log ----" >&2
        tail -n 60 "$log" >&2
        die "$name failed (after $((SECONDS - t0)) s); full log: $log"
    fi
    say "$name: done in $((SECONDS - t0)) s"
}

# Ninja's progress reaches the log only; a line every minute tells how far it is.
build_qt() {
    local build="$1" log="$2" t0=$SECONDS watcher rc=0
    say "building Qt with $jobs jobs (log: $log)"
    (
        while sleep 60; do
            last="$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" 2>/dev/null | tail -n 1 | tr -d '[]')"
            say "still building Qt: ${last:-0/?} targets, $(( (SECONDS - t0) / 60 )) min"
        done
    ) &
    watcher=$!
    # Bash's time counts the CPU of ninja and of every process under it.
    local cpu_file="$build/cpu-time" TIMEFORMAT='%U %S'
    { time ninja -C "$build" -j "$jobs" > "$log" 2>&1; } 2> "$cpu_file" || rc=$?
    kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null || true
    if [ "$rc" -ne 0 ]; then
        echo "---- last lines of $log ----" >&2
        grep -n -m 5 -E 'error|FAILED' "$log" >&2 || true
        tail -n 60 "$log" >&2
        die "building Qt failed (after $((SECONDS - t0)) s); full log: $log"
    fi
    # Ninja's own record of each target's time, kept to see what the build spends its time on.
    cp "$build/.ninja_log" "$prefix/qt-build.ninja_log"
    QT_BUILD_WALL=$((SECONDS - t0))
    QT_BUILD_CPU="$(awk '{printf "%d", $1 + $2}' "$cpu_file")"
    say "building Qt: done in $QT_BUILD_WALL s, CPU time $QT_BUILD_CPU s"
}

# SQLite's amalgamation and header come first; the DLL itself (half a minute of one core) is
# compiled in the background while Qt configures, which needs only the header and the library's
# name. build_qt waits for it before starting ninja.
sqlite_sources() {
    local src="$1" out="$2" log="$3"
    mkdir -p "$src/build" "$out/bin" "$out/lib" "$out/include"
    run_step "SQLite: configure" "$log.configure" \
        sh -c "cd '$src/build' && ../configure --disable-tcl"
    run_step "SQLite: make sqlite3.c (the amalgamation)" "$log.make" \
        make -C "$src/build" sqlite3.c
    cp "$src/build/sqlite3.h" "$src/build/sqlite3ext.h" "$out/include/"
}

sqlite_dll_start() {
    local src="$1" out="$2" log="$3"
    say "SQLite: compiling sqlite3.dll in the background (log: $log.dll)"
    (
        "$CC_W" -shared "${SQLITE_CFLAGS[@]}" "$src/build/sqlite3.c" -o "$out/bin/sqlite3.dll" \
            -Wl,--out-implib,"$out/lib/libsqlite3.dll.a" &&
        "$MINGW-strip" --strip-unneeded "$out/bin/sqlite3.dll"
    ) > "$log.dll" 2>&1 &
    SQLITE_PID=$!
    SQLITE_T0=$SECONDS
}

sqlite_dll_wait() {
    local log="$1"
    local rc=0
    wait "$SQLITE_PID" || rc=$?
    SQLITE_PID=""
    if [ "$rc" -ne 0 ]; then
        echo "---- last lines of $log.dll ----" >&2
        tail -n 60 "$log.dll" >&2
        die "SQLite: compiling sqlite3.dll failed; full log: $log.dll"
    fi
    say "SQLite: sqlite3.dll ready ($((SECONDS - SQLITE_T0)) s after it was started)"
}

if [ "$mode" = print ]; then
    # The build of the current recipe, from the sources already fetched.
    [ -s "$SOURCES/SOURCES" ] || die "no Qt for Windows has been built here (no $SOURCES)"
    key="$(recipe | sha256sum | cut -c1-16)"
    prefix="$CACHE_ROOT/qt-windows-$key"
    [ -f "$prefix/COMPLETE" ] || die "no finished Qt for Windows for this recipe at $prefix"
    echo "$prefix/qt"
    exit 0
fi

need_tools
mkdir -p "$CACHE_ROOT"
exec 9> "$CACHE_ROOT/qt-windows.lock"
if ! flock -n 9; then
    say "another build of Qt for Windows is running; waiting for it"
    flock 9
fi

say "sources (Debian's qt6-base and sqlite3)"
"$HERE/fetch-sources.sh" "$SOURCES" | sed 's/^/    /' >&2

key="$(recipe | sha256sum | cut -c1-16)"
prefix="$CACHE_ROOT/qt-windows-$key"
if [ -f "$prefix/COMPLETE" ]; then
    say "reusing Qt for Windows in $prefix (recipe key $key)"
    echo "$prefix/qt"
    exit 0
fi

say "building Qt for Windows into $prefix (recipe key $key)"
scratch="$CACHE_ROOT/scratch-qt-windows-$key"
rm -rf "$prefix" "$scratch"
mkdir -p "$prefix" "$scratch/logs"
# The scratch folder goes when the run ends; after a failure its logs stay, to be read.
finish() {
    local rc=$?
    # A failure while sqlite3.dll is still being compiled: let that end first.
    [ -n "${SQLITE_PID:-}" ] && wait "$SQLITE_PID" 2>/dev/null
    if [ "$rc" -eq 0 ]; then
        rm -rf "$scratch"
    else
        find "$scratch" -mindepth 1 -maxdepth 1 ! -name logs -exec rm -rf {} +
        echo "build-qt-windows: the logs of the failed run are in $scratch/logs" >&2
    fi
}
trap finish EXIT

qt_dsc="$(awk '$1 == "qt6-base" && $3 ~ /\.dsc$/ {print $3}' "$SOURCES/SOURCES")"
sqlite_dsc="$(awk '$1 == "sqlite3" && $3 ~ /\.dsc$/ {print $3}' "$SOURCES/SOURCES")"
run_step "unpacking $qt_dsc (with Debian's patches)" "$scratch/logs/unpack-qt.log" \
    dpkg-source --no-copy -x "$SOURCES/$qt_dsc" "$scratch/qtbase"
run_step "unpacking $sqlite_dsc (with Debian's patches)" "$scratch/logs/unpack-sqlite.log" \
    dpkg-source --no-copy -x "$SOURCES/$sqlite_dsc" "$scratch/sqlite"
for p in "$HERE"/patches/*.patch; do
    [ -f "$p" ] || continue
    run_step "applying our patch $(basename "$p")" "$scratch/logs/patch-$(basename "$p").log" \
        patch -d "$scratch/qtbase" -p1 --forward --batch -i "$p"
done

sqlite_sources "$scratch/sqlite" "$prefix/sqlite" "$scratch/logs/sqlite"
sqlite_dll_start "$scratch/sqlite" "$prefix/sqlite" "$scratch/logs/sqlite"

cp "$HERE/mingw-w64-x86_64-posix.cmake" "$prefix/toolchain.cmake"
# The SQLite paths are given, since the library is still being made.
run_step "Qt: configure" "$scratch/logs/qt-configure.log" \
    cmake -G Ninja -S "$scratch/qtbase" -B "$scratch/build" \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$prefix/qt" \
        -DSQLite3_INCLUDE_DIR="$prefix/sqlite/include" \
        -DSQLite3_LIBRARY="$prefix/sqlite/lib/libsqlite3.dll.a" \
        "${QT_OPTIONS[@]}"
sqlite_dll_wait "$scratch/logs/sqlite"
build_qt "$scratch/build" "$scratch/logs/qt-build.log"
run_step "Qt: install (stripped)" "$scratch/logs/qt-install.log" \
    cmake --install "$scratch/build" --strip

{
    recipe
    echo "built: $(date -u +%Y-%m-%dT%H:%M:%SZ) with $jobs jobs on $(nproc) cores"
    echo "qt build: wall $QT_BUILD_WALL s, cpu $QT_BUILD_CPU s"
    echo "whole run: wall $((SECONDS - START)) s"
} > "$prefix/RECIPE"
touch "$prefix/COMPLETE"
say "Qt for Windows ready: $(du -sh "$prefix/qt" | cut -f1) in $prefix/qt"
echo "$prefix/qt"
