#!/usr/bin/env bash
# Runs clang-tidy 14 with the project's checks (.clang-tidy) over every
# source of the project that the build compiles (the build's
# compile_commands.json; sources under src, tests, bench and tools, not the
# build's generated ones), with its own headers, in parallel.
#
# A source that passed is remembered in BUILD_DIR/clang-tidy-passed, under
# a hash of what of the project its result depends on: clang-tidy's
# version, the checks, its compile command, its text and the text of every
# header of the project (not Qt's or the system's: a new Qt wants a fresh
# build folder). Only a source with a change of its own, or any header's
# change, is checked again; a source that fails is never remembered.
#
# Usage: bash tools/check_tidy.sh SOURCE_DIR BUILD_DIR [JOBS]
# JOBS: parallel clang-tidy processes (default: the number of cores), at
# most EXCISE_JOBS when that is set (./run's jobs).
# Prints clang-tidy's findings of each failing source and exits 1 when
# there is one.
set -uo pipefail

root=$(realpath "${1:?usage: check_tidy.sh SOURCE_DIR BUILD_DIR [JOBS]}")
build=$(realpath "${2:?usage: check_tidy.sh SOURCE_DIR BUILD_DIR [JOBS]}")
jobs=${3:-$(nproc)}
if [[ ${EXCISE_JOBS:-} =~ ^[1-9][0-9]*$ ]] && [ "$EXCISE_JOBS" -lt "$jobs" ]; then
    jobs=$EXCISE_JOBS
fi
database="$build/compile_commands.json"

# shellcheck source=tools/clang_tool.sh
source "$(dirname "${BASH_SOURCE[0]}")/clang_tool.sh"
clang_tool clang-tidy
tidy=$clang_tool_found
if [ ! -f "$database" ]; then
    echo "no $database (CMake writes it: CMAKE_EXPORT_COMPILE_COMMANDS)" >&2
    exit 2
fi

# Each entry of the database as CMake writes it: "command" on one line,
# then "file" on the next.
sources=() commands=()
command=""
while IFS= read -r line; do
    case $line in
    *'"command": '*) command=$line ;;
    *'"file": '*)
        file=${line#*'"file": "'}
        file=${file%'"'*}
        case $file in
        "$build"/*) ;;
        "$root"/src/* | "$root"/tests/* | "$root"/bench/* | "$root"/tools/*)
            sources+=("$file")
            commands+=("$command")
            ;;
        esac
        ;;
    esac
done <"$database"
if [ ${#sources[@]} -eq 0 ]; then
    echo "no sources of $root in $database" >&2
    exit 1
fi

passed="$build/clang-tidy-passed"
logs="$build/clang-tidy-logs"
mkdir -p "$passed" "$logs"
rm -f "$logs"/*.log
shared=$({
    "$tidy" --version
    cat "$root/.clang-tidy"
    find "$root/src" "$root/tests" "$root/bench" "$root/tools" -name '*.h' -print0 | sort -z | xargs -0 cat
} | sha256sum | cut -d' ' -f1)

# The sources to check, as "HASH FILE" lines.
todo=()
for i in "${!sources[@]}"; do
    hash=$({
        echo "$shared"
        echo "${commands[$i]}"
        cat "${sources[$i]}"
    } | sha256sum | cut -d' ' -f1)
    [ -f "$passed/$hash" ] || todo+=("$hash ${sources[$i]}")
done
echo "clang-tidy: ${#todo[@]} of ${#sources[@]} sources to check (the others passed unchanged), $jobs at a time"

# Only the project's own headers are reported, not Qt's, the system's or
# the build's generated code; the compiler's warnings are the build's (GCC
# with -Werror), not clang-tidy's to report.
filter="^$root/(src|tests|bench|tools)/"
# shellcheck disable=SC2016 # expanded by the inner shell
printf '%s\0' "${todo[@]}" | xargs -0 -r -P "$jobs" -n 1 bash -c '
    tidy=$1 build=$2 filter=$3 logs=$4 passed=$5 hash=${6%% *} file=${6#* }
    if "$tidy" -p "$build" --quiet --header-filter="$filter" --extra-arg=-Wno-error "$file" >"$logs/$hash.log" 2>&1; then
        rm -f "$logs/$hash.log"
        touch "$passed/$hash"
    fi' check "$tidy" "$build" "$filter" "$logs" "$passed"

failed=("$logs"/*.log)
if [ -f "${failed[0]}" ]; then
    cat "${failed[@]}" >&2
    echo "clang-tidy found the problems above in ${#failed[@]} of ${#sources[@]} sources" >&2
    exit 1
fi
echo "clang-tidy clean: ${#sources[@]} sources"
