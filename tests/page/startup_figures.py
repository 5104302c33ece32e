#!/usr/bin/python3
"""startup_figures.py PAGE_DIR [RUNS]: the page's start-up in headless Chromium, loaded RUNS times
(default 10) at each of 1x and 4x CPU slowdown (Lighthouse's mobile preset slows by 4): the
program's start, one task on the main thread from its module's instantiation to its first
delay, after the first frame, and the time from navigation to the first frame, as the fastest and
the median of the runs; then, from one profiled load at 4x, what the start's time went to. Measures only: nothing
is asserted. Run it with Debian's /usr/bin/python3 (python3-selenium) after the web stage; like
the page test it runs itself in its own network and processes."""
import collections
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


def main():
    page_dir = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory(prefix="page-startup-") as work:
        private_environment(os.path.join(work, "home"))
        with served(page_dir) as url:
            engine = Chromium(work, True, None)
            try:
                engine.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                              {"source": START_TASK})
                for rate in (1, 4):
                    engine.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate",
                                                  {"rate": rate})
                    load(engine, url)  # caches and compiled code as on a reload
                    found = [load(engine, url) for _ in range(runs)]
                    tasks, firsts = [f[0] for f in found], [f[1] for f in found]
                    print("CPU %dx: the start up to the first delay %.0f ms (median %.0f), "
                          "first frame %.0f ms (median %.0f), %d loads" % (
                              rate, min(tasks), statistics.median(tasks), min(firsts),
                              statistics.median(firsts), runs), flush=True)
                spent = profile(engine, url)
                print("CPU 4x, one load to its first frame, self time by function:")
                for name, ms in spent.most_common(14):
                    print("  %7.1f ms  %s" % (ms, name))
            finally:
                engine.close()


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: startup_figures.py PAGE_DIR [RUNS]")
    isolate(__file__)
    main()
