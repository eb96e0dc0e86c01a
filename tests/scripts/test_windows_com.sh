#!/usr/bin/env bash
# The Windows side, checked from Linux:
#   1. cross-compiles windows/ with mingw-w64: the COM client
#      (src/core/ComDispatch_win.cpp), the stand-in credential component
#      fake_login.dll and the test program com_client_test.exe, which
#      carries src/app/version.rc (compiled by windres);
#   2. runs the test program under Wine in a throwaway prefix with the
#      stand-in registered.
# The Qt-facing wrapper CredentialProvider_win.cpp is compiled and run with
# the whole Windows program (the cross build against Qt for Windows).
# Usage: bash tests/scripts/test_windows_com.sh BUILD_DIR SOURCE_DIR
# A missing mingw-w64 or Wine, a Wine that cannot set up a prefix, and any
# compile error fail.
set -uo pipefail

build_dir=$(realpath -m "${1:?usage: test_windows_com.sh BUILD_DIR SOURCE_DIR}")
source_dir=$(realpath "${2:?usage: test_windows_com.sh BUILD_DIR SOURCE_DIR}")
out="$build_dir/windows"
triplet=x86_64-w64-mingw32
started=$SECONDS
source "$(dirname "$0")/wine_env.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
took() { echo "$((SECONDS - started)) s"; }

# Runs a command with its output kept in a log; shows the log if it fails.
logged() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        return 1
    fi
}

for tool in "$triplet-g++" "$triplet-windres"; do
    command -v "$tool" >/dev/null ||
        fail "$tool not found: the cross-compile needs Debian's g++-mingw-w64-x86-64"
done
command -v cmake >/dev/null || fail "cmake not found"
mkdir -p "$out" || fail "cannot create $out"

# 1. Cross-compile.
logged "$out/configure.log" timeout 300 cmake -S "$source_dir/windows" -B "$out" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/windows/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release ||
    fail "configuring the Windows build"
logged "$out/build.log" timeout 300 cmake --build "$out" --parallel "$(nproc)" ||
    fail "cross-compiling windows/ (ComDispatch_win.cpp, fake_login.dll, com_client_test.exe, version.rc)"
echo "cross-compiled: com_client_test.exe (with version.rc by $triplet-windres), fake_login.dll ($(took))"

# 2. Run under Wine, in a throwaway prefix.
command -v wine >/dev/null || fail "wine not found (Debian packages: wine, wine64)"
work=$(mktemp -d "${TMPDIR:-/tmp}/excise-wine.XXXXXX") || fail "mktemp"
wine_env "$work"
cleanup() {
    wine_stop
    rm -rf "$work"
}
trap cleanup EXIT
# A console program needs no display; never reach for one.
unset DISPLAY WAYLAND_DISPLAY

wine_boot "$out/wine-boot.log" || fail "Wine could not set up a prefix in $WINEPREFIX"
echo "Wine prefix ready ($(took))"
wine_register_fake_login "$out/fake_login.dll" "$out" || fail "registering fake_login.dll in the Wine prefix"

timeout 120 wine "$out/com_client_test.exe" </dev/null 2>&1 | tr -d '\r'
status=${PIPESTATUS[0]}
echo "Windows COM test under Wine: exit $status, whole script $(took)"
[ "$status" -eq 0 ] || fail "com_client_test.exe under Wine (exit $status)"
