#!/usr/bin/env bash
# Checks that every C and C++ source of the project (src, tests, bench,
# tools, packaging; not third_party) is formatted as .clang-format says,
# with Debian's clang-format 14 (another version formats some constructs
# otherwise), and that no line is longer than its 120 columns: clang-format
# leaves a string literal whole (BreakStringLiterals: false), so a long one
# is split by hand into adjacent literals.
#
# Usage: bash tools/check_format.sh SOURCE_DIR
# Prints each file that differs (with what clang-format would change) and
# each long line as file:line, and exits 1 when there is one.
# To format a file: clang-format -i FILE.
set -uo pipefail

# shellcheck source=tools/clang_tool.sh
source "$(dirname "${BASH_SOURCE[0]}")/clang_tool.sh"
root=$(realpath "${1:?usage: check_format.sh SOURCE_DIR}")
cd "$root" || exit 2

clang_tool clang-format
format=$clang_tool_found

files=()
while IFS= read -r -d '' file; do
    files+=("$file")
done < <(find src tests bench tools packaging -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
    sort -z)
if [ ${#files[@]} -eq 0 ]; then
    echo "no sources found under $root" >&2
    exit 1
fi

unformatted=()
for file in "${files[@]}"; do
    if ! "$format" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
        "$format" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - | head -n 40 >&2
    fi
done

# Columns, not bytes: a line may hold UTF-8 text (a rupee sign, an ellipsis).
mapfile -t long_lines < <(LC_ALL=C.UTF-8 grep -nH -E '^.{121,}' "${files[@]}" | cut -c 1-160)

status=0
if [ ${#unformatted[@]} -ne 0 ]; then
    echo "${#unformatted[@]} of ${#files[@]} files differ from .clang-format (clang-format -i FILE):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    status=1
fi
if [ ${#long_lines[@]} -ne 0 ]; then
    echo "lines longer than 120 columns (split a long string into adjacent literals):" >&2
    printf '  %s\n' "${long_lines[@]}" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "formatted as .clang-format says: ${#files[@]} files"
exit "$status"
