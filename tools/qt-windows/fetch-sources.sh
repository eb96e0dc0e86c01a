#!/usr/bin/env bash
# Gets Debian's source packages qt6-base and sqlite3, from which Qt for Windows and sqlite3.dll
# are built, into a folder of downloaded sources.
#
#   fetch-sources.sh [--refresh] DEST
#   fetch-sources.sh --show-sources     print the derived deb-src entries and stop
#
# apt is run with a private configuration: its deb-src entries are derived, at run time, from
# the deb entries of this machine's own apt sources (the files apt reads: Dir::Etc::SourceList
# and the *.list and *.sources files of Dir::Etc::SourceParts, by default /etc/apt/sources.list
# and /etc/apt/sources.list.d), and its lists and caches live in a temporary folder. So no
# mirror address is written into this repository, and the system's apt set-up is only read.
# apt checks every file it downloads against the archive's signed index; dpkg-source checks the
# tarballs against the .dsc when they are unpacked.
#
# DEST receives the .dsc files, their tarballs and SOURCES, a manifest of
# "package version file sha256" lines. When SOURCES is there and every file in it still has its
# checksum, nothing is downloaded (offline rerun); --refresh asks apt again.
#
# The upstream version of qt6-base must be the version of the host tools in
# /usr/lib/qt6/libexec (moc, rcc, uic), which the Windows build uses; otherwise this fails.
#
# Debian packages: apt, dpkg-dev, qt6-base-dev-tools.
set -euo pipefail

refresh=0 show=0
case "${1:-}" in
--refresh) refresh=1; shift ;;
--show-sources) show=1; shift ;;
esac
[ $# -eq $((1 - show)) ] || { echo "usage: $0 [--refresh] DEST | --show-sources" >&2; exit 2; }
PACKAGES=(qt6-base sqlite3)
HOST_MOC=/usr/lib/qt6/libexec/moc

die() { echo "fetch-sources: $*" >&2; exit 1; }

# Upstream version of a Debian version: no epoch, no Debian revision, no +dfsg/+ds repack mark.
upstream_of() { local v="${1#*:}"; v="${v%-*}"; echo "${v%%+*}"; }

host_qt_version() {
    [ -x "$HOST_MOC" ] || die "no host moc at $HOST_MOC (install qt6-base-dev-tools)"
    "$HOST_MOC" --version | awk '{print $2}'
}

# Where this machine's apt reads its sources from.
SOURCE_LIST=/etc/apt/sources.list SOURCE_PARTS=/etc/apt/sources.list.d/
eval "$(apt-config shell SOURCE_LIST Dir::Etc::SourceList/f SOURCE_PARTS Dir::Etc::SourceParts/d)"

# derive_sources DIR: writes DIR/sources.list (one-line) and DIR/sources.list.d/*.sources (deb822).
derive_sources() {
    local out="$1" f
    mkdir -p "$out/sources.list.d"

    # One-line entries: "deb [options] URI SUITE COMPONENT..." becomes the same line with deb-src.
    oneline=()
    [ -f "$SOURCE_LIST" ] && oneline+=("$SOURCE_LIST")
    for f in "$SOURCE_PARTS"*.list; do [ -f "$f" ] && oneline+=("$f"); done
    if [ ${#oneline[@]} -gt 0 ]; then
        sed -nE 's/^[[:space:]]*deb(-src)?[[:space:]]+/deb-src /p' "${oneline[@]}" | sort -u
    fi > "$out/sources.list"

    # deb822 stanzas: each enabled stanza whose Types hold deb is copied with "Types: deb-src".
    for f in "$SOURCE_PARTS"*.sources; do
        [ -f "$f" ] || continue
        awk '
            function flush() {
                if (n > 0 && isdeb && !disabled) {
                    print "Types: deb-src"
                    for (i = 1; i <= n; i++) print lines[i]
                    print ""
                }
                n = 0; isdeb = 0; disabled = 0
            }
            /^[[:space:]]*#/ { next }
            /^[[:space:]]*$/ { flush(); next }
            /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)|[[:space:]]deb-src([[:space:]]|$)/) isdeb = 1; next }
            /^Enabled:/ { if (tolower($2) == "no") disabled = 1 }
            { lines[++n] = $0 }
            END { flush() }
        ' "$f" > "$out/sources.list.d/$(basename "$f")"
    done

    if ! [ -s "$out/sources.list" ] && ! cat "$out/sources.list.d/"*.sources 2>/dev/null | grep -q .; then
        die "no apt sources found in $SOURCE_LIST or $SOURCE_PARTS"
    fi
}

if [ "$show" -eq 1 ]; then
    work="$(mktemp -d "${TMPDIR:-/tmp}/excise-apt-src.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    derive_sources "$work"
    echo "# one-line"; cat "$work/sources.list"
    for f in "$work/sources.list.d/"*.sources; do [ -f "$f" ] && { echo "# $(basename "$f")"; cat "$f"; }; done
    exit 0
fi

dest="$1"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"

manifest_ok() {
    [ -s "$dest/SOURCES" ] || return 1
    local pkg ver file sum
    while read -r pkg ver file sum; do
        [ -f "$dest/$file" ] || return 1
        [ "$(sha256sum "$dest/$file" | cut -d' ' -f1)" = "$sum" ] || return 1
    done < "$dest/SOURCES"
    for pkg in "${PACKAGES[@]}"; do
        grep -q "^$pkg " "$dest/SOURCES" || return 1
    done
}

check_qt_version() {
    local ver want
    ver="$(awk '$1 == "qt6-base" {print $2; exit}' "$dest/SOURCES")"
    want="$(host_qt_version)"
    [ "$(upstream_of "$ver")" = "$want" ] ||
        die "Debian's qt6-base source is $ver, but the host tools in /usr/lib/qt6/libexec are Qt $want; they must be the same Qt version"
}

if [ "$refresh" -eq 0 ] && manifest_ok; then
    check_qt_version
    echo "fetch-sources: sources already in $dest"
    cat "$dest/SOURCES"
    exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/excise-apt-src.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
derive_sources "$work"

APT_OPTS=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/sources.list.d"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
)
# As root, apt downloads as its unprivileged user _apt, which must be able to write there.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt "$work/lists/partial" "$work/download"
fi

echo "fetch-sources: reading the source indexes (private apt lists in $work)"
# A source that offers no source index fails here without harm as long as the packages are found.
if ! apt-get "${APT_OPTS[@]}" update > "$work/update.log" 2>&1; then
    echo "fetch-sources: apt-get update reported errors (continuing):" >&2
    grep -E '^(E|W):' "$work/update.log" >&2 || tail -n 20 "$work/update.log" >&2
fi

echo "fetch-sources: downloading ${PACKAGES[*]}"
if ! (cd "$work/download" && apt-get "${APT_OPTS[@]}" source --download-only "${PACKAGES[@]}") \
        > "$work/source.log" 2>&1; then
    cat "$work/update.log" "$work/source.log" >&2
    die "apt-get source failed"
fi

# Manifest: every file that each .dsc names, plus the .dsc itself.
: > "$work/SOURCES"
for dsc in "$work/download"/*.dsc; do
    pkg="$(sed -n 's/^Source: //p' "$dsc")"
    ver="$(sed -n 's/^Version: //p' "$dsc")"
    files=("$(basename "$dsc")")
    while read -r _ _ file; do files+=("$file"); done < <(
        sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
    for file in "${files[@]}"; do
        [ -f "$work/download/$file" ] || die "$file of $pkg $ver was not downloaded"
        echo "$pkg $ver $file $(sha256sum "$work/download/$file" | cut -d' ' -f1)" >> "$work/SOURCES"
        cp "$work/download/$file" "$dest/$file"
    done
done
mv "$work/SOURCES" "$dest/SOURCES"
for pkg in "${PACKAGES[@]}"; do
    grep -q "^$pkg " "$dest/SOURCES" || die "apt found no source package $pkg"
done
check_qt_version
echo "fetch-sources: sources in $dest"
cat "$dest/SOURCES"
