#!/usr/bin/env bash
# install_test.sh BUILD_DIR: installs into a temporary prefix that already holds files of other
# programs, as ~/.local does, and checks that the program, its menu entry, its icons and its
# AppStream metadata land where a desktop and a software centre look for them, and nothing else
# is installed; then removes them as the README says, which must leave the prefix as it was.
# Then the same install and uninstall into prefixes with every kind of byte users' folder names
# hold, and the two that must fail: a prefix that cannot be recorded, and an uninstall that
# cannot remove a file.
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Folders users have, each a home folder holding .local: every one must install and uninstall.
# shellcheck disable=SC2016  # the dollar sign is a folder name's, as it stands
homes=(
  "Jo Smith"         # a space
  "José"             # a letter beyond ASCII, two bytes in UTF-8
  "中文"             # three bytes a letter
  "it's"             # quotes and shell characters
  'say "hi"'
  'cost $HOME'       # a dollar sign, as it stands
  "a;b"              # CMake's list separator
  "[x]"              # a glob's set
  "-rf"              # read as an option by a careless command
  $'caf\xe9'         # Latin-1: a byte that is not UTF-8
)
prefix=$scratch/${homes[0]}/.local
# Every entry under the prefix with its type and mode.
tree() { (cd "$prefix" && find . -mindepth 1 -printf '%y %m %p\n' | LC_ALL=C sort); }
# What cmake --install writes besides the other programs' files, relative to the prefix.
installed() { (cd "$prefix" && find . -type f ! -name other ! -name other.desktop | LC_ALL=C sort); }

echo "== install into a prefix with other programs' files"
# Another program's menu entry, and folders this install also uses, one of them empty.
mkdir -p "$prefix/share/applications" "$prefix/share/icons/hicolor/scalable/apps" "$prefix/bin"
echo "[Desktop Entry]" >"$prefix/share/applications/other.desktop"
: >"$prefix/bin/other"
before=$(tree)
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
metainfo=share/metainfo/invalid.voronoi.voronoi.metainfo.xml
expected="./bin/voronoi
./share/applications/voronoi.desktop
./share/icons/hicolor/128x128/apps/voronoi.png
./share/icons/hicolor/256x256/apps/voronoi.png
./share/icons/hicolor/48x48/apps/voronoi.png
./share/icons/hicolor/scalable/apps/voronoi.svg
./share/man/man1/voronoi.1.gz
./$metainfo"
actual=$(installed)
[[ $actual == "$expected" ]] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual"))"

[[ -x bin/voronoi ]] || fail "bin/voronoi is not executable"
SDL_VIDEODRIVER=no-such-driver bin/voronoi >"$scratch/out" || status=$?
[[ ${status:-0} == 1 && $(cat "$scratch/out") == "Error in CSDL::Init : no-such-driver not available" ]] ||
  fail "the installed program does not run as built"

echo "== the menu entry"
desktop=share/applications/voronoi.desktop
for line in Type=Application Name=Voronoi Exec=voronoi Icon=voronoi Terminal=false \
  'Categories=Graphics;'; do
  grep -qxF "$line" "$desktop" || fail "$desktop lacks $line"
done
# Keywords are what a menu's search finds besides the name; StartupWMClass ties the window to the
# entry (checked against the running window's class by window_class_test.sh).
for key in Comment Keywords StartupWMClass; do
  grep -q "^$key=." "$desktop" || fail "$desktop has no $key"
done
# The menu starts Exec's program and hides the entry unless TryExec's is found: both must name
# the installed program, found through PATH as a desktop finds it.
for key in Exec TryExec; do
  values=$(sed -n "s/^$key=//p" "$desktop")
  [[ $(wc -l <<<"$values") == 1 && -n $values ]] || fail "$desktop needs one $key line: '$values'"
  found=$(PATH="$prefix/bin" command -v "${values%% *}") || fail "$key=$values names no installed program"
  [[ $found == "$prefix/bin/voronoi" ]] || fail "$key=$values finds $found, not bin/voronoi"
done
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"

# The page's header names the program and the section its folder and file name give it.
# Unpacked whole first: grep -m1 stops reading at its match, which would kill zcat by SIGPIPE.
manual=$(zcat share/man/man1/voronoi.1.gz)
th=$(grep -m1 '^\.TH ' <<<"$manual") || fail "the manual page has no .TH line"
read -r _ name section _ <<<"$th"
[[ $name == VORONOI && $section == 1 ]] || fail "the manual page says '$th', not VORONOI in section 1"

echo "== the icons"
for size in 48 128 256; do
  icon=share/icons/hicolor/${size}x${size}/apps/voronoi.png
  # The PNG signature, then the IHDR chunk's width and height as big-endian 32-bit numbers.
  header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
  [[ ${header:0:16} == 89504e470d0a1a0a ]] || fail "$icon is not a PNG"
  [[ $((16#${header:32:8})) == "$size" && $((16#${header:40:8})) == "$size" ]] ||
    fail "$icon is not ${size}x${size}"
done
# The theme's cache, as a package's installation makes it, on a copy: the prefix stays untouched.
cp -r share/icons/hicolor "$scratch/hicolor"
gtk-update-icon-cache --force --ignore-theme-index --quiet "$scratch/hicolor" ||
  fail "gtk-update-icon-cache cannot index the icons"
gtk-update-icon-cache --validate --quiet "$scratch/hicolor" || fail "the icon cache does not validate"

echo "== the AppStream metadata"
report=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) ||
  fail "appstreamcli validate rejects $metainfo: $report"
# Infos pass; anything graver, pedantic included, does not.
! grep -E '^[EWP]: ' <<<"$report" || fail "appstreamcli validate --pedantic: $report"
echo "$report"
# What a software centre would list: the component, its desktop entry and its cached icons.
# Composed a second time from a copy without the PNGs, the SVG alone must give every size.
compose() {
  local tree=$1 out=$2 catalogue
  appstreamcli compose --no-net --prefix=/ --origin=voronoi --result-root="$out" "$tree" \
    >"$out.log" 2>&1 || fail "appstreamcli compose failed: $(cat "$out.log")"
  catalogue=$(find "$out" -name 'voronoi.xml.gz')
  [[ -n $catalogue ]] || fail "appstreamcli compose wrote no catalogue: $(cat "$out.log")"
  catalogue=$(zcat "$catalogue")
  for part in '<id>invalid.voronoi.voronoi</id>' '<launchable type="desktop-id">voronoi.desktop</launchable>' \
    '<keyword>Voronoi</keyword>'; do
    [[ $catalogue == *"$part"* ]] || fail "the catalogue of $tree lacks $part: $catalogue"
  done
  for size in 48 64 128; do
    [[ $catalogue == *"<icon type=\"cached\" width=\"$size\" height=\"$size\">"* ]] ||
      fail "the catalogue of $tree has no ${size}px icon: $catalogue"
    # PNG files up to AppStream 1.1, JPEG XL from 1.2 on.
    [[ -n $(find "$out" -path "*/${size}x${size}/invalid.voronoi.voronoi.*") ]] ||
      fail "appstreamcli compose wrote no ${size}px icon file for $tree"
  done
}
compose "$prefix" "$scratch/catalogue"
cp -r "$prefix" "$scratch/svg-only"
rm "$scratch"/svg-only/share/icons/hicolor/*/apps/voronoi.png
compose "$scratch/svg-only" "$scratch/svg-only-catalogue"
echo "composed: one component with its 48, 64 and 128 px icons, from the PNGs or the SVG alone"

echo "== uninstalled as the README says"
cmake --build "$build" --target uninstall >"$scratch/uninstall.log" ||
  fail "the uninstall failed: $(cat "$scratch/uninstall.log")"
after=$(tree)
[[ $after == "$before" ]] || fail "the prefix is not as it was:
$(diff <(echo "$before") <(echo "$after"))"
cmake --build "$build" --target uninstall >"$scratch/uninstall.log" 2>&1 &&
  fail "a second uninstall found something to do: $(cat "$scratch/uninstall.log")"
grep -qxF "    $build/install_files.txt is missing: nothing was installed from this build folder" \
  "$scratch/uninstall.log" ||
  fail "a second uninstall does not say nothing was installed: $(cat "$scratch/uninstall.log")"
cd "$scratch"

echo "== installed into and uninstalled from every kind of folder name"
# Into a prefix that does not exist, so the uninstall must remove every folder down to it again.
for home in "${homes[@]:1}"; do
  prefix=$scratch/$home/.local
  mkdir -p "$scratch/$home"
  cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    fail "the install into $prefix failed: $(cat "$scratch/install.log")"
  [[ $(installed) == "$expected" ]] || fail "installed into $prefix:
$(diff <(echo "$expected") <(installed))"
  cmake --build "$build" --target uninstall >"$scratch/uninstall.log" 2>&1 ||
    fail "the uninstall from $prefix failed: $(cat "$scratch/uninstall.log")"
  [[ -z $(ls -A "$scratch/$home") ]] || fail "the uninstall from $prefix left: $(find "$scratch/$home")"
  echo "$home: $(wc -l <<<"$expected") files, and every folder they made"
done

echo "== a user's file in a folder the install made, under a folder name with [, ], * and ?: kept"
# The uninstall reads a folder's name into a pattern to look inside it: read as a pattern, this
# one would match no folder, and the user's file would go with its folder.
home='[g]l*b?'
prefix=$scratch/$home/.local
mkdir -p "$scratch/$home"
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "[Desktop Entry]" >"$prefix/share/applications/mine.desktop"
cmake --build "$build" --target uninstall >"$scratch/uninstall.log" 2>&1 ||
  fail "the uninstall from $prefix failed: $(cat "$scratch/uninstall.log")"
[[ $(cd "$scratch/$home" && find . | LC_ALL=C sort) == $'.\n./.local\n./.local/share\n./.local/share/applications\n./.local/share/applications/mine.desktop' ]] ||
  fail "the uninstall from $prefix did not leave the user's file with its folders alone: $(find "$scratch/$home")"
rm -r "${scratch:?}/$home"
echo "$home: the user's file kept, with the folders it is in"

echo "== a prefix that cannot be recorded is refused"
prefix=$scratch/$'two\nlines'
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 &&
  fail "the install into a prefix with a newline succeeded"
refusal="Cannot install into $scratch/two\\nlines: a path with a newline cannot be recorded for the uninstall"
grep -qxF "    $refusal" "$scratch/install.log" ||
  fail "the install into a prefix with a newline does not say why it fails: $(cat "$scratch/install.log")"
[[ ! -e $prefix && ! -e $build/install_files.txt && ! -e $build/install_folders.txt ]] ||
  fail "the refused install wrote something"
echo "refused: $refusal"

echo "== a file the uninstall cannot remove: named, with the record kept"
prefix=$scratch/${homes[1]}/.local
cmake --install "$build" --prefix "$prefix" >/dev/null
# The user's own folder where the program was: not the installed file, so it stays.
rm "$prefix/bin/voronoi"
mkdir "$prefix/bin/voronoi"
: >"$prefix/bin/voronoi/mine"
cmake --build "$build" --target uninstall >"$scratch/uninstall.log" 2>&1 &&
  fail "the uninstall succeeded with bin/voronoi left: $(cat "$scratch/uninstall.log")"
grep -qxF "      $prefix/bin/voronoi" "$scratch/uninstall.log" ||
  fail "the failed uninstall does not name what it left: $(cat "$scratch/uninstall.log")"
[[ -e $build/install_files.txt && -e $build/install_folders.txt ]] || fail "the failed uninstall removed its record"
[[ $(cd "$prefix" && find . -type f) == ./bin/voronoi/mine ]] ||
  fail "the failed uninstall did not remove the rest: $(find "$prefix")"
rm -r "$prefix/bin/voronoi"
cmake --build "$build" --target uninstall >"$scratch/uninstall.log" 2>&1 ||
  fail "the uninstall tried again failed: $(cat "$scratch/uninstall.log")"
[[ -z $(ls -A "$scratch/${homes[1]}") ]] || fail "the uninstall tried again left: $(find "$scratch/${homes[1]}")"
echo "failed naming bin/voronoi, and removed everything once tried again"
echo "PASS: $(wc -l <<<"$actual") files installed, and removed with the folders the install made, from ${#homes[@]} folder names"
