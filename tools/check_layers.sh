#!/usr/bin/env bash
# Checks that every include of the program's sources points down the layer
# order, and names the folder of the header it includes:
#
#   app                      the entry (Main, entry.cpp); included by nothing
#   dialogs, excise          the windows and their procedures
#   startup                  the session, FieldValue, the modBase helpers
#   platform                 the stand-ins for the platform
#   hostdb                   the host schema and embedded databases
#                            (uses startup and platform only)
#
# A folder may include itself and the folders below it. Tests and the
# benchmark may include every folder, and tests/support. Every project
# include is written with its folder, below src/ (or tests/ for support),
# so that an include line shows its layer: #include "platform/Connection.h".
#
# Usage: bash tools/check_layers.sh SOURCE_DIR
# Prints each wrong include as file:line and exits 1 when there is one.
set -uo pipefail

root=$(realpath "${1:?usage: check_layers.sh SOURCE_DIR}")
cd "$root" || exit 2

declare -A allowed=(
    [app]="app dialogs excise startup platform"
    [dialogs]="dialogs startup platform"
    [excise]="excise startup platform"
    [startup]="startup platform"
    [platform]="platform"
    [hostdb]="hostdb startup platform"
    [tests]="app dialogs excise startup platform hostdb support"
    [bench]="app dialogs excise startup platform hostdb support"
)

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
        [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
        target=${BASH_REMATCH[1]}
        # Qt's generated meta-object code of a test, beside the test.
        [[ $target == *.moc ]] && continue
        folder=${target%%/*}
        if [ "$folder" = "$target" ]; then
            report "$file:$line" "\"$target\" does not name its folder (write \"<folder>/$target\")"
            continue
        fi
        if [ "$folder" = support ]; then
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
echo "layer order kept: $checked files"
