#!/usr/bin/env bash
# The T-SQL test server of the SQL Server path's tests, as CTest's fixture
# runs it:
#   tsql_server_fixture.sh start DIR   stops a server an earlier run left in DIR,
#                                      removes DIR and starts a fresh server there
#   tsql_server_fixture.sh stop DIR    stops that server by its own pid
# After the stop DIR keeps the server's log (for a look when a test failed),
# not its data.
set -euo pipefail
SERVER="$(cd "$(dirname "$0")/../../tools/tsql-engine" && pwd)/tsql-server.sh"
[ $# -eq 2 ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
case "$1" in
start)
    bash "$SERVER" stop "$2"
    rm -rf "$2"
    bash "$SERVER" start "$2"
    ;;
stop)
    bash "$SERVER" stop "$2"
    rm -rf "$2/data" "$2/socket"
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
