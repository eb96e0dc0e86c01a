#!/usr/bin/env bash
# Makes what a Windows user installs from the cross build, with CPack (the
# packaging/windows rules of the Windows build): the installer and the
# portable zip, both named with the version, in OUT_DIR, with SHA256SUMS
# beside them; prints the files and their sizes.
#
#   make-packages.sh WINDOWS_BUILD_DIR DEPLOYED_DIR OUT_DIR [CPACK]
#
# DEPLOYED_DIR is the program as the Windows build's install step deployed
# it, from the same install rules that CPack runs. Packages made from the
# same deployed files and the same packaging rules are not made again (the
# build runs this every time): what they were made from is noted in
# OUT_DIR/.made-from. Debian packages: nsis (makensis) for the installer; the
# zip needs nothing more than CMake.
set -euo pipefail

usage="usage: make-packages.sh WINDOWS_BUILD_DIR DEPLOYED_DIR OUT_DIR [CPACK]"
build=$(realpath "${1:?$usage}")
deployed=$(realpath "${2:?$usage}")
out=$(realpath -m "${3:?$usage}")
cpack=${4:-cpack}
self=$(realpath "$0")
started=$SECONDS

command -v makensis >/dev/null || { echo "makensis not found (Debian package nsis)" >&2; exit 1; }
[ -f "$build/CPackConfig.cmake" ] || { echo "no $build/CPackConfig.cmake: not a Windows build" >&2; exit 1; }

show_sizes() {
    local f
    for f in "$out"/excise-applicable-*-win64-setup.exe "$out"/excise-applicable-*-win64.zip; do
        awk -v f="$(basename "$f")" -v size="$(stat -c %s "$f")" 'BEGIN { printf "  %-44s %6.1f MB\n", f, size / 1048576 }'
    done
    printf '  %-44s (sha256 of both)\n' SHA256SUMS
}

made_from=$(
    cd "$deployed" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum
    sha256sum "$build/CPackConfig.cmake" "$build/packaging/windows/CPackWindows.cmake" \
        "$build/packaging/windows/nsis/NSIS.template.in" "$self"
)
if [ -f "$out/SHA256SUMS" ] && [ "$(cat "$out/.made-from" 2>/dev/null)" = "$made_from" ] &&
    (cd "$out" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1; then
    echo "Windows packages in $out, up to date:"
    show_sizes
    exit 0
fi

rm -rf "$build/cpack" "$out/.made-from"
if ! (cd "$build" && "$cpack" --config CPackConfig.cmake) >"$build/cpack.log" 2>&1; then
    cat "$build/cpack.log" >&2
    echo "CPack failed (its log: $build/cpack.log)" >&2
    exit 1
fi
mkdir -p "$out"
rm -f "$out"/excise-applicable-*-win64-setup.exe "$out"/excise-applicable-*-win64.zip "$out/SHA256SUMS"
cp "$build"/cpack/excise-applicable-*-win64-setup.exe "$build"/cpack/excise-applicable-*-win64.zip "$out/"
(cd "$out" && sha256sum excise-applicable-*-win64-setup.exe excise-applicable-*-win64.zip >SHA256SUMS)
printf '%s\n' "$made_from" >"$out/.made-from"
echo "Windows packages in $out, made in $((SECONDS - started)) s:"
show_sizes
