# shellcheck shell=bash disable=SC2034  # PRIVATE_APT and PRIVATE_APT_SUITE are for the sourcing script
# Sourced: apt-get on a private sources list, lists and cache, so scripts can fetch Debian's
# source packages, or packages of another architecture, without touching the machine's apt
# configuration, its lists or its dpkg architectures. apt checks every download against the
# archive's signed index, as for any package.

# private_apt DIR TYPES [ARCHITECTURE [SUITE]]: sets up DIR for apt with the machine's own Debian
# entry (its mirror, suite and key) and TYPES ("deb-src", "deb"), reads the lists, and sets
# PRIVATE_APT to the apt-get options that use them. With ARCHITECTURE (may be ""), apt sees that
# architecture alone; with SUITE, that suite of the same mirror replaces the machine's.
private_apt() {
  local dir=$1 types=$2 arch=${3:-} pinned=${4:-} entry="" uri suite signed_by line
  rm -rf "$dir"
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/etc"
  # The machine's Debian entry (the one with the main suite), as deb822 or one-line format.
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    entry=$(awk -v RS= '/URIs:/ && !/security/ {print; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [[ -n $entry ]]; then
    # The first of each field, each read by one program that stops there itself: a reader that
    # stopped early in a pipeline would kill the writer by SIGPIPE, which pipefail reports.
    uri=$(awk '/^URIs:/ {sub(/^URIs: */, ""); print $1; exit}' <<<"$entry")
    suite=$(awk '/^Suites:/ {sub(/^Suites: */, ""); print $1; exit}' <<<"$entry")
    signed_by=$(sed -n '/^Signed-By:/{s/^Signed-By: *//p;q}' <<<"$entry")
  else
    line=$(awk '/^deb / && !/security/ {print; exit}' /etc/apt/sources.list 2>/dev/null || true)
    [[ -n $line ]] || { echo "private-apt: no Debian entry in the apt sources" >&2; return 1; }
    signed_by=$(sed -n 's/.*signed-by=\([^] ]*\).*/\1/p' <<<"$line")
    read -r uri suite < <(sed -E 's/^deb +(\[[^]]*\] +)?//' <<<"$line" | awk '{print $1, $2}')
  fi
  [[ -z $pinned ]] || suite=$pinned
  {
    echo "Types: $types"
    echo "URIs: $uri"
    echo "Suites: $suite"
    echo "Components: main"
    [[ -z $signed_by ]] || echo "Signed-By: $signed_by"
  } >"$dir/etc/debian.sources"
  PRIVATE_APT=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$dir/etc"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o APT::Sandbox::User=root)
  [[ -z $arch ]] || PRIVATE_APT+=(-o "APT::Architecture=$arch" -o "APT::Architectures=$arch"
    -o "Dir::State::status=$dir/status")
  [[ -z $arch ]] || : >"$dir/status"
  PRIVATE_APT_SUITE=$suite
  apt-get "${PRIVATE_APT[@]}" -q update >"$dir/update.log" 2>&1 ||
    { tail -n 20 "$dir/update.log" >&2; return 1; }
}
