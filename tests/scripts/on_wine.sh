#!/usr/bin/env bash
# Runs one Windows test program of the cross build under Wine, in the prefix
# that wine_prefix.sh set up, headless (Qt's offscreen platform, which the
# prefix's environment names; no X display), and passes on its exit code.
# Qt's plugins are found beside its DLLs (the Qt for Windows is relocatable).
#
#   on_wine.sh [--console] PREFIX_DIR WINDOWS_BUILD_DIR PROGRAM.exe [ARGUMENTS...]
#
# Under Wine no console is attached, where Qt Test's plain text would go to
# the debugger's output: the log goes to a file, shown when the program ends.
# --console: a program that is no Qt Test program and writes to its standard
# output, which is shown as it grows (no log file).
# The program's own output goes to a file too, shown as it grows. It never
# goes to a pipe: the program that finds the prefix's wineserver gone starts
# it anew, with Wine's services, and they all inherit its standard error; a
# pipe would stay open until the last program in the prefix had ended, and
# this test with it.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"

usage="usage: on_wine.sh [--console] PREFIX_DIR WINDOWS_BUILD_DIR PROGRAM.exe [ARGUMENTS...]"
console=0
[ "${1:-}" = --console ] && { console=1; shift; }
dir=$(realpath "${1:?$usage}")
windows_build=$(realpath "${2:?$usage}")
program=$(realpath "${3:?$usage}")
shift 3

wine_env "$dir"
[ -d "$WINEPREFIX" ] || { echo "FAIL: no Wine prefix in $dir (set up by wine_prefix.sh)" >&2; exit 1; }
wine_dll_path "$windows_build" || exit 1
unset DISPLAY WAYLAND_DISPLAY

log=$(mktemp "$dir/tmp/$(basename "$program" .exe).XXXXXX.txt") || exit 1
output="${log%.txt}-output.txt"
trap 'rm -f "$log" "$output"' EXIT
: >"$output" || exit 1
# Qt's own messages (warnings of the code under test) go to stderr.
if [ $console -eq 1 ]; then
    : >"$log"
    timeout 900 wine "$program" "$@" </dev/null >"$output" 2>&1 &
else
    timeout 900 wine "$program" -o "$(windows_path "$log"),txt" "$@" </dev/null >"$output" 2>&1 &
fi
wine_pid=$!
tail -n +1 -s 0.1 -f --pid="$wine_pid" "$output" | tr -d '\r' |
    grep -v '^it looks like wine32 is missing\|^multiarch needs to be enabled\|^execute "dpkg --add-architecture\|^apt-get install wine32'
wait "$wine_pid"
status=$?
tr -d '\r' <"$log"
[ "$status" -eq 124 ] && echo "FAIL: $(basename "$program") did not end within 900 s" >&2
exit "$status"
