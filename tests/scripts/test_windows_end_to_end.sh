#!/usr/bin/env bash
# The Windows program as a user receives it, under Wine, keyboard only, on a
# virtual display with openbox, each run in a throwaway Wine prefix of its
# own: installed by the installer, or unpacked from the portable zip (the
# two files that packaging/windows/make-packages.sh makes). Settings for
# every user in %ProgramData%\excise-applicable\excise-applicable.ini (the
# installer writes them), a user's own in %APPDATA%; the host's credential
# component is the tests' stand-in fake_login.dll, registered as
# LoginDll.clsLogin, which gives the server name and password the test
# chooses.
#
# installed: on fresh embedded demo databases (the demo's settings, given to
#   the installer, the server folder DEMO, the program run in the folder that
#   holds it)
#   0. silent install into the fresh prefix (/S /SETTINGS=): the files, the
#      Start-menu entry, the entry in the installed programs (name, version,
#      maker, uninstaller), the settings for every user; the program is the
#      target of the Start-menu entry, and its version resource, read by
#      Windows's own calls (tests/tools/version_resource.cpp), carries the
#      version and the maker's texts;
#   1. a user's settings file with a password_key out of range: the program
#      shows the fault, naming the setting and the file with backslashes,
#      before any other window, and ends; no database changed;
#   2. no component registered: the program shows "Server Connection
#      Request Failed!!!" with the COM error as its second line, and ends
#      when it is closed; no database changed;
#   3. a component registered for 32-bit programs only, then the installer
#      run again over the installed version (an upgrade): one installation,
#      the settings kept, and the component's class given an AppID with a
#      DllSurrogate value (the 64-bit program reaches a 32-bit component in
#      COM's surrogate; running one needs 32-bit Wine, which the tests do not
#      have);
#   4. a firm whose host version is below 1534: the firm dialog, the login,
#      then the version refusal, and the program ends; no track table made;
#   5. gold: the firm dialog (the second firm), the demo login, New, GOLD with
#      the arrow keys, tick, Save, Yes to each of Save's questions (their texts checked
#      against tests/data/save_questions.txt), Exit; the databases then hold
#      exactly what the Linux end-to-end run checks (e2e_database_checks.sh),
#      the two other databases byte for byte as built. On the way the three
#      windows' client areas are measured in pixels at Wine's 96 dpi;
#   6. silent uninstall: no file, no Start-menu entry, no settings for every
#      user, no registry key or value of ours left (the surrogate's entries
#      gone, the component's own registration as it was).
# server: installed the same way, the gold run of 5. on the demo databases
#   built on the tests' T-SQL server (EXCISE_TSQL_SERVER_DIR, started by
#   CTest's fixture), reached as a Windows workstation reaches SQL Server
#   short of its driver: the program's own ODBC connection, Wine's odbc32,
#   which hands every call to Linux's unixODBC, and FreeTDS. The user's
#   settings name the server and its driver over the demo's settings for
#   every user, which keep the password constant: the user's file wins key by
#   key. The same checks, read on the server (tests/tools/server_demo), the
#   two other databases row for row as built; then the silent uninstall of
#   6. When the environment variable EXCISE_TEST_ODBC_DRIVER names the tests'
#   double of Microsoft's driver (tests/odbc_double, registered in the
#   odbcinst.ini that ODBCSYSINI names), the program is set to that driver,
#   with the server and port written as Microsoft's drivers take them
#   (host,port). The connection runs through the tests' fault relay
#   (tests/tools/fault_relay), which reads the bytes: encrypted
#   (database/encrypt at its default), the program sent nothing in the clear
#   but its first pre-login packets. The relay also breaks the program's
#   first two Saves in the middle, at the same packet counted from the moment
#   the last question is shown (the program's statement time limit set to
#   5 s): a reset, then a stall for good. Each time the box comes within the
#   time limits and tells that the network failed and that the Save was not
#   applied, and the program keeps its window; the network back, another
#   workstation's Save (its dry run, directly on the server) goes through at
#   once, and every table of the firm's database is as before. The third Save,
#   in the same window through the clean relay, goes through, and the
#   databases are checked after it. The certificate goes unchecked
#   (database/trust_server_certificate=yes): FreeTDS on Windows cannot be
#   handed a certificate authority by the program, and the double does not
#   model Microsoft's check against the Windows store. On the server the gold group is named in Devanagari with an
#   emoji and the second firm in Gujarati (Wine has no font for those
#   letters: the lists show empty boxes, while the names are read, looked up
#   and saved as written).
# portable: the zip unpacked into a folder of its own, the demo's settings in
#   %APPDATA%, and the gold run of 5.
# A box's text is read through the clipboard: Ctrl+C in a Qt message box on
# Windows copies its title, text and buttons (each button followed by three
# blanks), and Wine hands that to X.
#
# Keys are XTEST keys (xdotool key without --window; synthetic events do not
# reach Wine), sent after `xdotool windowfocus --sync`; windows are found in
# `xwininfo -root -tree` (xdotool search can abort on a BadWindow of Wine).
# Each gold run photographs the firm dialog, the login dialog and the main
# window before Save into its case's folder; with EXCISE_E2E_SCREENSHOTS=DIR
# the portable run copies them to DIR as
# windows-select-firm.png, windows-login.png and windows-main-window.png.
#
# Usage: bash tests/scripts/test_windows_end_to_end.sh installed|server|portable BUILD_DIR PACKAGE_DIR WINDOWS_BUILD_DIR
# Work files (databases, logs, screenshots, a screenshot of any failure) stay
# in BUILD_DIR/e2e-windows-<run> until the next run.
set -uo pipefail

usage="usage: test_windows_end_to_end.sh installed|server|portable BUILD_DIR PACKAGE_DIR WINDOWS_BUILD_DIR"
cases=${1:?$usage}
build_dir=$(realpath -m "${2:?$usage}")
package_dir=$(realpath -m "${3:?$usage}")
windows_build=$(realpath -m "${4:?$usage}")
case $cases in
installed | server | portable) ;;
*) echo "$usage" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
exe="" # the program, once installed or unpacked
maker="$build_dir/make-demo-databases"
server_tool="$build_dir/tests/tools/server_demo"
relay_tool="$build_dir/tests/tools/fault_relay"
work="$build_dir/e2e-windows-$cases${EXCISE_TEST_ODBC_DRIVER:+-double}"
shots_out="${EXCISE_E2E_SCREENSHOTS:+$(realpath -m "$EXCISE_E2E_SCREENSHOTS")}"
started=$SECONDS
WAIT=60

source "$here/wine_env.sh"
source "$here/e2e_database_checks.sh"
source "$here/virtual_display.sh"

xvfb_pid="" wm_pid="" app_pid="" relay_pid="" case_name="" failures=0 display_problem=""
# Save's questions, one a line, in the order it asks them.
mapfile -t questions <"$here/../data/save_questions.txt"

cleanup() {
    stop_pid "$app_pid"
    stop_pid "$relay_pid"
    wine_stop
    stop_display
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM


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
# DIR/pristine, and the demo's settings in DIR/config.
fresh_databases() {
    mkdir -p "$1" || fail "cannot create $1"
    timeout 120 "$maker" --server "$1/DEMO" --server-name DEMO --config "$1/config" >"$1/make-demo.log" 2>&1 ||
        { cat "$1/make-demo.log" >&2; fail "make-demo-databases"; }
    cp -a "$1/DEMO" "$1/pristine" || fail "copying the fresh databases"
}

# user_settings [FILE]: FILE as the user's settings in %APPDATA%; none
# without FILE.
user_settings() {
    rm -f "$appdata/excise-applicable/excise-applicable.ini"
    [ -n "${1:-}" ] || return 0
    mkdir -p "$appdata/excise-applicable" && cp "$1" "$appdata/excise-applicable/excise-applicable.ini" ||
        fail "writing the user's settings into %APPDATA%"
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
    picture "$firm" windows-select-firm.png
    keys_to "$firm" Return Return
    wait_gone "$firm" "firm dialog"
    login=$(wait_window "$1-OstrivelFirm2 : Version 1.0.1") || exit 1
    [ -n "${2:-}" ] && expect_size "login dialog" "$login" 278x124 "4170 x 1860"
    typed_to "$login" admin # DEMO user and password (demo data only)
    keys_to "$login" Return
    typed_to "$login" demo123
    picture "$login" windows-login.png
    keys_to "$login" Return
    wait_gone "$login" "login dialog"
}

# picture ID NAME: a picture of the window with its frame into the case's
# folder, once what was typed has been drawn.
picture() {
    sleep 0.5
    timeout 20 import -frame -window "$1" "$dir/$2" || fail "screenshot $2"
}

# reg_value KEY NAME [/reg:32|/reg:64]: a value of the prefix's registry (the
# key's default value for the NAME ""), or nothing.
reg_value() {
    local which=(/v "$2") name=$2
    [ -n "$2" ] || { which=(/ve); name="(Default)"; }
    timeout 60 wine reg query "$1" "${which[@]}" ${3:+"$3"} </dev/null 2>/dev/null | tr -d '\r' |
        awk -v name="$name" '$1 == name { sub(/^ *[^ ]+ +REG_[A-Z_]+ */, ""); print; exit }'
}
reg_key_exists() { timeout 60 wine reg query "$1" ${2:+"$2"} </dev/null >/dev/null 2>&1; }

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\excise-applicable'
program_files_dir=""
start_menu_entry=""

# install [OPTIONS...]: the installer, silently, with the given options; it
# must end with exit code 0.
install() {
    local setups=("$package_dir"/excise-applicable-*-win64-setup.exe) status
    local setup=${setups[0]}
    [ -f "$setup" ] || fail "no installer in $package_dir"
    timeout 300 wine "$setup" /S "$@" </dev/null >"$work/install.log" 2>&1
    status=$?
    # Once, on a loaded machine, the installer ended at once with exit code
    # 1, nothing logged and nothing installed, and ran through when started
    # again: Wine starting the process while the prefix's wineserver was
    # still settling. Only that case (nothing said, nothing installed) is
    # tried a second time, once the wineserver is idle; any other failure
    # fails here.
    if [ $status -eq 1 ] && [ ! -s "$work/install.log" ] && ! reg_key_exists "$uninstall_key"; then
        echo "the installer ended with exit code 1 at once, having done nothing; once more" >&2
        timeout 120 wineserver -w
        timeout 300 wine "$setup" /S "$@" </dev/null >"$work/install.log" 2>&1
        status=$?
    fi
    [ $status -eq 0 ] || { cat "$work/install.log" >&2; fail "the installer ended with exit code $status"; }
}

# installed_program: checks what the installer left and sets exe to the
# target of its Start-menu entry.
installed_program() {
    local target
    [ -f "$start_menu_entry" ] || fail "no Start-menu entry $start_menu_entry"
    target=$(timeout 60 wine "$windows_build/tests/shortcut_target.exe" "$(windows_path "$start_menu_entry")" \
        </dev/null 2>/dev/null | tr -d '\r')
    exe=$(head -n 1 <<<"$target")
    [ "$exe" = 'C:\Program Files\Excise Applicable\excise-applicable.exe' ] ||
        fail "the Start-menu entry starts '$exe', not C:\\Program Files\\Excise Applicable\\excise-applicable.exe"
    local f
    for f in excise-applicable.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Sql.dll sqlite3.dll libstdc++-6.dll \
        platforms/qwindows.dll sqldrivers/qsqlite.dll README.txt excise-applicable.sample.ini \
        licenses/README.txt licenses/Qt/LGPL-3.0-only.txt Uninstall.exe; do
        [ -f "$program_files_dir/$f" ] || fail "the installation has no $f"
    done
    expect_value "installed programs: name" "$(reg_value "$uninstall_key" DisplayName)" "Excise Applicable"
    expect_value "installed programs: version" "$(reg_value "$uninstall_key" DisplayVersion)" "1.0.0.1"
    expect_value "installed programs: maker" "$(reg_value "$uninstall_key" Publisher)" "excise-applicable project"
    expect_value "installed programs: uninstaller" "$(reg_value "$uninstall_key" QuietUninstallString)" \
        '"C:\Program Files\Excise Applicable\Uninstall.exe" /S'
}

expect_value() { [ "$2" = "$3" ] || fail "$1 is '$2', not '$3'"; }

# uninstall: the uninstaller, silently. It runs a copy of itself and ends at
# once: the removal is over when the prefix's last program has ended.
uninstall() {
    local status
    timeout 120 wine "C:\\Program Files\\Excise Applicable\\Uninstall.exe" /S </dev/null >"$work/uninstall.log" 2>&1
    status=$?
    [ $status -eq 0 ] || { cat "$work/uninstall.log" >&2; fail "the uninstaller ended with exit code $status"; }
    timeout 120 wineserver -w || fail "the uninstaller did not end within 120 s"
    [ ! -e "$program_files_dir" ] || fail "the uninstall left $program_files_dir: $(cd "$program_files_dir" && ls -A)"
    [ ! -e "$start_menu_entry" ] || fail "the uninstall left the Start-menu entry"
    [ ! -e "$programdata/excise-applicable" ] || fail "the uninstall left $programdata/excise-applicable"
    local view
    for view in /reg:64 /reg:32; do
        reg_key_exists "$uninstall_key" $view && fail "the uninstall left $uninstall_key ($view)"
    done
    # Nothing in the whole registry names the program any more.
    local hive
    for hive in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
        timeout 120 wine regedit /E "$(windows_path "$work/$hive.reg")" "$hive" </dev/null >/dev/null 2>&1 ||
            fail "exporting $hive"
        iconv -f UTF-16 -t UTF-8 "$work/$hive.reg" | tr -d '\r' | grep -i -n 'excise-applicable\|excise applicable' \
            >"$work/$hive-left.txt" && fail "the uninstall left in $hive: $(head -n 5 "$work/$hive-left.txt")"
    done
    echo "PASS (uninstall): no file, no Start-menu entry, no settings for every user, no registry entry left ($(took))"
}

# ---- Set-up ----------------------------------------------------------------

for tool in wine wineserver Xvfb openbox xdotool xwininfo xprop xclip import compare sqlite3 iconv; do
    command -v "$tool" >/dev/null ||
        fail "$tool not found (Debian packages: wine, wine64, xvfb, openbox, xdotool, x11-utils, xclip, imagemagick, sqlite3)"
done
for f in fake_login.dll version_resource.exe shortcut_target.exe; do
    [ -f "$windows_build/tests/$f" ] || fail "no $f in $windows_build/tests"
done
[ -x "$maker" ] || fail "$maker not built"

# The prefix of this run, in place of an earlier run's (whose wineserver, if
# one still runs, is ended first).
wine_env "$work/wine"
wine_stop
rm -rf "$work"
mkdir -p "$work/wine" || fail "cannot create $work"

start_display "$work" $WAIT openbox || fail "$display_problem"

wine_boot "$work/wine/wine-boot.log" || fail "Wine could not set up a prefix"
wine_windows_fonts || fail "setting up Tahoma in Verdana's place"
# Where Windows keeps a user's and every user's settings, in both forms.
appdata_windows=$(timeout 60 wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')
appdata=$(timeout 60 winepath -u "$appdata_windows" 2>/dev/null)
programdata=$(timeout 60 winepath -u "$(timeout 60 wine cmd /c echo %ProgramData% </dev/null 2>/dev/null | tr -d '\r')" \
    2>/dev/null)
[ -n "$appdata" ] && [ -n "$programdata" ] || fail "Wine named no %APPDATA% or %ProgramData%"
# The program's log: %LOCALAPPDATA%\excise-applicable\excise-applicable.log.
program_log="$(timeout 60 winepath -u "$(timeout 60 wine cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null |
    tr -d '\r')" 2>/dev/null)/excise-applicable/excise-applicable.log"
program_files_dir="$WINEPREFIX/drive_c/Program Files/Excise Applicable"
start_menu_entry="$programdata/Microsoft/Windows/Start Menu/Programs/Excise Applicable.lnk"
echo "Display $DISPLAY (Xvfb with openbox), Wine prefix ready, %APPDATA% is $appdata ($(took))"

# open_gold DIR SERVER_NAME [sizes]: the firm dialog, the login, then New
# and GOLD ticked in the main window (in `main`), the focus on Save.
open_gold() {
    local dir=$1 frame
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
    picture "$main" windows-main-window.png
}

# answer_save KEY [BEFORE_LAST]: Save pressed with KEY in the main window,
# then each of Save's questions in turn, the text as tests/data lists them,
# answered Yes, the default button; the command BEFORE_LAST runs while the
# last question is shown, before its Yes. The boxes answered are in
# `asked`.
answer_save() {
    local i box text
    keys_to "$main" "$1"
    asked=("$main")
    for i in "${!questions[@]}"; do
        box=$(wait_window 'Excise Applicable' "${asked[@]}") || exit 1
        text=$(box_text "$box") || exit 1
        [[ $text == *$'\n'"${questions[$i]}"$'\n'* ]] || fail "question $((i + 1)) is not \"${questions[$i]}\":
$text"
        [ $((i + 1)) -eq ${#questions[@]} ] && [ -n "${2:-}" ] && $2
        keys_to "$box" Return
        wait_gone "$box" "question $((i + 1))"
        asked+=("$box")
    done
}

# save_and_exit: a Save that goes through, then Exit; the times of day just
# before the Save and once the program has ended in `before` and `after`
# (the Save writes its track row after the second confirmation has closed,
# over a server's round trips a second later or more). BEFORE_LAST as for
# answer_save.
save_and_exit() {
    local key=$1 name w
    before=$(date +%H:%M:%S)
    answer_save "$key" "${2:-}"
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

# gold_save DIR SERVER_NAME [sizes]: a whole gold Save, from the firm dialog
# to Exit (Return presses the focused Save).
gold_save() {
    open_gold "$@"
    save_and_exit Return
}

# ---- The cases -------------------------------------------------------------

install_case() {
    case_name=install
    dir="$work/$case_name"
    fresh_databases "$dir"
    install "/SETTINGS=$(windows_path "$dir/config/excise-applicable/excise-applicable.ini")"
    installed_program
    cmp -s "$dir/config/excise-applicable/excise-applicable.ini" "$programdata/excise-applicable/excise-applicable.ini" ||
        fail "the settings for every user are not the file given to /SETTINGS"
    reg_key_exists 'HKCR\AppID\{B79F9733-8C11-4470-BA8B-C31DB8792CAF}' &&
        fail "a surrogate was set up without a component"
    echo "PASS ($case_name): silent install, Start-menu entry starts $exe, installed programs list" \
        "Excise Applicable 1.0.0.1, settings for every user ($(took))"
}

version_resource_case() {
    local resource expected
    resource=$(timeout 60 wine "$windows_build/tests/version_resource.exe" "$exe" </dev/null 2>/dev/null | tr -d '\r')
    expected="file version 1.0.0.1
product version 1.0.0.1
language 0409, code page 1200
  FileDescription: Excise Applicable
  FileVersion: 1.00.0001
  InternalName: excise-applicable
  OriginalFilename: excise-applicable.exe
  ProductName: Excise Applicable
  ProductVersion: 1.00.0001
  CompanyName: excise-applicable project
  LegalCopyright: Copyright (C) the excise-applicable project"
    [ "$resource" = "$expected" ] || fail "the version resource of $exe reads:
$resource"
    echo "PASS (version resource): file and product version 1.0.0.1, version text 1.00.0001, the maker's texts"
}

settings_fault_case() {
    local box text expected w
    case_name=settings-fault
    dir="$work/$case_name"
    fresh_databases "$dir"
    printf '[login]\npassword_key=300\n' >"$dir/user.ini"
    user_settings "$dir/user.ini"
    start_program "$dir"
    box=$(wait_window 'Excise Applicable') || exit 1
    for w in $(viewable 'Select Firm') $(viewable Brenmoor); do fail "a window opened before the settings' fault"; done
    text=$(box_text "$box") || exit 1
    expected="---------------------------
Excise Applicable
---------------------------
The setting login/password_key in $appdata_windows\\excise-applicable\\excise-applicable.ini has the value \"300\"; expected a whole number from 0 to 255.
---------------------------
OK   
---------------------------"
    [ "$text" = "$expected" ] || fail "the settings' fault reads:
$text"
    keys_to "$box" Return
    wait_end 1 "the settings' fault"
    unchanged Ostrivel OstrivelFirm1 OstrivelFirm2
    user_settings
    echo "PASS ($case_name): the user's password_key refused before any window, the file named; the program ended ($(took))"
}

no_component_case() {
    local box text expected details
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
OK   &Details…   
---------------------------"
    [ "$text" = "$expected" ] || fail "the connection failure box reads:
$text"
    # Details (Alt+D): what to do, the names tried; Escape shows the box again.
    keys_to "$box" alt+d
    details=$(wait_window "Server Connection Request Failed: details") || exit 1
    keys_to "$details" ctrl+a
    text=$(box_text "$details") || exit 1
    case $text in
    "What to do: The component LoginDll.clsLogin is not registered"*"Database: \"Ostrivel\""*) ;;
    *) fail "the connection failure's details read:
$text" ;;
    esac
    keys_to "$details" Escape
    box=$(wait_window Brenmoor) || exit 1
    keys_to "$box" Return
    wait_end 1 "the connection failure box"
    unchanged Ostrivel OstrivelFirm1 OstrivelFirm2
    echo "PASS ($case_name): \"Server Connection Request Failed!!!\" with the COM error, its Details, the program" \
        "ended ($(took))"
}

# The stand-in's class, registered for 32-bit programs only (its DLL is not
# loaded: a 64-bit prefix runs no 32-bit code); then the installer again.
upgrade_case() {
    local clsid='{B79F9733-8C11-4470-BA8B-C31DB8792CAF}'
    case_name=upgrade
    timeout 60 wine reg add 'HKCR\LoginDll.clsLogin\CLSID' /ve /d "$clsid" /f </dev/null >/dev/null 2>&1 &&
        timeout 60 wine reg add "HKCR\\CLSID\\$clsid\\InprocServer32" /ve /d 'C:\host\LoginDll.dll' /f /reg:32 \
            </dev/null >/dev/null 2>&1 || fail "registering a 32-bit-only component"
    reg_key_exists "HKCR\\CLSID\\$clsid\\InprocServer32" /reg:64 && fail "the 32-bit registration is seen by 64-bit programs"
    install
    installed_program
    [ -f "$programdata/excise-applicable/excise-applicable.ini" ] || fail "the upgrade lost the settings for every user"
    expect_value "the class's AppID" "$(reg_value "HKCR\\CLSID\\$clsid" AppID /reg:32)" "$clsid"
    local view
    for view in /reg:32 /reg:64; do
        reg_key_exists "HKCR\\AppID\\$clsid" $view || fail "no AppID key of the surrogate ($view)"
        timeout 60 wine reg query "HKCR\\AppID\\$clsid" /v DllSurrogate $view </dev/null >/dev/null 2>&1 ||
            fail "no DllSurrogate value ($view)"
    done
    echo "PASS ($case_name): installed again over the installed version, settings kept; the 32-bit-only" \
        "component given its DllSurrogate ($(took))"
}

surrogate_removed() {
    local clsid='{B79F9733-8C11-4470-BA8B-C31DB8792CAF}' view
    for view in /reg:32 /reg:64; do
        reg_key_exists "HKCR\\AppID\\$clsid" $view && fail "the uninstall left the surrogate's AppID key ($view)"
    done
    [ -z "$(reg_value "HKCR\\CLSID\\$clsid" AppID /reg:32)" ] || fail "the uninstall left the class's AppID value"
    expect_value "the component's own registration after the uninstall" \
        "$(reg_value "HKCR\\CLSID\\$clsid\\InprocServer32" "" /reg:32)" 'C:\host\LoginDll.dll'
}

old_version_case() {
    local box text expected
    case_name="old-version"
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

# gold_case [sizes]
gold_case() {
    case_name=gold
    dir="$work/$case_name"
    fresh_databases "$dir"
    # The portable program has no settings for every user: the user's own.
    [ "$cases" = portable ] && user_settings "$dir/config/excise-applicable/excise-applicable.ini"
    [ -n "${1:-}" ] && echo "Client areas at 96 dpi:"
    start_program "$dir"
    gold_save "$dir" DEMO "${1:-}"
    check_databases 2 "$before" "$after" "$dir/DEMO" "$dir/pristine"
    [ $failures -eq 0 ] || fail "$failures database check(s) failed (databases in $dir/DEMO)"
    grep -q 'Save of the group "GOLD" .*: applied\.' "$program_log" 2>/dev/null ||
        fail "the log $program_log has no applied Save of GOLD"
    grep -q demo123 "$program_log" && fail "the log $program_log holds the typed password"
    echo "PASS ($case_name): $exe: firm 2, login, New, GOLD, Save, Yes to each question, Exit; databases checked," \
        "the Save in %LOCALAPPDATA%'s log ($(took))"
}

gold_name='सोना 💍'
# The Saves through faults in the server run: the statement time limit the
# program is given (the default, 30 s, would make the stall's case long),
# and the Save's packet to the server at which each fault happens (about
# half of a clean Save's, which the run measures at its end).
statement_limit=5
mid_save=22
failure_lost="The network: the connection to the server was lost"
failure_timed_out="The network or the server: no answer came within the time limit"

# now_ms: the time, in milliseconds.
now_ms() { date +%s%3N; }

# relay_signal SIGNAL WORD: the signal to the relay, then its K-th line
# WORD=K awaited (the relay acts on the signal before it prints it).
relay_marks=0 relay_releases=0
relay_signal() {
    local count deadline=$((SECONDS + 20))
    case $2 in
    mark) count=$((relay_marks += 1)) ;;
    released) count=$((relay_releases += 1)) ;;
    esac
    kill -s "$1" "$relay_pid" || fail "the relay has ended"
    until grep -qx "$2=$count" "$dir/relay.out"; do
        [ $SECONDS -lt $deadline ] || fail "the relay did not answer $1 within 20 s"
        sleep 0.05
    done
}
relay_mark() {
    relay_signal USR1 mark
    fault_from=$(now_ms)
}

# save_into_fault FAULT CAUSE: Save (Alt+S), each question Yes, and the
# relay's next fault in the middle of the Save. Within the time limits the
# program tells that the network failed (CAUSE) and that the Save was not
# applied, and keeps the window for another try. Then, the network back
# (a stall's outage ended), another workstation's Save (its dry run,
# directly on the server: the Save's statements under the Save's lock, rolled
# back) goes through at once: no lock left behind; and every table of the
# firm's database is as before the Save.
save_into_fault() {
    local fault=$1 cause=$2 box text took_ms bound_ms tables_before
    tables_before=$("$server_tool" dump OstrivelFirm2) || fail "reading OstrivelFirm2"
    answer_save alt+s relay_mark
    box=$(wait_window 'Excise Applicable' "${asked[@]}") || exit 1
    took_ms=$(($(now_ms) - fault_from))
    # The bound: a reset is seen at once; a stall takes the statement's
    # limit, then the roll-back's request and the roll-back statement of its
    # own each wait at most as long before the connection is given up. The
    # margin is for a loaded machine.
    bound_ms=$(((3 * statement_limit + 15) * 1000))
    [ "$took_ms" -le "$bound_ms" ] || fail "the $fault in the Save was told after $took_ms ms, over $bound_ms ms"
    text=$(box_text "$box") || exit 1
    printf '%s\n' "$text" >"$dir/box-$fault.txt"
    [[ $text == *"$cause"* && $text == *"The Save was not applied: nothing of it was written"* &&
        $text == *"press Save to try again"* ]] || fail "the $fault in the Save was told as:
$text"
    keys_to "$box" Return
    wait_gone "$box" "the box of the $fault"
    app_alive || fail "the program ended after the $fault"
    [ "$fault" = stall ] && relay_signal USR2 released
    "$server_tool" rehearse OstrivelFirm2 "$gold_name" >"$dir/second-save-$fault.log" 2>&1 ||
        fail "after the $fault another workstation's Save did not go through: $(cat "$dir/second-save-$fault.log")"
    expect "OstrivelFirm2 after the $fault in the Save" "$("$server_tool" dump OstrivelFirm2)" "$tables_before"
    [ $failures -eq 0 ] || fail "the $fault in the Save changed the database"
    echo "  $fault in the Save: told within $took_ms ms that the Save was not applied, the window kept;" \
        "no lock left, the tables as before"
}

server_case() {
    local server_dir db firm_name='ઓસ્ટ્રિવેલ - હાર્બર રોડ'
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
    # The user's settings name the server's own login and its driver over
    # the demo's settings for every user (backend=sqlite), from which the
    # password constant comes. The login's TEST-ONLY password goes from the
    # server's file to the stand-in, never through this script.
    printf '[database]\nbackend=sqlite\n[login]\npassword_key=158\n' >"$dir/machine.ini"
    install "/SETTINGS=$(windows_path "$dir/machine.ini")"
    installed_program
    # The relay between the program and the server, which keeps what the
    # program sends, and aims a fault at each of the program's first two
    # Saves (the Save's packet number mid_save counted from a mark set while
    # its last question is shown): a reset, then a stall.
    [ -x "$relay_tool" ] || fail "$relay_tool not built"
    "$relay_tool" --server "$(cat "$server_dir/tds.port")" --at-mark --fault rst --to-server $mid_save \
        --fault stall --to-server $mid_save >"$dir/relay.out" 2>&1 &
    relay_pid=$!
    local i relay_port=""
    for i in $(seq 1 100); do
        relay_port=$(sed -n 's/^port=//p' "$dir/relay.out")
        [ -n "$relay_port" ] && break
        kill -0 "$relay_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$relay_port" ] || fail "the relay did not start: $(cat "$dir/relay.out")"
    local driver options server_name
    if [ -n "${EXCISE_TEST_ODBC_DRIVER:-}" ]; then
        driver=$EXCISE_TEST_ODBC_DRIVER options="" server_name="127.0.0.1,$relay_port"
    else
        driver=FreeTDS options="Port=$relay_port;TDS_Version=7.4" server_name=127.0.0.1
    fi
    printf '[database]\nbackend=sqlserver\nlogin=%s\nodbc_driver=%s\nodbc_options="%s"\ntrust_server_certificate=yes\n' \
        "$(cat "$server_dir/login")" "$driver" "$options" >"$dir/user.ini" || fail "writing the settings"
    printf 'statement_timeout=%s\n' "$statement_limit" >>"$dir/user.ini" || fail "writing the settings"
    user_settings "$dir/user.ini"
    wine_register_fake_login "$windows_build/tests/fake_login.dll" "$work/wine" ||
        fail "registering fake_login.dll in the Wine prefix"
    start_program "$dir" EXCISE_FAKE_LOGIN_SERVER_NAME="$server_name" \
        EXCISE_FAKE_LOGIN_PWD_FILE="$(windows_path "$server_dir/password")"
    open_gold "$dir" "$server_name"
    save_into_fault rst "$failure_lost"
    save_into_fault stall "$failure_timed_out"
    # The third Save, through a relay that only counts from its mark: it goes
    # through, in the same window.
    save_and_exit alt+s relay_mark
    # Ended, the relay tells what the program sent in the clear: only the
    # pre-login packets (type 12) that carry the TLS handshake; that each
    # fault happened at its Save and the third Save went clean; and how many
    # packets that Save sent, of which mid_save must lie in the middle half.
    stop_pid "$relay_pid"
    relay_pid=""
    local clear save_packets
    clear=$(sed -n 's/.* clear_from_client=//p' "$dir/relay.out")
    expect "packets the program sent in the clear" "$clear" "12"
    expect "the faults at the three Saves" "$(sed -n 's/.* mark_faults=\([^ ]*\).*/\1/p' "$dir/relay.out")" "yes,yes,no"
    save_packets=$(sed -n 's/.* to_server=\([0-9]*\).*/\1/p' "$dir/relay.out")
    [ -n "$save_packets" ] && [ $((4 * mid_save)) -ge "$save_packets" ] && [ $((4 * mid_save)) -le $((3 * save_packets)) ] ||
        fail "a clean Save sent ${save_packets:-no} packets to the server: packet $mid_save is not in its middle" \
            "(take half of it)"
    echo "  a clean Save: $save_packets packets to the server; the faults at its packet $mid_save"
    # The program's log has each Save's outcome, in order.
    expect "the Saves' outcomes in the program's log" \
        "$(sed -n 's/^.* Save of the group .*: \(failed, not applied\|applied\).*/\1/p' "$program_log")" \
        "failed, not applied
failed, not applied
applied"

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
    echo "PASS ($case_name): the installed program, firm 2, login, New, GOLD, Save, Yes to each question, Exit through Wine's" \
        "ODBC, unixODBC and $driver; the server's databases checked ($(took))"
}

# portable_program: the zip unpacked into a folder of its own.
portable_program() {
    local zips=("$package_dir"/excise-applicable-*-win64.zip) top
    local zip=${zips[0]}
    [ -f "$zip" ] || fail "no zip in $package_dir"
    mkdir -p "$work/unpacked" && (cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "unpacking $zip"
    top="$work/unpacked/$(basename "$zip" .zip)"
    [ -f "$top/excise-applicable.exe" ] || fail "the zip holds no $(basename "$zip" .zip)/excise-applicable.exe"
    exe=$(windows_path "$top/excise-applicable.exe")
}

case $cases in
installed)
    install_case
    version_resource_case
    settings_fault_case
    no_component_case
    upgrade_case
    wine_register_fake_login "$windows_build/tests/fake_login.dll" "$work/wine" ||
        fail "registering fake_login.dll in the Wine prefix"
    old_version_case
    gold_case sizes
    case_name=""
    uninstall
    surrogate_removed
    echo "Windows, installed: install, version resource, settings' fault, no component, upgrade, old version," \
        "gold and uninstall passed ($(took))"
    ;;
server)
    server_case
    case_name=""
    uninstall
    ;;
portable)
    portable_program
    wine_register_fake_login "$windows_build/tests/fake_login.dll" "$work/wine" ||
        fail "registering fake_login.dll in the Wine prefix"
    gold_case
    if [ -n "$shots_out" ]; then
        mkdir -p "$shots_out" || fail "cannot create $shots_out"
        for f in windows-select-firm.png windows-login.png windows-main-window.png; do
            cp "$work/gold/$f" "$shots_out/$f" || fail "copying $f to $shots_out"
        done
        echo "Screenshots in $shots_out"
    fi
    echo "Windows, portable: the zip unpacked, gold passed ($(took))"
    ;;
esac
