#!/usr/bin/env bash
# Fetches the Debian source packages of speex and opus into a build folder,
# unpacks them and applies the engine's patches from third_party/patches/.
#
#   fetch-codec-sources.sh DEST PATCH_DIR
#
# apt runs with a private state folder (its own sources list, package lists
# and cache below DEST/apt), so the machine's own apt lists are never touched.
# The deb-src entries are derived from the machine's configured deb entries
# (same URIs, suites, components and options).
#
# Result: DEST/speex and DEST/opus hold the patched trees. A tree whose stamp
# matches the installed package version and the patch contents is kept, and
# downloaded source files are kept in DEST/dl, so a rebuild needs no download.
set -euo pipefail

DEST=${1:?usage: fetch-codec-sources.sh DEST PATCH_DIR}
PATCHES=${2:?usage: fetch-codec-sources.sh DEST PATCH_DIR}
mkdir -p "$DEST"
DEST=$(cd "$DEST" && pwd)
PATCHES=$(cd "$PATCHES" && pwd)

APT="$DEST/apt"
DL="$DEST/dl"

log() { echo "fetch-codec-sources: $*" >&2; }

# Source package name -> binary package whose installed version is preferred.
declare -A BINARY=([speex]=libspeex-dev [opus]=libopus-dev)

installed_source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true
}

patch_digest() {
  local dir="$PATCHES/$1"
  if compgen -G "$dir/*.patch" >/dev/null; then
    cat "$dir"/*.patch | sha256sum | cut -d' ' -f1
  else
    echo none
  fi
}

# Writes the private sources list from the machine's own configuration.
write_private_sources() {
  mkdir -p "$APT/state/lists/partial" "$APT/cache/archives/partial" "$APT/sources.list.d"
  : >"$APT/sources.list"
  rm -f "$APT/sources.list.d/"*
  local f
  local lists=()
  [ -f /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done
  for f in "${lists[@]}"; do
    # One-line form: every "deb" line becomes a "deb-src" line.
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >>"$APT/sources.list"
  done
  local n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    # deb822 form: stanzas of type deb become type deb-src, all else kept.
    awk '
      /^[Tt]ypes:/ {
        if ($0 ~ /(^|[ \t:])deb([ \t]|$)/) { print "Types: deb-src"; next }
      }
      { print }
    ' "$f" >"$APT/sources.list.d/$n-$(basename "$f")"
  done
}

apt_private() {
  apt-get -q \
    -o Dir::State="$APT/state" \
    -o Dir::State::status=/var/lib/dpkg/status \
    -o Dir::Etc::SourceList="$APT/sources.list" \
    -o Dir::Etc::SourceParts="$APT/sources.list.d" \
    -o Dir::Cache="$APT/cache" \
    -o APT::Sandbox::User="$(id -un)" \
    "$@"
}

UPDATED=0
ensure_lists() {
  if [ "$UPDATED" -eq 0 ]; then
    write_private_sources
    log "refreshing private source lists"
    # A configured repository without source indexes or out of reach must
    # not stop the build: only the Debian archive's lists are needed, and
    # the download below fails clearly when they are missing.
    if ! apt_private update >&2; then
      log "warning: some source lists could not be refreshed"
    fi
    UPDATED=1
  fi
}

# Downloads the source files of package $1 into DL unless present.
download() {
  local pkg=$1 ver
  ver=$(installed_source_version "${BINARY[$pkg]}")
  if compgen -G "$DL/${pkg}_*.dsc" >/dev/null; then
    if [ -z "$ver" ] || [ -f "$DL/${pkg}_${ver#*:}.dsc" ]; then
      return 0
    fi
  fi
  ensure_lists
  mkdir -p "$DL"
  if [ -n "$ver" ]; then
    log "downloading $pkg $ver"
    if (cd "$DL" && apt_private source --download-only "$pkg=$ver" >&2); then
      return 0
    fi
    log "version $ver of $pkg not available, taking the newest"
  fi
  (cd "$DL" && apt_private source --download-only "$pkg" >&2)
}

# Picks the .dsc to unpack: the installed version when present, else the newest.
pick_dsc() {
  local pkg=$1 ver
  ver=$(installed_source_version "${BINARY[$pkg]}")
  if [ -n "$ver" ] && [ -f "$DL/${pkg}_${ver#*:}.dsc" ]; then
    echo "$DL/${pkg}_${ver#*:}.dsc"
  else
    ls "$DL/${pkg}"_*.dsc | sort -V | tail -n 1
  fi
}

prepare() {
  local pkg=$1 tree="$DEST/$1" dsc stamp
  download "$pkg"
  dsc=$(pick_dsc "$pkg")
  stamp="$(basename "$dsc") $(patch_digest "$pkg")"
  if [ -f "$tree/.tessaline-stamp" ] && [ "$(cat "$tree/.tessaline-stamp")" = "$stamp" ]; then
    return 0
  fi
  log "unpacking $(basename "$dsc")"
  rm -rf "$tree" "$tree.tmp"
  dpkg-source --no-check --no-copy -x "$dsc" "$tree.tmp" >&2
  local p
  for p in "$PATCHES/$pkg"/*.patch; do
    [ -f "$p" ] || continue
    log "applying $(basename "$p")"
    patch -d "$tree.tmp" -p1 --forward --batch --no-backup-if-mismatch <"$p" >&2
  done
  echo "$stamp" >"$tree.tmp/.tessaline-stamp"
  mv "$tree.tmp" "$tree"
}

prepare speex
prepare opus
