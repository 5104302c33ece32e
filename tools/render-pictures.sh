#!/usr/bin/env bash
# Renders the README's pictures and the desktop icons from the demo itself, headless and from a
# fixed generator seed, so the same files come out every time:
#   docs/growth.gif   the diagram growing until it fills the frame
#   docs/diagram.png  the finished diagram
#   icons/            the finished diagram's centre at 48, 128 and 256 pixels, and as an SVG of
#                     the same seeds' exact diagram (voronoi.svg, for any size); the same centre
#                     at every size Windows shows a program's icon in, in one Windows icon
#                     (voronoi.ico, which the Windows build puts in voronoi.exe)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
need_packages "${DEMO_PACKAGES[@]}" imagemagick icoutils

seed=1       # a layout that fills the frame by frame 200
frames=200
cmake -S . -B build/pictures >/dev/null
cmake --build build/pictures --target render_frames render_icon --parallel "$(nproc)" >/dev/null
render=$PWD/build/pictures/render_frames
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$render" "$seed" "$frames")

# Under any window number: SDL picks it, and SDL 3 under SDL2's names (Debian testing) gives 2.
first=("$work"/SDL_window*-00000001.bmp)
[[ -f ${first[0]} ]] || { echo "render_frames saved no frames in $work" >&2; exit 1; }
frame() { printf '%s-%08d.bmp' "${first[0]%-00000001.bmp}" "$1"; }
gif_frames=()
for ((f = 2; f < frames; f += 4)); do gif_frames+=("$(frame "$f")"); done
mkdir -p docs icons
# +set date:* keeps timestamps out of the PNGs, so a re-run changes no bytes.
convert -delay 8 "${gif_frames[@]}" -delay 300 "$(frame "$frames")" -loop 0 -layers Optimize \
  docs/growth.gif
convert "$(frame "$frames")" -strip +set date:create +set date:modify docs/diagram.png
for size in 48 128 256; do
  convert "$(frame "$frames")" -gravity center -crop 400x400+0+0 +repage -resize "${size}x${size}" \
    -strip +set date:create +set date:modify "icons/voronoi-$size.png"
done
# Explorer's, the taskbar's and the Start menu's sizes at 100 % to 200 % scaling, each a 32-bit
# bitmap, and 256 for the largest views, kept as PNG inside the icon as Windows expects there.
ico_images=()
for size in 16 20 24 32 40 48 64 256; do
  convert "$(frame "$frames")" -gravity center -crop 400x400+0+0 +repage -resize "${size}x${size}" \
    -strip +set date:create +set date:modify "PNG32:$work/ico-$size.png"
  ico_images+=("$work/ico-$size.png")
done
icotool --create --bit-depth=32 --output=icons/voronoi.ico "${ico_images[@]:0:7}" "--raw=${ico_images[7]}"
build/pictures/render_icon "$seed" >icons/voronoi.svg
ls -l docs/growth.gif docs/diagram.png icons/*.png icons/voronoi.ico icons/voronoi.svg
