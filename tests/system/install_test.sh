#!/usr/bin/env bash
# install_test.sh BUILD_DIR: installs into a temporary prefix and checks that the program, its
# menu entry and its icons land where a desktop looks for them, and nothing else is installed.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
expected="./bin/voronoi
./share/applications/voronoi.desktop
./share/doc/voronoi/changelog.Debian.gz
./share/doc/voronoi/copyright
./share/icons/hicolor/128x128/apps/voronoi.png
./share/icons/hicolor/256x256/apps/voronoi.png
./share/icons/hicolor/48x48/apps/voronoi.png
./share/lintian/overrides/voronoi
./share/man/man1/voronoi.1.gz"
actual=$(find . -type f | LC_ALL=C sort)
[[ $actual == "$expected" ]] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual"))"

[[ -x bin/voronoi ]] || fail "bin/voronoi is not executable"
SDL_VIDEODRIVER=no-such-driver bin/voronoi >out || status=$?
[[ ${status:-0} == 1 && $(cat out) == "Error in CSDL::Init : no-such-driver not available" ]] ||
  fail "the installed program does not run as built"

desktop=share/applications/voronoi.desktop
for line in Type=Application Name=Voronoi Exec=voronoi Icon=voronoi Terminal=false \
  'Categories=Graphics;'; do
  grep -qxF "$line" "$desktop" || fail "$desktop lacks $line"
done
grep -q '^Comment=.' "$desktop" || fail "$desktop has no Comment"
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

for size in 48 128 256; do
  icon=share/icons/hicolor/${size}x${size}/apps/voronoi.png
  # The PNG signature, then the IHDR chunk's width and height as big-endian 32-bit numbers.
  header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
  [[ ${header:0:16} == 89504e470d0a1a0a ]] || fail "$icon is not a PNG"
  [[ $((16#${header:32:8})) == "$size" && $((16#${header:40:8})) == "$size" ]] ||
    fail "$icon is not ${size}x${size}"
done
echo "PASS: $(echo "$actual" | wc -l) files in place"
