#!/usr/bin/python3
"""page_test.py [--without ENGINE]... [--firefox-client MODULES] [--audit-client MODULES]
[--record FILE] --frame-match JS PAGE_DIR PNG_CHECK: the WebAssembly page in real browsers of the three engines
its visitors have.

Serves PAGE_DIR with the project's own server (tools/serve-web.py) on a free port, and runs one
row of checks (page_checks.py) for each engine (engines.py), Chromium (headless, WebGL through
SwiftShader), Firefox ESR and WebKitGTK (in windows on the test's own Xvfb, WebGL through Mesa),
with WebGL on and off:

- On: the title and a visible heading, one 640 x 480 canvas shown unscaled and unsmoothed, a frame
  after a few seconds that passes the demo's screenshot check (PNG_CHECK, 20 plus signs) and
  larger regions in a later frame, a frame pace near 20 a second, the canvas laid out and drawn
  at the same place and size, and, with the frame loop held, exactly the program's frame of the
  count of uploads as the WebAssembly build computes it (JS, frame_match.js under node:
  page_frames.py), and beside each of these two checks, on what the engine gave, the cases it
  must refuse (drawn a pixel off, wider, scaled; one pixel changed, a frame ahead, another
  seed), the program's standard output
  and standard error on the output line and so a failure of the page's own scripts, in a window
  narrower than the frame the canvas scaled down to fit, its aspect kept, with no sideways
  scrolling, and the module received compressed. On phones' screens (320, 360, 390 and 412 CSS px at
  2, 3 and 2.625 device pixels each) every frame pixel shown, on 2x and 3x desktops each an exact
  block (page_screens.py). The canvas an image with a name, in the main landmark; keys given to
  the page scroll it, select its text and move focus, the browser's shortcuts reach it
  uncancelled, and a swipe from the canvas scrolls it (page_input.py).
- Off: the output line shows CSDL::CreateRenderer's error line and nothing else, no frame is
  drawn, the rest of the page stays as it is; the page opened as a file says how to serve it.

The built page's files as the server sends them decode to the built files. The server's own
checks, which need neither a browser nor the built page, are tests/tooling/page_server_test.py.
Prints each engine's version, the page's size on disk and as sent, each engine's time from
navigation to the first frame and its frame period as figures; none of them is asserted beyond a
broad band for the pace.

With --audit-client MODULES, the node_modules folder of audits/package-lock.json, the built page
passes html-validate's recommended rules, and Lighthouse, driven with Chromium, scores its
accessibility, best practices and SEO 1.0 for its desktop and its mobile preset; its performance
score, total blocking time and paints are printed as figures, not asserted (page_audits.py).

With --record FILE, a pass writes into FILE what it vouches for: the page's files, the browsers'
packages, the test's own code and options. A later run that finds the same in FILE says so and
runs nothing again (the release's zip holds the very files the web stage tested); any
difference, one byte of the page or a browser's update, runs the whole test.

Firefox needs MODULES, the node_modules folder of firefox/package-lock.json. --without ENGINE
(chromium, firefox, webkit) leaves out an engine that the Debian release has no package for;
every other engine missing is a failure.

With WEB_SCREENSHOT=FILE.png set it also saves a screenshot of each engine's whole view as the
browser shows it, to FILE-ENGINE.png. Run it with Debian's /usr/bin/python3, for which
python3-selenium is installed. It runs itself through tools/lib/isolated.sh first, so that its
server, X server, drivers and browsers meet nothing of the machine's. Every process it starts is
stopped on every path: normal end, failure, Ctrl+C, SIGTERM (as from timeout) and its own
deadline.
"""
import argparse
import contextlib
import os
import shutil
import sys
import tempfile

# Nothing is written into the source tree, bytecode caches included.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
# The shared test helpers, and the page test's own modules: its engines, checks and audits.
sys.path[:0] = [os.path.join(HERE, "..", "support"), os.path.join(HERE, "..", "page")]
# pylint: disable=wrong-import-position
from testkit import private_environment, run_checks, served, x_server  # noqa: E402
from engines import (CHROMEDRIVER, CHROMIUM, ENGINE_CLASSES, ENGINES, FIREFOX,  # noqa: E402
                     WEBKITDRIVER, Firefox)
from page_audits import check_html, check_lighthouse  # noqa: E402
import page_frames  # noqa: E402
from page_record import passed_record  # noqa: E402
from page_checks import check_page, check_page_sizes, check_without_webgl  # noqa: E402
from page_input import check_input  # noqa: E402
from page_screens import check_screens  # noqa: E402

DEADLINE_SECONDS = 480


def run_row(check, engine_name, webgl, url, page_dir, png_check, display):
    engine_class = ENGINE_CLASSES[engine_name]
    print("== %s, WebGL %s" % (engine_class.name, "on" if webgl else "off"), flush=True)
    with tempfile.TemporaryDirectory(prefix="web-page-%s-" % engine_name) as work:
        engine = None
        try:
            engine = engine_class(work, webgl, display)
            print("%s %s" % (engine.name, engine.version()), flush=True)
            if webgl:
                check_page(check, engine, url, png_check, work)
                check_screens(check, engine, url, png_check, work)
                check_input(check, engine)
            else:
                check_without_webgl(check, engine, url, page_dir, png_check, work)
        except Exception as error:  # noqa: BLE001 (the row fails; the other rows still run)
            check(False, "%s, WebGL %s, ran to its end: %s: %s" % (
                engine_class.name, "on" if webgl else "off", type(error).__name__,
                str(error).strip().splitlines()[0] if str(error).strip() else ""))
        finally:
            if engine is not None:
                engine.close()


def main(check):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--without", action="append", default=[], choices=ENGINES)
    parser.add_argument("--firefox-client", metavar="MODULES")
    parser.add_argument("--frame-match", metavar="JS", required=True)
    parser.add_argument("--audit-client", metavar="MODULES")
    parser.add_argument("--record", metavar="FILE")
    parser.add_argument("page_dir")
    parser.add_argument("png_check")
    options = parser.parse_args()
    page_dir = os.path.abspath(options.page_dir)
    png_check = os.path.abspath(options.png_check)
    page_frames.FRAME_MATCH = os.path.abspath(options.frame_match)
    if not os.path.isfile(page_frames.FRAME_MATCH):
        sys.exit("page_test: %s is missing" % page_frames.FRAME_MATCH)
    engines = [name for name in ENGINES if name not in options.without]
    needed = {"chromium": [CHROMIUM, CHROMEDRIVER], "firefox": [FIREFOX, shutil.which("node")],
              "webkit": [WEBKITDRIVER]}
    for program in [png_check] + [p for name in engines for p in needed[name]]:
        if program is None or not os.access(program, os.X_OK):
            sys.exit("page_test: %s is missing" % (program or "node"))
    if "firefox" in engines:
        if not options.firefox_client:
            sys.exit("page_test: Firefox needs --firefox-client MODULES")
        Firefox.modules = os.path.abspath(options.firefox_client)
    # The same files passed in the same browsers with the same checks before (the web stage, then
    # the release's zip of the very same files): said, and not run twice.
    record = None
    if options.record:
        programs = [png_check] + [p for name in engines for p in needed[name]]
        clients = [options.firefox_client, options.audit_client]
        record = passed_record(page_dir, programs, clients, options.frame_match,
                               ["without: " + " ".join(sorted(options.without)),
                                "audits: " + ("yes" if options.audit_client else "no")])
        with contextlib.suppress(FileNotFoundError), open(options.record, encoding="utf-8") as file:
            if file.read() == record:
                print("passed before on the same files, browsers and checks (%s): not run again"
                      % options.record)
                return
        with contextlib.suppress(FileNotFoundError):
            os.remove(options.record)

    for name in options.without:
        print("NOT RUN in %s: this Debian release has no package for it" % name)
    with tempfile.TemporaryDirectory(prefix="web-page-test-") as work:
        private_environment(os.path.join(work, "home"))
        with contextlib.ExitStack() as stack:
            display = None
            if {"firefox", "webkit"} & set(engines):
                display = stack.enter_context(x_server(work))
            url = stack.enter_context(served(page_dir))
            print("serving %s at %s" % (page_dir, url), flush=True)
            check_page_sizes(check, url, page_dir)
            for engine_name in engines:
                for webgl in (True, False):
                    run_row(check, engine_name, webgl, url, page_dir, png_check, display)
            if options.audit_client:
                audits = os.path.abspath(options.audit_client)
                print("== Audits", flush=True)
                check_html(check, audits, page_dir)
                if "chromium" in engines:
                    check_lighthouse(check, audits, url, work)
                else:
                    print("NOT RUN: Lighthouse, which drives Chromium")
    if record is not None and not check.failed:
        with open(options.record, "w", encoding="utf-8") as file:
            file.write(record)


if __name__ == "__main__":
    run_checks("page_test", __file__, DEADLINE_SECONDS, main)
