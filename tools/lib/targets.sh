# shellcheck shell=bash
# Sourced by the scripts that build for other platforms: the one table of cross targets, and where
# their builds live. Paths are relative to the project's root, where every script runs.

# Target name -> its toolchain file in cmake/toolchains/.
declare -A TARGET_TOOLCHAINS=(
  [windows]=mingw-w64-x86_64
  [arm64]=aarch64-linux-gnu
  [web]=emscripten
)

# Target name -> the build targets of what a user downloads (cross-build.sh --program): the
# program, and for the page the steps that finish and check it after its link.
# shellcheck disable=SC2034  # read by build-scripts/cross-build.sh
declare -A TARGET_PROGRAM=(
  [windows]="voronoi voronoi_sdl_dll"
  [arm64]=voronoi
  [web]="page_script_tag page_asyncify_check"
)

# The Debian architectures the program is built, run (under qemu-user) and packaged for: Debian's
# name -> "GNU-TRIPLET QEMU-PROGRAM SUITE". SUITE is the oldest supported Debian release that has
# the architecture: its SDL2 and C library are what the architecture's tests run against, and a
# minimal system of it is where the architecture's package is built.
declare -A DEBIAN_ARCHES=(
  [amd64]="x86_64-linux-gnu qemu-x86_64 bookworm"
  [arm64]="aarch64-linux-gnu qemu-aarch64 bookworm"
  [armel]="arm-linux-gnueabi qemu-arm bookworm"
  [armhf]="arm-linux-gnueabihf qemu-arm bookworm"
  [i386]="i686-linux-gnu qemu-i386 bookworm"
  [mips64el]="mips64el-linux-gnuabi64 qemu-mips64el bookworm"
  [ppc64el]="powerpc64le-linux-gnu qemu-ppc64le bookworm"
  [riscv64]="riscv64-linux-gnu qemu-riscv64 trixie"
  [s390x]="s390x-linux-gnu qemu-s390x bookworm"
)
# The same names in a fixed order (an associative array has none).
# shellcheck disable=SC2034  # read by the scripts that source this
DEBIAN_ARCH_NAMES=(amd64 arm64 armel armhf i386 mips64el ppc64el riscv64 s390x)
# arch_field ARCH triplet|qemu|suite: one field of ARCH's entry; exits with a usage line for an
# architecture or a field the table does not have.
arch_field() {
  local fields
  [[ -n ${1:-} && -n ${DEBIAN_ARCHES[$1]:-} ]] ||
    { echo "unknown architecture '${1:-}': one of ${DEBIAN_ARCH_NAMES[*]}" >&2; exit 2; }
  read -r -a fields <<<"${DEBIAN_ARCHES[$1]}"
  case ${2:-} in
    triplet) echo "${fields[0]}" ;;
    qemu) echo "${fields[1]}" ;;
    suite) echo "${fields[2]}" ;;
    *) echo "arch_field: no field '${2:-}' (triplet, qemu or suite)" >&2; exit 2 ;;
  esac
}

# Exits with a usage line unless $1 names a cross target.
check_target() {
  [[ -n ${1:-} && -n ${TARGET_TOOLCHAINS[$1]:-} ]] ||
    { echo "unknown target '${1:-}': one of ${!TARGET_TOOLCHAINS[*]}" >&2; exit 2; }
}
# build/TARGET holds everything built for a target: SDL in sdl/, the project in project/; for
# arm64, Debian's own SDL2 unpacked in sysroot/ (build-scripts/arm64-sysroot.sh), where its toolchain file
# looks.
target_dir() { echo "build/$1"; }
target_project_dir() { echo "build/$1/project"; }
