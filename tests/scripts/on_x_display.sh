#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own (Xvfb), twice: on
# the bare X server, where no window manager passes the keyboard from
# window to window, and then with openbox as the window manager (skipped
# when openbox is not installed). The program runs on Qt's xcb platform and
# learns from EXCISE_X_WINDOW_MANAGER whether a window manager runs.
#
# Usage: bash tests/scripts/on_x_display.sh PROGRAM [ARGUMENTS...]
set -uo pipefail

program=${1:?usage: on_x_display.sh PROGRAM [ARGUMENTS...]}
shift
WAIT=30
work=$(mktemp -d) || exit 1
xvfb_pid=""
wm_pid=""

stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    local i
    for i in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
stop_display() {
    stop_pid "$wm_pid"
    wm_pid=""
    stop_pid "$xvfb_pid"
    xvfb_pid=""
}
trap 'stop_display; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for tool in Xvfb xdotool xmessage xprop; do
    command -v "$tool" >/dev/null || { echo "$tool not found (Debian packages xvfb, xdotool, x11-utils)" >&2; exit 1; }
done

# Xvfb picks a free display number itself and writes it once it is ready.
start_xvfb() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local deadline=$((SECONDS + WAIT))
    until [ -s "$work/display" ] && grep -q '^[0-9]' "$work/display"; do
        kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; xvfb_pid=""; return 1; }
        [ $SECONDS -lt $deadline ] || { echo "Xvfb gave no display within $WAIT s" >&2; return 1; }
        sleep 0.1
    done
    export DISPLAY=":$(head -n 1 "$work/display")"
}

start_openbox() {
    mkdir -p "$work/openbox"
    XDG_CONFIG_HOME="$work/openbox" XDG_CACHE_HOME="$work/openbox" openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    local deadline=$((SECONDS + WAIT))
    until timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; wm_pid=""; return 1; }
        [ $SECONDS -lt $deadline ] || { echo "openbox not ready within $WAIT s" >&2; return 1; }
        sleep 0.1
    done
}

# run_on WINDOW_MANAGER: the program on a fresh display, with openbox or
# with none ("").
run_on() {
    local wm=$1 attempt
    shift
    for attempt in 1 2 3; do
        start_xvfb && { [ -z "$wm" ] || start_openbox; } && break
        stop_display
        [ $attempt -lt 3 ] || { echo "no display after 3 attempts" >&2; return 1; }
        sleep 1
    done
    echo "== $program on $DISPLAY, ${wm:-no window manager}"
    mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
    EXCISE_X_WINDOW_MANAGER="$wm" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" "$program" "$@"
    local status=$?
    stop_display
    return $status
}

failed=0
run_on "" "$@" || failed=1
if command -v openbox >/dev/null; then
    run_on openbox "$@" || failed=1
else
    echo "openbox not installed: the run with a window manager is left out"
fi
exit $failed
