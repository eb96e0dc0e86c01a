#!/usr/bin/env bash
# The Windows side, checked from Linux:
#   1. cross-compiles windows/ with mingw-w64: the COM client
#      (src/platform/ComDispatch_win.cpp), the stand-in credential component
#      fake_login.dll and the test program com_client_test.exe, which
#      carries src/app/version.rc (compiled by windres);
#   2. runs the test program under Wine in a throwaway prefix with the
#      stand-in registered.
# The Qt-facing wrapper CredentialProvider_win.cpp is compiled and run with
# the whole Windows program (the cross build against Qt for Windows).
# Usage: bash tests/scripts/test_windows_com.sh BUILD_DIR SOURCE_DIR
# A missing mingw-w64 or any compile error fails. Without Wine, or with a
# Wine that cannot start here, it says why and passes on step 1.
set -uo pipefail

build_dir=$(realpath -m "${1:?usage: test_windows_com.sh BUILD_DIR SOURCE_DIR}")
source_dir=$(realpath "${2:?usage: test_windows_com.sh BUILD_DIR SOURCE_DIR}")
out="$build_dir/windows"
triplet=x86_64-w64-mingw32
started=$SECONDS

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

# 2. Run under Wine.
if ! command -v wine >/dev/null; then
    echo "SKIPPED the Wine run: wine is not installed (Debian's wine and wine64). The cross-compile passed."
    exit 0
fi

# A throwaway prefix; Wine's server socket folder goes beside it (TMPDIR),
# so that nothing is left behind.
work=$(mktemp -d "${TMPDIR:-/tmp}/excise-wine.XXXXXX") || fail "mktemp"
mkdir -p "$work/prefix" "$work/tmp"
cleanup() {
    timeout 60 wineserver -k >/dev/null 2>&1
    timeout 60 wineserver -w >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX="$work/prefix" TMPDIR="$work/tmp" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A console program needs no display; never reach for one.
unset DISPLAY WAYLAND_DISPLAY

timeout 300 wine cmd /c exit 0 </dev/null >"$out/wine-boot.log" 2>&1
boot_status=$?
if [ "$boot_status" -ne 0 ]; then
    echo "SKIPPED the Wine run: Wine could not set up a prefix on this machine (exit $boot_status); its output:"
    tail -n 20 "$out/wine-boot.log"
    echo "The cross-compile passed."
    exit 0
fi
echo "Wine prefix ready ($(took))"

# The registration, with the DLLs' Windows paths (backslashes doubled for a
# .reg file, then escaped for sed).
reg_text() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
sed_text() { printf '%s' "$1" | sed 's/[\\&|]/\\&/g'; }
windows_path() { timeout 60 winepath -w "$1" 2>/dev/null; }
fake_dll=$(windows_path "$out/fake_login.dll") || fail "winepath"
missing_dll=$(windows_path "$out/no_such_server.dll") || fail "winepath"
sed -e "s|@FAKE_LOGIN_DLL@|$(sed_text "$(reg_text "$fake_dll")")|" \
    -e "s|@MISSING_DLL@|$(sed_text "$(reg_text "$missing_dll")")|" \
    "$source_dir/windows/fake_login/fake_login.reg.in" >"$out/fake_login.reg" || fail "writing fake_login.reg"
logged "$out/reg-import.log" timeout 120 wine reg import "$(windows_path "$out/fake_login.reg")" </dev/null ||
    fail "importing fake_login.reg into the Wine prefix"
logged "$out/reg-query.log" timeout 120 wine reg query 'HKCR\LoginDll.clsLogin\CLSID' </dev/null ||
    fail "the stand-in's ProgID is not in the Wine registry after the import"

timeout 120 wine "$out/com_client_test.exe" </dev/null 2>&1 | tr -d '\r'
status=${PIPESTATUS[0]}
echo "Windows COM test under Wine: exit $status, whole script $(took)"
[ "$status" -eq 0 ] || fail "com_client_test.exe under Wine (exit $status)"
