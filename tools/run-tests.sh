#!/usr/bin/env bash
# Builds everything (installing what it needs on Debian) and runs every check, stage by stage:
# the suite with its system tests (tests/README.md), the benchmarks once, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer with a long headless run, a clang build that
# must paint the same pixels, the arm64, Windows and WebAssembly builds on their emulators, the
# downloads (made twice to the same bytes, installed in minimal Debian systems), the build and
# the suite in fresh minimal Debian 12, 13 and testing systems (as root), the Debian source
# package built and tested in a minimal Debian 12 (as root), those systems stopped by signals in
# every phase, formatting, clang-tidy and shellcheck. Each stage prints its time; a failure names
# its stage.
# Usage: run-tests.sh [STAGE...] (default: every stage); run-tests.sh --help lists the stages.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
source tools/targets.sh

jobs=$(nproc)
run_ctest() { ctest --test-dir "$1" --output-on-failure --parallel "$jobs" --timeout 300; }

stage_build() {
  cmake -S . -B build/test -DVORONOI_BUILD_TESTS=ON -DVORONOI_BUILD_BENCHMARKS=ON \
    -DVORONOI_WARNINGS_AS_ERRORS=ON
  cmake --build build/test --parallel "$jobs"
}

stage_suite() { run_ctest build/test; }

# The cross builds' compiles and links keep the floating-point rules, as ctest checks natively.
check_fp_flags() { cmake "-DBUILD=$1" -P cmake/fp_flags.cmake; }

stage_benchmarks() {
  # Google Benchmark 1.8 and later want the time's unit written; 1.7 takes a bare number.
  local min_time=0.01
  dpkg --compare-versions "$(pkg-config --modversion benchmark)" ge 1.8 && min_time=0.01s
  build/test/voronoi_bench "--benchmark_min_time=$min_time"
}

stage_sanitizers() {
  cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORONOI_SANITIZE=ON \
    -DVORONOI_BUILD_TESTS=ON -DVORONOI_WARNINGS_AS_ERRORS=ON
  cmake --build build/asan --parallel "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest build/asan
}

stage_clang() {
  CXX=clang++ cmake -S . -B build/clang -DVORONOI_BUILD_TESTS=ON -DVORONOI_WARNINGS_AS_ERRORS=ON
  cmake --build build/clang --parallel "$jobs"
  cmake "-DPROGRAMS=build/test/growth_digest_O2;build/clang/growth_digest_O2;build/clang/growth_digest_O0" \
    -P cmake/same_output.cmake
}

stage_arm64() {
  local build
  build=$(bash tools/cross-build.sh arm64 -DVORONOI_DIGEST_LEVELS=O2)
  check_fp_flags "$build"
  bash tests/system/arm64_test.sh "$build" build/test/growth_digest_O2 "$(target_dir arm64)/sysroot"
}

stage_windows() {
  local zip
  zip=$(bash tools/package-windows.sh)
  check_fp_flags "$(target_project_dir windows)"
  local without=() wine_package
  if ! command -v wine >/dev/null; then
    # A failed look-up stops the stage here (set -e): it must not pass for a release without Wine.
    wine_package=$(package_if_available wine)
    [[ -z $wine_package ]] || { echo "Wine is packaged but not installed: install wine" >&2; return 1; }
    echo "This Debian release has no Wine package: the zip is built and checked, not run."
    without=(--without-wine)
  fi
  bash tests/system/windows_test.sh "${without[@]}" "$zip" build/test/x11_window build/test/growth_digest_O2 \
    "$(target_project_dir windows)/growth_digest_O2.exe"
}

# Sets page_test_options to what the page test (web_page_test.py) needs here: --without for each
# engine this Debian release lacks a package of (said in one line), and the Firefox client.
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
}

# Firefox's WebDriver BiDi client (tests/system/firefox: puppeteer-core, pinned by its lock file)
# from the npm registry into build/firefox-client, once for each version of the lock file. It
# downloads no browser: the test drives Debian's firefox-esr.
firefox_client() {
  local from=tests/system/firefox to=build/firefox-client
  cmp -s "$from/package-lock.json" "$to/installed-lock.json" && return
  rm -rf "$to"
  mkdir -p "$to"
  cp "$from/package.json" "$from/package-lock.json" "$from/.npmrc" "$to/"
  echo "Installing the page test's Firefox client with npm ci (log: $to.log)"
  if ! (cd "$to" && PUPPETEER_SKIP_DOWNLOAD=true npm ci --no-audit --no-fund) >"$to.log" 2>&1; then
    tail -n 30 "$to.log" >&2
    return 1
  fi
  cp "$from/package-lock.json" "$to/installed-lock.json"
}

stage_web() {
  local page
  page=$(bash tools/build-web.sh)
  check_fp_flags "$(target_project_dir web)"
  # Each entry a command line with its paths quoted (cmake/same_output.cmake): $page is absolute.
  cmake "-DPROGRAMS=build/test/growth_digest_O2;node \"$page/growth_digest_O2.js\";node \"$page/growth_digest_O3.js\"" \
    -P cmake/same_output.cmake
  page_test_setup
  # The test stops its servers and browsers itself; timeout (SIGTERM) bounds it from outside too.
  timeout 600 /usr/bin/python3 tests/system/web_page_test.py "${page_test_options[@]}" "$page" \
    build/test/png_check
}

stage_release() {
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
  bash tests/system/release_test.sh build/release build/test/png_check "${page_test_options[@]}"
  unset GIT_DIR GIT_WORK_TREE
}

# The Debian source package, built with dpkg-buildpackage in a fresh minimal Debian 12 with only
# its Build-Depends, checked there by lintian, tested with autopkgtest and beside cpack's package.
stage_debian() {
  [[ $(id -u) == 0 || ${#sudo_cmd[@]} != 0 ]] ||
    { echo "the debian stage builds in a minimal Debian system: run it as root" >&2; return 1; }
  "${sudo_cmd[@]}" bash tests/system/source_package_test.sh build/debian
}

# The native build and the suite again inside fresh minimal Debian systems (tools/debian-system.sh),
# one after the other so the frame figures are measured on a quiet machine: of Debian 12, 13 and
# testing, three different SDLs (testing's is the compatibility layer over SDL 3), each release but
# the one the earlier stages ran on. Each prints its SDL and its frame figures under Xvfb, gathered
# side by side at the end with this machine's own. The first then runs its real-window test while
# this machine runs its own: neither reaches the other's display.
systems=(bookworm trixie testing)
# Shows the stage lines of the system named $1, read from its output, with its name; when its
# real-window test starts, starts this machine's own beside it, and fails if that one fails.
follow_system() {
  local suite=$1 line beside=""
  while IFS= read -r line; do
    [[ ! $line =~ ^(====|SDL: |Frames: ) ]] || echo "  $suite: $line"
    if [[ $line == "==== A real window in the system and one on the machine"* ]]; then
      bash tests/system/x11_window_test.sh build/test/voronoi build/test/x11_window \
        >"build/systems/beside-$suite.log" 2>&1 &
      beside=$!
    fi
  done
  [[ -z $beside ]] || wait "$beside" ||
    { echo "the real-window test on the machine, beside Debian $suite's, failed (log: build/systems/beside-$suite.log)" >&2; return 1; }
}
stage_systems() {
  local suite log figures=() start_system host own beside=yes
  [[ $(id -u) == 0 || ${#sudo_cmd[@]} != 0 ]] ||
    { echo "the systems stage makes minimal Debian systems: run it as root" >&2; return 1; }
  host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  own=$(bash bench/frame_figures.sh build/test)  # a failed measurement fails the stage
  figures+=("$(printf '%-9s %4s   %s; %s' "${host:-host}" - "$(pkg-config --modversion sdl2)" "$own")")
  mkdir -p build/systems
  for suite in "${systems[@]}"; do
    [[ $suite != "$host" ]] || continue
    log=build/systems/$suite.log
    start_system=$SECONDS
    # shellcheck disable=SC2016  # expanded inside the system
    if ! "${sudo_cmd[@]}" bash tools/debian-system.sh "$suite" bash -c '
      set -e
      bash tools/run-tests.sh build suite
      echo "SDL: $(pkg-config --modversion sdl2), from $(dpkg-query -W -f="\${source:Package} \${Version}" libsdl2-dev)"
      figures=$(bash bench/frame_figures.sh build/test)
      echo "Frames: $figures"
      if [[ $1 == yes ]]; then
        echo "==== A real window in the system and one on the machine, at the same time"
        bash tests/system/x11_window_test.sh build/test/voronoi build/test/x11_window
      fi' real-window-beside "$beside" 2>&1 | tee "$log" | follow_system "$suite"; then
      echo "Debian $suite failed (log: $log)" >&2
      return 1
    fi
    beside=no  # once is enough
    figures+=("$(printf '%-9s %4ds  %s; %s' "$suite" $((SECONDS - start_system)) \
      "$(sed -n 's/^SDL: //p' "$log")" "$(sed -n 's/^Frames: //p' "$log")")")
  done
  printf 'Side by side (system, its time, SDL, frames):\n'
  printf '  %s\n' "${figures[@]}"
}

# tools/debian-system.sh stopped by every signal in every phase, on this machine and inside a
# minimal system whose mounts propagate (tests/system/interruption_test.sh), on a minimal system
# the earlier stages made (or, run alone, one made here).
stage_interruptions() {
  local suite tarball=""
  [[ $(id -u) == 0 ]] || { echo "the interruptions stage makes namespaces and chroots: run it as root" >&2; return 1; }
  for suite in "${systems[@]}"; do
    [[ -f build/systems/$suite.tar ]] && { tarball=build/systems/$suite.tar; break; }
  done
  if [[ -z $tarball ]]; then
    bash tools/debian-system.sh "${systems[0]}" true
    tarball=build/systems/${systems[0]}.tar
  fi
  bash tests/system/interruption_test.sh "$tarball"
}

stage_format() {
  git_free_sources display demo tests bench tools | xargs -0 clang-format --dry-run --Werror
}

stage_tidy() {
  run-clang-tidy -p build/test -quiet "$PWD/(display|demo|tests|bench|tools)/.*\.(cpp|c)$" \
    >build/tidy.log 2>&1 || { grep -E 'warning:|error:' build/tidy.log || cat build/tidy.log; return 1; }
  echo "no findings"
}

stage_shellcheck() {
  find . -path ./build -prune -o \( -name '*.sh' -o -path ./.ci/run \) -type f -print0 |
    xargs -0 shellcheck -x
  echo "no findings"
}

# C and C++ sources under the given folders, NUL-separated (a bare machine has no git to ask).
git_free_sources() {
  find "$@" \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0
}

# What each stage needs beyond the build's packages (DEMO_PACKAGES and TEST_BUILD_PACKAGES, from
# tools/deps.sh): for the real windows an X server (Xvfb), Mesa's OpenGL, xwininfo and xdotool, a
# Wayland compositor with XWayland, desktop-file-utils for the menu entry, gtk-update-icon-cache
# for the icons and AppStream with its compose add-on for the catalogue metadata (and the SVG
# loader it reads the scalable icon with from AppStream 1.0 on), libfaketime (faketime) to stop
# the demo's clock on chosen seeds (also under Wine); the arm64 cross
# compiler, qemu to run its programs and file to tell what they were built for; MinGW-w64, zip and
# Wine; emscripten and node, and for the page test its browsers (PAGE_TEST_PACKAGES); for the
# downloads all three cross builds, git for the tarball, dpkg-shlibdeps, the static qemu that
# runs inside a minimal Debian, and debootstrap; for the source package debootstrap (debhelper,
# lintian and autopkgtest are installed inside the minimal Debian 12, where they run). A name
# after "?" is installed where the release has it (wine64 is a package of its own up to Debian
# 13; testing has had no Wine at times); a name after "~" only where its command is missing (a
# node from elsewhere may bring its own npm, which Debian's npm package conflicts with).
# The page test's engines and the packages each needs, "a|b" where either will do (the first the
# release has): Chromium with its WebDriver, Firefox ESR, and WebKitGTK's WebDriver with its
# MiniBrowser, renamed in Debian 13 (where the old name still installs it). Each is installed
# where the release has it; page_test_setup leaves out an engine it lacks.
declare -A PAGE_ENGINE_PACKAGES=(
  [chromium]="chromium chromium-driver"
  [firefox]="firefox-esr"
  [webkit]="webkitgtk-webdriver|webkit2gtk-driver"
)
# Beside them: Debian's Selenium, npm for Firefox's client, and an X server with Mesa's OpenGL for
# the two engines that draw WebGL in a window.
PAGE_TEST_PACKAGES="python3-selenium ~npm xvfb x11-utils libgl1-mesa-dri iproute2"
read -r -a page_engine_packages <<<"${PAGE_ENGINE_PACKAGES[*]//|/ }"
PAGE_TEST_PACKAGES+=$(printf ' ?%s' "${page_engine_packages[@]}")
declare -A STAGE_PACKAGES=(
  [suite]="xvfb libgl1-mesa-dri x11-utils xdotool weston xwayland desktop-file-utils iproute2 gtk-update-icon-cache appstream appstream-compose librsvg2-common faketime"
  [sanitizers]="xvfb libgl1-mesa-dri x11-utils xdotool weston xwayland desktop-file-utils iproute2 gtk-update-icon-cache appstream appstream-compose librsvg2-common"
  [clang]="clang"
  [arm64]="g++-aarch64-linux-gnu qemu-user file"
  [windows]="g++-mingw-w64-x86-64-win32 zip ?wine ?wine64 xvfb x11-utils iproute2 faketime"
  [web]="${WEB_PACKAGES[*]} $PAGE_TEST_PACKAGES"
  [release]="git dpkg-dev g++-aarch64-linux-gnu g++-mingw-w64-x86-64-win32 zip ${WEB_PACKAGES[*]} $PAGE_TEST_PACKAGES qemu-user ?qemu-user-static file debootstrap"
  [format]="clang-format"
  [tidy]="clang-tidy"
  [shellcheck]="shellcheck"
  [systems]="debootstrap xvfb libgl1-mesa-dri x11-utils iproute2"
  [debian]="debootstrap"
  [interruptions]="debootstrap"
)

stages=(
  "build:Build with g++ (Release, warnings as errors)"
  "suite:Test suite and system tests"
  "benchmarks:Benchmarks, once each (no timing is asserted)"
  "sanitizers:Test suite and a 1,500-frame run under ASan and UBSan"
  "clang:Build with clang++ and compare its pixels with g++'s"
  "arm64:arm64: cross-built, run under qemu, the same pixels as x86-64"
  "windows:Windows: the zip cross-built with MinGW-w64, run under Wine and Xvfb, same pixels as g++"
  "web:WebAssembly: digests under node equal g++'s, the page in Chromium, Firefox and WebKitGTK"
  "release:Downloads: made twice at two paths to the same bytes, each installed or built as users do"
  "debian:Debian source package: built in a minimal Debian 12 with its Build-Depends alone, autopkgtest, the same files as cpack's, lintian --pedantic"
  "systems:The build and the suite in fresh minimal systems of the other Debian releases (of 12, 13, testing)"
  "interruptions:Minimal systems stopped by every signal in every phase, on the machine and nested: nothing left"
  "format:Formatting (clang-format)"
  "tidy:clang-tidy"
  "shellcheck:shellcheck"
)
usage() {
  echo "Usage: bash tools/run-tests.sh [STAGE...]: runs the named stages (default: all) in this order:"
  local entry
  for entry in "${stages[@]}"; do printf '  %-13s %s\n' "${entry%%:*}" "${entry#*:}"; done
}
# Stage names given on the command line run those stages alone, in the order below (the later
# stages use the build's programs: "build" first).
for name in "$@"; do
  [[ $name != -h && $name != --help ]] || { usage; exit 0; }
  [[ " ${stages[*]%%:*} " == *" $name "* ]] || { echo "no such stage: $name" >&2; usage >&2; exit 2; }
done
selected=()
for entry in "${stages[@]}"; do
  if (($#)) && [[ " $* " != *" ${entry%%:*} "* ]]; then continue; fi
  selected+=("$entry")
done

# One install for every selected stage, before the first starts.
test_build_packages
packages=("${DEMO_PACKAGES[@]}" "${TEST_BUILD_PACKAGES[@]}")
for entry in "${selected[@]}"; do
  read -r -a more <<<"${STAGE_PACKAGES[${entry%%:*}]:-}"
  for package in "${more[@]}"; do
    case $package in
      \?*) package=$(package_if_available "${package#\?}") ;;
      \~*)
        package=${package#\~}
        if command -v "$package" >/dev/null; then package=""; fi
        ;;
    esac
    [[ -z $package ]] || packages+=("$package")
  done
done
need_packages "${packages[@]}"

summary=()
total_start=$SECONDS
current=""
# set -e ends the script at a stage's first failing command; this names the stage it was in.
report_failure() {
  local status=$?
  [[ $status == 0 || -z $current ]] ||
    printf '\n==== FAILED: %s (status %d after %ds)\n' "$current" "$status" $((SECONDS - start))
}
trap report_failure EXIT
for entry in "${selected[@]}"; do
  current=${entry#*:}
  printf '\n==== %s\n' "$current"
  start=$SECONDS
  "stage_${entry%%:*}"
  printf '==== passed in %ds\n' $((SECONDS - start))
  summary+=("$(printf '%5ds  %s' $((SECONDS - start)) "$current")")
done
current=""
printf '\n==== All checks passed in %ds:\n' $((SECONDS - total_start))
printf '  %s\n' "${summary[@]}"
