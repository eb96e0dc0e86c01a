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
display_problem=""

source "$(dirname "$0")/virtual_display.sh"
trap 'stop_display; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for tool in Xvfb xdotool xmessage xprop; do
    command -v "$tool" >/dev/null || { echo "$tool not found (Debian packages xvfb, xdotool, x11-utils)" >&2; exit 1; }
done

# run_on WINDOW_MANAGER: the program on a fresh display, with openbox or
# with none ("").
run_on() {
    local wm=$1
    shift
    start_display "$work" $WAIT "$wm" || { echo "no display after 3 attempts" >&2; return 1; }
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
