# shellcheck shell=bash
# Sourced by the source checks: clang_tool NAME sets clang_tool_found to
# the command of NAME's version 14 (NAME-14 or NAME), or exits 2 saying
# which Debian package holds it.
# shellcheck disable=SC2034 # read by the script that sources this one
clang_tool() {
    local tool
    clang_tool_found=""
    for tool in "$1-14" "$1"; do
        if command -v "$tool" >/dev/null && "$tool" --version | grep -q 'version 14\.'; then
            clang_tool_found=$tool
            return 0
        fi
    done
    echo "$1 14 not found (Debian's package $1; ./run test installs it)" >&2
    exit 2
}
