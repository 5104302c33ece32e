#!/usr/bin/env bash
# windows_binaries_test.sh ZIP PROJECT_BUILD SDL_BUILD: what the Windows zip's voronoi.exe and
# SDL2.dll are made of, read back from the files by binutils and icoutils:
#   - the PE flags Windows' exploit mitigations need: DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT;
#   - the stack protector: each binary holds its own guard and failure handler (MinGW's libssp,
#     linked in, so no libssp-0.dll is imported) and calls the handler from its functions; each
#     has the same code as the unstripped build it was stripped from, where that is read;
#   - every compile of the program (PROJECT_BUILD) and of SDL (SDL_BUILD) had the stack protector
#     and _FORTIFY_SOURCE with optimisation, which fortification needs;
#   - voronoi.exe's resources: the icon with every size of icons/voronoi.ico and the same images,
#     the version information with the project's version and LICENSE's copyright line, and the
#     application manifest with its supportedOS entries and no DPI or scaling setting.
# Beside each check on the zip's files, the smallest input it must refuse: the exe with one PE
# flag cleared, a small program built as MinGW builds it by default (libssp-0.dll imported, no
# guard of its own) and one built without the stack protector, the exe against another binary's
# code, the program's compile database with one compile missing a flag, icons missing a size or
# with one pixel changed, and the version information and the manifest each with one thing wrong.
set -euo pipefail
zip=$(realpath "$1")
project=$(realpath "$2")
sdl=$(realpath "$3")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
triple=x86_64-w64-mingw32
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# refuses WHAT CHECK ARG...: the check, run on an input it must refuse, fails.
refuses() {
  local what=$1 reason
  shift
  if ("$@") >"$work/refusal" 2>&1; then
    fail "$1 passed $what: $(cat "$work/refusal")"
  fi
  reason=$(sed -n 's/^FAIL: //p' "$work/refusal")
  echo "  refused: $what (${reason:0:120})"
}
# shellcheck source=../../tools/lib/facts.sh
source "$root/tools/lib/facts.sh"
version=$(project_version "$root") || fail "no project version"
(cd "$work" && cmake -E tar xf "$zip")
folder=$work/$(basename "$zip" .zip)
# Each shipped binary beside the unstripped one it was made from.
declare -A built=([voronoi.exe]=$project/voronoi.exe [SDL2.dll]=$project/SDL2.dll)

# pe_flags BINARY: DllCharacteristics has each of the flags; prints them.
pe_flags() {
  local flags flag
  flags=$(awk '/^DllCharacteristics/ {on = 1; next} on && /^\t+[A-Z_]+$/ {print $1; next} {on = 0}' \
    <<<"$("$triple-objdump" -p "$1")" | LC_ALL=C sort | paste -sd' ')
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    [[ " $flags " == *" $flag "* ]] || fail "$(basename "$1") lacks $flag (has: $flags)"
  done
  echo "$flags"
}
# no_libssp_import BINARY: MinGW's libssp is linked in, not imported.
no_libssp_import() {
  ! grep -qi 'DLL Name: libssp' <<<"$("$triple-objdump" -p "$1")" ||
    fail "$(basename "$1") imports libssp: it was to be linked in"
}
# same_code SHIPPED BUILT: strip left the code as it was.
same_code() {
  "$triple-objcopy" -O binary --only-section=.text "$1" "$work/shipped.text"
  "$triple-objcopy" -O binary --only-section=.text "$2" "$work/built.text"
  cmp -s "$work/shipped.text" "$work/built.text" || fail "$(basename "$1") has other code than $2"
}
# holds_protector UNSTRIPPED: the binary holds the guard and the failure handler itself.
holds_protector() {
  local symbols symbol
  symbols=$("$triple-nm" "$1")
  for symbol in __stack_chk_guard __stack_chk_fail; do
    grep -qE "^[0-9a-f]+ [BDT] $symbol\$" <<<"$symbols" || fail "$(basename "$1") does not hold $symbol itself"
  done
}
# protector_calls UNSTRIPPED: how many places call the failure handler; fails at none.
protector_calls() {
  local calls
  calls=$("$triple-objdump" -d --no-show-raw-insn "$1" | grep -cE 'call +[0-9a-f]+ <__stack_chk_fail>' || true)
  ((calls > 0)) || fail "$(basename "$1") never calls __stack_chk_fail: no function is protected"
  echo "$calls"
}

echo "== PE flags and the stack protector"
for binary in voronoi.exe SDL2.dll; do
  shipped=$folder/$binary
  unstripped=${built[$binary]}
  flags=$(pe_flags "$shipped")
  no_libssp_import "$shipped"
  same_code "$shipped" "$unstripped"
  holds_protector "$unstripped"
  calls=$(protector_calls "$unstripped")
  echo "$binary: $flags; stack protector linked in, its failure handler called from $calls places"
done
# voronoi.exe with one DllCharacteristics flag cleared.
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  /usr/bin/python3 - "$folder/voronoi.exe" "$flag" "$work/without-$flag.exe" <<'PY'
import struct, sys
bits = {"HIGH_ENTROPY_VA": 0x20, "DYNAMIC_BASE": 0x40, "NX_COMPAT": 0x100}
data = bytearray(open(sys.argv[1], "rb").read())
# The PE header's offset is at 0x3c; DllCharacteristics lies 70 bytes into the optional header,
# after the 4-byte signature and the 20-byte file header.
at = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 70
struct.pack_into("<H", data, at, struct.unpack_from("<H", data, at)[0] & ~bits[sys.argv[2]])
open(sys.argv[3], "wb").write(data)
PY
  refuses "voronoi.exe without $flag" pe_flags "$work/without-$flag.exe"
done
# A small program with a buffer on its stack, as MinGW builds it with the stack protector by
# default (libssp-0.dll imported), and without the stack protector.
printf '%s\n' '#include <string.h>' \
  'int main(int argc, char **argv) { char copy[64]; strcpy(copy, argc > 1 ? argv[1] : ""); return (int)strlen(copy); }' \
  >"$work/small.c"
"$triple-gcc" -O2 -fstack-protector-strong "$work/small.c" -o "$work/default-ssp.exe"
"$triple-gcc" -O2 -fno-stack-protector "$work/small.c" -o "$work/unprotected.exe"
refuses "a program that imports libssp-0.dll" no_libssp_import "$work/default-ssp.exe"
refuses "a program built without the stack protector, holding neither" holds_protector "$work/unprotected.exe"
# Up to Debian 12's MinGW-w64 the default build takes its guard from libssp-0.dll; later ones link
# a guard of their own in even then, and only the import above tells the two builds apart.
if ! grep -qE ' [BDT] __stack_chk_guard$' <<<"$("$triple-nm" "$work/default-ssp.exe")"; then
  refuses "a program whose guard is libssp-0.dll's" holds_protector "$work/default-ssp.exe"
fi
refuses "a program built without the stack protector" protector_calls "$work/unprotected.exe"
refuses "voronoi.exe beside SDL2.dll's build" same_code "$folder/voronoi.exe" "$project/SDL2.dll"

# hardened_compiles DATABASE: every compile it lists had the stack protector and _FORTIFY_SOURCE,
# optimised; prints their count.
hardened_compiles() {
  local total hardened
  [[ -f $1 ]] || fail "$1 is missing"
  total=$(grep -c '"command":' "$1" || true)
  ((total > 0)) || fail "$1 lists no compile"
  hardened=$(grep -E '"command":' "$1" | grep -F -- '-fstack-protector-strong' |
    grep -F -- '-D_FORTIFY_SOURCE=2' | grep -cE ' -O[123s] ' || true)
  ((hardened == total)) || fail "$((total - hardened)) of the $total compiles in $1 lack the hardening flags"
  echo "$total"
}

echo "== every compile with the stack protector and _FORTIFY_SOURCE, optimised"
for build in "$project" "$sdl"; do
  echo "$build: all $(hardened_compiles "$build/compile_commands.json") compiles"
done
# The program's database with its first compile missing a flag or unoptimised, and one of no
# compile.
for change in 's/ -fstack-protector-strong / /' 's/ -D_FORTIFY_SOURCE=2 / /' 's/ -O[123s] / -O0 /'; do
  sed -E "0,/\"command\":/{$change}" "$project/compile_commands.json" >"$work/compiles.json"
  refuses "the first compile edited by $change" hardened_compiles "$work/compiles.json"
done
echo "[]" >"$work/compiles.json"
refuses "a database of no compile" hardened_compiles "$work/compiles.json"

echo "== voronoi.exe's resources"
exe=$folder/voronoi.exe
wrestool -l "$exe" >"$work/resources" || fail "wrestool cannot read voronoi.exe's resources"
mkdir "$work/exe"
wrestool -x --type=14 -o "$work/exe/voronoi.ico" "$exe" || fail "voronoi.exe has no icon"
sizes() { icotool -l "$1" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=\([0-9]*\).*/\1x\2x\3/p' | paste -sd' '; }
# same_icon ICON SOURCE: ICON has the sizes of SOURCE, which are Windows', and SOURCE's images;
# prints the sizes.
same_icon() {
  local expected image
  expected=$(sizes "$2")
  [[ $(sizes "$1") == "$expected" ]] || fail "the icon has the sizes $(sizes "$1"), not $expected"
  [[ $expected == "16x16x32 20x20x32 24x24x32 32x32x32 40x40x32 48x48x32 64x64x32 256x256x32" ]] ||
    fail "$(basename "$2") has the sizes $expected, not Windows' 16 to 256 in 32 bits"
  # Each under the one name, so that icotool names the images of both alike.
  rm -rf "$work/shipped" "$work/source"
  mkdir "$work/shipped" "$work/source"
  cp "$1" "$work/shipped/voronoi.ico"
  cp "$2" "$work/source/voronoi.ico"
  icotool -x -o "$work/shipped" "$work/shipped/voronoi.ico"
  icotool -x -o "$work/source" "$work/source/voronoi.ico"
  for image in "$work/source"/*.png; do
    cmp -s "$image" "$work/shipped/$(basename "$image")" ||
      fail "the icon's $(basename "$image") differs from $(basename "$2")'s"
  done
  echo "$expected"
}
echo "icon: $(same_icon "$work/exe/voronoi.ico" "$root/icons/voronoi.ico"), the images of icons/voronoi.ico"
# icons/voronoi.ico without its 20 x 20 image, and with one pixel of its 16 x 16 image changed.
/usr/bin/python3 - "$root/icons/voronoi.ico" "$work/fewer.ico" "$work/changed.ico" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
count = struct.unpack_from("<H", data, 4)[0]
entries = [bytearray(data[6 + 16 * i:22 + 16 * i]) for i in range(count)]
fewer = bytearray(struct.pack("<HHH", 0, 1, count - 1))
for entry in entries[:1] + entries[2:]:  # each image's offset, 16 bytes of directory fewer
    struct.pack_into("<I", entry, 12, struct.unpack_from("<I", entry, 12)[0] - 16)
    fewer += entry
open(sys.argv[2], "wb").write(fewer + data[6 + 16 * count:])
# The 16 x 16 image: a 40-byte header, then its pixels, four bytes each.
changed = bytearray(data)
changed[struct.unpack_from("<I", entries[0], 12)[0] + 40 + 4 * (8 * 16 + 8)] ^= 0xFF
open(sys.argv[3], "wb").write(changed)
PY
refuses "an icon without the 20 x 20 image" same_icon "$work/exe/voronoi.ico" "$work/fewer.ico"
refuses "icons without the 20 x 20 image on both sides" same_icon "$work/fewer.ico" "$work/fewer.ico"
refuses "an icon with one pixel changed" same_icon "$work/exe/voronoi.ico" "$work/changed.ico"

# windres, which compiled them, also writes them back as a resource script.
"$triple-windres" -i "$exe" -O rc -o "$work/resources.rc" || fail "windres cannot read voronoi.exe's resources"
copyright=$(copyright_line "$root") || fail "no copyright line"
# version_info RC: the version information names the project's version and copyright line.
version_info() {
  local major minor patch field
  IFS=. read -r major minor patch <<<"$version"
  grep -qE "^ FILEVERSION $major, $minor, $patch, 0\$" "$1" || fail "FILEVERSION is not $version"
  grep -qE "^ PRODUCTVERSION $major, $minor, $patch, 0\$" "$1" || fail "PRODUCTVERSION is not $version"
  for field in "FileVersion:$version" "ProductVersion:$version" "LegalCopyright:$copyright" \
    "ProductName:Voronoi" "OriginalFilename:voronoi.exe" "FileDescription:Voronoi"; do
    grep -qxF "      VALUE \"${field%%:*}\", \"${field#*:}\"" "$1" ||
      fail "the version information has no ${field%%:*} \"${field#*:}\": $(grep VALUE "$1")"
  done
}
version_info "$work/resources.rc"
echo "version information: $version, \"$copyright\""
for change in 's/^ FILEVERSION .*/ FILEVERSION 1, 0, 1, 0/' 's/^ PRODUCTVERSION .*/ PRODUCTVERSION 0, 9, 0, 0/' \
  's/"LegalCopyright", "Copyright (C) /&2025-/'; do
  sed "$change" "$work/resources.rc" >"$work/changed.rc"
  refuses "the version information edited by $change" version_info "$work/changed.rc"
done

# Type 24 (RT_MANIFEST), id 1: the one Windows reads when it starts a program.
wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest.xml" || fail "wrestool cannot read voronoi.exe"
[[ -s $work/manifest.xml ]] || fail "voronoi.exe has no manifest of type 24, id 1: $(cat "$work/resources")"
# manifest XML: the project's version, every supportedOS entry, no DPI or scaling setting.
manifest() {
  local said
  said=$(/usr/bin/python3 - "$1" "$version" 2>&1 <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
asm, compat = "urn:schemas-microsoft-com:asm.v1", "urn:schemas-microsoft-com:compatibility.v1"
windows = {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7"}
problems = []
if root.tag != "{%s}assembly" % asm:
    problems.append("its root is %s" % root.tag)
identity = root.find("{%s}assemblyIdentity" % asm)
if identity is None or identity.get("version") != sys.argv[2] + ".0":
    problems.append("its assemblyIdentity is not version %s.0" % sys.argv[2])
ids = [e.get("Id") for e in root.iter("{%s}supportedOS" % compat)]
if sorted(ids) != sorted(windows):
    problems.append("its supportedOS entries are %s" % ids)
# Any DPI awareness or GDI scaling would make Windows, not the demo, decide the frame's size.
scaling = [e.tag for e in root.iter() if e.tag.split("}")[-1] in ("dpiAware", "dpiAwareness", "gdiScaling")]
if scaling:
    problems.append("it changes the scaling: %s" % scaling)
print("\n".join(problems) or "manifest: Windows %s, no DPI setting" % ", ".join(windows[i] for i in ids))
sys.exit(1 if problems else 0)
PY
  ) || fail "the manifest: ${said//$'\n'/; }"
  echo "$said"
}
manifest "$work/manifest.xml"
# The manifest of another version, without Windows 7, asking for DPI awareness, of another schema.
for change in '/<assemblyIdentity/s/ version="[0-9.]*"/ version="0.9.0.0"/' '/Windows 7 -->/{n;d}' \
  's|</assembly>|<application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings><dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness></windowsSettings></application>&|' \
  's/asm\.v1/asm.v2/'; do
  sed "$change" "$work/manifest.xml" >"$work/changed.xml"
  refuses "the manifest edited by $change" manifest "$work/changed.xml"
done
echo "PASS"
