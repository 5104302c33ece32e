#!/usr/bin/env bash
# release_test.sh RELEASE_DIR PNG_CHECK [PAGE_TEST_OPTION...]: the files tools/release.sh made in
# RELEASE_DIR, as users get them. Run as root from the checkout that made them:
#   - the files carry the project's version, a package for every architecture of
#     tools/lib/targets.sh among them, SHA256SUMS holds for them, the packages' fields and programs
#     are for their architectures (ELF class, byte order, machine and, on ARM, float ABI), each
#     package has its debug symbols package beside it, and every archive entry has one fixed time;
#   - in a fresh minimal Debian 12, hardening-check on every program, lintian --pedantic on the
#     .changes of every package build (kept beside RELEASE_DIR, in release-debian/), blhc on
#     every build's log (release-logs/) and the autopkgtests on the amd64 package
#     (release_packages_test.sh);
#   - a clone of the same commit at another path, one with a space and a non-ASCII letter,
#     released again later under another umask, locale, time zone and host name, gives the same
#     bytes for every file;
#   - the source tarball, unpacked alone and without its debian/, builds the demo with a plain
#     configure and build;
#   - the page zip, unpacked, is served by a plain static server with .wasm as application/wasm
#     and passes the page test (tests/stages/page_test.py, with PNG_CHECK and the options given);
#   - each package installs with apt and runs in a fresh minimal Debian system of its release
#     (installed_test.sh), a foreign one under qemu-user; the amd64 one in Debian 12, 13 and testing.
set -euo pipefail
release=$(realpath "$1")
png_check=$(realpath "$2")
page_test_options=("${@:3}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../../tools/lib/harness.sh
source "$here/../../tools/lib/harness.sh"
# shellcheck source=../../tools/lib/targets.sh
source "$here/../../tools/lib/targets.sh"
[[ $(id -u) == 0 ]] || fail "needs root: the minimal Debian systems and the second release's host name"
# shellcheck source=../../tools/lib/facts.sh
source "$root/tools/lib/facts.sh"
version=$(project_version "$root") || fail "no project version"
# The packages' version: the project's with debian/changelog's revision, whatever it is.
debian_version=$(debian_version "$root") || fail "no packages' version"
commit=$(git -C "$root" rev-parse HEAD)
epoch=$(git -C "$root" log -1 --format=%ct "$commit")
# The repository may live outside the tree (GIT_DIR, for a tree that was no checkout): from here
# on every git command names its repository.
git_dir=$(git -C "$root" rev-parse --absolute-git-dir)
unset GIT_DIR GIT_WORK_TREE
# The long steps (the second release, the plain build) run under timeout, which signals its
# whole process group: if this test is stopped, clean-up ends them with every compiler they run.
# So do the checks in minimal systems that run beside them (beside), whose minimal systems end
# with them; clean-up waits for those to be gone.
step_pid=""
beside_pids=() beside_names=() beside_logs=()
cleanup_more() {
  [[ -z $step_pid ]] || kill "$step_pid" 2>/dev/null
  ((${#beside_pids[@]} == 0)) || { kill "${beside_pids[@]}" 2>/dev/null; wait "${beside_pids[@]}" 2>/dev/null; }
}
bounded() {
  local limit=$1 log=$2
  shift 2
  timeout "$limit" "$@" >"$log" 2>&1 &
  step_pid=$!
  local status=0
  wait "$step_pid" || status=$?
  step_pid=""
  return "$status"
}
# beside NAME COMMAND...: COMMAND in the background under timeout, its output into a log of its
# own, while the steps that compile run; its_turn shows each, in the order started, and fails
# with the first that failed.
beside() {
  local name=$1 log=$work/beside-${#beside_pids[@]}.log
  shift
  timeout 3600 "$@" >"$log" 2>&1 &
  beside_pids+=($!)
  beside_names+=("$name")
  beside_logs+=("$log")
}
its_turn() {
  local index status
  for index in "${!beside_pids[@]}"; do
    status=0
    wait "${beside_pids[$index]}" || status=$?
    cat "${beside_logs[$index]}"
    # The ones still running are stopped by the clean-up.
    ((status == 0)) || { beside_pids=("${beside_pids[@]:index+1}"); fail "${beside_names[$index]} (status $status)"; }
  done
  beside_pids=()
}
deb_of() { echo "voronoi_${debian_version}_$1.deb"; }
dbgsym_of() { echo "voronoi-dbgsym_${debian_version}_$1.deb"; }
amd64=$(deb_of amd64)
debs=() dbgsyms=()
for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
  debs+=("$(deb_of "$arch")")
  dbgsyms+=("$(dbgsym_of "$arch")")
done
# What each architecture's program must be, from its ELF header: class (1: 32-bit, 2: 64-bit),
# byte order (1: little-endian, 2: big-endian) and machine (e_machine, in the file's byte order),
# and on ARM the float ABI that readelf reads from the header's flags (armel's soft, armhf's hard).
declare -A elf_header=(
  [amd64]="02 01 3e00" [arm64]="02 01 b700" [armel]="01 01 2800 soft-float" [armhf]="01 01 2800 hard-float"
  [i386]="01 01 0300" [mips64el]="02 01 0800" [ppc64el]="02 01 1500" [riscv64]="02 01 f300" [s390x]="02 02 0016"
)
elf_header_of() { od -An -tx1 -N20 "$1" | tr -d ' \n'; }
# elf_of PROGRAM ARCH: whether PROGRAM's ELF header is ARCH's. Bytes 4 and 5 of the header are
# the class and byte order, 18 and 19 the machine.
elf_of() {
  local header class order machine float flags
  [[ -n ${elf_header[$2]:-} ]] || fail "no ELF header expected for $2"
  read -r class order machine float <<<"${elf_header[$2]}"
  header=$(elf_header_of "$1")
  [[ ${header:8:2} == "$class" && ${header:10:2} == "$order" && ${header:36:4} == "$machine" ]] || return 1
  [[ -n $float ]] || return 0
  flags=$(readelf -h "$1" | sed -n 's/^ *Flags: *//p')
  [[ $flags == *", $float ABI"* ]]
}
debian_builds=$(dirname "$release")/release-debian
logs=$(dirname "$release")/release-logs
windows=voronoi-$version-windows-x86_64.zip
web=voronoi-$version-web
source_tarball=voronoi-$version.tar.gz

echo "== the files of release $version"
expected=$(printf '%s\n' SHA256SUMS "${debs[@]}" "${dbgsyms[@]}" "$windows" "$web.zip" "$source_tarball" |
  LC_ALL=C sort)
actual=$(cd "$release" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
[[ $actual == "$expected" ]] || fail "the release folder holds other files:
$(diff <(echo "$expected") <(echo "$actual"))"
(cd "$release" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"
listed=$((${#debs[@]} + ${#dbgsyms[@]} + 3))
[[ $(wc -l <"$release/SHA256SUMS") == "$listed" ]] || fail "SHA256SUMS does not list the $listed files"
# Each package: its fields, and its program built for the architecture.
for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
  deb=$(deb_of "$arch")
  package_fields=$(dpkg-deb --field "$release/$deb" Package Version Architecture)
  [[ $package_fields == "Package: voronoi"$'\n'"Version: $debian_version"$'\n'"Architecture: $arch" ]] ||
    fail "$deb has the fields: $package_fields"
  depends=$(dpkg-deb --field "$release/$deb" Depends)
  [[ $depends == *"libsdl2-2.0-0 (>= "* && $depends == *"libc6 (>= "* ]] || fail "$deb depends on: $depends"
  mkdir -p "$work/$arch"
  dpkg-deb -x "$release/$deb" "$work/$arch"
  elf_of "$work/$arch/usr/bin/voronoi" "$arch" ||
    fail "$deb's program is not built for $arch: its ELF header starts $(elf_header_of "$work/$arch/usr/bin/voronoi")"
  # The check tells the architectures apart: the program is of none of the others.
  for other in "${DEBIAN_ARCH_NAMES[@]}"; do
    [[ $other == "$arch" ]] || ! elf_of "$work/$arch/usr/bin/voronoi" "$other" ||
      fail "$deb's program passes for $other's too"
  done
  echo "$deb: Depends: $depends"
  # The debug symbols package holds the program's symbols under its build ID.
  dbgsym=voronoi-dbgsym_${debian_version}_$arch.deb
  build_id=$(readelf -n "$work/$arch/usr/bin/voronoi" | sed -n 's/^ *Build ID: //p')
  [[ -n $build_id ]] || fail "$deb's program has no build ID"
  dbgsym_fields=$(dpkg-deb --field "$release/$dbgsym" Package Architecture Depends Build-Ids)
  [[ $dbgsym_fields == "Package: voronoi-dbgsym"$'\n'"Architecture: $arch"$'\n'"Depends: voronoi (= $debian_version)"$'\n'"Build-Ids: $build_id" ]] ||
    fail "$dbgsym has the fields: $dbgsym_fields"
  listing=$(dpkg-deb -c "$release/$dbgsym")
  grep -qF "./usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" <<<"$listing" ||
    fail "$dbgsym holds no debug file for the build ID $build_id"
  echo "$dbgsym: the symbols of build ID $build_id"
done
# One time stamp for every entry of an archive, and root as every owner: the commit's time in
# the files made here, the release date in the Windows zip (made by its own script).
python3 - "$release" "$epoch" "$web.zip" "$source_tarball" "$windows" "${debs[@]}" "${dbgsyms[@]}" \
  <<'PY' || fail "archive entries with other times or owners"
import io, subprocess, sys, tarfile, time, zipfile
release, epoch = sys.argv[1], int(sys.argv[2])
# zip keeps two-second times; zip -X rounds an odd second up.
zip_time = time.gmtime(epoch + epoch % 2)[:6]
bad = []
def check(name, entries, expected=None):
    stamps = {stamp for _, stamp, _ in entries}
    owners = {owner for _, _, owner in entries if owner is not None}
    if len(stamps) != 1 or (expected is not None and stamps != {expected}) or owners - {(0, 0)}:
        bad.append("%s: times %s, owners %s" % (name, sorted(stamps)[:3], sorted(owners)))
def tar_entries(data):
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return [(m.name, m.mtime, (m.uid, m.gid)) for m in tar.getmembers() if m.type != tarfile.XGLTYPE]
web_zip, source_tarball, windows_zip = sys.argv[3:6]
for deb in sys.argv[6:]:
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", "%s/%s" % (release, deb)],
                          check=True, capture_output=True).stdout
    check(deb, tar_entries(data), epoch)
    control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", "%s/%s" % (release, deb)],
                             check=True, capture_output=True).stdout
    check(deb + " (control)", tar_entries(control), epoch)
with open("%s/%s" % (release, source_tarball), "rb") as tarball:
    check(source_tarball, tar_entries(tarball.read()), epoch)
for name in (web_zip, windows_zip):
    with zipfile.ZipFile("%s/%s" % (release, name)) as archive:
        check(name, [(i.filename, i.date_time, None) for i in archive.infolist()],
              zip_time if name == web_zip else None)
print("\n".join(bad) or "one time stamp and root as owner in every archive")
sys.exit(1 if bad else 0)
PY

# The checks in minimal systems need only the files made: they run beside the second release and
# the plain build, each system's apt and dpkg waiting on the disk while those compile.
with=()
for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
  for file in "$debian_builds/voronoi_${debian_version}_$arch".{changes,buildinfo} \
    "$release/$(deb_of "$arch")" "$release/$(dbgsym_of "$arch")" "$logs/deb-$arch.log"; do
    [[ -f $file ]] || fail "no $file"
    with+=(--with "$file")
  done
done
beside "the packages' checks in Debian 12" bash -c 'echo "== hardening-check, lintian --pedantic and autopkgtest in a minimal Debian 12" &&
  exec bash "$@"' checks "$root/tools/debian-system.sh" "${with[@]}" bookworm \
  bash tests/stages/release_packages_test.sh "$debian_version"

# Each package installed with apt in a fresh minimal Debian, as users install it: the amd64 one
# in every release, each other one in its own release under its qemu.
# A statically linked qemu runs inside a system that has no libraries for it: qemu-user-static's,
# or qemu-user's own where a release builds it static. The program itself, not a link to it (from
# Debian 13 on qemu-aarch64-static is a link to qemu-aarch64): the minimal system gets a copy of
# the file, under the file's own name.
static_qemu() {
  local name=$1 found
  found=$(command -v "$name-static" || true)
  if [[ -z $found ]] && command -v "$name" >/dev/null && [[ $(file -L "$(command -v "$name")") == *static* ]]; then
    found=$(command -v "$name")
  fi
  [[ -n $found ]] || fail "no statically linked $name (qemu-user-static, or a static qemu-user)"
  realpath "$found"
}
rows=("bookworm $amd64" "trixie $amd64" "testing $amd64")
for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
  [[ $arch != amd64 ]] || continue
  rows+=("$(arch_field "$arch" suite) $(deb_of "$arch") $(static_qemu "$(arch_field "$arch" qemu)")")
done
for row in "${rows[@]}"; do
  read -r suite deb emulator <<<"$row"
  with=(--with "$release/$deb")
  args=("/work/with/$deb")
  if [[ -n ${emulator:-} ]]; then
    with+=(--with "$emulator")
    args+=("/work/with/$(basename "$emulator")")
  fi
  # shellcheck disable=SC2016  # expanded by the inner shell
  beside "$deb on $suite" bash -c 'echo "== installed in a minimal Debian $1" && shift && exec bash "$@"' \
    installed "$suite" "$root/tools/debian-system.sh" "${with[@]}" "$suite" bash tests/stages/installed_test.sh "${args[@]}"
done
echo "== the same bytes from a clone at another path, later, under another umask, locale and host"
# A path with a space and a letter outside ASCII, as a user's folder may have: every build the
# release makes (the demo's package and all three cross builds) runs from there.
copy="$work/another place é/voronoi-copy"
git clone -q "$git_dir" "$copy"
git -C "$copy" checkout -q --detach "$commit"
# What the first release downloaded (Debian's SDL source) and the minimal Debian systems it
# made with each package build's packages installed are taken as they are: everything built from
# them is built again. The systems are linked: each build lays a layer of its own over one and
# leaves it as it was.
mkdir -p "$copy/build/systems"
cp -al "$root/build/sdl-source" "$copy/build/"
for system in "$root/build/systems/"*-deb-build-*; do
  [[ -d $system ]] || fail "no minimal system of the package builds in $root/build/systems"
  ln -s "$system" "$copy/build/systems/"
done
start=$SECONDS
# The package's tests passed in the first release's build of this commit: this one runs none,
# and its packages must still be the same bytes.
# shellcheck disable=SC2016  # expanded by the inner shell
bounded 3600 "$work/again.log" env LC_ALL=C LANG=fr_FR.UTF-8 TZ=Pacific/Kiritimati unshare --uts \
  bash -c 'umask 077 && cd "$1" && hostname another-release-host && bash tools/release.sh --without-package-tests' \
  release "$copy" ||
  fail "the second release failed: $(tail -n 30 "$work/again.log")"
echo "made again in $((SECONDS - start))s"
differ=()
while read -r _ name; do
  cmp -s "$release/$name" "$copy/build/release/$name" || differ+=("$name")
done <"$release/SHA256SUMS"
cmp -s "$release/SHA256SUMS" "$copy/build/release/SHA256SUMS" || differ+=(SHA256SUMS)
((${#differ[@]} == 0)) || fail "other bytes from the clone: ${differ[*]}"
echo "every file the same"
rm -rf "${copy%/*}"

echo "== the source tarball builds alone"
mkdir "$work/source"
tar -C "$work/source" -xzf "$release/$source_tarball"
[[ $(ls "$work/source") == "voronoi-$version" ]] || fail "the tarball's top folder is not voronoi-$version"
[[ $(cd "$work/source/voronoi-$version" && find . -type f -printf '%P\n' | LC_ALL=C sort) == \
  "$(git --git-dir="$git_dir" ls-tree -r --name-only "$commit" | LC_ALL=C sort)" ]] ||
  fail "the tarball holds other files than the commit"
# Built as a distribution's packaging starts from it: without debian/, which it brings itself.
rm -r "$work/source/voronoi-$version/debian"
# shellcheck disable=SC2016  # expanded by the inner shell
bounded 1200 "$work/source.log" bash -c 'cd "$1" && cmake -S . -B build && cmake --build build' build \
  "$work/source/voronoi-$version" || fail "plain build from the tarball: $(tail -n 30 "$work/source.log")"
status=0
out=$(SDL_VIDEODRIVER=no-such-driver "$work/source/voronoi-$version/build/voronoi") || status=$?
[[ $status == 1 && $out == "Error in CSDL::Init : "* ]] || fail "the built program: status $status, $out"
echo "built; the program fails as it should: $out"

echo "== the page zip, served"
python3 -m zipfile -e "$release/$web.zip" "$work/page"
page=$work/page/$web
files=$(cd "$page" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
page_files=(index.html index.js index.wasm README.txt)
[[ ! -f $root/LICENSE ]] || page_files+=(LICENSE)
expected=$(printf '%s\n' "${page_files[@]}" | LC_ALL=C sort)
[[ $(ls "$work/page") == "$web" && $files == "$expected" ]] || fail "the page zip holds: $(ls -R "$work/page")"
# The plain server README.txt suggests must send the module with its type.
# It says it is ready, and on which port, in its first line ("Serving HTTP on 127.0.0.1 port N
# ..."), read here through a pipe kept open until it ends; the end of the pipe when it fails.
mkfifo "$work/server-says"
timeout 120 python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$page" >"$work/server-says" \
  2>"$work/server.log" &
server_pid=$!
exec {says}<"$work/server-says"
said=""
read -r -t 60 said <&"$says" || true
port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' <<<"$said")
[[ -n $port ]] || fail "python3 -m http.server did not start: $said $(cat "$work/server.log")"
type=$(python3 -c 'import sys, urllib.request
print(urllib.request.urlopen(sys.argv[1]).headers["Content-Type"])' "http://127.0.0.1:$port/index.wasm")
[[ $type == application/wasm ]] || fail "python3 -m http.server sends index.wasm as $type"
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=""
exec {says}<&-
echo "python3 -m http.server sends index.wasm as $type"
timeout 600 /usr/bin/python3 "$root/tests/stages/page_test.py" "${page_test_options[@]}" "$page" "$png_check"

its_turn
echo "PASS"
