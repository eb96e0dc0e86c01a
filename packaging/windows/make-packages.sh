#!/usr/bin/env bash
# Makes what a Windows user installs from the cross build, with CPack (the
# packaging/windows rules of the Windows build): the installer and the
# portable zip, both named with the version, in OUT_DIR, with SHA256SUMS
# beside them; prints the files and their sizes.
#
#   make-packages.sh WINDOWS_BUILD_DIR OUT_DIR [CPACK]
#
# Debian packages: nsis (makensis) for the installer; the zip needs nothing
# more than CMake.
set -euo pipefail

build=$(realpath "${1:?usage: make-packages.sh WINDOWS_BUILD_DIR OUT_DIR [CPACK]}")
out=$(realpath -m "${2:?usage: make-packages.sh WINDOWS_BUILD_DIR OUT_DIR [CPACK]}")
cpack=${3:-cpack}
started=$SECONDS

command -v makensis >/dev/null || { echo "makensis not found (Debian package nsis)" >&2; exit 1; }
[ -f "$build/CPackConfig.cmake" ] || { echo "no $build/CPackConfig.cmake: not a Windows build" >&2; exit 1; }

rm -rf "$build/cpack"
if ! (cd "$build" && "$cpack" --config CPackConfig.cmake) >"$build/cpack.log" 2>&1; then
    cat "$build/cpack.log" >&2
    echo "CPack failed (its log: $build/cpack.log)" >&2
    exit 1
fi
mkdir -p "$out"
rm -f "$out"/excise-applicable-*-win64-setup.exe "$out"/excise-applicable-*-win64.zip "$out/SHA256SUMS"
cp "$build"/cpack/excise-applicable-*-win64-setup.exe "$build"/cpack/excise-applicable-*-win64.zip "$out/"
cd "$out"
sha256sum excise-applicable-*-win64-setup.exe excise-applicable-*-win64.zip >SHA256SUMS
echo "Windows packages in $out ($((SECONDS - started)) s):"
for f in excise-applicable-*-win64-setup.exe excise-applicable-*-win64.zip; do
    awk -v f="$f" -v size="$(stat -c %s "$f")" 'BEGIN { printf "  %-44s %6.1f MB\n", f, size / 1048576 }'
done
printf '  %-44s (sha256 of both)\n' SHA256SUMS
