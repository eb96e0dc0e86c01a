#!/usr/bin/env bash
# Builds the T-SQL test engine (a PostgreSQL 16 modified for Babelfish, its four
# extensions that add the TDS listener and the T-SQL dialect, and the ANTLR 4.9.3 C++
# runtime its parser needs) from the source archives in third_party/, once, into a
# cache folder keyed by the archives' checksums and this recipe (this script and the
# patch files). A complete cached build is reused at once.
#
#   tools/tsql-engine/build-engine.sh                 build if needed; last stdout line: prefix
#   tools/tsql-engine/build-engine.sh --print-prefix  print the prefix; exit 1 if not built yet
#
# Cache: /var/cache/excise-applicable/tsql-engine-<key> as root, else
# ${XDG_CACHE_HOME:-$HOME/.cache}/excise-applicable/tsql-engine-<key>; TSQL_ENGINE_CACHE
# overrides the folder that holds it. Progress goes to stderr, the prefix alone to stdout.
# Settings: TSQL_ENGINE_JOBS (parallel jobs, default: all cores), TSQL_ENGINE_OPT
# (optimisation flags, default "-O1 -g0"; part of the key).
#
# Debian packages it needs (Debian 12):
#   build: build-essential bison flex pkg-config cmake libicu-dev libxml2-dev libssl-dev
#          uuid-dev libossp-uuid-dev libreadline-dev zlib1g-dev libutfcpp-dev
#          openjdk-17-jre-headless (runs the ANTLR tool jar that ships in the extensions archive)
#   run:   libicu72 libxml2 libssl3 libuuid1 libossp-uuid16 libreadline8 zlib1g (pulled in by
#          the -dev packages above), freetds-bin (tsql, used by tsql-server.sh to wait for a login)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
TP="$ROOT/third_party"
PATCHES="$TP/patches"

PG_ARCHIVE=postgresql_modified_for_babelfish-BABEL_4_2_0__PG_16_3.tar.xz
EXT_ARCHIVE=babelfish_extensions-BABEL_4_2_0.tar.xz
ANTLR_ARCHIVE=antlr4-cpp-runtime-4.9.3.tar.xz
ANTLR_VERSION=4.9.3
EXTENSIONS=(babelfishpg_money babelfishpg_common babelfishpg_tds babelfishpg_tsql)

JOBS="${TSQL_ENGINE_JOBS:-$(nproc)}"
OPT="${TSQL_ENGINE_OPT:--O1 -g0}"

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
        echo "opt=$OPT"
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

for tool in gcc g++ make cmake bison flex java pkg-config xz; do
    command -v "$tool" >/dev/null || die "'$tool' not found; install the Debian packages listed at the top of $0"
done

START=$(date +%s)
LOG="$CACHE/tsql-engine-$KEY.build.log"
SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/tsql-engine-build.XXXXXX")"
cleanup() { rm -rf "$SCRATCH"; }
trap cleanup EXIT
: >"$LOG"

mmss() { local s=$1; printf '%d:%02d' $((s / 60)) $((s % 60)); }

STEP_NO=0
STEP_COUNT=11
# step NAME COMMAND...: runs COMMAND with its output in the log, shows the step, its
# time and a line each minute while it runs; on failure shows the end of the log.
step() {
    local name="$1"; shift
    STEP_NO=$((STEP_NO + 1))
    local t0; t0=$(date +%s)
    say "[$STEP_NO/$STEP_COUNT] $name (total $(mmss $((t0 - START))))"
    echo "=== $name" >>"$LOG"
    ("$@") >>"$LOG" 2>&1 &
    local pid=$!
    (
        while sleep 60; do
            echo "[tsql-engine]   still building $name, $((($(date +%s) - t0) / 60)) min" >&2
        done
    ) &
    local ticker=$!
    local rc=0
    wait "$pid" || rc=$?
    kill "$ticker" 2>/dev/null || true
    wait "$ticker" 2>/dev/null || true
    local t1; t1=$(date +%s)
    if [ "$rc" -ne 0 ]; then
        say "FAILED: $name after $(mmss $((t1 - t0))) (exit $rc); end of the log $LOG:"
        tail -n 40 "$LOG" >&2
        exit 1
    fi
    say "      done in $(mmss $((t1 - t0)))"
}

PG_SRC="$SCRATCH/postgresql_modified_for_babelfish"
EXT_SRC="$SCRATCH/babelfish_extensions"
ANTLR_SRC="$SCRATCH/antlr4-$ANTLR_VERSION/runtime/Cpp"
ANTLR_BUILD="$SCRATCH/antlr-build"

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

# Only the shared library is built; the extension compiles against the headers in the
# source tree, so nothing of the runtime needs installing but the library itself.
build_antlr() {
    cmake -S "$ANTLR_SRC" -B "$ANTLR_BUILD" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS_RELEASE="$OPT -DNDEBUG" -DWITH_DEMO=False
    cmake --build "$ANTLR_BUILD" --target antlr4_shared -j"$JOBS"
}

configure_pg() {
    cd "$PG_SRC"
    ./configure --prefix="$PREFIX" --with-libxml --with-uuid=ossp --with-icu --with-openssl \
        CFLAGS="$OPT"
}

make_pg() { make -C "$PG_SRC" -j"$JOBS"; }

install_pg() {
    make -C "$PG_SRC" install
    make -C "$PG_SRC/contrib/uuid-ossp" -j"$JOBS"
    make -C "$PG_SRC/contrib/uuid-ossp" install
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
export TSQL_PARSER_OPT="$OPT"

build_ext() {
    make -C "$EXT_SRC/contrib/$1" -j"$JOBS" "${EXT_MAKE_ARGS[@]}"
    make -C "$EXT_SRC/contrib/$1" install "${EXT_MAKE_ARGS[@]}"
}

# The generated parser first: a parallel build of the whole extension races on the
# lexer header that the generator writes.
build_tsql_parser() {
    make -C "$EXT_SRC/contrib/babelfishpg_tsql" antlr/Makefile "${EXT_MAKE_ARGS[@]}"
    make -C "$EXT_SRC/contrib/babelfishpg_tsql/antlr" -j"$JOBS"
}

say "building the T-SQL engine into $PREFIX ($JOBS jobs, flags $OPT); log: $LOG"
say "a first build takes a while (about 10 min on 16 cores, longer on fewer)"
rm -rf "$PREFIX"
step "unpack and patch the sources" unpack
step "ANTLR $ANTLR_VERSION C++ runtime" build_antlr
step "PostgreSQL: configure" configure_pg
step "PostgreSQL: compile" make_pg
step "PostgreSQL: install (with uuid-ossp)" install_pg
step "extension babelfishpg_money" build_ext babelfishpg_money
step "extension babelfishpg_common" build_ext babelfishpg_common
step "extension babelfishpg_tds" build_ext babelfishpg_tds
step "T-SQL parser (generated by ANTLR)" build_tsql_parser
step "extension babelfishpg_tsql" build_ext babelfishpg_tsql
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
step "check the install" check_install

{
    echo "key=$KEY"
    echo "flags=$OPT"
    echo "jobs=$JOBS"
    echo "built=$(date -u +%Y-%m-%dT%H:%M:%SZ)"
    echo "seconds=$(($(date +%s) - START))"
} >"$PREFIX/.build-info"
# Written last: a prefix without it is an interrupted build and is built again.
cp "$PREFIX/.build-info" "$MARKER"
say "built in $(mmss $(($(date +%s) - START))): $PREFIX ($(du -sh "$PREFIX" | cut -f1))"
echo "$PREFIX"
