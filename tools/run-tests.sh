#!/usr/bin/env bash
# Builds everything (installing what it needs on Debian) and runs every check: the test suite,
# the benchmarks once, the suite again under AddressSanitizer and UndefinedBehaviorSanitizer with
# a long headless run, a clang build that must paint the same pixels, formatting and clang-tidy.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
# GoogleTest, Google Benchmark and clang's tools; for the real-window tests an X server (Xvfb),
# Mesa's OpenGL, xwininfo, xdotool and the X11 headers for its helper, and a Wayland compositor
# with XWayland (weston, xwayland) and libweston's headers, found through pkg-config, for the
# module the Wayland test loads into it; libpng for the screenshot check on files;
# desktop-file-utils to validate the menu entry; the arm64 cross compiler, qemu to run its
# programs and file to tell what they were built for; MinGW-w64, zip and Wine for the Windows
# build and its tests; for the WebAssembly page Chromium with its WebDriver and Debian's Python
# bindings for it.
need_packages "${DEMO_PACKAGES[@]}" libgtest-dev libbenchmark-dev clang clang-format clang-tidy \
  xvfb libgl1-mesa-dri x11-utils xdotool libx11-dev libpng-dev desktop-file-utils \
  weston libweston-10-dev xwayland pkg-config g++-aarch64-linux-gnu qemu-user file \
  g++-mingw-w64-x86-64-win32 zip wine wine64 \
  "${WEB_PACKAGES[@]}" chromium chromium-driver python3-selenium

jobs=$(nproc)
summary=()
stage() {
  printf '\n==== %s\n' "$1"
  summary+=("$1")
}
run_ctest() { ctest --test-dir "$1" --output-on-failure --parallel "$jobs" --timeout 300; }

stage "Build with g++ (Release, warnings as errors)"
cmake -S . -B build/test -DVORONOI_WARNINGS_AS_ERRORS=ON
cmake --build build/test --parallel "$jobs"

stage "Test suite"
run_ctest build/test

stage "Benchmarks, once each (no timing is asserted)"
build/test/voronoi_bench --benchmark_min_time=0.01

stage "Test suite and a 1,500-frame run under ASan and UBSan"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORONOI_SANITIZE=ON \
  -DVORONOI_WARNINGS_AS_ERRORS=ON -DVORONOI_BUILD_BENCHMARKS=OFF
cmake --build build/asan --parallel "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash tools/soak.sh build/asan/voronoi 1500 >build/asan/soak.log 2>&1 &
soak=$!
run_ctest build/asan
wait "$soak" || { cat build/asan/soak.log; exit 1; }
cat build/asan/soak.log
unset ASAN_OPTIONS UBSAN_OPTIONS

stage "Build with clang++ and compare its pixels with g++'s"
CXX=clang++ cmake -S . -B build/clang -DVORONOI_WARNINGS_AS_ERRORS=ON
cmake --build build/clang --parallel "$jobs"
cmake "-DPROGRAMS=build/test/growth_digest_O2;build/clang/growth_digest_O2;build/clang/growth_digest_O0" \
  -P tests/same_output.cmake

stage "arm64: cross-built, run under qemu, the same pixels as x86-64"
arm64=$(bash tools/cross-build.sh arm64 -DVORONOI_DIGEST_LEVELS=O2)
bash tests/arm64_test.sh "$arm64" build/test/growth_digest_O2

stage "Windows: the zip cross-built with MinGW-w64, run under Wine and Xvfb, same pixels as g++"
windows_zip=$(bash tools/package-windows.sh)
bash tests/windows_test.sh "$windows_zip" build/test/x11_window build/test/growth_digest_O2 \
  build/windows/project/growth_digest_O2.exe

stage "WebAssembly: digests under node equal g++'s, the page in headless Chromium"
bash tools/build-web.sh >/dev/null
web_digests="node build/web/growth_digest_O2.js;node build/web/growth_digest_O3.js"
cmake "-DPROGRAMS=build/test/growth_digest_O2;$web_digests" -P tests/same_output.cmake
# The test stops its server and browsers itself; timeout (SIGTERM) bounds it from outside too.
timeout 300 /usr/bin/python3 tests/web_page_test.py build/web build/test/png_check

stage "Formatting"
find display demo tests bench tools -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run --Werror

stage "clang-tidy"
run-clang-tidy -p build/test -quiet "$PWD/(display|demo|tests|bench|tools)/.*\.cpp" >build/tidy.log 2>&1 ||
  { grep -E 'warning:|error:' build/tidy.log || cat build/tidy.log; exit 1; }
echo "no findings"

printf '\n==== All checks passed:\n'
printf '  %s\n' "${summary[@]}"
