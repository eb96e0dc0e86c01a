#!/usr/bin/env bash
# Checks that every include of the program's sources points down the layer
# order, names the folder of the header it includes, and that no file below
# the window layer includes a header of Qt Widgets or Qt Gui:
#
#   app                      the entry (Main, entry.cpp); included by nothing
#   dialogs, mainwindow      the windows
#   ui                       what the windows are built with: message boxes,
#                            FormDesign, the unhandled-error box, FillCombo,
#                            OpenConnection
#   ------------------------ the window layer ends here: below it no Qt
#                            Widgets or Qt Gui (nor do those libraries link
#                            them)
#   excise                   the Save and its details, without its window
#   startup                  start-up without its dialogs
#   hostaccess               the session, FieldValue, the modBase helpers
#   core                     connections and backends, settings,
#                            credentials, errors, clock, program end
#   hostschema               the host schema and the databases built from it
#                            (uses core only)
#
# A folder may include itself and the folders below it. Tests and the
# benchmark may include every folder, and tests/support; the tests' ODBC
# driver double includes its own folder, tests/odbc_double. Every project
# include is written with its folder, below src/ (or tests/ for support),
# so that an include line shows its layer: #include "core/Connection.h".
#
# Usage: bash tools/check_layers.sh SOURCE_DIR [QT_HEADERS]
# QT_HEADERS is the folder that holds Qt's QtWidgets and QtGui headers
# (default: what qmake6 or qtpaths6 says, else Debian's folder); a header
# found there is refused by name as well as by its module prefix
# (<QtWidgets/QWidget>). Prints each wrong include as file:line and exits 1
# when there is one.
set -uo pipefail

root=$(realpath "${1:?usage: check_layers.sh SOURCE_DIR [QT_HEADERS]}")
qt_headers=${2:-}
if [ -z "$qt_headers" ]; then
    for tool in qmake6 qtpaths6; do
        command -v "$tool" >/dev/null && qt_headers=$("$tool" -query QT_INSTALL_HEADERS 2>/dev/null) && break
    done
fi
[ -n "$qt_headers" ] || qt_headers="/usr/include/$(gcc -dumpmachine 2>/dev/null)/qt6"
if [ ! -d "$qt_headers/QtWidgets" ] || [ ! -d "$qt_headers/QtGui" ]; then
    echo "no QtWidgets and QtGui headers in $qt_headers (give the folder as the second argument)" >&2
    exit 2
fi
cd "$root" || exit 2

declare -A allowed=(
    [app]="app dialogs mainwindow ui excise startup hostaccess core"
    [dialogs]="dialogs ui startup hostaccess core"
    [mainwindow]="mainwindow ui excise hostaccess core"
    [ui]="ui startup hostaccess core"
    [excise]="excise hostaccess core"
    [startup]="startup hostaccess core"
    [hostaccess]="hostaccess core"
    [core]="core"
    [hostschema]="hostschema core"
    [tests]="app dialogs mainwindow ui excise startup hostaccess core hostschema support odbc_double"
    [bench]="app dialogs mainwindow ui excise startup hostaccess core hostschema support"
)
# The layers that may use Qt Widgets and Qt Gui.
window_layers=" app dialogs mainwindow ui tests bench "

problems=0
checked=0
report() {
    echo "$1: $2" >&2
    problems=$((problems + 1))
}

while IFS= read -r file; do
    case $file in
    src/*)
        layer=${file#src/}
        layer=${layer%%/*}
        ;;
    tests/*) layer=tests ;;
    bench/*) layer=bench ;;
    *) continue ;;
    esac
    if [ -z "${allowed[$layer]+set}" ]; then
        report "$file" "the folder src/$layer has no place in the layer order (tools/check_layers.sh)"
        continue
    fi
    checked=$((checked + 1))
    while IFS=: read -r line text; do
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
            [[ $window_layers == *" $layer "* ]] && continue
            target=${BASH_REMATCH[1]}
            module=""
            case $target in
            QtWidgets | QtWidgets/*) module=QtWidgets ;;
            QtGui | QtGui/*) module=QtGui ;;
            */*) ;;
            *)
                if [ -f "$qt_headers/QtWidgets/$target" ]; then
                    module=QtWidgets
                elif [ -f "$qt_headers/QtGui/$target" ]; then
                    module=QtGui
                fi
                ;;
            esac
            [ -n "$module" ] &&
                report "$file:$line" "$layer is below the window layer and includes <$target> of $module"
            continue
        fi
        [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
        target=${BASH_REMATCH[1]}
        # Qt's generated meta-object code of a test, beside the test.
        [[ $target == *.moc ]] && continue
        folder=${target%%/*}
        if [ "$folder" = "$target" ]; then
            report "$file:$line" "\"$target\" does not name its folder (write \"<folder>/$target\")"
            continue
        fi
        if [ "$folder" = support ] || [ "$folder" = odbc_double ]; then
            [ -f "tests/$target" ] || report "$file:$line" "\"$target\" is not a file under tests/"
        elif [ ! -f "src/$target" ]; then
            report "$file:$line" "\"$target\" is not a file under src/"
            continue
        fi
        case " ${allowed[$layer]} " in
        *" $folder "*) ;;
        *) report "$file:$line" "$layer includes $folder, which is not below it (\"$target\")" ;;
        esac
    done < <(grep -n '#[[:space:]]*include' "$file")
done < <(find src tests bench -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ "$checked" -eq 0 ]; then
    echo "no sources found under $root" >&2
    exit 1
fi
if [ "$problems" -ne 0 ]; then
    echo "$problems include(s) against the layer order in $checked files" >&2
    exit 1
fi
echo "layer order kept, no Qt Widgets or Gui below the window layer: $checked files"
