# shellcheck shell=bash disable=SC2034  # the package lists are read by the sourcing scripts
# Sourced by the run and test scripts (from the project's root): the Debian packages each needs,
# and need_packages, which installs the missing ones with apt-get: as root directly, otherwise
# through sudo; when neither can work it prints the exact command to run and exits 1. apt's own
# output goes to build/apt.log and is shown only when the install fails.

# Packages the demo needs to build and run.
DEMO_PACKAGES=(g++ make cmake libsdl2-dev)
# Packages the WebAssembly build and its page server need: Debian's emscripten, whose system
# libraries come prebuilt, node to run what it builds, and SDL2's source (build-scripts/build-sdl.sh).
WEB_PACKAGES=(make cmake emscripten nodejs python3 python3-brotli)

# shellcheck source=weston.sh
source "$(dirname "${BASH_SOURCE[0]}")/weston.sh"

apt_log=$PWD/build/apt.log
sudo_cmd=()
if [[ $(id -u) != 0 ]] && command -v sudo >/dev/null; then sudo_cmd=(sudo); fi

# Reads the package lists once when a fresh system has none, as apt-cache look-ups need them.
# Without them a look-up would find nothing and a package the release has would be left out, so
# where they cannot be read this says why in one line and returns 1.
have_package_lists() {
  compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null && return 0
  if [[ $(id -u) != 0 && ${#sudo_cmd[@]} == 0 ]]; then
    echo "No Debian package lists to look packages up in: run 'apt-get update' as root, then try again" >&2
    return 1
  fi
  echo "Reading Debian's package lists (log: $apt_log)" >&2
  if ! apt_logged "${sudo_cmd[@]}" apt-get update -q ||
    ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    echo "Could not read Debian's package lists (apt-get update; no network or no sources?): see $apt_log" >&2
    return 1
  fi
}

# Prints $1 if this release has a package of that name that can be installed (weston-dev exists
# from Debian 13 on; wine64 is gone from testing): one with a candidate version, unlike a name
# that is only depended on or provided. A look-up that fails for another reason ends the calling
# shell with one line, rather than leave the package out. apt-cache's answer is taken whole
# before it is read: a reader that stopped at the first match would leave apt-cache writing into
# a closed pipe, and under pipefail its SIGPIPE would pass for a package the release lacks.
package_if_available() {
  have_package_lists || exit 1
  local policy candidate
  policy=$(LC_ALL=C apt-cache policy "$1" 2>&1) ||
    { echo "Could not look up the package $1: ${policy##*$'\n'}" >&2; exit 1; }
  candidate=$(sed -n 's/^  Candidate: //p' <<<"$policy")
  candidate=${candidate%%$'\n'*}
  [[ -z $candidate || $candidate == "(none)" ]] || echo "$1"
}

# Runs "$@" with its output appended to the apt log, whose folder is made first.
apt_logged() {
  mkdir -p "${apt_log%/*}"
  "$@" >>"$apt_log" 2>&1
}

installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == 'install ok installed' ]]; }

# What installing $@ brings, as "N packages (D to download, I on disk)", from apt's own plan. Where
# apt cannot make one (a package the release does not have, a conflict), its errors go to
# standard error and the status is 1.
install_plan() {
  local simulated names
  if ! simulated=$(LC_ALL=C apt-get -s -q install --no-install-recommends "$@" 2>&1); then
    echo "apt-get cannot install $*:" >&2
    sed -n 's/^E: /  /p' <<<"$simulated" >&2
    return 1
  fi
  names=$(awk '$1 == "Inst" {print $2}' <<<"$simulated")
  [[ -n $names ]] || { echo "$# named"; return 0; }
  # shellcheck disable=SC2086  # one package name a word
  apt-cache show --no-all-versions $names 2>/dev/null | awk -v count="$(wc -l <<<"$names")" '
    function size(bytes) {
      if (bytes >= 1e9) return sprintf("%.1f GB", bytes / 1e9)
      return bytes >= 1e6 ? sprintf("%.0f MB", bytes / 1e6) : sprintf("%.0f kB", bytes / 1e3)
    }
    /^Size:/ { download += $2 } /^Installed-Size:/ { disk += $2 * 1024 }
    END { printf "%d package%s (%s to download, %s on disk)\n", count, count == 1 ? "" : "s", size(download), size(disk) }'
}

# Whether need_packages has dpkg sync each file it unpacks: everywhere but where CI is set. A CI
# runner's machine is made for its runs, and on a fresh one the syncs are a quarter of the test
# command's install (1,100 packages, 6 GB). A person's machine keeps dpkg's safe writes, which a
# power cut during an install must not turn into empty files.
dpkg_syncs() { [[ -z ${CI:-} ]]; }

# need_packages PACKAGE...: installs those of the packages that are missing, with what they
# depend on. At a terminal a person is asked once before more than a few packages are installed;
# with no terminal on standard input, or CI set, it goes ahead. An install that apt-get leaves
# undone (it exits 0 after "Operation was interrupted" on Ctrl+C) stops the caller with one line.
need_packages() {
  local missing=() left=() package plan answer
  local -A seen=()
  for package in "$@"; do
    [[ -z ${seen[$package]:-} ]] || continue
    seen[$package]=1
    installed "$package" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0

  if [[ $(id -u) != 0 && ${#sudo_cmd[@]} == 0 ]]; then
    echo "Missing packages. Run as root, then try again:" >&2
    echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  # Only this install is told: no setting is left behind.
  local unsynced=()
  dpkg_syncs || unsynced=(-o DPkg::Options::=--force-unsafe-io)
  local install=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q -o DPkg::Lock::Timeout=600 "${unsynced[@]}" --no-install-recommends "${missing[@]}")

  have_package_lists || true
  plan=$(install_plan "${missing[@]}") || exit 1
  if [[ -t 0 && -z ${CI:-} ]] && ((${plan%% *} > 5)); then
    echo "Missing Debian packages: ${missing[*]}" >&2
    read -r -p "Install them and what they need, $plan, with apt-get? [y/N] " answer || answer=""
    if [[ ! $answer =~ ^[Yy] ]]; then
      echo "Nothing installed. To install them yourself: ${sudo_cmd[*]:+${sudo_cmd[*]} }apt-get install --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "Installing ${missing[*]} with apt-get: $plan (log: $apt_log)" >&2
  # Ctrl+C reaches apt-get and dpkg too, which may exit 0 with the work undone, or fail: either
  # way the install is not tried again and the caller goes no further.
  local interrupted="" saved
  saved=$(trap -p INT)
  trap 'interrupted=1' INT
  if ! apt_logged "${install[@]}" && [[ -z $interrupted ]]; then
    # Stale lists can make an install fail: read them again once.
    apt_logged "${sudo_cmd[@]}" apt-get update -q || true
    if [[ -z $interrupted ]] && ! apt_logged "${install[@]}" && [[ -z $interrupted ]]; then
      tail -n 30 "$apt_log" >&2
      echo "Could not install the packages (full log: $apt_log). Run this, then try again:" >&2
      echo "  ${sudo_cmd[*]:+${sudo_cmd[*]} }apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
  fi
  trap - INT
  eval "$saved"
  for package in "${missing[@]}"; do installed "$package" || left+=("$package"); done
  if [[ -n $interrupted ]] || ((${#left[@]})); then
    echo "The package install was interrupted${left[*]:+ (${left[*]} not installed)}; nothing else is run (log: $apt_log)" >&2
    exit 130
  fi
}

# What a configure with the tests and benchmarks on needs beyond the demo's packages: GoogleTest,
# Google Benchmark, libpng and the X11 and XTest headers for the screenshot and input helpers, and
# weston with its development files for the compositor module (weston.sh). Sets
# TEST_BUILD_PACKAGES.
test_build_packages() {
  local weston
  weston=$(weston_packages) || exit 1
  mapfile -t TEST_BUILD_PACKAGES <<<"$weston"
  TEST_BUILD_PACKAGES+=(libgtest-dev libbenchmark-dev libpng-dev libx11-dev libxtst-dev pkg-config)
}
