#!/usr/bin/env bash
# Gathers the licence notices of everything the Windows package ships
# besides the program itself, from where each part comes from:
#   - Qt 6 (Qt6Core/Gui/Widgets/Sql.dll and the plugins) and the third-party
#     code compiled into those DLLs: the licence texts and attribution files
#     in Debian's source package qt6-base, and its debian/copyright;
#   - SQLite (sqlite3.dll): debian/copyright of Debian's source package
#     sqlite3;
#   - the MinGW-w64 runtime (libstdc++-6.dll, libgcc_s_seh-1.dll from GCC;
#     libwinpthread-1.dll from mingw-w64): the copyright files of the Debian
#     packages that hold those DLLs, and the GPL 3 text they refer to.
# The source packages are those Qt for Windows was built from
# (tools/qt-windows/fetch-sources.sh keeps them, listed in SOURCES).
#
#   collect-licenses.sh SOURCES_DIR OUT_DIR
set -euo pipefail

sources=$(realpath "${1:?usage: collect-licenses.sh SOURCES_DIR OUT_DIR}")
out=${2:?usage: collect-licenses.sh SOURCES_DIR OUT_DIR}
manifest="$sources/SOURCES"
[ -f "$manifest" ] || { echo "no $manifest: the sources of Qt for Windows are missing" >&2; exit 1; }

# file_of PACKAGE SUFFIX: the file of the source package whose name ends so.
file_of() { awk -v p="$1" -v s="$2" '$1 == p && substr($3, length($3) - length(s) + 1) == s {print $3; exit}' "$manifest"; }
version_of() { awk -v p="$1" '$1 == p {print $2; exit}' "$manifest"; }

qt_version=$(version_of qt6-base)
sqlite_version=$(version_of sqlite3)
qt_orig=$(file_of qt6-base .orig.tar.xz)
qt_debian=$(file_of qt6-base .debian.tar.xz)
sqlite_debian=$(file_of sqlite3 .debian.tar.xz)
for f in "$qt_orig" "$qt_debian" "$sqlite_debian"; do
    [ -n "$f" ] && [ -f "$sources/$f" ] || { echo "a source package named in $manifest is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/Qt/third-party" "$out/SQLite" "$out/MinGW-w64"

# The parts of qtbase compiled into the DLLs that are shipped (its build
# log lists them): the folder of each, and its licence files besides the
# qt_attribution.json that names its authors and licence.
qt_parts=(
    "src/3rdparty/zlib LICENSE"
    "src/3rdparty/libpng LICENSE"
    "src/3rdparty/freetype LICENSE.txt docs/FTL.TXT docs/GPLv2.TXT ZLIB-LICENSE.txt BDF-LICENSE.txt PCF-LICENSE.txt"
    "src/3rdparty/harfbuzz-ng COPYING"
    "src/3rdparty/pcre2 LICENCE LICENCE-SLJIT"
    "src/3rdparty/double-conversion LICENSE"
    "src/3rdparty/easing LICENSE"
    "src/3rdparty/md4"
    "src/3rdparty/md5"
    "src/3rdparty/sha1"
    "src/3rdparty/sha3 BRG_ENDIAN_LICENSE CC0_LICENSE"
    "src/3rdparty/rfc6234 LICENSE"
    "src/3rdparty/blake2 COPYING"
    "src/3rdparty/tinycbor LICENSE"
    "src/corelib/tools LICENSE.siphash"
    "src/corelib/text UNICODE_LICENSE.txt"
    "src/gui/painting QIMAGETRANSFORM_LICENSE.txt XCONSORTIUM_LICENSE.txt"
    "util/gradientgen WEBGRADIENTS_LICENSE.txt"
)
# The tarball's one top folder is qtbase-everywhere-src-<version>.
members=("qtbase-*/LICENSES/LGPL-3.0-only.txt" "qtbase-*/LICENSES/GPL-3.0-only.txt")
for part in "${qt_parts[@]}"; do
    read -r dir files <<<"$part"
    members+=("qtbase-*/$dir/qt_attribution.json")
    for f in $files; do members+=("qtbase-*/$dir/$f"); done
done
mkdir -p "$work/qt"
tar -xJf "$sources/$qt_orig" -C "$work/qt" --wildcards --no-wildcards-match-slash "${members[@]}"
top=$(cd "$work/qt" && echo qtbase-*)
top="qt/$top"
tar -xJf "$sources/$qt_debian" -C "$work" debian/copyright
mkdir -p "$work/sqlite"
tar -xJf "$sources/$sqlite_debian" -C "$work/sqlite" debian/copyright

cp "$work/$top/LICENSES/LGPL-3.0-only.txt" "$work/$top/LICENSES/GPL-3.0-only.txt" "$out/Qt/"
cp "$work/debian/copyright" "$out/Qt/debian-copyright.txt"
# part_name DIR: the folder of Qt/third-party that holds a part's notices.
part_name() {
    case $1 in
    src/corelib/tools) echo siphash ;;
    src/corelib/text) echo unicode ;;
    src/gui/painting) echo qt-gui-painting ;;
    util/gradientgen) echo webgradients ;;
    *) basename "$1" ;;
    esac
}
for part in "${qt_parts[@]}"; do
    read -r dir files <<<"$part"
    name=$(part_name "$dir")
    mkdir -p "$out/Qt/third-party/$name"
    cp "$work/$top/$dir/qt_attribution.json" "$out/Qt/third-party/$name/"
    for f in $files; do cp "$work/$top/$dir/$f" "$out/Qt/third-party/$name/"; done
done

cp "$work/sqlite/debian/copyright" "$out/SQLite/debian-copyright.txt"

# The copyright files of the Debian packages that hold the runtime DLLs.
runtime_copyright() {
    local dll package
    dll=$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")
    dll=$(realpath "$dll")
    package=$(dpkg-query -S "$dll" | cut -d: -f1)
    cp "/usr/share/doc/$package/copyright" "$out/MinGW-w64/$package-copyright.txt"
    echo "$package $(dpkg-query -W -f='${Version}' "$package")"
}
gcc_runtime=$(runtime_copyright libstdc++-6.dll)
runtime_copyright libgcc_s_seh-1.dll >/dev/null
winpthread=$(runtime_copyright libwinpthread-1.dll)
cp /usr/share/common-licenses/GPL-3 "$out/MinGW-w64/GPL-3.txt"

# The index, with Windows line ends (it is read in Notepad).
{
    echo "Licence notices of what this package ships"
    echo "=========================================="
    echo
    echo "Qt 6 (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, Qt6Sql.dll and the plugins in"
    echo "platforms, styles, imageformats, sqldrivers): Qt ${qt_version%%+*}, under the GNU Lesser"
    echo "General Public License version 3 (Qt/LGPL-3.0-only.txt, which builds on"
    echo "Qt/GPL-3.0-only.txt). Built unmodified, with Debian's patches, from Debian's"
    echo "source package qt6-base $qt_version; linked dynamically, so the Qt DLLs may be"
    echo "replaced by another build of the same Qt version. Its complete source is that"
    echo "source package (apt-get source qt6-base=$qt_version; snapshot.debian.org keeps"
    echo "every version); the build recipe is tools/qt-windows in this program's source."
    echo "Qt/debian-copyright.txt is Debian's record of the copyrights in it."
    echo
    echo "Third-party code compiled into the Qt DLLs: each folder of Qt/third-party holds"
    echo "the part's qt_attribution.json (authors, licence) and its licence texts, as"
    echo "qtbase ships them:"
    for part in "${qt_parts[@]}"; do
        read -r dir _ <<<"$part"
        printf '  %-18s from %s\n' "$(part_name "$dir")" "$dir"
    done
    echo
    echo "SQLite (sqlite3.dll): in the public domain. Debian's source package sqlite3"
    echo "$sqlite_version; its record in SQLite/debian-copyright.txt."
    echo
    echo "The MinGW-w64 runtime: libstdc++-6.dll and libgcc_s_seh-1.dll of GCC, under the"
    echo "GNU General Public License 3 with the GCC Runtime Library Exception"
    echo "(Debian package $gcc_runtime);"
    echo "libwinpthread-1.dll of mingw-w64, under the MIT (Expat) licence (Debian package"
    echo "$winpthread). The Debian copyright files of those packages are in"
    echo "MinGW-w64/, the GPL 3 text in MinGW-w64/GPL-3.txt."
} | sed 's/$/\r/' >"$out/README.txt"
