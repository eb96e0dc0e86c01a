#!/usr/bin/env bash
# A throwaway T-SQL server for tests: the engine built by build-engine.sh, run on
# 127.0.0.1 only, with its data, sockets, log and state files in one folder of its own.
#
#   tools/tsql-engine/tsql-server.sh start  DIR   set up DIR (first time) and start the server
#   tools/tsql-engine/tsql-server.sh stop   DIR   stop it (safe to call twice, or after a failed start)
#   tools/tsql-engine/tsql-server.sh status DIR   exit 0 and show the ports when it runs, else exit 3
#
# After start, DIR holds:
#   tds.port     the TDS port on 127.0.0.1 (FreeTDS: Server=127.0.0.1;Port=N;TDS_Version=7.4)
#   pg.port      the PostgreSQL port on 127.0.0.1 (and the socket in DIR/socket)
#   server.pid   the server's process id
#   login        the T-SQL login, a superuser (default "excise_test"; TSQL_SERVER_LOGIN
#                sets it when DIR is first set up)
#   password     TEST-ONLY password of that login, generated when DIR is set up (mode 0600)
#   ca.pem       the certificate authority (made at set-up) that signed the server's
#                certificate (for 127.0.0.1 and localhost): a client that checks the
#                certificate names this file; TDS and PostgreSQL both serve TLS with it
#   other-ca.pem another authority, which signed nothing here: a client that trusts only
#                it refuses the server
#   server.log   the server's log
# A set-up DIR is reused: start on it only restarts the server. Remove DIR for a new one.
# TSQL_SERVER_DURABLE=1 when DIR is set up makes a server that waits for the disk at each
# commit (fsync, synchronous_commit, full_page_writes on), for tests that kill it; by
# default it does not (a throwaway server, fast).
# TSQL_ENGINE_PREFIX names an engine already built (build-engine.sh's last line);
# without it, start builds the engine or reuses the cached build.
# As root the server runs as the system user excise-tsql (PostgreSQL refuses root).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ENGINE_USER=excise-tsql
BABELFISH_DB=babelfish_db

say() { echo "[tsql-server] $*" >&2; }
die() { say "error: $*"; exit 1; }

usage() { echo "usage: $0 start|stop|status DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
CMD="$1"
if [ "$CMD" = start ]; then
    mkdir -p "$2"
elif [ ! -d "$2" ]; then
    [ "$CMD" = stop ] && exit 0
    echo "not running"
    exit 3
fi
DIR="$(cd "$2" && pwd)"
# One start or stop at a time on a folder.
exec 8>"$DIR/.lock"
flock 8
DATA="$DIR/data"
SOCK="$DIR/socket"
PIDFILE="$DIR/server.pid"
LOGFILE="$DIR/server.log"

# Runs a command as the user the server runs as, without the folder's lock (fd 8): the
# server would otherwise hold it for as long as it runs.
as_engine() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$ENGINE_USER" -- "$@" 8>&-
    else
        "$@" 8>&-
    fi
}

# The server's pid if it runs: the pid in server.pid, alive, and a postgres whose data
# folder is ours (a reused pid of another process is not taken for it).
running_pid() {
    [ -f "$PIDFILE" ] || return 1
    local pid; pid="$(cat "$PIDFILE")"
    [[ "$pid" =~ ^[0-9]+$ ]] || return 1
    [ -r "/proc/$pid/cmdline" ] || return 1
    tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- "-D $DATA " || return 1
    echo "$pid"
}

# True while the process lives; a zombie (exited, not yet reaped) counts as gone.
alive() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
    stat="${stat##*) }"
    [ -n "$stat" ] && [ "${stat%% *}" != Z ]
}

stop_server() {
    local pid
    if ! pid="$(running_pid)"; then
        rm -f "$PIDFILE"
        return 0
    fi
    # Fast shutdown: open sessions are rolled back and disconnected.
    kill -INT "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do
        alive "$pid" || break
        sleep 0.1
    done
    if alive "$pid"; then
        say "server $pid did not stop in 30 s; stopping it at once"
        kill -QUIT "$pid" 2>/dev/null || true
        sleep 2
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$PIDFILE"
    say "stopped server $pid"
}

# A port on 127.0.0.1 that nothing listens on now (the start retries if it is taken
# before the server binds it).
free_port() {
    local p
    while :; do
        p=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return
        fi
    done
}

ensure_engine_user() {
    [ "$(id -u)" -eq 0 ] || return 0
    id -u "$ENGINE_USER" >/dev/null 2>&1 && return 0
    (
        flock 9
        id -u "$ENGINE_USER" >/dev/null 2>&1 ||
            useradd --system --user-group --no-create-home --home-dir /nonexistent \
                --shell /usr/sbin/nologin "$ENGINE_USER"
    ) 9>/run/excise-tsql-useradd.lock
}

# PostgreSQL on the unix socket as its bootstrap superuser, statements on stdin; the
# output (notices of the set-up) goes to DIR/setup.log.
psql_local() {
    as_engine "$PREFIX/bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$SOCK" -p "$PG_PORT" -U postgres "$@" \
        >>"$DIR/setup.log" 2>&1 || { tail -n 20 "$DIR/setup.log" >&2; return 1; }
}

# Starts the server on fresh ports; retries when a port was taken in the meantime.
# A taken PostgreSQL port stops the start; a taken TDS port only leaves a warning in
# the log (the server runs without TDS), so that is looked for as well.
launch() {
    local from
    # The batches the postmaster parses once before it takes connections (the engine's
    # babelfishpg_tds.parser_warm_up_file, third_party/README.md), read from the data
    # folder (the server's working folder).
    cp "$HERE/parser-warm-up.sql" "$DATA/parser-warm-up.sql"
    chmod 644 "$DATA/parser-warm-up.sql"
    for _ in 1 2 3 4 5; do
        PG_PORT="$(free_port)"
        TDS_PORT="$(free_port)"
        [ "$PG_PORT" != "$TDS_PORT" ] || continue
        from=$(($(stat -c %s "$LOGFILE" 2>/dev/null || echo 0) + 1))
        if as_engine "$PREFIX/bin/pg_ctl" start -w -t 60 -D "$DATA" -l "$LOGFILE" \
            -o "-c port=$PG_PORT -c babelfishpg_tds.port=$TDS_PORT -c babelfishpg_tds.parser_warm_up_file=parser-warm-up.sql" \
            >/dev/null; then
            head -n 1 "$DATA/postmaster.pid" >"$PIDFILE"
            if ! tail -c "+$from" "$LOGFILE" | grep -q 'could not create any TCP/IP sockets to accept TDS'; then
                echo "$PG_PORT" >"$DIR/pg.port"
                echo "$TDS_PORT" >"$DIR/tds.port"
                return 0
            fi
            stop_server
        elif ! tail -c "+$from" "$LOGFILE" | grep -q 'could not create any TCP/IP sockets'; then
            say "the server did not start; end of $LOGFILE:"
            tail -n 20 "$LOGFILE" >&2
            return 1
        fi
        say "port taken, trying others"
    done
    die "no free ports found"
}

# The test's certificates, made afresh for each set-up folder and never kept elsewhere:
# a certificate authority (ca.pem), the server's certificate signed by it for 127.0.0.1
# and localhost (data/server.pem and its key), and another authority (other-ca.pem).
# The authorities' keys are thrown away once they have signed.
make_certificates() {
    command -v openssl >/dev/null || die "'openssl' not found (Debian package openssl)"
    local scratch
    scratch="$(mktemp -d)"
    local key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${key[@]}" -keyout "$scratch/ca.key" -out "$DIR/ca.pem" -days 30 \
        -subj "/CN=excise-applicable test authority" 2>>"$DIR/setup.log" &&
        openssl req -x509 "${key[@]}" -keyout "$scratch/other.key" -out "$DIR/other-ca.pem" -days 30 \
            -subj "/CN=excise-applicable other authority" 2>>"$DIR/setup.log" &&
        openssl req "${key[@]}" -keyout "$DATA/server.key" -out "$scratch/server.csr" \
            -subj "/CN=127.0.0.1" 2>>"$DIR/setup.log" &&
        printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$scratch/ext" &&
        openssl x509 -req -in "$scratch/server.csr" -CA "$DIR/ca.pem" -CAkey "$scratch/ca.key" \
            -CAcreateserial -CAserial "$scratch/ca.srl" -out "$DATA/server.pem" -days 30 \
            -extfile "$scratch/ext" 2>>"$DIR/setup.log" ||
        { rm -rf "$scratch"; tail -n 20 "$DIR/setup.log" >&2; die "the certificates could not be made"; }
    rm -rf "$scratch"
    chmod 600 "$DATA/server.key"
    chmod 644 "$DIR/ca.pem" "$DIR/other-ca.pem"
    if [ "$(id -u)" -eq 0 ]; then
        chown "$ENGINE_USER:$ENGINE_USER" "$DATA/server.key" "$DATA/server.pem"
    fi
}

initialise() {
    say "setting up a new server in $DIR"
    rm -rf "$DATA" "$SOCK" "$DIR/setup.log"
    local login="${TSQL_SERVER_LOGIN:-excise_test}"
    [[ "$login" =~ ^[a-z_][a-z0-9_]*$ ]] || die "login name must be lower-case letters, digits and _"
    # TEST-ONLY password, new for each set-up folder; the server only ever sees its hash.
    local password
    password="$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')"
    (umask 077 && printf '%s\n' "$password" >"$DIR/password")
    echo "$login" >"$DIR/login"

    mkdir -p "$DATA" "$SOCK"
    chmod 700 "$DATA" "$SOCK"
    : >"$LOGFILE"
    if [ "$(id -u)" -eq 0 ]; then
        chown "$ENGINE_USER:$ENGINE_USER" "$DATA" "$SOCK" "$LOGFILE"
        as_engine test -w "$DATA" ||
            die "user $ENGINE_USER cannot reach $DIR: every folder above it must be open to others (x)"
    fi
    as_engine "$PREFIX/bin/initdb" -D "$DATA" -U postgres -E UTF8 --locale=C.UTF-8 \
        --auth-local=trust --auth-host=md5 >"$DIR/setup.log" 2>&1 ||
        { tail -n 20 "$DIR/setup.log" >&2; die "initdb failed"; }
    make_certificates
    local commit_waits=off
    [ "${TSQL_SERVER_DURABLE:-0}" = 1 ] && commit_waits=on
    cat >>"$DATA/postgresql.conf" <<EOF

# Test server of excise-applicable: 127.0.0.1 only; the ports come on the command line.
listen_addresses = '127.0.0.1'
unix_socket_directories = '$SOCK'
unix_socket_permissions = 0700
# The TDS login authenticates with md5 only.
password_encryption = md5
shared_preload_libraries = 'babelfishpg_tds'
babelfishpg_tds.listen_addresses = '127.0.0.1'
# No log lines for every TDS login.
babelfishpg_tds.tds_debug_log_level = 0
babelfishpg_tsql.database_name = '$BABELFISH_DB'
babelfishpg_tsql.migration_mode = 'multi-db'
# TLS with the test's certificate, offered to every client (TDS and PostgreSQL alike);
# whether a connection is encrypted is the client's choice.
ssl = on
ssl_cert_file = 'server.pem'
ssl_key_file = 'server.key'
# on: a commit is on the disk before it is answered (TSQL_SERVER_DURABLE=1 at set-up);
# off: a throwaway server that does not wait for the disk.
fsync = $commit_waits
synchronous_commit = $commit_waits
full_page_writes = $commit_waits
EOF
    launch
    # md5 hash as PostgreSQL stores it: the password itself is never sent or logged.
    local hash
    hash="md5$(printf '%s%s' "$password" "$login" | md5sum | cut -d' ' -f1)"
    psql_local -d postgres <<EOF
CREATE ROLE $login WITH LOGIN SUPERUSER CREATEDB CREATEROLE INHERIT PASSWORD '$hash';
CREATE DATABASE $BABELFISH_DB OWNER $login;
EOF
    psql_local -d "$BABELFISH_DB" <<EOF
CREATE EXTENSION babelfishpg_tds CASCADE;
GRANT ALL ON SCHEMA sys TO $login;
CALL sys.initialize_babelfish('$login');
EOF
    touch "$DIR/.initialised"
}

# Waits until a TDS login with the test login works.
wait_for_login() {
    for _ in $(seq 1 100); do
        # tsql reads the password from the first line of its input: never on a command line.
        if { cat "$DIR/password"; printf 'SELECT 1\ngo\nquit\n'; } |
            TDSVER=7.4 tsql -H 127.0.0.1 -p "$TDS_PORT" -U "$(cat "$DIR/login")" 2>&1 |
            grep -q '^(1 row affected)'; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

start_server() {
    command -v tsql >/dev/null || die "FreeTDS 'tsql' not found (Debian package freetds-bin)"
    if [ -n "${TSQL_ENGINE_PREFIX:-}" ]; then
        PREFIX="$TSQL_ENGINE_PREFIX"
        [ -f "$PREFIX/.complete" ] || die "TSQL_ENGINE_PREFIX=$PREFIX is not a complete build of the engine"
    else
        PREFIX="$("$HERE/build-engine.sh" | tail -n 1)"
    fi
    [ -x "$PREFIX/bin/postgres" ] || die "the engine is not built"
    if pid="$(running_pid)"; then
        say "already running (pid $pid)"
        TDS_PORT="$(cat "$DIR/tds.port")"
    else
        ensure_engine_user
        # A start that fails half-way leaves no server behind.
        trap 'stop_server' EXIT
        if [ -f "$DIR/.initialised" ] && [ -f "$DATA/PG_VERSION" ]; then
            launch
        else
            initialise
        fi
        wait_for_login || die "the server does not accept a TDS login; see $LOGFILE"
        trap - EXIT
    fi
    echo "tds_port=$TDS_PORT"
    echo "pid=$(cat "$PIDFILE")"
}

case "$CMD" in
start) start_server ;;
stop) stop_server ;;
status)
    if pid="$(running_pid)"; then
        echo "tds_port=$(cat "$DIR/tds.port")"
        echo "pg_port=$(cat "$DIR/pg.port")"
        echo "pid=$pid"
    else
        echo "not running"
        exit 3
    fi
    ;;
*) usage ;;
esac
