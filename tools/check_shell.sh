#!/usr/bin/env bash
# Checks every shell script of the project with shellcheck: ./run, .ci/run,
# and every file under src, tests, bench, tools and packaging that ends in
# .sh or starts with a shell's #! line (not third_party). Scripts that are
# sourced rather than run say their shell in a "# shellcheck shell=bash"
# line; a sourced file is followed from the script's own folder
# (.shellcheckrc).
#
# Usage: bash tools/check_shell.sh SOURCE_DIR
# Prints what shellcheck finds, file:line, and exits 1 when it finds
# anything (notes included).
set -uo pipefail

root=$(realpath "${1:?usage: check_shell.sh SOURCE_DIR}")
cd "$root" || exit 2
if ! command -v shellcheck >/dev/null; then
    echo "shellcheck not found (Debian's package shellcheck; ./run test installs it)" >&2
    exit 2
fi

scripts=(run .ci/run)
while IFS= read -r -d '' file; do
    if [[ $file == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*\b(ba|da|)sh\b'; then
        scripts+=("$file")
    fi
done < <(find src tests bench tools packaging -type f -print0 | sort -z)

if ! shellcheck --format=gcc "${scripts[@]}" >&2; then
    echo "shellcheck found the problems above in the ${#scripts[@]} scripts" >&2
    exit 1
fi
echo "shellcheck clean: ${#scripts[@]} scripts"
