#!/usr/bin/env bash
# long_run_test.sh VORONOI FRAMES: runs the demo headless for at least FRAMES frames, then asks it
# to quit (SIGTERM) and expects exit status 0 and no output on stdout or stderr, where the
# sanitizers report.
set -euo pipefail
voronoi=$(realpath "$1")
frames=$2
# shellcheck source=../../tools/lib/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/harness.sh"

# Saved frames are numbered by the frame counter; old ones are removed as they come. The window's
# number in their names is SDL's own pick (SDL 3 under SDL2's names, in Debian testing, gives 2).
# timeout passes SIGTERM on to the demo and bounds its life should this test be killed.
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software SDL_VIDEO_DUMMY_SAVE_FRAMES=1 \
  exec timeout $((frames / 5 + 120)) "$voronoi" >out 2>err) &
demo_pid=$!
deadline=$((SECONDS + frames / 5 + 60))
last=0
while ((last < frames)); do
  kill -0 "$demo_pid" 2>/dev/null || fail "ended by itself after $last frames: $(cat "$work/out" "$work/err")"
  ((SECONDS < deadline)) || fail "only $last frames in time"
  sleep 0.5
  newest=$(find "$work" -maxdepth 1 -name 'SDL_window*-*.bmp' -printf '%f\n' | sort | tail -n 1)
  [[ -n $newest ]] || continue
  last=$((10#$(sed -E 's/^SDL_window[0-9]+-0*([0-9]+)\.bmp$/\1/' <<<"$newest")))
  find "$work" -maxdepth 1 -name 'SDL_window*-*.bmp' ! -name "$newest" -delete
done
kill -TERM "$demo_pid"
expect_exit "SIGTERM after $last frames" 30
[[ ! -s $work/err ]] || fail "output on stderr: $(cat "$work/err")"
echo "PASS: $last frames, then exit status 0 with no output"
