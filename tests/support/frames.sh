# shellcheck shell=bash disable=SC2034,SC2154  # demo_env is for the sourcing test, which sets frame_match
# Sourced by the screenshot tests after harness.sh: the exact compare of a screenshot with the
# frames the program itself computes (frame_match, built for the platform that runs the demo), for
# every seed the demo's clock can have given it and every frame it can have reached.
#
# The demo seeds its generator with the clock's second, read once after its window opens. A test
# calls clock_start just before it starts the demo and compare_frames once it has the screenshot:
# the demo read one of the seconds between the two, and it cannot have shown more frames than one
# plus one for each 50 ms pause since the start, so a frame from a later time fails.
#
# VORONOI_TEST_CLOCK=SECOND (seconds since 1970) stops the demo's clock at that second, through
# libfaketime, so a test can run the demo on a chosen layout of seeds; the demo itself is the
# same program. demo_env holds what the demo is to be started with.
frame_ms=50  # the demo's pause between frames
# stop_clock SECOND: from now on the demo starts with its clock stopped at SECOND.
stop_clock() {
  local arch faketime_library
  VORONOI_TEST_CLOCK=$1
  arch=$(dpkg --print-architecture)
  faketime_library=$(dpkg-query -L "libfaketime:$arch" | awk '/\/libfaketime\.so\.1$/ {found = $0} END {print found}') ||
    faketime_library=""
  [[ -n $faketime_library ]] || fail "a stopped clock needs libfaketime: install faketime"
  # An absolute time without "@" is a stopped clock; the monotonic clock, by which SDL paces the
  # frames, keeps running.
  demo_env=(env TZ=UTC "LD_PRELOAD=$faketime_library" FAKETIME_DONT_FAKE_MONOTONIC=1
    "FAKETIME=$(date -u -d "@$VORONOI_TEST_CLOCK" '+%Y-%m-%d %H:%M:%S')")
}
demo_env=()
if [[ -n ${VORONOI_TEST_CLOCK:-} ]]; then stop_clock "$VORONOI_TEST_CLOCK"; fi

# Before the demo starts: the first second its clock can give it, and when it started.
clock_start() {
  clock_first=${VORONOI_TEST_CLOCK:-$(date +%s)}
  clock_started=$(date +%s.%N)
}

# compare_frames WHAT SHOT [LAUNCHER...]: once the screenshot SHOT (a binary PPM or BMP) is taken,
# compares it with every frame from 1 to the last the demo can have reached for each second since
# clock_start, running frame_match ($frame_match) through LAUNCHER (wine, qemu, node); fails
# naming WHAT, with frame_match's report, unless one is the screenshot exactly. Sets
# frame_report to frame_match's line.
compare_frames() {
  local what=$1 shot=$2 last
  shift 2
  last=$(awk -v a="$clock_started" -v b="$(date +%s.%N)" -v ms="$frame_ms" \
    'BEGIN { printf "%d", 1 + int((b - a) * 1000 / ms) }')
  compare_frame_range "$what" "$shot" 1 "$last" "$@"
}

# compare_frame_range WHAT SHOT FIRST LAST [LAUNCHER...]: the same, for a test that knows which
# frames the screenshot can be (a saved frame's number, a page's count of uploads).
compare_frame_range() {
  local what=$1 shot=$2 first=$3 last=$4 seeds status=0
  shift 4
  mapfile -t seeds < <(seq "$clock_first" "${VORONOI_TEST_CLOCK:-$(date +%s)}")
  frame_report=$("$@" "$frame_match" "$shot" "$first" "$last" "${seeds[@]}" 2>&1) || status=$?
  ((status == 0)) ||
    fail "$what is not the program's frame for seeds ${seeds[*]} at frames $first to $last: $frame_report"
  frame_report=${frame_report%%$'\r'*}  # Windows' C runtime ends its line with CR LF
  # The same compare, where the demo runs, refuses the screenshot with its last byte changed (a
  # channel of one corner pixel): a compare that let a near frame pass fails here.
  local off=${shot%.*}-off.${shot##*.} size byte
  cp "$shot" "$off"
  size=$(stat -c %s "$off")
  byte=$(od -An -tu1 -j $((size - 1)) "$off")
  # shellcheck disable=SC2059  # the format is the octal escape of the new byte
  printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$off" bs=1 seek=$((size - 1)) conv=notrunc status=none
  status=0
  "$@" "$frame_match" "$off" "$first" "$last" "${seeds[@]}" >/dev/null 2>&1 || status=$?
  rm -f "$off"
  ((status == 1)) || fail "$what with one pixel changed: frame_match's status $status, not 1"
  # And the bounds: the screenshot is refused as a frame past the last one the run could have
  # shown (the frames up to the one before it), and as the frame of a clock second before the
  # run began (the seconds from the one after its seed's).
  local seed frame
  read -r _ seed _ frame _ <<<"$frame_report"
  frame=${frame%:}
  status=0
  "$@" "$frame_match" "$shot" $((first < frame ? first : frame - 1)) $((frame - 1)) "${seeds[@]}" \
    >/dev/null 2>&1 || status=$?
  ((status == 1)) || fail "$what, with its frame $frame past the last: frame_match's status $status, not 1"
  status=0
  "$@" "$frame_match" "$shot" "$first" "$last" \
    $(seq $((seed + 1)) $((seed + 1 > seeds[-1] ? seed + 1 : seeds[-1]))) >/dev/null 2>&1 || status=$?
  ((status == 1)) || fail "$what, with its seed $seed before the run's first second: frame_match's status $status, not 1"
  echo "$what: $frame_report; with one pixel changed, as a frame past the last and as a second before the first, refused"
}
