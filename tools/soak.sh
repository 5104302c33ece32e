#!/usr/bin/env bash
# soak.sh VORONOI FRAMES: runs the demo headless for at least FRAMES frames, then asks it to quit
# (SIGTERM) and expects exit status 0 and no output, on stdout or stderr (sanitizer reports).
set -euo pipefail
voronoi=$(realpath "$1")
frames=$2
work=$(mktemp -d)
pid=""
trap 'rm -rf "$work"; [[ -z $pid ]] || kill "$pid" 2>/dev/null || true' EXIT
cd "$work"
# Saved frames are numbered by the frame counter; old ones are removed as they come.
# timeout passes SIGTERM on to the demo and bounds its life should this script be killed.
SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software SDL_VIDEO_DUMMY_SAVE_FRAMES=1 \
  timeout $((frames / 5 + 120)) "$voronoi" >out 2>err &
pid=$!
deadline=$((SECONDS + frames / 5 + 60))
last=0
while ((last < frames)); do
  kill -0 "$pid" 2>/dev/null || break
  ((SECONDS < deadline)) || { echo "soak: only $last frames in time" >&2; exit 1; }
  sleep 0.5
  newest=$(ls -1 | grep -E '^SDL_window1-[0-9]+\.bmp$' | sort | tail -n 1 || true)
  [[ -n $newest ]] || continue
  last=$((10#$(sed -E 's/^SDL_window1-0*([0-9]+)\.bmp$/\1/' <<<"$newest")))
  find . -name 'SDL_window1-*.bmp' ! -name "$newest" -delete
done
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=""
if ((last < frames)) || [[ $status != 0 || -s out || -s err ]]; then
  echo "soak: exit status $status after $last frames" >&2
  cat out err >&2
  exit 1
fi
echo "soak: $last frames, then exit status 0 with no output"
