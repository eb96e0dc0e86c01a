#!/usr/bin/env bash
# The real Windows program (the deployed excise-applicable.exe of the cross
# build) as a user meets it, under Wine, keyboard only, on a virtual display
# with openbox, in a throwaway Wine prefix. Settings in
# %APPDATA%\excise-applicable\excise-applicable.ini; the host's credential
# component is the tests' stand-in fake_login.dll, registered as
# LoginDll.clsLogin, which gives the server name and password the test
# chooses.
#
# embedded: on fresh embedded demo databases (the demo's settings, the
# server folder DEMO, the program run in the folder that holds it)
#   0. the version resource of the deployed excise-applicable.exe, read by
#      Windows's own calls (tests/tools/version_resource.cpp);
#   1. no component registered: the program shows "Server Connection
#      Request Failed!!!" with the COM error as its second line, and ends
#      when it is closed; no database changed;
#   2. a firm whose host version is below 1534: the firm dialog, the login,
#      then the version refusal, and the program ends; no track table made;
#   3. gold: the firm dialog (the second firm), the demo login, New, GOLD with
#      the arrow keys, tick, Save, Yes to each of Save's questions (their
#      texts checked against tests/data/save_questions.txt), Exit; the
#      databases then hold exactly what the Linux end-to-end run checks
#      (e2e_database_checks.sh), the two other databases byte for byte as
#      built. On the way the three windows' client areas are measured in
#      pixels at Wine's 96 dpi.
# server: the gold run of 3. on the demo databases built on the tests' T-SQL
#   server (EXCISE_TSQL_SERVER_DIR, started by CTest's fixture), reached as a
#   Windows workstation reaches SQL Server short of its driver: the program's
#   ODBC connection, Wine's odbc32, which hands every call to Linux's unixODBC, and
#   FreeTDS. The same checks, read on the server (tests/tools/server_demo),
#   the two other databases row for row as built. When the environment
#   variable EXCISE_TEST_ODBC_DRIVER names the tests' double of Microsoft's
#   driver (tests/odbc_double, registered in the odbcinst.ini that
#   ODBCSYSINI names), the program is set to that driver, with the server
#   and port written as Microsoft's drivers take them (host,port).
# A box's text is read through the clipboard: Ctrl+C in a Qt message box on
# Windows copies its title, text and buttons (each button followed by three
# blanks), and Wine hands that to X.
#
# Keys are XTEST keys (xdotool key without --window; synthetic events do not
# reach Wine), sent after `xdotool windowfocus --sync`; windows are found in
# `xwininfo -root -tree` (xdotool search can abort on a BadWindow of Wine).
#
# Usage: bash tests/scripts/test_windows_end_to_end.sh embedded|server BUILD_DIR WINDOWS_PROGRAM_DIR WINDOWS_BUILD_DIR
# Work files (databases, logs, screenshots, a screenshot of any failure) stay
# in BUILD_DIR/e2e-windows-embedded or -server until the next run.
set -uo pipefail

usage="usage: test_windows_end_to_end.sh embedded|server BUILD_DIR WINDOWS_PROGRAM_DIR WINDOWS_BUILD_DIR"
cases=${1:?$usage}
build_dir=$(realpath -m "${2:?$usage}")
program_dir=$(realpath -m "${3:?$usage}")
windows_build=$(realpath -m "${4:?$usage}")
case $cases in
embedded | server) ;;
*) echo "$usage" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
exe="$program_dir/excise-applicable.exe"
maker="$build_dir/make-demo-databases"
server_tool="$build_dir/tests/tools/server_demo"
work="$build_dir/e2e-windows-$cases${EXCISE_TEST_ODBC_DRIVER:+-double}"
started=$SECONDS
WAIT=60

source "$here/wine_env.sh"
source "$here/e2e_database_checks.sh"
source "$here/virtual_display.sh"

xvfb_pid="" wm_pid="" app_pid="" case_name="" failures=0 display_problem=""
# Save's questions, one a line, in the order it asks them.
mapfile -t questions <"$here/../data/save_questions.txt"

cleanup() {
    stop_pid "$app_pid"
    wine_stop
    stop_display
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# keys_to ID KEY...: the window gets the keyboard, then the keys.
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

# client_size ID: the window's client area, WxH in pixels.
client_size() { timeout 10 xwininfo -id "$1" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'; }

# expect_size WHAT ID PIXELS TWIPS
expect_size() {
    local size
    size=$(client_size "$2")
    [ "$size" = "$3" ] || fail "the $1 is $size pixels, not $3 ($4 twips at 96 dpi)"
    echo "  $1: $size pixels ($4 twips)"
}

# box_text ID: what Ctrl+C in the message box copies (its title, text and
# buttons between lines of dashes), read back from X's clipboard once it
# holds something new.
box_text() {
    local deadline=$((SECONDS + WAIT)) text old
    old=$(timeout 10 xclip -selection clipboard -o 2>/dev/null | tr -d '\r')
    keys_to "$1" ctrl+c
    while [ $SECONDS -lt $deadline ]; do
        text=$(timeout 10 xclip -selection clipboard -o 2>/dev/null | tr -d '\r')
        [ -n "$text" ] && [ "$text" != "$old" ] && { printf '%s\n' "$text"; return 0; }
        sleep 0.2
    done
    fail "Ctrl+C in the message box put no text on the clipboard"
}

# start_program DIR [NAME=VALUE...]: the program, run in DIR (which holds
# the server folder DEMO), with the stand-in naming that server unless the
# environment given says otherwise.
start_program() {
    local dir=$1
    shift
    (cd "$dir" && exec env EXCISE_FAKE_LOGIN_SERVER_NAME=DEMO "$@" wine "$exe" >"$dir/app.log" 2>&1 </dev/null) &
    app_pid=$!
}

# wait_end STATUS WHAT: the program ends within the wait, with that exit code.
wait_end() {
    local deadline=$((SECONDS + WAIT)) status
    while app_alive && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
    app_alive && fail "the program did not end within $WAIT s of $2"
    wait "$app_pid"
    status=$?
    app_pid=""
    [ "$status" -eq "$1" ] || fail "the program ended with exit code $status after $2, not $1"
}

# fresh_databases DIR: fresh demo databases in DIR/DEMO, a copy as built in
# DIR/pristine, and the demo settings in the prefix's %APPDATA%.
fresh_databases() {
    mkdir -p "$1" || fail "cannot create $1"
    timeout 120 "$maker" --server "$1/DEMO" --server-name DEMO --config "$1/config" >"$1/make-demo.log" 2>&1 ||
        { cat "$1/make-demo.log" >&2; fail "make-demo-databases"; }
    cp -a "$1/DEMO" "$1/pristine" || fail "copying the fresh databases"
    mkdir -p "$appdata/excise-applicable" &&
        cp "$1/config/excise-applicable/excise-applicable.ini" "$appdata/excise-applicable/" ||
        fail "writing the settings into %APPDATA%"
}

unchanged() {
    local db
    for db in "$@"; do
        cmp -s "$dir/pristine/$db.sqlite" "$dir/DEMO/$db.sqlite" || fail "$db.sqlite changed"
    done
}

# firm_and_login SERVER_NAME [sizes]: the second firm, then the demo login,
# in a dialog whose caption names the server; with "sizes" the two dialogs'
# client areas are measured.
firm_and_login() {
    local firm login
    firm=$(wait_window 'Select Firm') || exit 1
    [ -n "${2:-}" ] && expect_size "firm selection dialog" "$firm" 287x84 "4305 x 1260"
    keys_to "$firm" Down
    sleep 0.5
    timeout 20 import -window "$firm" "$dir/select-firm.png" || fail "screenshot of the firm dialog"
    keys_to "$firm" Return Return
    wait_gone "$firm" "firm dialog"
    login=$(wait_window "$1-OstrivelFirm2 : Version 1.0.1") || exit 1
    [ -n "${2:-}" ] && expect_size "login dialog" "$login" 278x124 "4170 x 1860"
    typed_to "$login" admin # DEMO user and password (demo data only)
    keys_to "$login" Return
    typed_to "$login" demo123
    keys_to "$login" Return
    wait_gone "$login" "login dialog"
}

# ---- Set-up ----------------------------------------------------------------

for tool in wine wineserver Xvfb openbox xdotool xwininfo xprop xclip import compare sqlite3; do
    command -v "$tool" >/dev/null ||
        fail "$tool not found (Debian packages: wine, wine64, xvfb, openbox, xdotool, x11-utils, xclip, imagemagick, sqlite3)"
done
[ -f "$exe" ] || fail "$exe not built (the cross build's install step deploys it)"
for f in fake_login.dll version_resource.exe; do
    [ -f "$windows_build/tests/$f" ] || fail "no $f in $windows_build/tests"
done
[ -x "$maker" ] || fail "$maker not built"

# The prefix of this run, in place of an earlier run's (whose wineserver, if
# one still runs, is ended first).
wine_env "$work/wine"
wine_stop
rm -rf "$work"
mkdir -p "$work/wine" || fail "cannot create $work"

start_xvfb "$work" $WAIT && start_openbox "$work" $WAIT || fail "$display_problem"

wine_boot "$work/wine/wine-boot.log" || fail "Wine could not set up a prefix"
appdata=$(timeout 60 wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')
appdata=$(timeout 60 winepath -u "$appdata" 2>/dev/null)
[ -n "$appdata" ] || fail "Wine named no %APPDATA%"
echo "Display $DISPLAY (Xvfb with openbox), Wine prefix ready, %APPDATA% is $appdata ($(took))"

# gold_save DIR SERVER_NAME [sizes]: a whole gold Save, from the firm dialog
# to Exit; the times of day just before the Save and once the program has
# ended in `before` and `after` (the Save writes its track row after the
# second confirmation has closed, over a server's round trips a second
# later or more).
gold_save() {
    local dir=$1 main frame name w
    firm_and_login "$2" "${3:-}"
    main=$(wait_window 'Excise Applicable') || exit 1
    [ -n "${3:-}" ] && expect_size "main window" "$main" 521x391 "7815 x 5865"
    # An access key presses its button after a short animation, so keys sent
    # at once would reach the button instead of the control after it: wait
    # until the input frame has been redrawn. The frame, at 750, 1035 twips
    # (50, 69 pixels), 6330 x 2415 twips (422 x 161): the piece watched lies
    # inside it.
    frame=400x120+60+80
    wait_region_settles "$main" "$frame" "$dir/frame-view-mode.png"
    keys_to "$main" alt+n
    wait_region_changes "$main" "$frame" "$dir/frame-view-mode.png" "New (Alt+N)"
    # GOLD is shown first of GOLD, SILVER, DIAMOND; Enter to the box, Space
    # ticks it, Enter to Save.
    keys_to "$main" Down Up Return space Return
    sleep 0.5
    timeout 20 import -window "$main" "$dir/main-window.png" || fail "screenshot of the main window"
    before=$(date +%H:%M:%S)
    keys_to "$main" Return # presses the focused Save
    # Each of Save's questions in turn, the text as tests/data lists them,
    # answered Yes, the default button.
    local i box text asked=("$main")
    for i in "${!questions[@]}"; do
        box=$(wait_window 'Excise Applicable' "${asked[@]}") || exit 1
        text=$(box_text "$box") || exit 1
        [[ $text == *$'\n'"${questions[$i]}"$'\n'* ]] || fail "question $((i + 1)) is not \"${questions[$i]}\":
$text"
        keys_to "$box" Return
        wait_gone "$box" "question $((i + 1))"
        asked+=("$box")
    done
    sleep 1
    for name in 'Excise Applicable' Brenmoor; do
        for w in $(viewable "$name"); do
            [ "$w" = "$main" ] || fail "a window '$name' opened after the confirmations"
        done
    done
    # Exit is enabled again only if Save put the window back in view mode.
    keys_to "$main" alt+x
    wait_end 0 "Exit (Alt+X)"
    after=$(date +%H:%M:%S)
}

# ---- The embedded cases ------------------------------------------------------

version_resource_case() {
    local resource expected
    resource=$(timeout 60 wine "$windows_build/tests/version_resource.exe" "$(windows_path "$exe")" </dev/null \
        2>/dev/null | tr -d '\r')
    expected="file version 1.0.0.1
product version 1.0.0.1
language 0409, code page 1200
  FileDescription: Excise Applicable
  FileVersion: 1.00.0001
  InternalName: excise-applicable
  OriginalFilename: excise-applicable.exe
  ProductName: Excise Applicable
  ProductVersion: 1.00.0001"
    [ "$resource" = "$expected" ] || fail "the version resource of excise-applicable.exe reads:
$resource"
    echo "PASS (version resource): file and product version 1.0.0.1, version text 1.00.0001"
}

no_component_case() {
    local box text expected
    case_name=no-component
    dir="$work/$case_name"
    fresh_databases "$dir"
    start_program "$dir"
    box=$(wait_window Brenmoor) || exit 1
    text=$(box_text "$box") || exit 1
    expected="---------------------------
Brenmoor
---------------------------
Server Connection Request Failed!!!
---------------------------
The component LoginDll.clsLogin is not registered (CLSIDFromProgID failed, HRESULT 0x800401F3).
---------------------------
OK   
---------------------------"
    [ "$text" = "$expected" ] || fail "the connection failure box reads:
$text"
    keys_to "$box" Return
    wait_end 1 "the connection failure box"
    unchanged Ostrivel OstrivelFirm1 OstrivelFirm2
    echo "PASS ($case_name): \"Server Connection Request Failed!!!\" with the COM error, the program ended ($(took))"
}

old_version_case() {
    local box text expected
    case_name=old-version
    dir="$work/$case_name"
    fresh_databases "$dir"
    timeout 30 sqlite3 "$dir/DEMO/OstrivelFirm2.sqlite" "update Options set ExeVersion = 1533" ||
        fail "lowering the host version"
    cp "$dir/DEMO/OstrivelFirm2.sqlite" "$dir/pristine/OstrivelFirm2.sqlite"
    start_program "$dir"
    firm_and_login DEMO
    box=$(wait_window Brenmoor) || exit 1
    text=$(box_text "$box") || exit 1
    expected="---------------------------
Brenmoor
---------------------------
Please Take Excise update Exe From Quorvane
---------------------------
OK   
---------------------------"
    [ "$text" = "$expected" ] || fail "the version refusal reads:
$text"
    keys_to "$box" Return
    wait_end 1 "the version refusal"
    unchanged Ostrivel OstrivelFirm1
    [ "$(q "$dir/DEMO/OstrivelFirm2.sqlite" "select count(*) from sqlite_master where name = 'ExciseApplicableTrack'")" = 0 ] ||
        fail "the refused program made the track table"
    echo "PASS ($case_name): firm 2, login, \"Please Take Excise update Exe From Quorvane\", the program ended ($(took))"
}

gold_case() {
    case_name=gold
    dir="$work/$case_name"
    fresh_databases "$dir"
    start_program "$dir"
    echo "Client areas at 96 dpi:"
    gold_save "$dir" DEMO sizes
    check_databases 2 "$before" "$after" "$dir/DEMO" "$dir/pristine"
    [ $failures -eq 0 ] || fail "$failures database check(s) failed (databases in $dir/DEMO)"
    echo "PASS ($case_name): firm 2, login, New, GOLD, Save, Yes to each question, Exit; databases checked ($(took))"
}

# ---- The server case ---------------------------------------------------------

server_case() {
    local server_dir db gold_name='सोना 💍' firm_name='ઓસ્ટ્રિવેલ - હાર્બર રોડ'
    case_name=server
    dir="$work/server"
    mkdir -p "$dir" || fail "cannot create $dir"
    server_dir=${EXCISE_TSQL_SERVER_DIR:-}
    [ -n "$server_dir" ] || fail "the server run needs the T-SQL test server (EXCISE_TSQL_SERVER_DIR)"
    [ -x "$server_tool" ] || fail "$server_tool not built"
    # The demo databases on the server, and the second firm's once more as
    # built, for the comparisons.
    for db in Ostrivel OstrivelFirm1 OstrivelFirm2; do
        "$server_tool" create "$db" >"$dir/create-$db.log" 2>&1 || { cat "$dir/create-$db.log" >&2; fail "creating $db"; }
    done
    "$server_tool" create OstrivelFirm2 WindowsE2EPristineFirm2 >"$dir/create-pristine.log" 2>&1 ||
        { cat "$dir/create-pristine.log" >&2; fail "creating the pristine copy"; }
    # The gold group named in Devanagari with an emoji, the second firm in
    # Gujarati: listed, chosen, looked up (a parameter) and saved as for a
    # Latin name. Every row is rewritten, so that the engine keeps the rows
    # in their order (it lists an updated row after the others), and the
    # keys pick the same items.
    for db in OstrivelFirm2 WindowsE2EPristineFirm2; do
        "$server_tool" query "$db" "Update Groupmaster Set Name = CASE GroupID WHEN 2 THEN N'$gold_name' ELSE Name END" \
            >/dev/null || fail "naming the gold group in $db"
    done
    "$server_tool" query Ostrivel "Update FirmMaster Set Name = CASE FirmId WHEN 2 THEN N'$firm_name' ELSE Name END" \
        >/dev/null || fail "naming the second firm"
    [ "$("$server_tool" query OstrivelFirm2 "Select Name From Groupmaster Where GroupID = 2")" = "$gold_name" ] ||
        fail "the gold group's name did not reach the server as written"
    for db in Ostrivel OstrivelFirm1; do
        "$server_tool" dump "$db" >"$dir/$db-before.txt" || fail "reading $db"
    done
    # The server's own login; its TEST-ONLY password goes from the server's
    # file to the stand-in, never through this script.
    local port driver options server_name
    port=$(cat "$server_dir/tds.port")
    if [ -n "${EXCISE_TEST_ODBC_DRIVER:-}" ]; then
        driver=$EXCISE_TEST_ODBC_DRIVER options="Encrypt=no" server_name="127.0.0.1,$port"
    else
        driver=FreeTDS options="Port=$port;TDS_Version=7.4" server_name=127.0.0.1
    fi
    mkdir -p "$appdata/excise-applicable" || fail "cannot create the settings folder"
    printf '[database]\nbackend=sqlserver\nlogin=%s\nodbc_driver=%s\nodbc_options="%s"\n[login]\npassword_key=158\n' \
        "$(cat "$server_dir/login")" "$driver" "$options" >"$appdata/excise-applicable/excise-applicable.ini" ||
        fail "writing the settings"
    wine_register_fake_login "$windows_build/tests/fake_login.dll" "$work/wine" ||
        fail "registering fake_login.dll in the Wine prefix"
    start_program "$dir" EXCISE_FAKE_LOGIN_SERVER_NAME="$server_name" \
        EXCISE_FAKE_LOGIN_PWD_FILE="$(windows_path "$server_dir/password")"
    gold_save "$dir" "$server_name"

    # Read on the server: a date-time comes as yyyy-mm-dd hh:mm:ss already.
    q() { timeout 60 "$server_tool" query "$1" "$2" 2>&1; }
    dt() { echo "$1"; }
    table_names() { q "$1" "select name from sys.tables"; }
    check_saved_rows 2 "$before" "$after" OstrivelFirm2 WindowsE2EPristineFirm2
    for db in Ostrivel OstrivelFirm1; do
        expect "$db as built" "$("$server_tool" dump "$db")" "$(cat "$dir/$db-before.txt")"
    done
    [ $failures -eq 0 ] || fail "$failures database check(s) failed (the databases stay on the server)"
    "$server_tool" drop Ostrivel OstrivelFirm1 OstrivelFirm2 WindowsE2EPristineFirm2 ||
        fail "dropping the databases"
    echo "PASS ($case_name): firm 2, login, New, GOLD, Save, Yes to each question, Exit through Wine's ODBC," \
        "unixODBC and $driver; the server's databases checked ($(took))"
}

if [ "$cases" = embedded ]; then
    version_resource_case
    no_component_case
    wine_register_fake_login "$windows_build/tests/fake_login.dll" "$work/wine" ||
        fail "registering fake_login.dll in the Wine prefix"
    old_version_case
    gold_case
    case_name=""
    echo "Windows end to end: version resource, no component, old version and gold passed ($(took))"
else
    server_case
    case_name=""
fi
