#!/usr/bin/python3
"""startup_figures.py RUNS PAGE_DIR...: each page's start-up in headless Chromium, side by side:
its bytes (on disk and gzip -9, index.html, index.js and index.wasm), then, loaded RUNS times at
each of 1x and 4x CPU slowdown (Lighthouse's mobile preset slows by 4), the pages taken in turn
load by load so that a busy spell of the machine falls on all of them: the program's start, one
task on the main thread from its module's instantiation to its first delay, after the first
frame, and the time from navigation to the first frame (a WebGL upload, or a putImageData for the
floor, bench/floor), as the fastest and the median of the runs; then, from one profiled load at
4x of the first page, what the start's time went to. Measures only: nothing is asserted. Run it
with Debian's /usr/bin/python3 (python3-selenium) after the web stage; like the page test it runs
itself in its own network and processes."""
import collections
import contextlib
import gzip
import os
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
# pylint: disable=wrong-import-position
from engines import Chromium  # noqa: E402
from testkit import isolate, private_environment, served  # noqa: E402

# The program's start as one stretch of the main thread: from the moment its compiled module is
# handed over (emscripten instantiates it, runs the runtime's set-up and main in the same turn)
# to the first timer it sets once the first frame is uploaded, the first delay, where it yields.
START_TASK = """(function () {
  const instantiate = WebAssembly.instantiateStreaming;
  WebAssembly.instantiateStreaming = function (...args) {
    return instantiate.apply(this, args).then((result) => {
      window.startBegan = performance.now();
      return result;
    });
  };
  // A page that draws with a 2D context (the floor) counts its frames there.
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    (window.frameTimes = window.frameTimes || []).push(performance.now());
    return put.apply(this, args);
  };
  const setTimer = window.setTimeout;
  window.setTimeout = function (...args) {
    if (window.startEnded === undefined && window.frameTimes && window.frameTimes.length)
      window.startEnded = performance.now();
    return setTimer.apply(this, args);
  };
})();"""


def load(engine, url):
    """Loads the page; returns (the program's start up to its first delay, the time from
    navigation to the first frame), ms."""
    engine.open(url)
    end = time.monotonic() + 30
    while not engine.run("return window.frameTimes.length;") and time.monotonic() < end:
        time.sleep(0.01)
    time.sleep(0.2)
    return engine.run("return [window.startEnded - window.startBegan, window.frameTimes[0]];")


def profile(engine, url):
    """Where the start's time went, one load at 4x: self time by function, up to the first
    frame."""
    driver = engine.driver
    driver.execute_cdp_cmd("Profiler.enable", {})
    driver.execute_cdp_cmd("Profiler.setSamplingInterval", {"interval": 100})
    driver.execute_cdp_cmd("Profiler.start", {})
    engine.open(url)
    while not engine.run("return window.frameTimes.length;"):
        time.sleep(0.01)
    recorded = driver.execute_cdp_cmd("Profiler.stop", {})["profile"]
    nodes = {node["id"]: node["callFrame"] for node in recorded["nodes"]}
    spent = collections.Counter()
    for sample, delta in zip(recorded["samples"][1:], recorded["timeDeltas"][1:]):
        frame = nodes[sample]
        where = frame["url"].rsplit("/", 1)[-1]
        spent[(frame["functionName"] or "(anonymous)") + (" (%s)" % where if where else "")] += \
            delta / 1000.0
    return spent


def page_bytes(page_dir):
    """The page's three files' bytes: on disk, and each gzipped at level 9, summed."""
    raw = packed = 0
    for name in ("index.html", "index.js", "index.wasm"):
        with open(os.path.join(page_dir, name), "rb") as file:
            data = file.read()
        raw += len(data)
        packed += len(gzip.compress(data, 9, mtime=0))
    return raw, packed


def main():
    runs, page_dirs = int(sys.argv[1]), [os.path.abspath(d) for d in sys.argv[2:]]
    for page_dir in page_dirs:
        print("%s: %d bytes on disk, %d gzipped (zlib, level 9)" % ((page_dir,) + page_bytes(page_dir)))
    with tempfile.TemporaryDirectory(prefix="page-startup-") as work, \
            contextlib.ExitStack() as stack:
        private_environment(os.path.join(work, "home"))
        urls = [stack.enter_context(served(page_dir)) for page_dir in page_dirs]
        engine = Chromium(work, True, None)
        try:
            engine.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                          {"source": START_TASK})
            for rate in (1, 4):
                engine.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": rate})
                for url in urls:
                    load(engine, url)  # caches and compiled code as on a reload
                found = {url: [] for url in urls}
                for _ in range(runs):
                    for url in urls:
                        found[url].append(load(engine, url))
                for page_dir, url in zip(page_dirs, urls):
                    tasks, firsts = [f[0] for f in found[url]], [f[1] for f in found[url]]
                    print("%s, CPU %dx: the start up to the first delay %.0f ms (median %.0f), "
                          "first frame %.0f ms (median %.0f), %d loads" % (
                              page_dir, rate, min(tasks), statistics.median(tasks),
                              min(firsts), statistics.median(firsts), runs), flush=True)
            spent = profile(engine, urls[0])
            print("%s, CPU 4x, one load to its first frame, self time by function:" % page_dirs[0])
            for name, ms in spent.most_common(14):
                print("  %7.1f ms  %s" % (ms, name))
        finally:
            engine.close()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: startup_figures.py RUNS PAGE_DIR...")
    isolate(__file__)
    main()
