# shellcheck shell=bash
# Sourced by the scripts that build for other platforms: the one table of cross targets, and where
# their builds live. Paths are relative to the project's root, where every script runs.

# Target name -> its toolchain file in cmake/toolchains/.
# The Debian architectures below share one toolchain file (target_toolchain).
declare -A TARGET_TOOLCHAINS=(
  [windows]=mingw-w64-x86_64
  [web]=emscripten
)

# Target name -> the build targets of what a user downloads (cross-build.sh --program): the
# program, and for the page the steps that finish and check it after its link.
# shellcheck disable=SC2034  # read by build-scripts/cross-build.sh
declare -A TARGET_PROGRAM=(
  [windows]="voronoi voronoi_sdl_dll"
  [web]="page_script_tag page_asyncify_check"
)

# The Debian architectures the program is built, run (under qemu-user) and packaged for: Debian's
# name -> "GNU-TRIPLET QEMU-PROGRAM SUITE MULTIARCH". GNU-TRIPLET names the cross compilers
# (g++-TRIPLET); MULTIARCH is the folder name of the architecture's libraries and headers
# (usr/lib/MULTIARCH), the triplet itself but on i386. SUITE is the oldest supported Debian
# release that has the architecture: its SDL2 and C library are what the architecture's tests
# run against (sysroot_suite), and a minimal system of it is where the architecture's package is
# built.
declare -A DEBIAN_ARCHES=(
  [amd64]="x86_64-linux-gnu qemu-x86_64 bookworm x86_64-linux-gnu"
  [arm64]="aarch64-linux-gnu qemu-aarch64 bookworm aarch64-linux-gnu"
  [armel]="arm-linux-gnueabi qemu-arm bookworm arm-linux-gnueabi"
  [armhf]="arm-linux-gnueabihf qemu-arm bookworm arm-linux-gnueabihf"
  [i386]="i686-linux-gnu qemu-i386 bookworm i386-linux-gnu"
  [mips64el]="mips64el-linux-gnuabi64 qemu-mips64el bookworm mips64el-linux-gnuabi64"
  [ppc64el]="powerpc64le-linux-gnu qemu-ppc64le bookworm powerpc64le-linux-gnu"
  [riscv64]="riscv64-linux-gnu qemu-riscv64 trixie riscv64-linux-gnu"
  [s390x]="s390x-linux-gnu qemu-s390x bookworm s390x-linux-gnu"
)
# The same names in a fixed order (an associative array has none).
# shellcheck disable=SC2034  # read by the scripts that source this
DEBIAN_ARCH_NAMES=(amd64 arm64 armel armhf i386 mips64el ppc64el riscv64 s390x)
# arch_field ARCH triplet|qemu|suite|multiarch: one field of ARCH's entry; exits with a usage line
# for an architecture or a field the table does not have.
arch_field() {
  local fields
  [[ -n ${1:-} && -n ${DEBIAN_ARCHES[$1]:-} ]] ||
    { echo "unknown architecture '${1:-}': one of ${DEBIAN_ARCH_NAMES[*]}" >&2; exit 2; }
  read -r -a fields <<<"${DEBIAN_ARCHES[$1]}"
  case ${2:-} in
    triplet) echo "${fields[0]}" ;;
    qemu) echo "${fields[1]}" ;;
    suite) echo "${fields[2]}" ;;
    multiarch) echo "${fields[3]}" ;;
    *) echo "arch_field: no field '${2:-}' (triplet, qemu, suite or multiarch)" >&2; exit 2 ;;
  esac
}

# Debian's releases, oldest first; a suite not named here (testing, unstable) is newer than all.
DEBIAN_RELEASES=(bookworm trixie forky)
# sysroot_suite HOST_SUITE ARCH_SUITE: the release a sysroot of an architecture comes from on a
# machine of HOST_SUITE: the machine's own, whose cross compilers link against it, unless the
# architecture's oldest release (the table's) is newer.
sysroot_suite() {
  local index
  rank() {
    for index in "${!DEBIAN_RELEASES[@]}"; do
      [[ ${DEBIAN_RELEASES[index]} != "$1" ]] || { echo "$index"; return; }
    done
    echo "${#DEBIAN_RELEASES[@]}"
  }
  if (($(rank "$2") > $(rank "$1"))); then echo "$2"; else echo "$1"; fi
}

# Exits with a usage line unless $1 names a cross target: one of TARGET_TOOLCHAINS or a Debian
# architecture.
check_target() {
  [[ -n ${1:-} && (-n ${TARGET_TOOLCHAINS[$1]:-} || -n ${DEBIAN_ARCHES[$1]:-}) ]] ||
    { echo "unknown target '${1:-}': one of ${!TARGET_TOOLCHAINS[*]} ${DEBIAN_ARCH_NAMES[*]}" >&2; exit 2; }
}
# target_toolchain TARGET: the target's toolchain file, relative to the project's root; the Debian
# architectures share one, parameterised by the triplet (cross-build.sh passes it).
target_toolchain() {
  if [[ -n ${TARGET_TOOLCHAINS[$1]:-} ]]; then
    echo "cmake/toolchains/${TARGET_TOOLCHAINS[$1]}.cmake"
  else
    echo "cmake/toolchains/debian.cmake"
  fi
}
# build/TARGET holds everything built for a target: SDL in sdl/, the project in project/; for a
# Debian architecture, Debian's own SDL2 unpacked in sysroot/ (build-scripts/debian-sysroot.sh),
# where the Debian toolchain file looks.
target_dir() { echo "build/$1"; }
target_project_dir() { echo "build/$1/project"; }
