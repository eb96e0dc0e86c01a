# Shared by the scripts that run programs on a virtual X display of their
# own (sourced, not run): Xvfb, openbox as the window manager, and ending a
# process the script started. The script sets xvfb_pid and wm_pid to ""
# before it starts either; they then hold the pids of what runs. A start
# that fails returns non-zero with the reason in display_problem. Debian
# packages: xvfb, openbox, x11-utils.

# stop_pid PID: ends a process this script started (TERM, then KILL when it
# is still there after 5 s) and reaps it; nothing when PID is empty or the
# process has already ended.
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
    export DISPLAY=":$(head -n 1 "$dir/display")"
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

# stop_display: ends the window manager, then the X server.
stop_display() {
    stop_pid "$wm_pid"
    wm_pid=""
    stop_pid "$xvfb_pid"
    xvfb_pid=""
}
