# shellcheck shell=bash disable=SC2034  # PRIVATE_APT and PRIVATE_APT_SUITE are for the sourcing script
# Sourced: apt-get on a private sources list, lists and cache, so scripts can fetch Debian's
# source packages, or packages of another architecture, without touching the machine's apt
# configuration, its lists or its dpkg architectures. apt checks every download against the
# archive's signed index, as for any package.
# shellcheck source=debian-archive.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"

# private_apt DIR TYPES [ARCHITECTURE [SUITE]]: sets up DIR for apt with the machine's own Debian
# entry (its mirror, suite and key) and TYPES ("deb-src", "deb"), reads the lists, and sets
# PRIVATE_APT to the apt-get options that use them. With ARCHITECTURE (may be ""), apt sees that
# architecture alone; with SUITE, that suite of the same mirror replaces the machine's.
private_apt() {
  local dir=$1 types=$2 arch=${3:-} suite
  debian_archive || return 1
  suite=${4:-$DEBIAN_SUITE}
  rm -rf "$dir"
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/etc"
  {
    echo "Types: $types"
    echo "URIs: $DEBIAN_URI"
    echo "Suites: $suite"
    echo "Components: main"
    [[ -z $DEBIAN_SIGNED_BY ]] || echo "Signed-By: $DEBIAN_SIGNED_BY"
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

# unserved_packages LOG: the packages (their .deb file names, one a line) that apt's output LOG
# says the archive does not serve (404 Not Found), where that is every failure it names: a partial
# mirror, which lists packages it lacks. Status 1, printing nothing, if LOG names no such package
# or any other failure (the network, a signature, a package that does not exist).
unserved_packages() {
  local log=$1 files others
  files=$(sed -n 's|^E: Failed to fetch .*/\([^/ ]*\.deb\)  404 .*|\1|p' "$log")
  others=$(grep '^E: ' "$log" | grep -v -e '^E: Failed to fetch .*  404 ' -e '^E: Some files failed to download$' || true)
  [[ -n $files && -z $others ]] || return 1
  echo "$files"
}
