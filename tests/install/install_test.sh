#!/usr/bin/env bash
# install_test.sh BUILD_DIR: installs into a temporary prefix that already holds files of other
# programs, as ~/.local does, and checks that the program, its menu entry, its icons and its
# AppStream metadata land where a desktop and a software centre look for them, and nothing else
# is installed; then removes them as the README says, which must leave the prefix as it was.
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }
# Every entry under the prefix with its type and mode.
tree() { (cd "$prefix" && find . -mindepth 1 -printf '%y %m %p\n' | LC_ALL=C sort); }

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
actual=$(find . -type f ! -name other ! -name other.desktop | LC_ALL=C sort)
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
echo "PASS: $(wc -l <<<"$actual") files installed, and removed with the folders the install made"
