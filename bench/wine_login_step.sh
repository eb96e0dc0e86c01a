#!/usr/bin/env bash
# The step from the accepted login to the main window on the screen, timed
# by the program itself (EXCISE_STEP_TIMES=1 writes the times to its log):
#   1. the Linux program on Xvfb (the native figure);
#   2. the Windows program under Wine, as the tests run it (Wine's Tahoma,
#      DejaVu Sans for Verdana), with Wine's Direct3D as it comes;
#   3. the same with Wine's Direct3D set to its renderer without 3D
#      (HKCU\Software\Wine\Direct3D, renderer=no3d), which starts no OpenGL;
# and, for the cause, a minimal Qt program (bench/first_window.cpp) that
# creates a dialog, then a window of the main window's kind (Qt::Window),
# with either Direct3D setting. Each round is a fresh process through the
# firm dialog (second firm) and the demo login, keyboard only, on Xvfb with
# openbox; it prints the median of each. docs/windows.md, "The step from the
# login to the main window", has the figures and what they show.
#
# Usage: bash bench/wine_login_step.sh [--rounds N] [BUILD_DIR]
# BUILD_DIR (default build/) is a build of ./run test or ./run package: the
# Linux program, the deployed Windows program (windows-program) and the
# Windows build (windows-build). Work files stay in BUILD_DIR/bench-wine-step.
# Debian packages: those of the Windows end-to-end tests (./run test installs them).
set -uo pipefail

rounds=7
if [ "${1:-}" = --rounds ]; then
    rounds=${2:?usage: wine_login_step.sh [--rounds N] [BUILD_DIR]}
    shift 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(realpath -m "${1:-$here/../build}")
windows_build="$build_dir/windows-build"
work="$build_dir/bench-wine-step"
scripts="$here/../tests/scripts"
# What virtual_display.sh reads and sets.
# shellcheck disable=SC2034
started=$SECONDS WAIT=60 case_name="" xvfb_pid="" wm_pid="" app_pid="" display_problem=""

# shellcheck source=../tests/scripts/wine_env.sh
source "$scripts/wine_env.sh"
# shellcheck source=../tests/scripts/virtual_display.sh
source "$scripts/virtual_display.sh"

cleanup() {
    stop_pid "$app_pid"
    wine_stop
    stop_display
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for f in "$build_dir/excise-applicable" "$build_dir/make-demo-databases" \
    "$build_dir/windows-program/excise-applicable.exe" "$windows_build/tests/fake_login.dll" \
    "$windows_build/bench/first_window.exe"; do
    [ -f "$f" ] || { echo "no $f: build with ./run test or ./run package first" >&2; exit 1; }
done

# median: the middle one of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# one_session COMMAND...: the program started by COMMAND, the second firm,
# the demo login, the main window, Exit.
one_session() {
    local firm login main
    ("$@" >"$work/app.log" 2>&1 </dev/null) &
    app_pid=$!
    firm=$(wait_window 'Select Firm') || exit 1
    keys_to "$firm" Down Return Return
    login=$(wait_window "DEMO-OstrivelFirm2 : Version 1.0.1") || exit 1
    typed_to "$login" admin # DEMO user and password (demo data only)
    keys_to "$login" Return
    typed_to "$login" demo123
    keys_to "$login" Return
    main=$(wait_window 'Excise Applicable') || exit 1
    sleep 0.5
    keys_to "$main" alt+x
    while app_alive; do sleep 0.1; done
    wait "$app_pid"
    app_pid=""
}

# step_times LOG: the step's times that the last rounds wrote to LOG, one
# "built shown painted" line each.
step_times() {
    grep -a 'Step from the login to the main window' "$1" | tail -n "$rounds" |
        sed -E 's/.*built in ([0-9]+) ms, loaded and shown at ([0-9]+) ms, first painted at ([0-9]+) ms.*/\1 \2 \3/'
}

# report WHAT LOG
report() {
    local times
    times=$(step_times "$2")
    [ "$(wc -l <<<"$times")" -eq "$rounds" ] || fail "$1: the log $2 has not the $rounds step times"
    printf '%-48s built %4s ms, shown %4s ms, painted %4s ms (median of %s)\n' "$1" \
        "$(cut -d' ' -f1 <<<"$times" | median)" "$(cut -d' ' -f2 <<<"$times" | median)" \
        "$(cut -d' ' -f3 <<<"$times" | median)" "$rounds"
}

# direct3d no3d|default: Wine's Direct3D renderer in the prefix.
direct3d() {
    if [ "$1" = no3d ]; then
        timeout 60 wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d no3d /f </dev/null >/dev/null 2>&1
    else
        timeout 60 wine reg delete 'HKCU\Software\Wine\Direct3D' /v renderer /f </dev/null >/dev/null 2>&1
    fi
    timeout 60 wineserver -w
}

# first_window RENDERER: the minimal program, a dialog then a window, each
# round a fresh process; the medians of the window's native window.
first_window() {
    local out dialogs=() windows=()
    for _ in $(seq 1 "$rounds"); do
        out=$(timeout 120 wine "$windows_build/bench/first_window.exe" dialog window \
            </dev/null 2>/dev/null | tr -d '\r')
        dialogs+=("$(sed -n 's/^dialog: native window \([0-9]*\) ms.*/\1/p' <<<"$out")")
        windows+=("$(sed -n 's/^window: native window \([0-9]*\) ms.*/\1/p' <<<"$out")")
    done
    printf '%-48s dialog %4s ms, then window %4s ms (median of %s)\n' "minimal Qt program under Wine, $1" \
        "$(printf '%s\n' "${dialogs[@]}" | median)" "$(printf '%s\n' "${windows[@]}" | median)" "$rounds"
}

# The prefix of this run, in place of an earlier run's (whose wineserver, if
# one still runs, is ended first).
wine_env "$work/wine"
wine_stop
rm -rf "$work"
mkdir -p "$work/wine" || exit 1
start_display "$work" $WAIT openbox || fail "$display_problem"
dir="$work/demo"
timeout 120 "$build_dir/make-demo-databases" --server "$dir/DEMO" --server-name DEMO --config "$dir/config" \
    >"$work/make-demo.log" 2>&1 || { cat "$work/make-demo.log" >&2; fail "make-demo-databases"; }
mkdir -p "$dir/runtime" && chmod 700 "$dir/runtime"

# 1. Linux.
for _ in $(seq 1 "$rounds"); do
    one_session env -C "$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime" \
        QT_QPA_PLATFORM=xcb EXCISE_STEP_TIMES=1 "$build_dir/excise-applicable"
done
linux=$(report "Linux program (xcb)" "$dir/state/excise-applicable/excise-applicable.log")

# 2. and 3. Wine, in one prefix set up as the end-to-end tests set theirs.
wine_boot "$work/wine/wine-boot.log" || fail "Wine could not set up a prefix"
wine_windows_fonts || fail "setting up Tahoma in Verdana's place"
wine_register_fake_login "$windows_build/tests/fake_login.dll" "$work/wine" || fail "registering fake_login.dll"
appdata=$(timeout 60 winepath -u "$(timeout 60 wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null)
local_appdata=$(timeout 60 winepath -u "$(timeout 60 wine cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null |
    tr -d '\r')" 2>/dev/null)
mkdir -p "$appdata/excise-applicable" &&
    cp "$dir/config/excise-applicable/excise-applicable.ini" "$appdata/excise-applicable/" ||
    fail "the demo's settings into %APPDATA%"
program_log="$local_appdata/excise-applicable/excise-applicable.log"
exe=$(windows_path "$build_dir/windows-program/excise-applicable.exe")
wine_results=()
for renderer in default no3d; do
    direct3d "$renderer"
    for _ in $(seq 1 "$rounds"); do
        one_session env -C "$dir" EXCISE_FAKE_LOGIN_SERVER_NAME=DEMO EXCISE_STEP_TIMES=1 wine "$exe"
    done
    wine_results+=("$(report "Windows program under Wine, Direct3D $renderer" "$program_log")")
done

# The minimal program, with the Qt DLLs of the Windows build.
wine_dll_path "$windows_build" || exit 1
minimal=()
for renderer in default no3d; do
    direct3d "$renderer"
    minimal+=("$(first_window "Direct3D $renderer")")
done

echo "The step from the login to the main window:"
printf '  %s\n' "$linux" "${wine_results[@]}" "${minimal[@]}"
echo "($(took) in all)"
