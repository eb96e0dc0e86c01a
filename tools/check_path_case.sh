#!/usr/bin/env bash
# Every path of the repository must differ from every other in more than
# letter case: the file systems of Windows and macOS ignore case, and a
# checkout there would keep only one of two such files (or folders). Checks
# the tracked files where the tree is a git checkout, else every file of the
# tree outside build folders; prints each clash and fails on one.
#
#   tools/check_path_case.sh SOURCE_DIR
set -euo pipefail

root=$(realpath "${1:?usage: check_path_case.sh SOURCE_DIR}")
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git -C "$root" -c core.quotepath=off ls-files)
else
    files=$(cd "$root" && find . \( -name 'build*' -o -name .git \) -prune -o -type f -print | sed 's#^\./##')
fi
[ -n "$files" ] || { echo "no files found in $root" >&2; exit 1; }

# Each file and each folder above it, then any two that are one in lower case.
clashes=$(awk -F/ '{ p = $1; print p; for (i = 2; i <= NF; i++) { p = p "/" $i; print p } }' <<<"$files" | sort -u |
    awk '{ l = tolower($0); if (l in seen) print seen[l] "  and  " $0; else seen[l] = $0 }')
if [ -n "$clashes" ]; then
    echo "Paths that differ only in letter case (a Windows or macOS checkout keeps one of each):" >&2
    echo "$clashes" >&2
    exit 1
fi
echo "$(wc -l <<<"$files") paths, none differing from another only in letter case"
