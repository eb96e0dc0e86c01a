# shellcheck shell=bash
# The script that sources this one sets started, work, WAIT and case_name,
# and reads display_problem:
# shellcheck disable=SC2154,SC2153,SC2034
#
# Shared by the scripts that run programs on a virtual X display of their
# own (sourced, not run): Xvfb, openbox as the window manager, ending a
# process the script started, finding and waiting on windows, giving one
# the keyboard and keys or text (xdotool), and failing
# with a picture of the display. The script sets xvfb_pid and wm_pid to ""
# before it starts either; they then hold the pids of what runs. A start
# that fails returns non-zero with the reason in display_problem. The
# waits give up after the script's WAIT seconds through fail MESSAGE, which
# does not return; while a program the script started runs, its pid is in
# app_pid, and a wait ends at once when the program has ended. Window ids
# are decimal, as xdotool gives and takes them. Windows are found in
# `xwininfo -root -tree`, which lists Wine's windows too (xdotool search can
# abort on a BadWindow of Wine). Debian packages: xvfb, openbox, x11-utils,
# imagemagick, xdotool.

# took: the seconds since the script's start (its variable started).
took() { echo "$((SECONDS - started)) s"; }

# app_alive: the program in app_pid still runs.
app_alive() { [ -n "${app_pid:-}" ] && kill -0 "$app_pid" 2>/dev/null; }

# fail MESSAGE: reports the failure (naming the script's case_name, when
# set), the windows on the display and a picture of it
# (work/failure-CASE.png), then what the script's function on_failure adds
# when it has one, and exits 1.
fail() {
    echo "FAIL${case_name:+ ($case_name)}: $*" >&2
    if [ -n "${DISPLAY:-}" ] && [ -n "${xvfb_pid:-}" ]; then
        echo "Windows on the display:" >&2
        window_names | sed 's/^/  /' >&2
        local shot="$work/failure${case_name:+-$case_name}.png"
        timeout 20 import -window root "$shot" 2>/dev/null && echo "Screenshot of the display: $shot" >&2
    fi
    [ "$(type -t on_failure)" = function ] && on_failure
    exit 1
}

# window_names: "ID NAME" of each viewable window that has a name.
window_names() {
    local id name
    timeout 10 xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "\(..*\)": (.*$/\1 \2/p' |
        while read -r id name; do
            timeout 10 xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$((id)) $name"
        done
}

# program_windows: window_names without the window manager's own window
# (the one it names on the root window, _NET_SUPPORTING_WM_CHECK).
program_windows() {
    local wm id name
    wm=$(timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
    [ -n "$wm" ] && wm=$((wm))
    window_names | while read -r id name; do
        [ "$id" = "$wm" ] || echo "$id $name"
    done
}

# viewable NAME: the ids of the viewable windows whose name is exactly NAME.
viewable() {
    local id
    for id in $(timeout 10 xwininfo -root -tree 2>/dev/null | grep -F "\"$1\": (" | awk '{print $1}'); do
        timeout 10 xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$((id))"
    done
}

# wait_window NAME [ID...]: the id of a viewable window named exactly NAME
# that is none of the given ids.
wait_window() {
    local name=$1 deadline=$((SECONDS + WAIT)) w other skip
    shift
    while [ $SECONDS -lt $deadline ]; do
        app_alive || fail "the program ended while a window '$name' was awaited"
        for w in $(viewable "$name"); do
            skip=0
            for other in "$@"; do [ "$w" = "$other" ] && skip=1; done
            [ $skip -eq 0 ] && { echo "$w"; return 0; }
        done
        sleep 0.1
    done
    fail "no window '$name' appeared within $WAIT s"
}

# keys_to ID KEY...: the window gets the keyboard, then the keys (xdotool's
# names); typed_to ID TEXT: then the text, typed.
keys_to() {
    local id=$1
    shift
    timeout 10 xdotool windowfocus --sync "$id" || fail "cannot give the keyboard to window $id"
    timeout 30 xdotool key --delay 80 "$@" || fail "xdotool key $*"
}
typed_to() {
    timeout 10 xdotool windowfocus --sync "$1" || fail "cannot give the keyboard to window $1"
    timeout 30 xdotool type --delay 80 "$2" || fail "xdotool type"
}

# stop_pid PID: ends a process this script started (TERM, then KILL when it
# is still there after 5 s) and reaps it; nothing when PID is empty or the
# process has already ended.
stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# start_xvfb DIR WAIT: Xvfb, which picks a free display number itself and
# writes it to DIR/display once it is ready (its output in DIR/xvfb.log);
# DISPLAY then names that display. WAIT: seconds to wait for it.
start_xvfb() {
    local dir=$1 wait=$2
    rm -f "$dir/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local deadline=$((SECONDS + wait))
    until grep -q '^[0-9]' "$dir/display" 2>/dev/null; do
        if ! kill -0 "$xvfb_pid" 2>/dev/null; then
            display_problem="Xvfb did not start: $(cat "$dir/xvfb.log")"
            xvfb_pid=""
            return 1
        fi
        [ $SECONDS -lt $deadline ] || { display_problem="Xvfb gave no display within $wait s"; return 1; }
        sleep 0.1
    done
    DISPLAY=":$(head -n 1 "$dir/display")"
    export DISPLAY
    unset WAYLAND_DISPLAY
}

# start_openbox DIR WAIT: openbox on DISPLAY, with settings and cache of its
# own in DIR/openbox (its output in DIR/openbox.log), ready once it has
# announced itself on the root window. WAIT: seconds to wait for that.
start_openbox() {
    local dir=$1 wait=$2
    mkdir -p "$dir/openbox"
    XDG_CONFIG_HOME="$dir/openbox" XDG_CACHE_HOME="$dir/openbox" openbox --sm-disable >"$dir/openbox.log" 2>&1 &
    wm_pid=$!
    local deadline=$((SECONDS + wait))
    until timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        if ! kill -0 "$wm_pid" 2>/dev/null; then
            display_problem="openbox did not start: $(cat "$dir/openbox.log")"
            wm_pid=""
            return 1
        fi
        [ $SECONDS -lt $deadline ] || { display_problem="openbox not ready within $wait s"; return 1; }
        sleep 0.1
    done
}

# start_display DIR WAIT [openbox]: Xvfb, with openbox on it when asked
# (and installed). A display that fails to come up (a display number taken
# at the same moment by another test's X server, say) is tried again, twice
# at most; the reason of each failed attempt goes to stderr.
start_display() {
    local dir=$1 wait=$2 wm=${3:-} attempt
    for attempt in 1 2 3; do
        start_xvfb "$dir" "$wait" && { [ -z "$wm" ] || ! command -v openbox >/dev/null || start_openbox "$dir" "$wait"; } &&
            return 0
        echo "display, attempt $attempt: $display_problem" >&2
        stop_display
        unset DISPLAY
        [ "$attempt" -lt 3 ] && sleep 1
    done
    return 1
}

# stop_display: ends the window manager, then the X server.
stop_display() {
    stop_pid "$wm_pid"
    wm_pid=""
    stop_pid "$xvfb_pid"
    xvfb_pid=""
}

# wait_gone ID WHAT: the window is no longer on screen.
wait_gone() {
    local id=$1 what=$2 deadline=$((SECONDS + WAIT))
    while [ $SECONDS -lt $deadline ]; do
        timeout 10 xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
        sleep 0.1
    done
    fail "the $what did not close within $WAIT s"
}

# region ID GEOMETRY FILE: a piece (WxH+X+Y, client pixels) of a window.
region() { timeout 20 import -window "$1" -crop "$2" +repage "$3" 2>/dev/null; }

# wait_region_settles ID GEOMETRY FILE: that piece of the window in FILE,
# once it has stopped changing (the window drawn in full).
wait_region_settles() {
    local id=$1 geometry=$2 file=$3 next="${3%.png}-next.png" deadline=$((SECONDS + WAIT))
    region "$id" "$geometry" "$file" || fail "capturing the window"
    while [ $SECONDS -lt $deadline ]; do
        sleep 0.3
        region "$id" "$geometry" "$next" || fail "capturing the window"
        timeout 20 compare -metric AE "$file" "$next" null: 2>/dev/null && return 0
        mv "$next" "$file"
    done
    fail "the window kept changing for $WAIT s"
}

# wait_region_changes ID GEOMETRY BEFORE WHAT: waits until that piece of the
# window looks different from the picture BEFORE.
wait_region_changes() {
    local id=$1 geometry=$2 before=$3 what=$4 now="${3%.png}-now.png" deadline=$((SECONDS + WAIT))
    while [ $SECONDS -lt $deadline ]; do
        region "$id" "$geometry" "$now" || fail "capturing the window"
        timeout 20 compare -metric AE "$before" "$now" null: 2>/dev/null
        [ $? -eq 1 ] && return 0
        sleep 0.1
    done
    fail "$what: the window did not change within $WAIT s"
}
