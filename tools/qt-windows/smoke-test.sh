#!/usr/bin/env bash
# Cross-builds the small Qt Widgets program in smoke/ against Qt for Windows, deploys it with
# `cmake --install`, and runs it under Wine on a virtual display (Xvfb, openbox): it must write
# "RESULT ok", show its window, and end by itself with exit code 0. A screenshot of the display
# is kept.
#
#   smoke-test.sh [OUT_DIR]     (default: ./qt-windows-smoke)
#
# Qt comes from build-qt-windows.sh --print-prefix, or from $QT_WINDOWS_PREFIX.
# Debian packages: cmake, ninja-build, wine, wine64, xvfb, xauth, openbox, x11-utils,
# imagemagick, plus those of build-qt-windows.sh.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$PWD/qt-windows-smoke}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
START=$SECONDS
say() { printf '[smoke %3d s] %s\n' $((SECONDS - START)) "$*"; }
die() { echo "smoke-test: $*" >&2; exit 1; }

qt="${QT_WINDOWS_PREFIX:-$("$HERE/build-qt-windows.sh" --print-prefix)}"
toolchain="$qt/lib/cmake/Qt6/qt.toolchain.cmake"
[ -f "$toolchain" ] || die "no $toolchain"

say "cross-building the smoke program against $qt"
rm -rf "$out/build" "$out/deploy"
cmake -G Ninja -S "$HERE/smoke" -B "$out/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" > "$out/configure.log" 2>&1 ||
    { tail -n 40 "$out/configure.log" >&2; die "configure failed"; }
cmake --build "$out/build" > "$out/build.log" 2>&1 || { tail -n 40 "$out/build.log" >&2; die "build failed"; }
cmake --install "$out/build" --prefix "$out/deploy" > "$out/install.log" 2>&1 ||
    { tail -n 40 "$out/install.log" >&2; die "install failed"; }
say "deployed: $(cd "$out/deploy" && find . -type f | sort | tr '\n' ' ')"

work="$(mktemp -d "${TMPDIR:-/tmp}/qt-windows-smoke.XXXXXX")"
mkdir -p "$work/prefix" "$work/tmp" "$work/openbox"
xvfb_pid="" wm_pid="" app_pid=""
stop_pid() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null; return 0; }
cleanup() {
    stop_pid "$app_pid"
    timeout 60 wineserver -k >/dev/null 2>&1 || true
    timeout 60 wineserver -w >/dev/null 2>&1 || true
    stop_pid "$wm_pid"
    stop_pid "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
# A throwaway prefix; Wine's server socket goes beside it (TMPDIR), so nothing is left behind.
export WINEPREFIX="$work/prefix" TMPDIR="$work/tmp" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

say "starting Xvfb and openbox"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
deadline=$((SECONDS + 30))
until grep -q '^[0-9]' "$work/display" 2>/dev/null; do
    kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb did not start: $(cat "$work/xvfb.log")"
    [ $SECONDS -lt $deadline ] || die "Xvfb gave no display within 30 s"
    sleep 0.1
done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
unset WAYLAND_DISPLAY
XDG_CONFIG_HOME="$work/openbox" XDG_CACHE_HOME="$work/openbox" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
until timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "$wm_pid" 2>/dev/null || die "openbox did not start: $(cat "$work/openbox.log")"
    [ $SECONDS -lt $deadline ] || die "openbox not ready within 30 s"
    sleep 0.1
done

say "making a Wine prefix"
timeout 300 wine cmd /c exit 0 </dev/null >"$work/wine-boot.log" 2>&1 ||
    { tail -n 20 "$work/wine-boot.log" >&2; die "Wine could not set up a prefix"; }

say "running smoke.exe under Wine"
result_win="$(timeout 60 winepath -w "$out/result.txt")"
rm -f "$out/result.txt"
timeout 120 wine "$out/deploy/smoke.exe" "$result_win" --quit-after 10000 </dev/null >"$out/wine.log" 2>&1 &
app_pid=$!
# Both windows must be on the display (the list is read whole: grep -q would cut xwininfo short).
shown() {
    local tree
    tree="$(timeout 10 xwininfo -root -tree 2>/dev/null)" || return 1
    grep -q '"Smoke test"' <<< "$tree" && grep -q '"Qt for Windows smoke test"' <<< "$tree"
}
deadline=$((SECONDS + 60))
until grep -q '^RESULT' "$out/result.txt" 2>/dev/null && shown; do
    kill -0 "$app_pid" 2>/dev/null || die "smoke.exe ended before its windows were seen"
    [ $SECONDS -lt $deadline ] || die "no window within 60 s"
    sleep 0.2
done
# A window is listed before Wine has painted it: shoot until the picture has content.
for _ in $(seq 20); do
    sleep 0.5
    timeout 20 import -window root "$out/smoke.png" || die "screenshot failed"
    [ "$(identify -format '%k' "$out/smoke.png")" -gt 16 ] && break
done
status=0
wait "$app_pid" || status=$?
app_pid=""
tr -d '\r' < "$out/result.txt" > "$out/result.log" 2>/dev/null || true
cat "$out/result.log"
[ "$status" -eq 0 ] || { cat "$out/wine.log" >&2; die "smoke.exe ended with exit code $status"; }
grep -qx 'RESULT ok' "$out/result.log" || die "a check failed"
say "passed; screenshot $out/smoke.png"
