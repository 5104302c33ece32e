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
set -euo pipefail
zip=$(realpath "$1")
project=$(realpath "$2")
sdl=$(realpath "$3")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
triple=x86_64-w64-mingw32
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
version=$(sed -n 's/^project(voronoi VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
(cd "$work" && cmake -E tar xf "$zip")
folder=$work/$(basename "$zip" .zip)
# Each shipped binary beside the unstripped one it was made from.
declare -A built=([voronoi.exe]=$project/voronoi.exe [SDL2.dll]=$project/SDL2.dll)

echo "== PE flags and the stack protector"
for binary in voronoi.exe SDL2.dll; do
  shipped=$folder/$binary
  headers=$("$triple-objdump" -p "$shipped")
  flags=$(awk '/^DllCharacteristics/ {on = 1; next} on && /^\t+[A-Z_]+$/ {print $1; next} {on = 0}' \
    <<<"$headers" | LC_ALL=C sort | paste -sd' ')
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    [[ " $flags " == *" $flag "* ]] || fail "$binary lacks $flag (has: $flags)"
  done
  ! grep -qi 'DLL Name: libssp' <<<"$headers" || fail "$binary imports libssp: it was to be linked in"
  unstripped=${built[$binary]}
  # strip leaves the code as it is.
  "$triple-objcopy" -O binary --only-section=.text "$shipped" "$work/shipped.text"
  "$triple-objcopy" -O binary --only-section=.text "$unstripped" "$work/built.text"
  cmp -s "$work/shipped.text" "$work/built.text" || fail "$binary in the zip has other code than $unstripped"
  symbols=$("$triple-nm" "$unstripped")
  for symbol in __stack_chk_guard __stack_chk_fail; do
    grep -qE "^[0-9a-f]+ [BDT] $symbol\$" <<<"$symbols" || fail "$binary does not hold $symbol itself"
  done
  calls=$("$triple-objdump" -d --no-show-raw-insn "$unstripped" | grep -cE 'call +[0-9a-f]+ <__stack_chk_fail>' || true)
  ((calls > 0)) || fail "$binary never calls __stack_chk_fail: no function is protected"
  echo "$binary: $flags; stack protector linked in, its failure handler called from $calls places"
done

echo "== every compile with the stack protector and _FORTIFY_SOURCE, optimised"
for build in "$project" "$sdl"; do
  database=$build/compile_commands.json
  [[ -f $database ]] || fail "$database is missing"
  total=$(grep -c '"command":' "$database" || true)
  ((total > 0)) || fail "$database lists no compile"
  hardened=$(grep -E '"command":' "$database" | grep -F -- '-fstack-protector-strong' |
    grep -F -- '-D_FORTIFY_SOURCE=2' | grep -cE ' -O[123s] ' || true)
  ((hardened == total)) || fail "$((total - hardened)) of the $total compiles in $database lack the hardening flags"
  echo "$build: all $total compiles"
done

echo "== voronoi.exe's resources"
exe=$folder/voronoi.exe
wrestool -l "$exe" >"$work/resources" || fail "wrestool cannot read voronoi.exe's resources"
# Under the source's name, so that icotool names the images of both alike.
mkdir "$work/exe" "$work/shipped" "$work/source"
wrestool -x --type=14 -o "$work/exe/voronoi.ico" "$exe" || fail "voronoi.exe has no icon"
sizes() { icotool -l "$1" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=\([0-9]*\).*/\1x\2x\3/p' | paste -sd' '; }
expected=$(sizes "$root/icons/voronoi.ico")
[[ $(sizes "$work/exe/voronoi.ico") == "$expected" ]] ||
  fail "the icon has the sizes $(sizes "$work/exe/voronoi.ico"), not $expected"
[[ $expected == "16x16x32 20x20x32 24x24x32 32x32x32 40x40x32 48x48x32 64x64x32 256x256x32" ]] ||
  fail "icons/voronoi.ico has the sizes $expected, not Windows' 16 to 256 in 32 bits"
icotool -x -o "$work/shipped" "$work/exe/voronoi.ico"
icotool -x -o "$work/source" "$root/icons/voronoi.ico"
for image in "$work/source"/*; do
  cmp -s "$image" "$work/shipped/$(basename "$image")" || fail "the icon's $(basename "$image") differs from icons/voronoi.ico's"
done
echo "icon: $expected, the images of icons/voronoi.ico"

# windres, which compiled them, also writes them back as a resource script.
"$triple-windres" -i "$exe" -O rc -o "$work/resources.rc" || fail "windres cannot read voronoi.exe's resources"
copyright=$(sed -n '/^Copyright /{p;q}' "$root/LICENSE")
IFS=. read -r major minor patch <<<"$version"
grep -qE "^ FILEVERSION $major, $minor, $patch, 0\$" "$work/resources.rc" || fail "FILEVERSION is not $version"
grep -qE "^ PRODUCTVERSION $major, $minor, $patch, 0\$" "$work/resources.rc" || fail "PRODUCTVERSION is not $version"
for field in "FileVersion:$version" "ProductVersion:$version" "LegalCopyright:$copyright" \
  "ProductName:Voronoi" "OriginalFilename:voronoi.exe" "FileDescription:Voronoi"; do
  grep -qxF "      VALUE \"${field%%:*}\", \"${field#*:}\"" "$work/resources.rc" ||
    fail "the version information has no ${field%%:*} \"${field#*:}\": $(grep VALUE "$work/resources.rc")"
done
echo "version information: $version, \"$copyright\""

# Type 24 (RT_MANIFEST), id 1: the one Windows reads when it starts a program.
wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest.xml" || fail "wrestool cannot read voronoi.exe"
[[ -s $work/manifest.xml ]] || fail "voronoi.exe has no manifest of type 24, id 1: $(cat "$work/resources")"
/usr/bin/python3 - "$work/manifest.xml" "$version" <<'PY' || fail "the manifest is not as it should be"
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
echo "PASS"
