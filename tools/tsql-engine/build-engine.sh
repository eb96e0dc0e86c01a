#!/usr/bin/env bash
# Builds the T-SQL test engine (a PostgreSQL 16 modified for Babelfish, its four
# extensions that add the TDS listener and the T-SQL dialect, and the ANTLR 4.9.3 C++
# runtime its parser needs) from the source archives in third_party/, once, into a
# cache folder keyed by the archives' checksums and this recipe (this script and the
# patch files). A complete cached build is reused at once.
#
#   tools/tsql-engine/build-engine.sh                 build if needed; last stdout line: prefix
#   tools/tsql-engine/build-engine.sh --print-prefix  print the prefix; exit 1 if not built yet
#   tools/tsql-engine/build-engine.sh --packages      print the Debian packages it needs
#
# Cache: /var/cache/excise-applicable/tsql-engine-<key> as root, else
# ${XDG_CACHE_HOME:-$HOME/.cache}/excise-applicable/tsql-engine-<key>; TSQL_ENGINE_CACHE
# overrides the folder that holds it. Progress goes to stderr, the prefix alone to stdout.
# Settings: TSQL_ENGINE_JOBS (parallel jobs, default: all cores), TSQL_ENGINE_OPT
# (optimisation flags, default "-O1 -g0") and TSQL_ENGINE_PARSER_OPT (those of the
# generated T-SQL parser, default the same); both are part of the key.
#
# Debian packages it needs (Debian 12):
#   build: build-essential bison flex pkg-config cmake libicu-dev libxml2-dev libssl-dev
#          uuid-dev libossp-uuid-dev libreadline-dev zlib1g-dev libutfcpp-dev
#          openjdk-17-jre-headless (runs the ANTLR tool jar that ships in the extensions archive)
#   run:   libicu72 libxml2 libssl3 libuuid1 libossp-uuid16 libreadline8 zlib1g (pulled in by
#          the -dev packages above), freetds-bin (tsql, used by tsql-server.sh to wait for a login)
set -euo pipefail

DEBIAN_PACKAGES=(
    build-essential bison flex pkg-config cmake libicu-dev libxml2-dev libssl-dev
    uuid-dev libossp-uuid-dev libreadline-dev zlib1g-dev libutfcpp-dev openjdk-17-jre-headless
    freetds-bin
)
if [ "${1:-}" = "--packages" ]; then
    echo "${DEBIAN_PACKAGES[*]}"
    exit 0
fi

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
TP="$ROOT/third_party"
PATCHES="$TP/patches"

PG_ARCHIVE=postgresql_modified_for_babelfish-BABEL_4_2_0__PG_16_3.tar.xz
EXT_ARCHIVE=babelfish_extensions-BABEL_4_2_0.tar.xz
ANTLR_ARCHIVE=antlr4-cpp-runtime-4.9.3.tar.xz
ANTLR_VERSION=4.9.3
EXTENSIONS=(babelfishpg_money babelfishpg_common babelfishpg_tds babelfishpg_tsql)

# The build depends on this recipe alone, not on compiler settings of the caller's
# environment (nor on the job server of a make that runs this script).
unset CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS MFLAGS MAKELEVEL

JOBS="${TSQL_ENGINE_JOBS:-$(nproc)}"
OPT="${TSQL_ENGINE_OPT:--O1 -g0}"
PARSER_OPT="${TSQL_ENGINE_PARSER_OPT:-$OPT}"

say() { echo "[tsql-engine] $*" >&2; }
die() { say "error: $*"; exit 1; }

if [ -n "${TSQL_ENGINE_CACHE:-}" ]; then
    CACHE="$TSQL_ENGINE_CACHE"
elif [ "$(id -u)" -eq 0 ]; then
    CACHE=/var/cache/excise-applicable
else
    CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/excise-applicable"
fi

# The key: the archives' checksums, this script, every patch file, the flags, and the
# compiler and ICU versions (a system upgrade that changes either invalidates the build).
recipe_key() {
    {
        cat "$TP/SHA256SUMS"
        sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1
        if [ -d "$PATCHES" ]; then
            (cd "$PATCHES" && find . -type f -name '*.patch' | LC_ALL=C sort | xargs -r sha256sum)
        fi
        echo "opt=$OPT parser=$PARSER_OPT"
        gcc -dumpfullversion 2>/dev/null || true
        pkg-config --modversion icu-uc 2>/dev/null || true
    } | sha256sum | cut -c1-16
}

KEY="$(recipe_key)"
PREFIX="$CACHE/tsql-engine-$KEY"
MARKER="$PREFIX/.complete"

if [ "${1:-}" = "--print-prefix" ]; then
    echo "$PREFIX"
    [ -f "$MARKER" ]
    exit
fi
[ $# -eq 0 ] || { echo "usage: $0 [--print-prefix]" >&2; exit 2; }

if [ -f "$MARKER" ]; then
    say "reusing $PREFIX"
    echo "$PREFIX"
    exit 0
fi

mkdir -p "$CACHE"
# One build per key at a time: a second caller waits, then finds the finished build.
exec 9>"$PREFIX.lock"
if ! flock -n 9; then
    say "another build of this key is running; waiting for it"
    flock 9
fi
if [ -f "$MARKER" ]; then
    say "reusing $PREFIX"
    echo "$PREFIX"
    exit 0
fi

if command -v dpkg-query >/dev/null; then
    missing=()
    for p in "${DEBIAN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] || die "missing Debian packages: ${missing[*]} (apt-get install ${missing[*]})"
fi
for tool in gcc g++ make cmake bison flex java pkg-config xz patch; do
    command -v "$tool" >/dev/null || die "'$tool' not found; install the Debian packages listed at the top of $0"
done

START=$(date +%s)
LOG="$CACHE/tsql-engine-$KEY.build.log"
SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/tsql-engine-build.XXXXXX")"
mkdir -p "$SCRATCH/jobs"
: >"$LOG"

# Each step runs as a background job in a process group of its own (job control on),
# so that an interrupted or failed build stops every step it started.
set -m
declare -A JOB_PID=()
TICKER=""
cleanup() {
    local name
    for name in "${!JOB_PID[@]}"; do
        kill -TERM -- "-${JOB_PID[$name]}" 2>/dev/null || true
    done
    [ -z "$TICKER" ] || kill -- "-$TICKER" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$SCRATCH"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mmss() { local s=$1; printf '%d:%02d' $((s / 60)) $((s % 60)); }
elapsed() { mmss $(($(date +%s) - START)); }

# A line each minute naming the steps still running.
(
    while sleep 60; do
        now=$(date +%s)
        for f in "$SCRATCH"/jobs/*.running; do
            [ -f "$f" ] && [ ! -f "${f%.running}.end" ] || continue
            name="$(basename "$f" .running)"
            echo "[tsql-engine]   still building $name, $(((now - $(cat "$f") + 30) / 60)) min (total $(mmss $((now - START))))" >&2
        done
    done
) &
TICKER=$!

# job_start NAME FUNCTION [ARGS]: runs the step in the background, its output in a log
# of its own; job_wait NAME: waits for it, adds its log to the build log, and on failure
# shows the end of that log and stops the build. step NAME FUNCTION: both at once.
job_start() {
    local name="$1"; shift
    say "start: $name (total $(elapsed))"
    date +%s >"$SCRATCH/jobs/$name.running"
    (
        trap 'date +%s >"$SCRATCH/jobs/$name.end"' EXIT
        "$@"
    ) >"$SCRATCH/jobs/$name.log" 2>&1 </dev/null &
    JOB_PID[$name]=$!
}
job_wait() {
    local name="$1" rc=0
    wait "${JOB_PID[$name]}" || rc=$?
    unset "JOB_PID[$name]"
    local t0 t1
    t0=$(cat "$SCRATCH/jobs/$name.running")
    t1=$(cat "$SCRATCH/jobs/$name.end" 2>/dev/null || date +%s)
    { echo "=== $name"; cat "$SCRATCH/jobs/$name.log"; } >>"$LOG"
    if [ "$rc" -ne 0 ]; then
        say "FAILED: $name after $(mmss $((t1 - t0))) (exit $rc); end of its log (all in $LOG):"
        tail -n 40 "$SCRATCH/jobs/$name.log" >&2
        exit 1
    fi
    say "done:  $name in $(mmss $((t1 - t0))) (total $(elapsed))"
}
step() { job_start "$@"; job_wait "$1"; }

PG_SRC="$SCRATCH/postgresql_modified_for_babelfish"
EXT_SRC="$SCRATCH/babelfish_extensions"
ANTLR_SRC="$SCRATCH/antlr4-$ANTLR_VERSION/runtime/Cpp"
ANTLR_BUILD="$SCRATCH/antlr-build"
TSQL_SRC="$EXT_SRC/contrib/babelfishpg_tsql"

unpack() {
    (cd "$TP" && sha256sum -c SHA256SUMS)
    for a in "$PG_ARCHIVE" "$EXT_ARCHIVE" "$ANTLR_ARCHIVE"; do
        tar -xJf "$TP/$a" -C "$SCRATCH"
    done
    # Our changes to the vendored sources, one folder of patches per archive.
    local dir src
    for dir in "$PATCHES"/*/; do
        [ -d "$dir" ] || continue
        case "$(basename "$dir")" in
        "${PG_ARCHIVE%.tar.xz}") src="$PG_SRC" ;;
        "${EXT_ARCHIVE%.tar.xz}") src="$EXT_SRC" ;;
        "${ANTLR_ARCHIVE%.tar.xz}") src="$SCRATCH/antlr4-$ANTLR_VERSION" ;;
        *) echo "patch folder $dir names no archive"; return 1 ;;
        esac
        for p in "$dir"*.patch; do
            [ -f "$p" ] || continue
            echo "applying $p"
            patch -p1 --forward --batch -d "$src" <"$p"
        done
    done
}

# Only the shared library is built; the parser and the extension compile against the
# headers in the source tree, so nothing of the runtime is installed but the library.
# A unity build (the runtime's sources compiled in batches of 32) spends a fifth of the
# compiler time of one file at a time: its many small files each parse the same headers.
# A build type of our own, so that the flags are ours alone (Release appends -O3).
build_antlr() {
    cmake -S "$ANTLR_SRC" -B "$ANTLR_BUILD" -DCMAKE_BUILD_TYPE=Engine \
        -DCMAKE_CXX_FLAGS_ENGINE="$OPT -DNDEBUG" -DWITH_DEMO=False \
        -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=32
    cmake --build "$ANTLR_BUILD" --target antlr4_shared -j"$JOBS"
}

# The T-SQL parser, generated by the ANTLR tool and compiled into a static library, as
# the extension's own Makefile does it (cd antlr && cmake . && make), but on its own and
# first: it needs neither PostgreSQL nor the runtime library, only the runtime's headers,
# so it runs beside the rest (its one huge file is the longest compile of the build).
# The extension's make later finds it built; building it inside that make in parallel
# races on the lexer header the generator writes.
build_tsql_parser() {
    cd "$TSQL_SRC/antlr"
    ANTLR4_JAVA_BIN=java ANTLR4_RUNTIME_INCLUDE_DIR="$ANTLR_SRC/runtime/src" TSQL_PARSER_OPT="$PARSER_OPT" \
        cmake .
    make -j"$JOBS"
}

configure_pg() {
    cd "$PG_SRC"
    ./configure --prefix="$PREFIX" --with-libxml --with-uuid=ossp --with-icu --with-openssl \
        CFLAGS="$OPT"
}

make_pg() {
    make -C "$PG_SRC" -j"$JOBS"
    make -C "$PG_SRC/contrib/uuid-ossp" -j"$JOBS"
}

install_pg() {
    make -C "$PG_SRC" install
    make -C "$PG_SRC/contrib/uuid-ossp" install
}

install_antlr() {
    mkdir -p "$PREFIX/lib"
    cp -a "$ANTLR_SRC"/dist/libantlr4-runtime.so* "$PREFIX/lib/"
}

# gcc 12: -Werror stops on maybe-uninitialized warnings, and the link needs -fcommon
# for a variable defined in more than one file.
EXT_MAKE_ARGS=(
    PG_CONFIG="$PREFIX/bin/pg_config"
    PG_SRC="$PG_SRC"
    cmake=cmake
    COPT="$OPT -Wno-error=maybe-uninitialized -fcommon"
    ANTLR4_RUNTIME_INCLUDE_DIR="$ANTLR_SRC/runtime/src"
    ANTLR4_RUNTIME_LIB_DIR="$ANTLR_SRC/dist"
)

build_ext() {
    local ext
    for ext in "$@"; do
        make -C "$EXT_SRC/contrib/$ext" -j"$JOBS" "${EXT_MAKE_ARGS[@]}"
        make -C "$EXT_SRC/contrib/$ext" install "${EXT_MAKE_ARGS[@]}"
    done
}

# Every program and module the server script uses is there and finds its libraries.
check_install() {
    local pkglib; pkglib="$("$PREFIX/bin/pg_config" --pkglibdir)"
    local f files=("$PREFIX"/bin/{postgres,initdb,pg_ctl,psql} "$pkglib/uuid-ossp.so")
    for f in "${EXTENSIONS[@]}"; do files+=("$pkglib/$f.so"); done
    for f in "${files[@]}"; do
        [ -e "$f" ] || { echo "missing: $f"; return 1; }
        if ldd "$f" | grep 'not found'; then echo "unresolved libraries in $f"; return 1; fi
    done
    "$PREFIX/bin/postgres" --version
}

say "building the T-SQL engine into $PREFIX ($JOBS jobs, flags $OPT, parser $PARSER_OPT)"
say "log: $LOG; a first build takes a few minutes (about 2 on 16 cores, 3 to 5 on 2)"
rm -rf "$PREFIX"
step "unpack and patch the sources" unpack
job_start "T-SQL parser (ANTLR)" build_tsql_parser
job_start "ANTLR $ANTLR_VERSION runtime" build_antlr
step "PostgreSQL: configure" configure_pg
step "PostgreSQL: compile" make_pg
step "PostgreSQL: install" install_pg
step "extensions babelfishpg_money, _common, _tds" build_ext babelfishpg_money babelfishpg_common babelfishpg_tds
job_wait "ANTLR $ANTLR_VERSION runtime"
step "ANTLR runtime: install" install_antlr
job_wait "T-SQL parser (ANTLR)"
step "extension babelfishpg_tsql" build_ext babelfishpg_tsql
step "check the install" check_install

{
    echo "key=$KEY"
    echo "flags=$OPT"
    echo "parser_flags=$PARSER_OPT"
    echo "jobs=$JOBS"
    echo "built=$(date -u +%Y-%m-%dT%H:%M:%SZ)"
    echo "seconds=$(($(date +%s) - START))"
} >"$PREFIX/.build-info"
# Written last: a prefix without it is an interrupted build and is built again.
cp "$PREFIX/.build-info" "$MARKER"
say "built in $(elapsed): $PREFIX ($(du -sh "$PREFIX" | cut -f1))"
echo "$PREFIX"
