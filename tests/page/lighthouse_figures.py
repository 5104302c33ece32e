#!/usr/bin/python3
"""lighthouse_figures.py AUDIT_MODULES RUNS PAGE_DIR...: Lighthouse's performance figures for each
page folder, RUNS runs of each preset (desktop, mobile), the folders taken in turn run by run so
that a busy spell of the machine falls on all of them: each run's performance score, total
blocking time and largest contentful paint, then the median of each. AUDIT_MODULES is the
node_modules folder of tests/page/audits (installed by the web stage into
build/audit-client). Measures only: nothing is asserted. Like the page test it runs itself in its
own network and processes."""
import os
import statistics
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
# pylint: disable=wrong-import-position
from page_audits import PRESETS, lighthouse  # noqa: E402
from testkit import isolate, private_environment, served  # noqa: E402


def figures(report):
    audits = report["audits"]
    return (report["categories"]["performance"]["score"],
            audits["total-blocking-time"]["numericValue"],
            audits["largest-contentful-paint"]["numericValue"])


def main():
    modules, runs, folders = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    found = {(folder, preset): [] for folder in folders for preset in PRESETS}
    with tempfile.TemporaryDirectory(prefix="page-lighthouse-") as work:
        private_environment(os.path.join(work, "home"))
        for run in range(runs):
            for folder in folders:
                with served(os.path.abspath(folder)) as url:
                    for preset in PRESETS:
                        report, why = lighthouse(modules, url, preset, work)
                        if report is None:
                            sys.exit(why)
                        found[folder, preset].append(figures(report))
                        print("run %d, %s, %s: performance %.2f, total blocking time %.0f ms, "
                              "largest contentful paint %.0f ms"
                              % (run + 1, folder, preset, *found[folder, preset][-1]), flush=True)
    print("medians of %d runs (performance, total blocking time, largest contentful paint):"
          % runs)
    for (folder, preset), values in found.items():
        print("  %s, %s: %.2f, %.0f ms, %.0f ms" % (
            folder, preset, *(statistics.median(v[i] for v in values) for i in range(3))))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: lighthouse_figures.py AUDIT_MODULES RUNS PAGE_DIR...")
    isolate(__file__)
    main()
