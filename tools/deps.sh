# Sourced by the run and test scripts: installs missing Debian packages with apt-get.
# As root it installs directly, otherwise through sudo; when neither can work it prints the exact
# command to run and exits 1.

# Packages the demo needs to build and run.
DEMO_PACKAGES=(g++ make cmake libsdl2-dev)
# Packages the WebAssembly build and its page server need: Debian's emscripten, whose system
# libraries come prebuilt, node to run what it builds, and SDL2's source (tools/build-sdl.sh).
WEB_PACKAGES=(make cmake emscripten nodejs python3)

need_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0

  local sudo=()
  if [[ $(id -u) != 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing packages. Run as root, then try again:" >&2
      echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  local install=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q --no-install-recommends "${missing[@]}")

  echo "Installing: ${missing[*]}"
  # A fresh system has empty package lists; stale lists can also make an install fail.
  if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    "${sudo[@]}" apt-get update -q || true
  fi
  if ! "${install[@]}"; then
    "${sudo[@]}" apt-get update -q || true
    if ! "${install[@]}"; then
      echo "Could not install the packages. Run this, then try again:" >&2
      echo "  ${sudo[*]:+${sudo[*]} }apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
  fi
}
