#!/usr/bin/env bash
# debian-sysroot.sh [--unit-suite] ARCH: Debian's own SDL2 of the Debian architecture ARCH
# (tools/lib/targets.sh) for the cross build, with --unit-suite Debian's GoogleTest of it too,
# once per build folder and set of packages; prints its prefix (SYSROOT/usr), or with status 3
# one line saying the release has no packages of ARCH, or that the archive does not serve them. The packages come through a private apt
# that sees ARCH alone (tools/lib/private-apt.sh): the machine's dpkg architectures, apt
# configuration and lists stay as they are. They are unpacked together into build/ARCH/sysroot,
# merged as an installed system is (lib/ is usr/lib/), which the compiler, the linker and qemu
# read.
#
# The release is the machine's own, whose cross compilers build the program, unless ARCH came to
# Debian later (the table's release is newer): then that one, whose C library the architecture
# needs. A program built on an older C library than the sysroot's runs on it (the cross build
# lets the newer libraries' own references to it go unchecked at link time); the other way round
# it would not. The first word of sysroot/.made names the release.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
source tools/lib/private-apt.sh
source tools/lib/targets.sh
dev_packages=(libsdl2-dev)
# GoogleTest's CMake files name gmock's libraries too, which must be there.
[[ ${1:-} != --unit-suite ]] || { dev_packages+=(libgtest-dev libgmock-dev); shift; }
arch=${1:-}
multiarch=$(arch_field "$arch" multiarch)
build=$PWD/$(target_dir "$arch")
sysroot=$build/sysroot
debian_archive
suite=$(sysroot_suite "$DEBIAN_SUITE" "$(arch_field "$arch" suite)")
made="$suite ${dev_packages[*]}"
if [[ -f $sysroot/.made && $(cat "$sysroot/.made") == "$made" ]]; then
  echo "$sysroot/usr"
  exit 0
fi
need_packages dpkg-dev >&2
rm -rf "$sysroot" "$build/apt"
mkdir -p "$build"
log=$build/sysroot.log
private_apt "$build/apt" deb "$arch" "$suite"
# A release without the architecture (mips64el after Debian 12) has no lists of it: status 3 and
# one line, for the caller to leave the architecture out and say so.
candidate=$(LC_ALL=C apt-cache "${PRIVATE_APT[@]}" policy libsdl2-2.0-0 | sed -n 's/^  Candidate: //p')
[[ -n $candidate && $candidate != "(none)" ]] || { echo "Debian $suite has no $arch packages"; exit 3; }
echo "Fetching Debian's $arch SDL2 ($suite; log: $log)" >&2
# The private status file is empty, so apt fetches the whole run-time closure: SDL2, the C++
# runtime the program links, and everything they need. The development packages alone add the
# headers, the link-time names and the CMake files; their own -dev dependencies are not needed to
# link against the shared library.
{
  apt-get "${PRIVATE_APT[@]}" -q -y --download-only --no-install-recommends install \
    libsdl2-2.0-0 libstdc++6 &&
    (cd "$build/apt/cache/archives" && apt-get "${PRIVATE_APT[@]}" -q download "${dev_packages[@]}")
} >"$log" 2>&1 || {
  # An archive that lists packages it does not serve (a partial mirror: every failure a 404) has
  # nothing to test against here: status 3, naming the files, rather than a failure of the
  # program's. Any other failure (the network, a signature) fails.
  if unserved=$(unserved_packages "$log"); then
    echo "the archive lists Debian $suite's $arch packages but does not serve ${unserved//$'\n'/, } (404)"
    exit 3
  fi
  tail -n 20 "$log" >&2
  exit 1
}
mkdir -p "$sysroot/usr/bin"
for deb in "$build/apt/cache/archives"/*.deb; do
  dpkg-deb -x "$deb" "$sysroot"
done
# A program asks for its loader by an absolute path in /lib or /lib64. Up to Debian 12 the C
# library's package puts it there; from Debian 13 on every package keeps its files under /usr and
# the links /lib -> usr/lib and the like come with the base system, which a tree of unpacked
# packages lacks. So the sysroot is made merged, as every installed system now is, whichever
# release its packages come from: what lib/, lib64/, bin/ and sbin/ hold moves under usr/ (a file
# in both places stops it, rather than one silently replacing the other) and links take their
# places.
for dir in bin sbin lib lib64; do
  if [[ -d $sysroot/$dir && ! -L $sysroot/$dir ]]; then
    mkdir -p "$sysroot/usr/$dir"
    tar -C "$sysroot/$dir" -cf - . | tar -C "$sysroot/usr/$dir" --keep-old-files -xf - 2>>"$log" ||
      { echo "debian-sysroot: files in both $dir/ and usr/$dir/ (log: $log)" >&2; exit 1; }
    rm -rf "${sysroot:?}/$dir"
  fi
  [[ -L $sysroot/$dir || ! -d $sysroot/usr/$dir ]] || ln -s "usr/$dir" "$sysroot/$dir"
done
# Some links are absolute (the loader's on ppc64el and mips64el, /lib64/NAME -> /lib/TRIPLET/NAME):
# inside the sysroot they would point into the machine's own root. Each is made relative, to the
# same path inside the sysroot.
while IFS= read -r -d '' link; do
  target=$(readlink "$link")
  [[ $target == /* ]] || continue
  ln -sfnr "$sysroot$target" "$link"
done < <(find "$sysroot" -type l -print0)
[[ -e $sysroot/usr/lib/$multiarch/libc.so.6 ]] ||
  { echo "debian-sysroot: no C library at usr/lib/$multiarch/libc.so.6 (log: $log)" >&2; exit 1; }
# SDL 2's own development package names them sdl2-config.cmake, the one over SDL 3 SDL2Config.cmake.
[[ -f $sysroot/usr/lib/$multiarch/cmake/SDL2/sdl2-config.cmake ||
  -f $sysroot/usr/lib/$multiarch/cmake/SDL2/SDL2Config.cmake ]] ||
  { echo "debian-sysroot: libsdl2-dev brought no CMake files (log: $log)" >&2; exit 1; }
rm -rf "$build/apt"
echo "$made" >"$sysroot/.made"
echo "$sysroot/usr"
