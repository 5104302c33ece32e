#!/usr/bin/env bash
# arm64-sysroot.sh: Debian's own arm64 SDL2 for the cross build, once per build folder, and prints
# its prefix (SYSROOT/usr). The packages come through a private apt that sees arm64 alone
# (tools/lib/private-apt.sh): the machine's dpkg architectures, apt configuration and lists stay as
# they are. The packages are unpacked together into build/arm64/sysroot, merged as an installed
# system is (lib/ is usr/lib/), which the compiler, the linker and qemu read.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
source tools/lib/private-apt.sh
source tools/lib/targets.sh
build=$PWD/$(target_dir arm64)
sysroot=$build/sysroot
if [[ -f $sysroot/.made ]]; then
  echo "$sysroot/usr"
  exit 0
fi
need_packages dpkg-dev >&2
rm -rf "$sysroot" "$build/packages" "$build/apt"
mkdir -p "$build"
log=$build/sysroot.log
private_apt "$build/apt" deb arm64
echo "Fetching Debian's arm64 SDL2 ($PRIVATE_APT_SUITE; log: $log)" >&2
# The private status file is empty, so apt fetches the whole run-time closure: SDL2, the C++
# runtime the program links, and everything they need. The development package alone adds the
# headers, the link-time name and the CMake files; its own -dev dependencies are not needed to
# link against the shared library.
{
  apt-get "${PRIVATE_APT[@]}" -q -y --download-only --no-install-recommends install \
    libsdl2-2.0-0 libstdc++6 &&
    (cd "$build/apt/cache/archives" && apt-get "${PRIVATE_APT[@]}" -q download libsdl2-dev)
} >"$log" 2>&1 || { tail -n 20 "$log" >&2; exit 1; }
mkdir -p "$sysroot/usr/bin"
for deb in "$build/apt/cache/archives"/*.deb; do
  dpkg-deb -x "$deb" "$sysroot"
done
# Every arm64 program asks for its loader as /lib/ld-linux-aarch64.so.1. Up to Debian 12 the C
# library's package puts it there; from Debian 13 on every package keeps its files under /usr and
# the links /lib -> usr/lib and the like come with the base system, which a tree of unpacked
# packages lacks. So the sysroot is made merged, as every installed system now is, whichever
# release its packages come from: what lib/, bin/ and sbin/ hold moves under usr/ (a file in both
# places stops it, rather than one silently replacing the other) and links take their places.
for dir in bin sbin lib; do
  if [[ -d $sysroot/$dir && ! -L $sysroot/$dir ]]; then
    mkdir -p "$sysroot/usr/$dir"
    tar -C "$sysroot/$dir" -cf - . | tar -C "$sysroot/usr/$dir" --keep-old-files -xf - 2>>"$log" ||
      { echo "arm64-sysroot: files in both $dir/ and usr/$dir/ (log: $log)" >&2; exit 1; }
    rm -rf "${sysroot:?}/$dir"
  fi
  [[ -L $sysroot/$dir ]] || ln -s "usr/$dir" "$sysroot/$dir"
done
[[ -e $sysroot/lib/ld-linux-aarch64.so.1 ]] ||
  { echo "arm64-sysroot: no loader at lib/ld-linux-aarch64.so.1 (log: $log)" >&2; exit 1; }
[[ -f $sysroot/usr/lib/aarch64-linux-gnu/cmake/SDL2/sdl2-config.cmake ]] ||
  { echo "arm64-sysroot: libsdl2-dev brought no CMake files (log: $log)" >&2; exit 1; }
rm -rf "$build/apt"
touch "$sysroot/.made"
echo "$sysroot/usr"
