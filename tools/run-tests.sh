#!/usr/bin/env bash
# Builds everything (installing what it needs on Debian) and runs every check, stage by stage.
# Each stage is declared once below, with what it runs, the stages it needs before it and the
# packages it needs and why; --help, --plan and the stage table of docs/testing.md (--table
# writes it there) are made from those declarations. Each stage prints its time; a failure names its stage.
# Usage: run-tests.sh [STAGE...]   runs the named stages, and the stages they need first, in the
#                                  order below (default: every stage)
#        run-tests.sh --help       lists the stages
#        run-tests.sh --plan [STAGE...]   what would run and what it would install, doing nothing
#        run-tests.sh --stages [STAGE...] the stages that would run, in order (no package look-up)
#        run-tests.sh --install [STAGE...]  installs what the stages need and runs none of them
#        run-tests.sh --table [PAGE]   writes the stage table into docs/testing.md (or PAGE),
#                                  between its markers
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
source tools/lib/targets.sh

jobs=$(nproc)
# A third of the suite's time is waiting (for windows, servers and frames paced at 20 a second), so
# twice as many tests as cores run at once: every test is made to pass on loaded cores.
run_ctest() { ctest --test-dir "$1" --output-on-failure --parallel $((jobs * 2)) --timeout 300 "${@:2}"; }
# The cross builds' compiles and links keep the floating-point rules, as ctest checks natively.
check_fp_flags() { cmake "-DBUILD=$1" -P tests/build-checks/fp_flags.cmake; }
# C and C++ sources under the given folders, NUL-separated (a bare machine has no git to ask).
git_free_sources() {
  find "$@" \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0
}

STAGES=()
declare -A STAGE_NEEDS=() STAGE_DESCRIPTION=() STAGE_PACKAGES=() STAGE_ENTRIES=()
# stage NAME NEEDS DESCRIPTION [PACKAGE...]: declares the stage NAME, whose function is stage_NAME,
# run after the stages NEEDS (space-separated, "" for none), described in one line. Each PACKAGE
# is "name: why it is needed"; a name after "?" is installed where the release has it, after "~"
# only where its command is missing. A declaration that breaks a rule of CONTRIBUTING.md's
# "Adding a stage" ends the script with status 2 and one line naming the stage and the mistake.
declaration_error() { echo "run-tests: stage '$1': $2 (CONTRIBUTING.md, \"Adding a stage\")" >&2; exit 2; }
stage() {
  local name=$1 entry need
  [[ $name =~ ^[a-z][a-z0-9]*$ ]] ||
    declaration_error "$name" "a stage's name is lower-case letters and digits, starting with a letter"
  [[ -z ${STAGE_DESCRIPTION[$name]:-} ]] || declaration_error "$name" "declared twice"
  for need in $2; do
    [[ -n ${STAGE_DESCRIPTION[$need]:-} ]] ||
      declaration_error "$name" "it needs '$need', which is no stage declared before it"
  done
  [[ -n $3 ]] || declaration_error "$name" "no description"
  STAGES+=("$name")
  STAGE_NEEDS[$name]=$2
  STAGE_DESCRIPTION[$name]=$3
  STAGE_PACKAGES[$name]=""
  shift 3
  for entry in "$@"; do
    [[ $entry == *": "?* ]] || declaration_error "$name" "the package '$entry' has no reason (\"name: why\")"
    STAGE_PACKAGES[$name]+=" ${entry%%: *}"
    STAGE_ENTRIES[$name]+=$entry$'\n'
  done
}

# What the build needs: the demo's compiler, CMake and SDL2, and the test build's GoogleTest, Google
# Benchmark, libpng, X11 and weston development files, whose names differ between releases
# (tools/lib/deps.sh): looked up only when they are installed.
BUILD=("@build: the demo's and the tests' build (tools/lib/deps.sh)")
# An X server of a test's own, in its own network namespace, with OpenGL for what it shows: the
# real windows, Wine's window, the browsers that draw in a window, the frame figures.
X_SERVER=(
  "xvfb: an X server of the test's own"
  "libgl1-mesa-dri: Mesa's OpenGL and EGL, for SDL's accelerated renderer and WebGL there"
  "x11-utils: xwininfo and xdpyinfo, to find a window and to know the server answers"
  "iproute2: ip, to bring up loopback in the test's own network namespace"
)
# The real windows and the install into a prefix, in the suite and again under the sanitizers.
WINDOWS_AND_INSTALL=(
  "${X_SERVER[@]}"
  "xdotool: the close requests and keys the window tests send"
  "weston: the headless Wayland compositor of the Wayland test"
  "xwayland: the X server inside weston, for the XWayland window"
  "desktop-file-utils: desktop-file-validate on the installed menu entry"
  "gtk-update-icon-cache: the icon cache the install test builds, as desktops do"
  "appstream: appstreamcli validate on the installed AppStream metadata"
  "appstream-compose: appstreamcli compose, as software centres make their catalogues"
  "librsvg2-common: the SVG loader with which AppStream 1.0 and later read the scalable icon"
)
# Every Debian architecture but the machine's own: its cross compiler where the release has one
# (the stage says which it leaves out), and qemu-user for all of them.
ARCHES=(
  "qemu-user: qemu-ARCH, which runs each architecture's programs"
  "file: to read which loader a program asks for"
  "dpkg-dev: dpkg-deb, which unpacks the sysroots' packages (installed before they are fetched side by side)"
)
for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
  [[ $arch == "$(dpkg --print-architecture)" ]] ||
    ARCHES+=("?g++-$(arch_field "$arch" triplet): the $arch cross compiler")
done
WINDOWS_ZIP=(
  "g++-mingw-w64-x86-64-win32: the Windows cross compiler"
  "zip: the Windows zip"
)
WINDOWS=(
  "${WINDOWS_ZIP[@]}"
  "icoutils: wrestool and icotool, which read the exe's icon, version and manifest back"
  "python3: reads the manifest's XML"
  "?wine: runs the Windows programs (testing has had no Wine at times)"
  "?wine64: Wine's 64-bit loader, a package of its own up to Debian 13"
)
# The page server's test in the suite (Tools.PageServer) decodes what the server sends.
PAGE_SERVER=("python3-brotli: the page server's brotli, which its test decodes")
# Why each of the WebAssembly build's packages (WEB_PACKAGES) is needed; one without a reason here
# stops the declarations.
declare -A WEB_PACKAGE_REASONS=(
  [make]="runs the WebAssembly build's makefiles"
  [cmake]="configures the WebAssembly build and SDL's"
  [emscripten]="the WebAssembly compiler, with its system libraries prebuilt"
  [nodejs]="runs the WebAssembly digests and frame_match"
  [python3]="the page server (tools/serve-web.py)"
  [python3-brotli]="the page server's brotli"
)
WASM=()
for package in "${WEB_PACKAGES[@]}"; do WASM+=("$package: ${WEB_PACKAGE_REASONS[$package]:-}"); done
# The page test's engines and the packages each needs, "a|b" where either will do (the first the
# release has): Chromium with its WebDriver, Firefox ESR, and WebKitGTK's WebDriver with its
# MiniBrowser, renamed in Debian 13 (where the old name still installs it). Each is installed
# where the release has it; page_test_setup leaves out an engine it lacks.
declare -A PAGE_ENGINE_PACKAGES=(
  [chromium]="chromium chromium-driver"
  [firefox]="firefox-esr"
  [webkit]="webkitgtk-webdriver|webkit2gtk-driver"
)
PAGE_TEST=(
  "python3-selenium: the client of Chromium's and WebKitGTK's WebDriver"
  "~npm: installs Firefox's WebDriver BiDi client (a node from elsewhere may bring its own npm)"
  "${X_SERVER[@]}"
)
read -r -a page_engine_packages <<<"${PAGE_ENGINE_PACKAGES[*]//|/ }"
for package in "${page_engine_packages[@]}"; do PAGE_TEST+=("?$package: a browser engine of the page test"); done
MINIMAL_SYSTEMS=("debootstrap: makes the minimal Debian systems")

# ---- The stages, in the order they run.

stage build "" "Build with g++ (Release, warnings as errors)" "${BUILD[@]}"
stage_build() {
  cmake -S . -B build/test -DVORONOI_BUILD_TESTS=ON -DVORONOI_BUILD_BENCHMARKS=ON \
    -DVORONOI_WARNINGS_AS_ERRORS=ON
  cmake --build build/test --parallel "$jobs"
}

FAKETIME=("faketime: libfaketime, which stops the demo's clock on chosen seeds (under Wine too)")
stage suite build "Test suite and system tests" "${WINDOWS_AND_INSTALL[@]}" "${FAKETIME[@]}" \
  "${PAGE_SERVER[@]}"
stage_suite() { run_ctest build/test; }

stage benchmarks build "Benchmarks, once each (no timing is asserted)"
stage_benchmarks() {
  # Google Benchmark 1.8 and later want the time's unit written; 1.7 takes a bare number.
  local min_time=0.01
  dpkg --compare-versions "$(pkg-config --modversion benchmark)" ge 1.8 && min_time=0.01s
  build/test/voronoi_bench "--benchmark_min_time=$min_time"
}

stage sanitizers "" "Test suite and a 1,500-frame run under ASan and UBSan" "${BUILD[@]}" \
  "${WINDOWS_AND_INSTALL[@]}" "${PAGE_SERVER[@]}"
stage_sanitizers() {
  cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORONOI_SANITIZE=ON \
    -DVORONOI_BUILD_TESTS=ON -DVORONOI_WARNINGS_AS_ERRORS=ON
  # The sanitizers' options, for every test of the build (tests/CMakeLists.txt takes leaks off
  # for those on Mesa's drivers alone).
  local -x ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The long run is the frames' own pace (1,500 at 20 a second) and needs the program alone: it
  # starts once that is built, beside the rest of the build and the other tests, from its own
  # folder of the build, whose ctest records (Testing/) are apart from the other run's. Its
  # process group is stopped with the test command.
  cmake --build build/asan --parallel "$jobs" --target voronoi
  setsid ctest --test-dir build/asan/tests/long-run --output-on-failure \
    >build/asan/long-run.log 2>&1 &
  local long_run=$! status=0
  background_pids=("-$long_run")
  cmake --build build/asan --parallel "$jobs"
  run_ctest build/asan -LE '^long-run$' || status=$?
  wait "$long_run" || status=$?
  background_pids=()
  echo "== the long run, beside them:"
  cat build/asan/long-run.log
  return "$status"
}

stage clang build "Build with clang++ and compare its pixels with g++'s" \
  "clang: the second compiler, whose pixels must equal g++'s"
stage_clang() {
  CXX=clang++ cmake -S . -B build/clang -DVORONOI_BUILD_TESTS=ON -DVORONOI_WARNINGS_AS_ERRORS=ON
  cmake --build build/clang --parallel "$jobs"
  cmake "-DPROGRAMS=build/test/growth_digest_O2;build/clang/growth_digest_O2;build/clang/growth_digest_O0" \
    -P tests/build-checks/same_output.cmake
}

# Each Debian architecture but the machine's own (whose build the stages before have tested
# against the machine's SDL), cross-built against Debian's own SDL2 of it and run under qemu
# (tests/stages/architecture_test.sh); on s390x, big-endian, the unit suite too. The sysroots are
# fetched side by side (each its own private apt), then the architectures are built and run side
# by side, as many at once as there are cores (two at least: the emulated runs are mostly one
# thread), each printed whole once it ends.
stage arches build "Every Debian architecture cross-built against its Debian SDL2, run under qemu, the same pixels as the machine's build; the unit suite on big-endian s390x" "${ARCHES[@]}"
# The architectures whose stage runs the headless unit suite under qemu too: the big-endian one.
UNIT_SUITE_ARCHES=(s390x)
# The unit tests left out under qemu-user, each with its reason: a test that starts the program
# itself (qemu runs one program; the kernel cannot start another of a foreign CPU without binfmt,
# which is not relied on), or that needs Mesa's EGL, not in the sysroot; and the one that grows
# three whole layouts, 2,400 frames (80 s of emulation, a third of the stage on two cores), whose
# frames are the growth the digest shows equal to the native build's, where it runs.
declare -A UNIT_TESTS_NOT_UNDER_QEMU=(
  [GrowthTest.FilledFrameIsCloseToTheExactVoronoiDiagram]="grows three whole layouts: the same frames as natively, by the digest"
  [Demo.FailingStartPrintsOneLineAndExitsWithStatusOne]="starts the program as a child"
  [Demo.InvisibleDriverAskedForRunsUntilSigterm]="starts the program as a child"
  [Demo.HeadlessRunShowsTheExpectedFramesAndEndsOnSigterm]="starts the program as a child"
  [SdlCalls.ProgramStartsRunsWholeFramesUntilQuitThenReleasesEverything]="starts the traced program as a child"
  [SdlCalls.ProgramReleasesNothingWhenACallFails]="starts the traced program as a child"
  [ScreenCreation.SdlReportsTheWindowRendererAndTextureAsAskedFor]="renders through Mesa's EGL (offscreen driver)"
)
# arch_run ARCH: builds ARCH and runs its tests; its output goes to build/ARCH/stage.log.
arch_run() {
  local arch=$1 build unit=() left_out name
  [[ " ${UNIT_SUITE_ARCHES[*]} " != *" $arch "* ]] || unit=(--unit-suite)
  build=$(bash build-scripts/cross-build.sh "${unit[@]}" "$arch" -DVORONOI_DIGEST_LEVELS=O2)
  check_fp_flags "$build"
  bash tests/stages/architecture_test.sh "$arch" "$build" build/test/growth_digest_O2 "$(target_dir "$arch")/sysroot"
  ((${#unit[@]})) || return 0
  echo "== the unit suite under $(arch_field "$arch" qemu), big-endian; left out:"
  left_out=""
  for name in $(printf '%s\n' "${!UNIT_TESTS_NOT_UNDER_QEMU[@]}" | sort); do
    echo "  $name: ${UNIT_TESTS_NOT_UNDER_QEMU[$name]}"
    left_out+="${left_out:+|}^${name//./\\.}\$"
  done
  run_ctest "$build" -L unit -E "$left_out"
}
stage_arches() {
  local arch triplet arches=() running=() status failed="" limit=$((jobs > 2 ? jobs : 2)) unit
  # Fetched ahead where the test command could (start_ahead); what is there is not fetched again.
  made_ahead sysroots
  for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
    if [[ $arch == "$(dpkg --print-architecture)" ]]; then
      echo "$arch: the machine's own, built and tested natively by the stages before"
      continue
    fi
    triplet=$(arch_field "$arch" triplet)
    if ! command -v "$triplet-g++" >/dev/null; then
      # A failed look-up stops the stage here (set -e): it must not pass for a missing install.
      [[ -z $(package_if_available "g++-$triplet") ]] ||
        { echo "g++-$triplet is packaged but not installed: install it" >&2; return 1; }
      echo "$arch: this Debian release has no g++-$triplet: left out"
      continue
    fi
    # The longest, with the unit suite, first: the others fill the cores beside it.
    if [[ " ${UNIT_SUITE_ARCHES[*]} " == *" $arch "* ]]; then arches=("$arch" "${arches[@]}"); else arches+=("$arch"); fi
  done
  # The sysroots, side by side, each in a process group of its own, which stop_background ends
  # whole; a release without an architecture's packages leaves it out. Each group writes its own
  # status to a file: a finished job's status kept by the shell is lost once a later process gets
  # the same process number, as it soon does on a busy machine.
  local -A pid_of=()
  background_pids=()
  for arch in "${arches[@]}"; do
    mkdir -p "$(target_dir "$arch")"
    rm -f "$(target_dir "$arch")/sysroot.status"
    unit=""
    [[ " ${UNIT_SUITE_ARCHES[*]} " != *" $arch "* ]] || unit=--unit-suite
    # shellcheck disable=SC2016  # expanded in the group's own shell
    setsid bash -c 'status=0; bash build-scripts/debian-sysroot.sh "${@:2}" || status=$?; echo "$status" >"$1"' \
      sysroot "$(target_dir "$arch")/sysroot.status" ${unit:+"$unit"} "$arch" >"$(target_dir "$arch")/sysroot.out" 2>&1 &
    pid_of[$arch]=$!
    background_pids+=("-${pid_of[$arch]}")
  done
  running=("${arches[@]}")
  arches=()
  for arch in "${running[@]}"; do
    wait "${pid_of[$arch]}" || true
    status=$(cat "$(target_dir "$arch")/sysroot.status" 2>/dev/null || echo "none")
    case $status in
      0) arches+=("$arch") ;;
      3) echo "$arch: $(tail -n 1 "$(target_dir "$arch")/sysroot.out"): left out" ;;
      *) cat "$(target_dir "$arch")/sysroot.out" >&2; failed+=" $arch" ;;
    esac
  done
  background_pids=()
  [[ -z $failed ]] || { echo "no sysroot for:$failed" >&2; return 1; }
  # Each architecture in a process group of its own too, its status in a file as well; arch_run
  # and what it reads are handed to it as their definitions.
  # At most $limit at once, counting this stage's own alone: the jobs made ahead are this shell's
  # children too, and a count of all of them would wait for those.
  local started=() unfinished=() name finished
  local -A reaped=()
  for arch in "${arches[@]}"; do
    while true; do
      unfinished=()
      for name in "${started[@]}"; do
        [[ -n ${reaped[$name]:-} || -f $(target_dir "$name")/stage.status ]] || unfinished+=("${pid_of[$name]}")
      done
      ((${#unfinished[@]} >= limit)) || break
      finished=""
      wait -n -p finished "${unfinished[@]}" || true
      for name in "${started[@]}"; do [[ ${pid_of[$name]} != "$finished" ]] || reaped[$name]=1; done
    done
    started+=("$arch")
    rm -f "$(target_dir "$arch")/stage.status"
    # shellcheck disable=SC2016  # expanded in the group's own shell
    setsid bash -c 'source tools/lib/deps.sh; source tools/lib/targets.sh; jobs=$1
      '"$(declare -f arch_run check_fp_flags run_ctest; declare -p UNIT_SUITE_ARCHES UNIT_TESTS_NOT_UNDER_QEMU)"'
      # Not under ||, which would switch set -e off inside.
      (set -euo pipefail; arch_run "$2")
      status=$?
      ((status != 0)) || echo "$2: passed in ${SECONDS}s"
      echo "$status" >"$3"' arch-run "$jobs" "$arch" "$(target_dir "$arch")/stage.status" \
      >"$(target_dir "$arch")/stage.log" 2>&1 &
    pid_of[$arch]=$!
    background_pids+=("-${pid_of[$arch]}")
  done
  for arch in "${arches[@]}"; do
    wait "${pid_of[$arch]}" || true
    echo "==== $arch ($(arch_field "$arch" triplet), Debian $(read -r suite _ <"$(target_dir "$arch")/sysroot/.made"; echo "$suite")'s SDL2)"
    cat "$(target_dir "$arch")/stage.log"
    [[ $(cat "$(target_dir "$arch")/stage.status" 2>/dev/null) == 0 ]] || failed+=" $arch"
  done
  background_pids=()
  [[ -z $failed ]] || { echo "failed on:$failed (logs: build/ARCH/stage.log)" >&2; return 1; }
}

stage windows build "Windows: the zip cross-built with MinGW-w64, run under Wine and Xvfb, same pixels as g++" \
  "${WINDOWS[@]}" "${X_SERVER[@]}" "${FAKETIME[@]}"
stage_windows() {
  local zip
  zip=$(bash tools/package-windows.sh)
  check_fp_flags "$(target_project_dir windows)"
  bash tests/stages/windows_binaries_test.sh "$zip" "$(target_project_dir windows)" "$(target_dir windows)/sdl-build"
  local without=() wine_package
  if ! command -v wine >/dev/null; then
    # A failed look-up stops the stage here (set -e): it must not pass for a release without Wine.
    wine_package=$(package_if_available wine)
    [[ -z $wine_package ]] || { echo "Wine is packaged but not installed: install wine" >&2; return 1; }
    echo "This Debian release has no Wine package: the zip is built and checked, not run."
    without=(--without-wine)
  fi
  bash tests/stages/windows_test.sh "${without[@]}" "$zip" build/test/x11_window build/test/growth_digest_O2 \
    "$(target_project_dir windows)/growth_digest_O2.exe"
}

# Sets page_test_options to what the page test (tests/stages/page_test.py) needs here: --without for each
# engine this Debian release lacks a package of (said in one line), the Firefox client, the audits,
# the WebAssembly build's frame_match and the record of the last pass.
page_test_setup() {
  local engine group package found missing
  # The page's frames as the WebAssembly build computes them, under node.
  page_test_options=(--frame-match "$PWD/$(target_project_dir web)/frame_match.js")
  for engine in chromium firefox webkit; do
    missing=""
    for group in ${PAGE_ENGINE_PACKAGES[$engine]}; do
      found=""
      for package in ${group//|/ }; do
        [[ -n $found ]] || found=$(package_if_available "$package")
      done
      [[ -n $found ]] || missing=${group%%|*}
    done
    if [[ -n $missing ]]; then
      echo "This Debian release has no $missing package: the page is tested in the other engines."
      page_test_options+=(--without "$engine")
    fi
  done
  if [[ " ${page_test_options[*]} " != *" firefox "* ]]; then
    firefox_client
    page_test_options+=(--firefox-client "$PWD/build/firefox-client/node_modules")
  fi
  audit_client
  page_test_options+=(--audit-client "$PWD/build/audit-client/node_modules")
  # The release's zip holds the page the web stage tested: the same files in the same browsers
  # pass once (a changed byte, browser or check runs the test again).
  page_test_options+=(--record "$PWD/build/page-tested")
}

# An npm client of the page test's from its folder FROM (package.json, its lock file, .npmrc) into
# TO, with npm ci from the npm registry, once for each version of the lock file. None runs an
# install script or downloads a browser: the test drives Debian's. $3 names it in messages.
npm_client() {
  local from=$1 to=$2 what=$3
  cmp -s "$from/package-lock.json" "$to/installed-lock.json" && return
  rm -rf "$to"
  mkdir -p "$to"
  cp "$from/package.json" "$from/package-lock.json" "$from/.npmrc" "$to/"
  echo "Installing the page test's $what with npm ci (log: $to.log)"
  if ! (cd "$to" && PUPPETEER_SKIP_DOWNLOAD=true npm ci --no-audit --no-fund) >"$to.log" 2>&1; then
    tail -n 30 "$to.log" >&2
    return 1
  fi
  cp "$from/package-lock.json" "$to/installed-lock.json"
}

# Firefox's WebDriver BiDi client (tests/page/firefox: puppeteer-core, pinned by its lock
# file) into build/firefox-client; it drives Debian's firefox-esr.
firefox_client() { npm_client tests/page/firefox build/firefox-client "Firefox client"; }

# The page's audits (tests/page/audits: Lighthouse, driven with Debian's Chromium, and
# html-validate, pinned by their lock file) into build/audit-client.
audit_client() { npm_client tests/page/audits build/audit-client "audits"; }

stage web build "WebAssembly: digests under node equal g++'s, the page in Chromium, Firefox and WebKitGTK" \
  "${WASM[@]}" "${PAGE_TEST[@]}"
stage_web() {
  local page
  page=$(bash build-scripts/build-web.sh)
  check_fp_flags "$(target_project_dir web)"
  bash tests/stages/asyncify_check_test.sh "$(target_project_dir web)"
  # Each entry a command line with its paths quoted (tests/build-checks/same_output.cmake): $page is absolute.
  # -Oz is the page's own level.
  cmake "-DPROGRAMS=build/test/growth_digest_O2;node \"$page/growth_digest_O2.js\";node \"$page/growth_digest_O3.js\";node \"$page/growth_digest_Oz.js\"" \
    -P tests/build-checks/same_output.cmake
  page_test_setup
  # The test stops its servers and browsers itself; timeout (SIGTERM) bounds it from outside too.
  timeout 600 /usr/bin/python3 tests/stages/page_test.py "${page_test_options[@]}" "$page" \
    build/test/png_check
}

# The .deb files are built by dpkg-buildpackage inside minimal Debian systems, which install
# the cross toolchains, hardening-check and lintian there. The page test of the release's page zip
# reads the web stage's frame_match (page_test_setup) and the build's png_check.
stage release "build web" "Downloads: made twice at two paths to the same bytes (a .deb for every Debian architecture, by dpkg-buildpackage in its oldest Debian), hardening-check, lintian --pedantic, blhc, each installed or built as users do" \
  "git: the source tarball, from the commit" "dpkg-dev: dpkg-deb, to read the packages' fields" \
  "${WINDOWS_ZIP[@]}" "${WASM[@]}" "${PAGE_TEST[@]}" "${MINIMAL_SYSTEMS[@]}" \
  "qemu-user: the emulators that run the foreign packages' programs" "file: to tell what the programs were built for" \
  "?qemu-user-static: the static emulators that run inside a minimal Debian (the foreign packages' tests)"
stage_release() {
  made_ahead release
  # A tree that is not a git checkout (an export, as a fresh test system gets) is released from a
  # one-commit repository of itself, kept in its build folder: a release names its commit.
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "Not a git checkout: releasing from a one-commit repository of this tree (build/release-git)"
    rm -rf build/release-git
    export GIT_DIR=$PWD/build/release-git GIT_WORK_TREE=$PWD
    git init -q
    git add -A
    git -c user.name=release -c user.email=release@localhost commit -q -m "The tree as it is"
  fi
  bash tools/release.sh
  page_test_setup
  bash tests/stages/release_test.sh build/release build/test/png_check "${page_test_options[@]}"
  unset GIT_DIR GIT_WORK_TREE
}

# The Debian source package, built with dpkg-buildpackage in a fresh minimal Debian 12 with only
# its Build-Depends (running its headless suites), and again as a binNMU; checked there by
# lintian, blhc, adequate and piuparts and tested with autopkgtest. debhelper and the checks are
# installed inside that system, where they run.
stage debian "" "Debian source package: built in a minimal Debian 12 with its Build-Depends alone and its tests, again as a binNMU; lintian --pedantic, blhc, autopkgtest, adequate, piuparts" \
  "${MINIMAL_SYSTEMS[@]}"
stage_debian() {
  [[ $(id -u) == 0 || ${#sudo_cmd[@]} != 0 ]] ||
    { echo "the debian stage builds in a minimal Debian system: run it as root" >&2; return 1; }
  made_ahead bookworm
  "${sudo_cmd[@]}" bash tests/stages/source_package_test.sh build/debian
}

# The native build and the suite again inside fresh minimal Debian systems (tools/debian-system.sh),
# of Debian 12, 13 and testing, three different SDLs (testing's is the compatibility layer over
# SDL 3), each release but the one the earlier stages ran on. Each release's system first gets
# what the two stages need from this script itself (--install, in a fresh minimal system), kept
# for this stage alone (build/systems/SUITE-suite, kept by tools/debian-system.sh), made ahead
# (make_suite_system).
# The builds and suites then run in fresh copies of them side by side. The frame figures, which
# are measured on a quiet machine, wait until every build and suite has ended (tools/lib/meet.sh,
# in a folder the systems share with this machine), and are then measured in every system and on
# this machine at once: each demo takes a few per cent of a core. Each system prints its SDL and
# its figures under Xvfb, gathered side by side at the end with this machine's own. The first then
# runs its real-window test while this machine runs its own: neither reaches the other's display.
stage systems build "The build and the suite in fresh minimal systems of the other Debian releases (of 12, 13, testing)" \
  "${MINIMAL_SYSTEMS[@]}" "${X_SERVER[@]}" "xdotool: the close requests and keys of the real-window test beside a system's"
systems=(bookworm trixie testing)
# This machine's own release, if it is one of them: the stage runs the other two.
host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
# The line with which a system announces its real-window test, handed to it: this machine starts
# its own when it reads it.
beside_line="==== A real window in the system and one on the machine, at the same time"
# Shows the stage lines of the system named $1, read from its output, with its name; when its
# real-window test starts, starts this machine's own beside it. Fails if that one fails, or if the
# system was asked for one ($2 yes) and never announced it.
follow_system() {
  local suite=$1 asked=$2 line beside=""
  while IFS= read -r line; do
    [[ ! $line =~ ^(====|SDL: |Frames: ) ]] || echo "  $suite: $line"
    if [[ $line == "$beside_line" ]]; then
      bash tests/window/x11_window_test.sh build/test/voronoi build/test/x11_window \
        >"build/systems/beside-$suite.log" 2>&1 &
      beside=$!
    fi
  done
  if [[ $asked == yes && -z $beside ]]; then
    echo "Debian $suite never started its real-window test: the one beside it did not run" >&2
    return 1
  fi
  [[ -z $beside ]] || wait "$beside" ||
    { echo "the real-window test on the machine, beside Debian $suite's, failed (log: build/systems/beside-$suite.log)" >&2; return 1; }
}
# What a stage runs in the background, stopped with the test command (report_failure).
background_pids=()
# A negative number is a process group's (setsid), ended whole: SIGTERM, for the clean-ups, then,
# after a grace of two seconds, SIGKILL for whatever in a group did not end by it.
stop_background() {
  ((${#background_pids[@]} == 0)) && return 0
  kill -- "${background_pids[@]}" 2>/dev/null || true
  local pid groups=()
  for pid in "${background_pids[@]}"; do [[ $pid != -* ]] || groups+=("$pid"); done
  ((${#groups[@]} == 0)) && return 0
  sleep 2
  kill -KILL -- "${groups[@]}" 2>/dev/null || true
}
# The folder the systems and this machine meet in, and its meeting points.
meeting=build/systems/meeting
source tools/lib/meet.sh
# system_run SUITE BESIDE OTHER...: Debian SUITE's build, suite and frame figures in a fresh copy
# of its system, which meets this machine ("host") and the OTHER systems before and after the
# figures; its output into build/systems/SUITE.log, its stage lines shown (follow_system). Its
# status goes to build/systems/SUITE.status, and it leaves the meeting however it ends.
system_run() {
  local suite=$1 beside=$2 status=0
  shift 2
  # shellcheck disable=SC2016  # expanded inside the system
  "${sudo_cmd[@]}" bash tools/debian-system.sh --share "$meeting" --system "$suite-suite" "$suite" bash -c '
    set -e
    source tools/lib/meet.sh
    bash tools/run-tests.sh build suite
    echo "SDL: $(pkg-config --modversion sdl2), from $(dpkg-query -W -f="\${source:Package} \${Version}" libsdl2-dev)"
    meet /work/share built "$1" "${@:4}"
    figures=$(bash bench/frame_figures.sh build/test)
    echo "Frames: $figures"
    meet /work/share figured "$1" "${@:4}"
    if [[ $2 == yes ]]; then
      echo "$3"
      bash tests/window/x11_window_test.sh build/test/voronoi build/test/x11_window
    fi' system "$suite" "$beside" "$beside_line" host "$@" 2>&1 | tee "build/systems/$suite.log" |
    follow_system "$suite" "$beside" || status=$?
  leave "$meeting" "$suite"
  echo "$status" >"build/systems/$suite.status"
}
stage_systems() {
  local suite figures=() own="" beside=yes others=() left failed="" party parties
  [[ $(id -u) == 0 || ${#sudo_cmd[@]} != 0 ]] ||
    { echo "the systems stage makes minimal Debian systems: run it as root" >&2; return 1; }
  for suite in "${systems[@]}"; do [[ $suite == "$host" ]] || others+=("$suite"); done
  # Each release's system with the build's and the suite's packages was made ahead.
  made_ahead "${others[@]}"
  for suite in "${others[@]}"; do
    [[ -d build/systems/$suite-suite ]] ||
      { echo "no build/systems/$suite-suite: the test command makes it ahead of this stage" >&2; return 1; }
  done
  rm -rf "$meeting"
  mkdir -p "$meeting"
  # Each system in a process group of its own, which stop_background ends whole, with the
  # functions and values it reads handed to it as their definitions.
  local -A pid_of=()
  background_pids=()
  for suite in "${others[@]}"; do
    parties=()
    for party in "${others[@]}"; do [[ $party == "$suite" ]] || parties+=("$party"); done
    rm -f "build/systems/$suite.status"
    # shellcheck disable=SC2016  # expanded in the group's own shell
    setsid bash -c "$(declare -f system_run follow_system meet leave; declare -p sudo_cmd meeting beside_line)"'
      set -o pipefail
      system_run "$@"' system-run "$suite" "$beside" "${parties[@]}" &
    pid_of[$suite]=$!
    background_pids+=("-${pid_of[$suite]}")
    beside=no  # once is enough
  done
  # This machine's figures with the systems', once every build and suite has ended; a failed
  # measurement fails the stage, after the systems have ended.
  if meet "$meeting" built host "${others[@]}"; then
    own=$(bash bench/frame_figures.sh build/test) || failed+=" this machine's frame figures"
    meet "$meeting" figured host "${others[@]}" || true
  fi
  leave "$meeting" host
  for suite in "${others[@]}"; do
    wait "${pid_of[$suite]}" || true
    [[ $(cat "build/systems/$suite.status" 2>/dev/null) == 0 ]] && continue
    # The log is the build folder's, which a throwaway machine takes with it: its end here.
    tail -n 40 "build/systems/$suite.log" >&2
    echo "Debian $suite failed (log: build/systems/$suite.log)" >&2
    failed+=" Debian $suite"
  done
  background_pids=()
  for left in "${others[@]}"; do rm -rf --one-file-system "build/systems/$left-suite"; done
  [[ -z $failed ]] || { echo "the systems stage failed:$failed" >&2; return 1; }
  figures+=("$(printf '%-9s %4s   %s; %s' "${host:-host}" - "$(pkg-config --modversion sdl2)" "$own")")
  for suite in "${others[@]}"; do
    figures+=("$(printf '%-9s %4ss  %s; %s' "$suite" \
      "$(sed -n 's/^==== All checks passed in \([0-9]*\)s.*/\1/p' "build/systems/$suite.log")" \
      "$(sed -n 's/^SDL: //p' "build/systems/$suite.log")" "$(sed -n 's/^Frames: //p' "build/systems/$suite.log")")")
  done
  printf 'Side by side (system, the time of its build and suite, SDL, frames):\n'
  printf '  %s\n' "${figures[@]}"
}

# tools/debian-system.sh stopped by every signal in every phase, on this machine and inside a
# minimal system whose mounts propagate (tests/stages/interruption_test.sh), on a minimal system
# the earlier stages made (or, run alone, one made here).
stage interruptions "" "Minimal systems stopped by every signal in every phase, on the machine and nested: nothing left" \
  "${MINIMAL_SYSTEMS[@]}"
stage_interruptions() {
  local suite tarball=""
  [[ $(id -u) == 0 ]] || { echo "the interruptions stage makes namespaces and chroots: run it as root" >&2; return 1; }
  made_ahead bookworm
  for suite in "${systems[@]}"; do
    [[ -f build/systems/$suite.tar ]] && { tarball=build/systems/$suite.tar; break; }
  done
  if [[ -z $tarball ]]; then
    bash tools/debian-system.sh "${systems[0]}" true
    tarball=build/systems/${systems[0]}.tar
  fi
  # The rows of each mode side by side, each mode in namespaces of its own: mostly waits (for a
  # phase to begin, for the clean-up's grace), so together they take little more than one. Each
  # mode's table is shown whole once both have ended.
  local mode index=0 failed=""
  background_pids=()
  for mode in host nested; do
    bash tests/stages/interruption_test.sh "$tarball" "$mode" >"build/interruptions-$mode.log" 2>&1 &
    background_pids+=($!)
  done
  for mode in host nested; do
    wait "${background_pids[index]}" || failed+=" $mode"
    index=$((index + 1))
    cat "build/interruptions-$mode.log"
  done
  background_pids=()
  [[ -z $failed ]] || { echo "the interruption table failed for:$failed (logs: build/interruptions-MODE.log)" >&2; return 1; }
}

stage format "" "Formatting (clang-format)" "clang-format: the formatter"
stage_format() {
  git_free_sources display demo tests bench tools | xargs -0 clang-format --dry-run --Werror
}

stage tidy build "clang-tidy" "clang-tidy: the linter, on the build's compile commands"
stage_tidy() {
  # The same source compiled at several optimisation levels (the pixel digests) is the same code
  # to the linter: each file is checked once for each set of its other flags.
  mkdir -p build/tidy
  /usr/bin/python3 - build/test/compile_commands.json build/tidy/compile_commands.json <<'PY'
import json, re, shlex, sys
with open(sys.argv[1], encoding="utf-8") as file:
    entries = json.load(file)
seen, kept = set(), []
for entry in entries:
    words = shlex.split(entry["command"])
    # Neither the level nor the object file's name (-o NAME) tells the linter anything.
    out = words.index("-o") if "-o" in words else len(words)
    flags = [w for w in words[:out] + words[out + 2:] if not re.match(r"-O.?$", w)]
    key = (entry["file"], " ".join(flags))
    if key not in seen:
        seen.add(key)
        kept.append(entry)
with open(sys.argv[2], "w", encoding="utf-8") as file:
    json.dump(kept, file, indent=1)
print("%d compile commands of %d: each file once for each set of its other flags" % (len(kept), len(entries)))
PY
  run-clang-tidy -p build/tidy -quiet "$PWD/(display|demo|tests|bench|tools)/.*\.(cpp|c)$" \
    >build/tidy.log 2>&1 || { grep -E 'warning:|error:' build/tidy.log || cat build/tidy.log; return 1; }
  echo "no findings"
}

stage shellcheck "" "shellcheck" "shellcheck: the shell scripts' linter"
stage_shellcheck() {
  find . -path ./build -prune -o \( -name '*.sh' -o -path ./.ci/run \) -type f -print0 |
    xargs -0 shellcheck -x
  echo "no findings"
}

# ---- Minimal systems and sysroots made ahead.
# The stages that run in minimal Debian systems find them made (tools/lib/ahead.sh): from the
# install's end on, at the lowest CPU priority. A stage that needs one waits for it; the test
# command stops them.
ahead_logs=build/systems
source tools/lib/ahead.sh
# The systems stage's system of Debian $1: the build's and the suite's packages installed with
# this script's --install, kept as build/systems/SUITE-suite (tools/debian-system.sh --keep).
make_suite_system() {
  local suite=$1
  rm -rf --one-file-system "build/systems/$suite-suite"
  ahead_step "${sudo_cmd[@]}" bash tools/debian-system.sh --keep "$suite-suite" "$suite" bash -c '
    set -e
    bash tools/run-tests.sh --install build suite >&2
    apt-get clean'
}
# The arches stage's sysroots, one after another: downloads and unpacking, for which the stages
# before it leave room. One that fails, or that its release lacks, is left to the stage's own
# fetch, which says why.
fetch_sysroots() {
  local arch unit
  for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
    [[ $arch != "$(dpkg --print-architecture)" ]] || continue
    unit=()
    [[ " ${UNIT_SUITE_ARCHES[*]} " != *" $arch "* ]] || unit=(--unit-suite)
    ahead_step bash build-scripts/debian-sysroot.sh "${unit[@]}" "$arch" || true
  done
}
# The jobs the selected stages need: the release's package-build systems (with Debian 12's own),
# the systems stage's release systems, and the bare systems the others start from.
start_ahead() {
  [[ $(id -u) == 0 || ${#sudo_cmd[@]} != 0 ]] || return 0  # each stage says it needs root
  local suite
  [[ -z ${wanted[release]:-} ]] ||
    ahead release "the systems of the package builds" ahead_step bash tools/release.sh --systems
  [[ -z ${wanted[arches]:-} ]] || ahead sysroots "the Debian architectures' sysroots" fetch_sysroots
  for suite in "${systems[@]}"; do
    if [[ -n ${wanted[systems]:-} && $suite != "$host" ]]; then
      ahead "$suite" "Debian $suite's system with the build's and the suite's packages" make_suite_system "$suite"
    elif [[ -n ${wanted[release]:-} && $suite != bookworm ]] ||
      [[ $suite == bookworm && -z ${wanted[release]:-} && -n ${wanted[debian]:-}${wanted[interruptions]:-} ]]; then
      ahead "$suite" "Debian $suite's minimal system" ahead_step "${sudo_cmd[@]}" bash tools/debian-system.sh "$suite" true
    fi
  done
  ((${#ahead_names[@]} == 0)) ||
    echo "Made ahead, in the background: ${ahead_names[*]} (logs: build/systems/ahead-NAME.log)"
}
# ---- Running them.

usage() {
  echo "Usage: bash tools/run-tests.sh [STAGE...]: runs the named stages (default: all), each after"
  echo "the stages it needs, in this order:"
  local name
  for name in "${STAGES[@]}"; do
    printf '  %-13s %s%s\n' "$name" "${STAGE_DESCRIPTION[$name]}" \
      "${STAGE_NEEDS[$name]:+ (after: ${STAGE_NEEDS[$name]})}"
  done
  echo "  --plan [STAGE...]  what would run and what it would install, doing neither"
  echo "  --stages [STAGE...]  only the stages that would run, in order, on one line"
  echo "  --install [STAGE...]  installs what the stages need, runs none of them"
  echo "  --table [PAGE]     writes the stage table into docs/testing.md (or PAGE), between its markers"
}
# The stage table of docs/testing.md.
table() {
  local name entries entry why
  echo "| stage | runs after | what it runs | what it installs, and why |"
  echo "|---|---|---|---|"
  for name in "${STAGES[@]}"; do
    entries=""
    while IFS= read -r entry; do
      [[ -n $entry ]] || continue
      why=${entry#*: }
      entry=${entry%%: *}
      entries+="${entries:+; }\`${entry#[?~@]}\`: $why"
    done < <(entries_of "$name")
    # shellcheck disable=SC2016  # the backquotes are Markdown's
    printf '| `%s` | %s | %s | %s |\n' "$name" "${STAGE_NEEDS[$name]:-}" "${STAGE_DESCRIPTION[$name]}" "$entries"
  done
}
# Writes the stage table into the page $1 in place, between the line that starts with
# "<!-- stages:" and the line "<!-- end of stages -->", which must both be there, once each.
write_table() {
  local page=$1 rows new
  rows=$(table)
  new=$(awk -v rows="$rows" '
    /^<!-- stages: / { starts++; print; print rows; skipping = 1; next }
    /^<!-- end of stages -->$/ { ends++; skipping = 0 }
    !skipping { print }
    END { if (starts != 1 || ends != 1) exit 1 }' "$page") ||
    { echo "run-tests: $page has no single pair of stage-table markers (<!-- stages: ... --> and <!-- end of stages -->)" >&2; exit 2; }
  [[ $new == "$(cat "$page")" ]] && { echo "$page: the stage table is up to date"; return 0; }
  printf '%s\n' "$new" >"$page.new" && mv "$page.new" "$page"
  echo "$page: the stage table written"
}
# The package entries ("name: why") of stage $1, one a line, each once.
entries_of() { printf '%s\n' "${STAGE_ENTRIES[$1]:-}" | awk 'NF && !seen[$0]++'; }

mode=run
case ${1:-} in
  -h | --help) usage; exit 0 ;;
  --table) write_table "${2:-docs/testing.md}"; exit 0 ;;
  --plan) mode=plan; shift ;;
  --stages) mode=stages; shift ;;
  --install) mode=install; shift ;;
esac
for name in "$@"; do
  [[ -n ${STAGE_DESCRIPTION[$name]:-} ]] || { echo "no such stage: $name" >&2; usage >&2; exit 2; }
done
# The stages named and, before them, every stage they need, in the declared order.
declare -A wanted=()
want() {
  local need
  [[ -z ${wanted[$1]:-} ]] || return 0
  wanted[$1]=1
  for need in ${STAGE_NEEDS[$1]}; do want "$need"; done
}
if (($#)); then
  for name in "$@"; do want "$name"; done
else
  for name in "${STAGES[@]}"; do want "$name"; done
fi
selected=()
for name in "${STAGES[@]}"; do [[ -z ${wanted[$name]:-} ]] || selected+=("$name"); done
# --stages: what --plan's first line names, without looking a package up.
[[ $mode != stages ]] || { echo "${selected[*]}"; exit 0; }

# One install for every selected stage, before the first starts.
packages=()
declare -A listed=()
for name in "${selected[@]}"; do
  for package in ${STAGE_PACKAGES[$name]}; do
    case $package in
      @build)
        test_build_packages
        for built in "${DEMO_PACKAGES[@]}" "${TEST_BUILD_PACKAGES[@]}"; do
          [[ -n ${listed[$built]:-} ]] || packages+=("$built")
          listed[$built]=${listed[$built]:-$name}
        done
        continue
        ;;
      \?*) package=$(package_if_available "${package#\?}") ;;
      \~*)
        package=${package#\~}
        if command -v "$package" >/dev/null; then package=""; fi
        ;;
    esac
    [[ -z $package || -n ${listed[$package]:-} ]] || packages+=("$package")
    [[ -z $package ]] || listed[$package]=${listed[$package]:-$name}
  done
done
# What apt would install for the missing packages, or, where it cannot (a package this release
# does not have, a misspelt name), apt's error and a line for each such package naming the stage
# that declares it, then status 1: before anything is installed.
missing=()
for package in "${packages[@]}"; do installed "$package" || missing+=("$package"); done
plan=""
if ((${#missing[@]})) && ! { have_package_lists && plan=$(install_plan "${missing[@]}"); }; then
  for package in "${missing[@]}"; do
    [[ -n $(package_if_available "$package") ]] ||
      echo "run-tests: stage '${listed[$package]}' needs the package '$package', which this Debian release does not have" >&2
  done
  exit 1
fi
# How long each stage took when it last passed in this build folder: "NAME SECONDS" lines.
stage_times=build/stage-times
last_time() { [[ ! -f $stage_times ]] || awk -v name="$1" '$1 == name {seconds = $2} END {if (seconds != "") print seconds}' "$stage_times"; }
record_time() {
  mkdir -p build
  { [[ ! -f $stage_times ]] || awk -v name="$1" '$1 != name' "$stage_times"; echo "$1 $2"; } >"$stage_times.new"
  mv "$stage_times.new" "$stage_times"
}
if [[ $mode == plan ]]; then
  echo "Stages: ${selected[*]}"
  known=()
  for name in "${selected[@]}"; do
    seconds=$(last_time "$name")
    [[ -z $seconds ]] || known+=("$name ${seconds}s")
  done
  if ((${#known[@]})); then
    last_line="Last time in this build folder: $(printf '%s, ' "${known[@]}")"
    echo "${last_line%, }"
  fi
  if ((${#missing[@]})); then
    echo "To install: ${missing[*]}"
    echo "That is $plan"
  else
    echo "To install: nothing"
  fi
  exit 0
fi
# The jobs made ahead need only debootstrap and dpkg-dev of the install. Where dpkg does not sync
# each file it unpacks (dpkg_syncs), they start once those two are in, beside the rest of the
# install, and take the core its dpkg leaves idle; where it does, after the install, since their
# writes to the disk would slow each of its syncs more than the time they take from it.
ahead_started=""
if [[ $mode == run && -n ${listed[debootstrap]:-} ]] && ! dpkg_syncs; then
  need_packages debootstrap ${listed[dpkg-dev]:+dpkg-dev}
  trap stop_ahead EXIT
  start_ahead
  ahead_started=1
fi
need_packages "${packages[@]}"
[[ $mode != install ]] || { echo "Everything these stages need is installed: ${selected[*]}"; exit 0; }
[[ -n $ahead_started || -z ${listed[debootstrap]:-} ]] || start_ahead

summary=()
total_start=$SECONDS
current=""
# set -e ends the script at a stage's first failing command; this names the stage it was in.
report_failure() {
  local status=$?
  stop_background
  stop_ahead
  [[ $status == 0 || -z $current ]] ||
    printf '\n==== FAILED: %s (status %d after %ds)\n' "$current" "$status" $((SECONDS - start))
}
trap report_failure EXIT
for name in "${selected[@]}"; do
  current=${STAGE_DESCRIPTION[$name]}
  seconds=$(last_time "$name")
  printf '\n==== %s%s\n' "$current" "${seconds:+ (last time here: ${seconds}s)}"
  start=$SECONDS
  "stage_$name"
  printf '==== passed in %ds\n' $((SECONDS - start))
  record_time "$name" $((SECONDS - start))
  summary+=("$(printf '%5ds  %s' $((SECONDS - start)) "$current")")
done
current="Jobs made ahead"
made_ahead "${ahead_names[@]}"
current=""
printf '\n==== All checks passed in %ds:\n' $((SECONDS - total_start))
printf '  %s\n' "${summary[@]}"
