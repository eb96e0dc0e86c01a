#!/usr/bin/env bash
# The whole program as a user meets it, keyboard only, on a virtual display.
#
# First a user's settings with a password_key out of range: the program's
# message about it is the first and only window, and the program ends when
# it is closed (every setting is checked at start), no database changed.
# For each of the two groups that get voucher types (GOLD, then DIAMOND), on
# fresh embedded demo databases:
#   1. starts the real excise-applicable under Xvfb: the GOLD runs with
#      openbox as the window manager when it is installed (it passes the
#      keyboard from window to window as on a desktop), DIAMOND on the bare X
#      server, where nothing but the program itself gives its windows the
#      keyboard (the script never does: it waits until each window has it);
#   2. with xdotool keys only: picks the second firm, logs in as the demo user,
#      presses New, picks the group with the arrow keys (typed characters, a
#      dead key with a letter and Backspace must be thrown away by the group
#      box), Enter to the check box, Space to tick it, Enter to Save, Enter to
#      press Save, Enter (Yes) to each of Save's questions (as many as
#      tests/data/save_questions.txt lists), then Alt+X (Exit, enabled again
#      only in view mode);
#   3. checks the databases with the sqlite3 shell: the five voucher types, the
#      print relations, the sub-report lists (the rows of
#      tests/data/demo_save.txt), the track row, the three flags, the user's
#      last date of access, and that the other two databases are byte for
#      byte as they were built.
# In the GOLD run both confirmations are first answered with Alt+D: the
# details box opens (what was applied before, then what the Save will
# write), Escape closes it and the same question comes back; the checks of
# step 3 then show that looking wrote nothing. A third session on the GOLD
# run's databases opens the first confirmation's details again (now one
# earlier application), answers No, cancels and exits: the databases must
# still be exactly as the GOLD run left them.
# The GOLD runs photograph the firm dialog, the login dialog, the main
# window (edit mode, group chosen, box ticked), the second confirmation and
# the two details boxes into the work folder; with EXCISE_E2E_SCREENSHOTS=DIR
# they are also copied to DIR as e2e-select-firm.png, e2e-login.png,
# e2e-main-window.png, e2e-confirmation.png, e2e-save-details.png and
# e2e-history.png.
#
# Usage: bash tests/scripts/test_end_to_end.sh BUILD_DIR SOURCE_DIR
# Work files (databases, logs, screenshots, a screenshot of any failure) stay
# in BUILD_DIR/e2e until the next run.
set -uo pipefail

build_dir=$(realpath -m "${1:?usage: test_end_to_end.sh BUILD_DIR SOURCE_DIR}")
: "${2:?usage: test_end_to_end.sh BUILD_DIR SOURCE_DIR}"
app="$build_dir/excise-applicable"
maker="$build_dir/make-demo-databases"
work="$build_dir/e2e"
shots_out="${EXCISE_E2E_SCREENSHOTS:+$(realpath -m "$EXCISE_E2E_SCREENSHOTS")}"
started=$SECONDS

# Seconds to wait for a window to appear, go away or take the focus, and for
# the program to end.
WAIT=30

xvfb_pid=""
wm_pid=""
app_pid=""
case_name=""
failures=0

source "$(dirname "$0")/virtual_display.sh"

cleanup() {
    stop_pid "$app_pid"
    stop_display
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

x() { timeout 10 xdotool "$@"; }

# What a failure adds (fail, virtual_display.sh): the program's output.
on_failure() {
    if [ -n "$case_name" ] && [ -s "$work/$case_name/app.log" ]; then
        echo "Output of the program:" >&2
        sed 's/^/  /' "$work/$case_name/app.log" >&2
    fi
}

# focus ID WHAT: waits for the keyboard focus to reach a window that opened
# (or the window below a message that closed). A window manager gives it, as
# on a desktop; without one the program must take it itself.
focus() {
    local id=$1 what=$2 deadline=$((SECONDS + WAIT))
    while [ $SECONDS -lt $deadline ]; do
        [ "$(x getwindowfocus 2>/dev/null)" = "$id" ] && return 0
        sleep 0.1
    done
    fail "the $what did not get the keyboard focus within $WAIT s${wm_pid:+ (openbox running)}"
}

keys() { x key --delay 60 "$@" || fail "xdotool key $*"; }
typed() { x type --delay 60 "$1" || fail "xdotool type"; }

# shot ID NAME: a picture of the window with its frame, after the keys sent
# so far have been drawn.
shot() {
    sleep 0.7
    timeout 20 import -frame -window "$1" "$work/$case_name/$2" || fail "screenshot $2"
}

# ---- Database checks (shared with the Windows run) --------------------------

source "$(dirname "$0")/e2e_database_checks.sh"

# ---- One user session ------------------------------------------------------

# Save's questions, one a line, in the order it asks them; the titles of the
# details boxes of the first two, and the pictures the gold run takes of
# them.
mapfile -t questions <"$(dirname "$0")/../data/save_questions.txt"
details_titles=('Applied before - Excise Applicable' 'What Save will write - Excise Applicable')
details_shots=('' e2e-save-details.png)

# details_box TITLE WHAT SHOT: presses Alt+D on the focused question, waits
# for the details box TITLE, photographs it as SHOT (when not empty),
# closes it with Escape and prints the id of the question asked again.
details_box() {
    local title=$1 what=$2 picture=$3 question=$4 box
    keys alt+d
    wait_gone "$question" "$what before its details"
    box=$(wait_window "$title") || exit 1
    focus "$box" "details of the $what"
    [ -n "$picture" ] && shot "$box" "$picture"
    keys Escape
    wait_gone "$box" "details of the $what"
    question=$(wait_window 'Excise Applicable' "$main") || exit 1
    focus "$question" "$what, asked again after its details"
    echo "$question"
}

# run_case NAME GROUP_ID ARROW_KEYS...: the arrow keys pick the group in the
# list GOLD, SILVER, DIAMOND (GOLD shown first). The case gold-again runs on
# the databases the gold case left and answers No at the first confirmation.
run_case() {
    case_name=$1
    local group=$2
    shift 2
    local dir="$work/$case_name"
    mkdir -p "$dir/runtime" && chmod 700 "$dir/runtime" || fail "cannot create $dir"

    # As ./run demo does: the server folder DEMO, named so in the
    # credentials, and the program run in the folder that holds it.
    if [ "$case_name" = gold-again ]; then
        cp -a "$work/gold/DEMO" "$dir/DEMO" && cp -a "$work/gold/pristine" "$dir/pristine" &&
            cp -a "$work/gold/config" "$dir/config" || fail "copying the gold run's databases"
    else
        timeout 120 "$maker" --server "$dir/DEMO" --server-name DEMO --config "$dir/config" >"$dir/make-demo.log" 2>&1 ||
            { cat "$dir/make-demo.log" >&2; fail "make-demo-databases"; }
        cp -a "$dir/DEMO" "$dir/pristine" || fail "copying the fresh databases"
    fi

    (cd "$dir" && exec env XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM=xcb \
        "$app" >"$dir/app.log" 2>&1 </dev/null) &
    app_pid=$!

    # The firm dialog lists Main Street, then Harbour Road; Down picks the
    # second. Enter in the list moves to OK, Enter on OK presses it.
    local firm
    firm=$(wait_window 'Select Firm') || exit 1
    focus "$firm" "firm dialog"
    keys Down
    [ "$case_name" = gold ] && shot "$firm" e2e-select-firm.png
    keys Return Return
    wait_gone "$firm" "firm dialog"

    # The login caption names the server and the chosen firm's database.
    local login
    login=$(wait_window 'DEMO-OstrivelFirm2 : Version 1.0.1') || exit 1
    focus "$login" "login dialog"
    typed admin # DEMO user and password (demo data only)
    keys Return
    typed demo123
    [ "$case_name" = gold ] && shot "$login" e2e-login.png
    keys Return
    wait_gone "$login" "login dialog"

    # New; arrow keys choose the group; typed characters and Backspace are
    # thrown away (otherwise the Save would look up another name and write
    # no voucher types); Enter to the box, Space ticks it, Enter to Save.
    local main
    main=$(wait_window 'Excise Applicable') || exit 1
    focus "$main" "main window"
    # An access key clicks its button after a short animation, so keys sent
    # at once would reach the button instead of the group list: wait until
    # the input frame has been redrawn enabled and filled. The window is
    # 7815 x 5865 twips; the frame, at 750, 1035 (6330 x 2415 twips), is 50,
    # 69 (422 x 161) in pixels at the 96 dpi of the virtual screen: the piece
    # watched lies inside it.
    local size
    size=$(timeout 10 xwininfo -id "$main" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    [ "$size" = 521x391 ] || fail "the main window is $size pixels, not 521x391 (7815 x 5865 twips at 96 dpi)"
    local frame=400x120+60+80
    wait_region_settles "$main" "$frame" "$dir/frame-view-mode.png"
    keys alt+n
    wait_region_changes "$main" "$frame" "$dir/frame-view-mode.png" "New (Alt+N)"
    keys "$@"
    # A dead key and a letter reach the box as one composed character where
    # an input method composes them: thrown away like every other.
    keys End dead_acute e
    typed zq
    keys BackSpace Return space
    [ "$case_name" = gold ] && shot "$main" e2e-main-window.png
    keys Return

    local before after box1
    before=$(date +%H:%M:%S)
    keys Return # presses the focused Save
    box1=$(wait_window 'Excise Applicable' "$main") || exit 1
    focus "$box1" "first confirmation"
    if [ "$case_name" = gold-again ]; then
        # What was applied before: the gold run's Save. Then No: nothing is
        # written, the window stays in edit mode; Cancel, then Exit below.
        box1=$(details_box 'Applied before - Excise Applicable' "first confirmation" e2e-history.png "$box1") ||
            exit 1
        keys alt+n
        wait_gone "$box1" "first confirmation"
        focus "$main" "main window after No"
        keys alt+c
        before=$gold_before
        after=$gold_after
    else
        # Each of Save's questions in turn (tests/data/save_questions.txt),
        # answered Yes, the default button. In the gold run each first shows
        # its details: what was applied before, then what this Save will
        # write, worked out and rolled back.
        local i box=$box1 asked=("$main")
        for i in "${!questions[@]}"; do
            if [ "$i" -gt 0 ]; then
                box=$(wait_window 'Excise Applicable' "${asked[@]}") || exit 1
                focus "$box" "question $((i + 1))"
            fi
            if [ "$case_name" = gold ] && [ -n "${details_titles[$i]:-}" ]; then
                [ "$i" -eq 1 ] && shot "$box" e2e-confirmation.png
                box=$(details_box "${details_titles[$i]}" "question $((i + 1))" "${details_shots[$i]:-}" "$box") ||
                    exit 1
            fi
            keys Return
            wait_gone "$box" "question $((i + 1))"
            asked+=("$box")
        done
        after=$(date +%H:%M:%S)
    fi
    [ "$case_name" = gold ] && { gold_before=$before; gold_after=$after; }

    # No further message (an error report would be one).
    sleep 1
    local w name
    while read -r w name; do
        [ "$w" = "$main" ] || fail "a window '$name' opened after the confirmations"
    done < <(program_windows)

    # Exit is enabled again only if Save (or Cancel) put the window back in
    # view mode.
    focus "$main" "main window after Save"
    keys alt+x
    local deadline=$((SECONDS + WAIT))
    while app_alive && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    app_alive && fail "the program did not end within $WAIT s of Alt+X (Exit not enabled, or a message open)"
    wait "$app_pid" 2>/dev/null
    local status=$?
    app_pid=""

    check_databases "$group" "$before" "$after" "$dir/DEMO" "$dir/pristine"
    [ $failures -eq 0 ] || fail "$failures database check(s) failed (databases in $dir/DEMO)"
    if [ $status -gt 128 ]; then
        fail "the databases are right, but the program crashed on its way out after Exit:" \
            "killed by signal $((status - 128)) ($(kill -l $((status - 128)) 2>/dev/null))"
    fi
    [ $status -eq 0 ] || fail "the databases are right, but the program ended with exit code $status after Exit"
    # The log has the run's Save and its outcome, and not the typed password.
    local log="$dir/state/excise-applicable/excise-applicable.log"
    if [ "$case_name" != gold-again ]; then
        grep -q "^.* Save of the group .*: applied\.$" "$log" 2>/dev/null ||
            fail "the log $log has no applied Save"
    fi
    grep -q "demo123" "$log" 2>/dev/null && fail "the log $log holds the typed password"
    case $case_name in
    gold) echo "PASS ($case_name): firm 2, login, New, group $group, Save, Details, Yes, Details, Yes, Exit;" \
        "databases checked ($(took))" ;;
    gold-again) echo "PASS ($case_name): on the gold run's databases, Save, Details, No, Cancel, Exit;" \
        "databases as the gold run left them ($(took))" ;;
    *) echo "PASS ($case_name): firm 2, login, New, group $group, Save, Yes to each question, Exit; databases" \
        "checked ($(took))" ;;
    esac
    case_name=""
}

# ---- The display -----------------------------------------------------------

for tool in Xvfb xdotool xwininfo xprop import compare sqlite3; do
    command -v "$tool" >/dev/null ||
        fail "$tool not found (Debian packages: xvfb, xdotool, x11-utils, imagemagick, sqlite3)"
done
[ -x "$app" ] || fail "$app not built"
[ -x "$maker" ] || fail "$maker not built"

rm -rf "$work"
mkdir -p "$work" || fail "cannot create $work"

# Xvfb, and openbox where it is installed: a window manager gives each new
# window the focus, as on a desktop, and frames the windows in the
# screenshots. A display that fails to come up (a display number taken at
# the same moment by another program, say) is tried again, twice at most.
display_problem=""
start_display "$work" $WAIT openbox || fail "$display_problem"

if [ -n "$wm_pid" ]; then
    echo "Display $DISPLAY: Xvfb with openbox"
elif [ -n "$shots_out" ]; then
    fail "screenshots for the documentation need openbox (Debian package openbox) to frame the windows"
else
    echo "Display $DISPLAY: Xvfb without a window manager (openbox not installed)"
fi

# A setting the program does not take is shown before any other window
# opens, and the program ends: the settings are checked at start.
settings_fault_case() {
    case_name=settings-fault
    local dir="$work/$case_name" box w status
    mkdir -p "$dir/runtime" && chmod 700 "$dir/runtime" || fail "cannot create $dir"
    timeout 120 "$maker" --server "$dir/DEMO" --server-name DEMO --config "$dir/config" >"$dir/make-demo.log" 2>&1 ||
        { cat "$dir/make-demo.log" >&2; fail "make-demo-databases"; }
    cp -a "$dir/DEMO" "$dir/pristine" || fail "copying the fresh databases"
    sed -i 's/^password_key=.*/password_key=300/' "$dir/config/excise-applicable/excise-applicable.ini" ||
        fail "writing the settings"
    (cd "$dir" && exec env XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM=xcb \
        "$app" >"$dir/app.log" 2>&1 </dev/null) &
    app_pid=$!
    box=$(wait_window 'Excise Applicable') || exit 1
    local name
    while read -r w name; do
        [ "$w" = "$box" ] || fail "a window '$name' opened beside the settings' fault"
    done < <(program_windows)
    focus "$box" "settings' fault"
    keys Return
    local deadline=$((SECONDS + WAIT))
    while app_alive && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    app_alive && fail "the program did not end within $WAIT s of closing the settings' fault"
    wait "$app_pid" 2>/dev/null
    status=$?
    app_pid=""
    [ $status -eq 1 ] || fail "the program ended with exit code $status after the settings' fault, not 1"
    local db
    for db in Ostrivel OstrivelFirm1 OstrivelFirm2; do
        cmp -s "$dir/pristine/$db.sqlite" "$dir/DEMO/$db.sqlite" || fail "$db.sqlite changed"
    done
    echo "PASS ($case_name): password_key=300 shown before any other window, the program ended ($(took))"
    case_name=""
}

settings_fault_case
gold_before=""
gold_after=""
run_case gold 2 Down Up
run_case gold-again 2 Down Up
# The diamond run on the bare X server: the program's windows must take the
# keyboard themselves.
if [ -n "$wm_pid" ]; then
    stop_pid "$wm_pid"
    wm_pid=""
    echo "Display $DISPLAY: openbox stopped, Xvfb without a window manager"
fi
run_case diamond 4 Down Down

if [ -n "$shots_out" ]; then
    mkdir -p "$shots_out" || fail "cannot create $shots_out"
    for f in e2e-select-firm.png e2e-login.png e2e-main-window.png e2e-confirmation.png e2e-save-details.png; do
        cp "$work/gold/$f" "$shots_out/$f" || fail "copying $f to $shots_out"
    done
    cp "$work/gold-again/e2e-history.png" "$shots_out/e2e-history.png" || fail "copying e2e-history.png to $shots_out"
    echo "Screenshots in $shots_out"
fi
echo "End to end: gold, gold again and diamond passed ($(took))"
