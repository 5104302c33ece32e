#!/usr/bin/python3
"""web_page_test.py [--without ENGINE]... [--firefox-client MODULES] --frame-match JS PAGE_DIR
PNG_CHECK: the WebAssembly page in real browsers of the three engines its visitors have, and its
server.

Serves PAGE_DIR with the project's own server (tools/serve-web.py) on a free port, and runs one
row of checks for each engine, Chromium (headless, WebGL through SwiftShader), Firefox ESR and
WebKitGTK (in windows on the test's own Xvfb, WebGL through Mesa), with WebGL on and off:

- On: the title and a visible heading, one 640 x 480 canvas shown unscaled and unsmoothed, a frame
  after a few seconds that passes the demo's screenshot check (PNG_CHECK, 20 plus signs) and
  larger regions in a later frame, a frame pace near 20 a second, the canvas laid out and drawn
  at the same place and size, and, with the frame loop held, exactly the program's frame of the
  count of uploads as the WebAssembly build computes it (JS, frame_match.js under node:
  page_frames.py), the program's standard output
  and standard error on the output line and so a failure of the page's own scripts, in a window
  narrower than the frame the canvas scaled down to fit, its aspect kept, with no sideways
  scrolling, and the module received gzipped.
- Off: the output line shows CSDL::CreateRenderer's error line and nothing else, no frame is
  drawn, the rest of the page stays as it is; the page opened as a file says how to serve it.

The server, on a fixture folder: it listens on loopback only, serves the page's three files and
nothing else, not even through "..", encoded dots, an absolute path or a symbolic link; it sends
them gzipped to a client that accepts gzip and as they are to one that does not, and what it
sends decodes to the built files; a second server, and tools/run-web.sh, on a port in use give
one line naming the port and PORT, and a non-zero status. Prints each engine's version, the
page's size on disk and as sent, each engine's time from navigation to the first frame and its
frame period as figures; none of them is asserted beyond a broad band for the pace.

Chromium and WebKitGTK are driven through Debian's Selenium (chromedriver, WebKitWebDriver with
its MiniBrowser), Firefox through puppeteer-core over WebDriver BiDi (firefox/bridge.js, with
MODULES the node_modules folder of firefox/package-lock.json). --without ENGINE (chromium,
firefox, webkit) leaves out an engine that the Debian release has no package for; every other
engine missing is a failure.

With WEB_SCREENSHOT=FILE.png set it also saves a screenshot of each engine's whole view as the
browser shows it, to FILE-ENGINE.png. Run it with Debian's /usr/bin/python3, for which
python3-selenium is installed. It runs itself through isolated.sh first, so that its server, X
server, drivers and browsers meet nothing of the machine's. Every process it starts is stopped on
every path: normal end, failure, Ctrl+C, SIGTERM (as from timeout) and its own deadline.
"""
import argparse
import base64
import contextlib
import ctypes
import gzip
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.options import Options as ChromiumOptions
from selenium.webdriver.chrome.service import Service as ChromiumService
from selenium.webdriver.common import utils
from selenium.webdriver.webkitgtk.options import Options as WebKitOptions
from selenium.webdriver.webkitgtk.service import Service as WebKitService

import page_frames

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FIREFOX = "/usr/bin/firefox-esr"
WEBKITDRIVER = "/usr/bin/WebKitWebDriver"
ENGINES = ("chromium", "firefox", "webkit")
DEADLINE_SECONDS = 480
SEEDS = 20
PAGE_FILES = ("index.html", "index.js", "index.wasm")

# Counts frames without touching the program: every frame uploads the frame buffer to its texture
# exactly once (SDL_UpdateTexture, which reaches WebGL as texSubImage2D). Applied to a window
# before the page's own scripts run; times are milliseconds since its navigation started.
COUNT_FRAMES = """(function (target) {
  target.frameTimes = [];
  for (const api of [target.WebGLRenderingContext, target.WebGL2RenderingContext]) {
    if (!api) continue;
    const upload = api.prototype.texSubImage2D;
    api.prototype.texSubImage2D = function (...args) {
      target.frameTimes.push(target.performance.now());
      return upload.apply(this, args);
    };
  }
})"""
COUNT_FRAMES = page_frames.with_hold(COUNT_FRAMES)


class Deadline(BaseException):
    """The test's own deadline or a signal: not a failed row, the end of the whole run."""


def die_with_parent():
    """In the child: killed when this test dies, even by SIGKILL."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def stop(process):
    """Kills the process group the process leads (a browser runs in its driver's) and reaps it."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    with contextlib.suppress(subprocess.TimeoutExpired):
        process.wait(timeout=10)


def start(command, **options):
    """A process in a session of its own, which dies with this test."""
    return subprocess.Popen(command, start_new_session=True, preexec_fn=die_with_parent, **options)


def run_to_end(command, seconds=120, env=None):
    """Runs a command that should end by itself; its whole process group is killed if it does
    not, or if this test is stopped meanwhile. Returns (status, stdout, stderr)."""
    process = start(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        out, err = process.communicate(timeout=seconds)
        return process.returncode, out, err
    except subprocess.TimeoutExpired:
        return None, "", "still running after %d s" % seconds
    finally:
        stop(process)


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


@contextlib.contextmanager
def served(page_dir):
    server = start([sys.executable, os.path.join(ROOT, "tools", "serve-web.py"), page_dir, "0"],
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        url = server.stdout.readline().strip()
        if not url.startswith("http://127.0.0.1:"):
            raise RuntimeError("the server printed no URL: %r" % url)
        yield url
    finally:
        stop(server)


@contextlib.contextmanager
def x_server(work):
    """An Xvfb of this test's own (isolated.sh gives it namespaces where no other display is);
    yields its DISPLAY once a client gets an answer from it."""
    log_path = os.path.join(work, "xvfb.log")
    read_end, write_end = os.pipe()
    with open(log_path, "wb") as log:
        server = start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp"], pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    try:
        with os.fdopen(read_end, "rb") as numbers:
            number = numbers.readline().strip().decode()
        if not number.isdigit():
            raise RuntimeError("Xvfb did not start: %s" % open(log_path, encoding="utf-8",
                                                               errors="replace").read())
        display = ":" + number
        if not wait_for(lambda: run_to_end(["xdpyinfo", "-display", display], 10)[0] == 0, 30):
            raise RuntimeError("Xvfb on %s does not answer" % display)
        yield display
    finally:
        stop(server)


def selenium_service(service_class, executable):
    """A driver of Selenium's reached at 127.0.0.1 (Selenium's own "localhost" may not resolve on a
    minimal system without /etc/hosts), in a session of its own that dies with this test."""

    class LoopbackService(service_class):
        @property
        def service_url(self):
            return "http://127.0.0.1:%d" % self.port

        def is_connectable(self):
            return utils.is_connectable(self.port, "127.0.0.1")

    return LoopbackService(executable, popen_kw={"start_new_session": True,
                                                 "preexec_fn": die_with_parent})


class SeleniumEngine:
    """What the checks ask of a browser, through a Selenium driver: open a page with the frame
    counter in place, run a script in it, take a screenshot of the view, narrow the view."""

    def __init__(self, service):
        self.service = service
        self.driver = None

    def run(self, script, *args):
        return self.driver.execute_script(script, *args)

    def view_png(self):
        return self.driver.get_screenshot_as_png()

    def version(self):
        return self.driver.capabilities.get("browserVersion", "?")

    def close(self):
        if self.driver is not None:
            with contextlib.suppress(Exception):
                self.driver.quit()
        if self.service.process is not None:
            stop(self.service.process)


class Chromium(SeleniumEngine):
    name = "Chromium"

    def __init__(self, work, webgl, _display):
        # Chromium dies with chromedriver, which dies with this test, even when that is killed.
        launcher = os.path.join(work, "chromium")
        with open(launcher, "w", encoding="ascii") as file:
            file.write('#!/bin/sh\nexec setpriv --pdeathsig KILL %s "$@"\n' % CHROMIUM)
        os.chmod(launcher, 0o755)
        options = ChromiumOptions()
        options.binary_location = launcher
        arguments = ["--headless=new", "--enable-unsafe-swiftshader", "--window-size=800,800",
                     "--force-device-scale-factor=1", "--force-color-profile=srgb",
                     "--disable-background-networking", "--disable-component-update",
                     "--no-first-run", "--disable-sync", "--disable-extensions",
                     # chromedriver drives Chromium through a pipe, not a port on "localhost".
                     "--remote-debugging-pipe",
                     "--user-data-dir=" + tempfile.mkdtemp(prefix="profile-", dir=work)]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox.
        if not webgl:
            arguments.append("--disable-webgl")
        for argument in arguments:
            options.add_argument(argument)
        super().__init__(selenium_service(ChromiumService, CHROMEDRIVER))
        try:
            self.driver = webdriver.Chrome(service=self.service, options=options)
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                        {"source": COUNT_FRAMES + "(window);"})
        except BaseException:
            self.close()
            raise

    def open(self, url, count_frames=True):
        self.driver.get(url)

    def narrow(self, width):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": 800, "deviceScaleFactor": 1,
                                     "mobile": False})

    def unnarrow(self):
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


class WebKit(SeleniumEngine):
    name = "WebKitGTK"

    def __init__(self, _work, webgl, display):
        options = WebKitOptions()
        # Given arguments replace the driver's own "--automation", without which MiniBrowser
        # takes no orders; opening windows from a script is how the counter gets in (open).
        for argument in ("--automation", "--javascript-can-open-windows-automatically=true",
                         "--enable-webgl=%s" % ("true" if webgl else "false")):
            options.add_argument(argument)
        super().__init__(selenium_service(WebKitService, WEBKITDRIVER))
        self.service.env = dict(os.environ, DISPLAY=display)
        try:
            self.service.start()
            # Selenium's WebKitGTK class differs between its versions; its Remote class does not.
            self.driver = webdriver.Remote(command_executor=self.service.service_url,
                                           options=options)
            self.window = self.driver.get_window_rect()
        except BaseException:
            self.close()
            raise

    def open(self, url, count_frames=True):
        """WebKitWebDriver has no way to run a script before a page's own. So the page is opened
        with window.open from a page of its origin (the server's 404 page): the new window's
        first, empty document keeps its window object for the same-origin page that replaces it
        (the HTML standard's rule for that first document), so the counter put on it at once is
        in place before the page's scripts run."""
        if not count_frames:
            self.driver.get(url)
            return
        self.driver.get(urllib.parse.urljoin(url, "/no-such-file"))
        opener = self.driver.current_window_handle
        self.run("(%s)(window.open(arguments[0]));" % COUNT_FRAMES, url)
        handles = wait_for(lambda: set(self.driver.window_handles) - {opener}, 30)
        if not handles:
            raise RuntimeError("window.open opened no window")
        self.driver.close()
        self.driver.switch_to.window(handles.pop())
        loaded = "return location.href === arguments[0] && document.readyState === 'complete';"
        if not wait_for(lambda: self.run(loaded, url), 60):
            raise RuntimeError("the page opened by window.open did not load")
        self.driver.set_window_rect(**self.window)

    def narrow(self, width):
        self.driver.set_window_rect(width=width, height=800)

    def unnarrow(self):
        self.driver.set_window_rect(**self.window)


class Firefox:
    """Firefox through the BiDi bridge (firefox/bridge.js), which answers requests one a line."""
    name = "Firefox"
    modules = None  # the bridge's node_modules folder (--firefox-client)

    def __init__(self, work, webgl, display):
        self.log_path = os.path.join(work, "firefox-bridge.log")
        with open(self.log_path, "wb") as log:
            self.process = start(["node", os.path.join(HERE, "firefox", "bridge.js"),
                                  self.modules], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=log, text=True, env=dict(os.environ, DISPLAY=display))
        self.browser_pid = None
        try:
            # webgl.disabled is the setting about:config offers a user who turns WebGL off.
            launched = self.request(launch={
                "firefox": FIREFOX, "prefs": {} if webgl else {"webgl.disabled": True},
                "width": 800, "height": 800, "preload": COUNT_FRAMES + "(window);"})
            self.browser_pid = launched["pid"]
            self.browser_version = launched["version"].replace("firefox/", "")
        except BaseException:
            self.close()
            raise

    def request(self, **request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            with open(self.log_path, encoding="utf-8", errors="replace") as log:
                raise RuntimeError("the Firefox bridge ended: %s" % log.read()[-2000:])
        answer = json.loads(line)
        if "error" in answer:
            raise RuntimeError("Firefox: %s" % answer["error"])
        return answer["value"]

    def open(self, url, count_frames=True):  # the counter is in every page
        self.request(open=url)

    def run(self, script, *args):
        return self.request(run=script, args=list(args))

    def view_png(self):
        return base64.b64decode(self.request(screenshot=True))

    def version(self):
        return self.browser_version

    def narrow(self, width):
        self.request(viewport={"width": width, "height": 800})

    def unnarrow(self):
        self.request(viewport=None)

    def close(self):
        """The end of its input closes Firefox and the bridge; whatever is left is killed:
        puppeteer starts Firefox in a process group of its own."""
        with contextlib.suppress(OSError):
            self.process.stdin.close()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.process.wait(timeout=30)
        stop(self.process)
        if self.browser_pid is not None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.browser_pid, signal.SIGKILL)


ENGINE_CLASSES = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}


class Checks:
    def __init__(self):
        self.failed = 0

    def __call__(self, passed, what):
        print("%s: %s" % ("ok" if passed else "FAILED", what), flush=True)
        self.failed += 0 if passed else 1
        return passed


def frame_times(engine):
    return engine.run("return window.frameTimes;")


def output_line(engine):
    return engine.run("return document.getElementById('output').textContent;")


CANVAS_BOX = """
const c = document.querySelector('canvas'), box = c.getBoundingClientRect();
return [c.width, c.height, box.width, box.height, window.devicePixelRatio, box.left, box.top];
"""


def canvas_shot(engine, path, png_check, expected_markers):
    """Checks the canvas's part of a screenshot of the whole view; returns (passed, light pixel
    count, summary, and when it was taken in the page's milliseconds). An element screenshot
    would be simpler, but WebKitWebDriver's comes back shifted by the height of the heading."""
    now = engine.run("return performance.now();")
    box = engine.run(CANVAS_BOX)
    with open(path, "wb") as file:
        file.write(engine.view_png())
    scale = box[4]
    rectangle = [round(value * scale) for value in (box[5], box[6], box[2], box[3])]
    result = subprocess.run([png_check, path, str(expected_markers)] + [str(v) for v in rectangle],
                            capture_output=True, text=True, timeout=60, check=False)
    passed = result.returncode == 0
    # The reasons (stderr) only where the check fails: a canvas without a frame fails on purpose.
    summary = result.stdout.strip() + ("" if passed or expected_markers == 0
                                       else "; " + result.stderr.strip().replace("\n", "; "))
    light = re.search(r"light (\d+)", result.stdout)
    return passed, int(light.group(1)) if light else 0, summary, now


VISIBLE = """
const shown = (e) => e !== null && e.checkVisibility({checkOpacity: true, opacityProperty: true,
                                                     checkVisibilityCSS: true,
                                                     visibilityProperty: true});
return [...document.querySelectorAll(arguments[0])].filter(shown).map((e) => e.textContent);
"""


def visible(engine, selector):
    return engine.run(VISIBLE, selector)


def check_page(check, engine, url, png_check, work):
    engine.open(url)
    title = engine.run("return document.title;")
    check(title == "Voronoi", "the title is 'Voronoi' (%r)" % title)
    canvases = engine.run("return document.querySelectorAll('canvas').length;")
    if not check(canvases == 1, "one canvas (%d)" % canvases):
        return
    size = engine.run(CANVAS_BOX)[:5]
    check(size == [640, 480, 640, 480, 1],
          "the canvas is 640 x 480 and shown at that size, one pixel a CSS pixel (%s)" % size)
    headings = visible(engine, "h1")
    check(headings == ["Voronoi"], "a visible heading 'Voronoi' (%r)" % headings)
    rendering = engine.run("return getComputedStyle(document.querySelector('canvas'))"
                           ".imageRendering;")
    check(rendering == "pixelated", "the canvas is never smoothed (%r)" % rendering)
    check(visible(engine, "#file-note") == [],
          "served, the page shows no note about opening it as a file")
    if not check(wait_for(lambda: frame_times(engine), 30), "a first frame within 30 s"):
        return
    first = frame_times(engine)[0]
    time.sleep(3)
    passed, early, summary, early_at = canvas_shot(engine, os.path.join(work, "early.png"),
                                                   png_check, SEEDS)
    check(passed, "after a few seconds, black, seeds and %d plus signs only: %s"
          % (SEEDS, summary))
    time.sleep(3)
    passed, late, summary, late_at = canvas_shot(engine, os.path.join(work, "late.png"),
                                                 png_check, SEEDS)
    check(passed and late > early, "three seconds later, larger regions (light pixels %d, "
          "then %d): %s" % (early, late, summary))
    times = [t for t in frame_times(engine) if early_at <= t <= late_at]
    rate = (len(times) - 1) * 1000.0 / (times[-1] - times[0]) if len(times) > 1 else 0.0
    # Broad: it fails on a loop without its delay, or a stalled one, not on a busy machine.
    check(10 <= rate <= 22, "about 20 frames a second (%.1f)" % rate)
    page_frames.check_canvas_frame(check, engine, work, png_check)
    output = output_line(engine)
    check(output == "", "nothing on the output line (%r)" % output)
    check_output_streams(check, engine)
    check_page_errors(check, engine)
    check_narrow(check, engine)
    check_gzipped(check, engine)
    if os.environ.get("WEB_SCREENSHOT"):
        stem, extension = os.path.splitext(os.environ["WEB_SCREENSHOT"])
        with open("%s-%s%s" % (stem, type(engine).__name__.lower(), extension), "wb") as file:
            file.write(engine.view_png())
    print("%s: time from navigation to the first frame: %.0f ms" % (engine.name, first))
    if len(times) > 1:
        print("%s: frame period: %.1f ms (mean of %d frames)"
              % (engine.name, (times[-1] - times[0]) / (len(times) - 1), len(times) - 1))


# Writes a line to the program's standard output and to its standard error through emscripten's
# file system: the same FS.write on the same stream that the C library's write of fd 1 or 2 ends
# in, so what the page does with these lines is what it does with the program's own.
WRITE_TO_STREAMS = """
const write = (fd, text) => {
  const bytes = new TextEncoder().encode(text + '\\n');
  FS.write(FS.getStream(fd), bytes, 0, bytes.length);
};
write(1, 'a line on standard output');
write(2, 'a line on standard error');
"""


def check_output_streams(check, engine):
    engine.run(WRITE_TO_STREAMS)
    lines = output_line(engine).split("\n")
    for line in ("a line on standard output", "a line on standard error"):
        check(line in lines, "the output line shows %r (%r)" % (line, lines))


# An exception no script catches and a rejection no script handles, as a failure of emscripten's
# glue would be, from a script of the page's own (a driver's scripts count as another origin's,
# whose errors browsers hide).
FAIL_IN_PAGE_SCRIPT = """
const script = document.createElement('script');
script.textContent = "Promise.reject(new Error('a rejected promise'));" +
                     "setTimeout(() => { throw new Error('an uncaught exception'); });";
document.body.append(script);
"""


def check_page_errors(check, engine):
    """A failure of the page's scripts gives a line on the page, not only a console entry."""
    engine.run(FAIL_IN_PAGE_SCRIPT)
    expected = ["Error: a rejected promise", "Error: an uncaught exception"]
    lines = wait_for(lambda: (lambda found: found if all(e in found for e in expected) else None)(
        output_line(engine).split("\n")), 10) or output_line(engine).split("\n")
    for line in expected:
        check(line in lines, "the output line shows %r (%r)" % (line, lines))


NARROW_LAYOUT = """
const box = document.querySelector('canvas').getBoundingClientRect();
const root = document.documentElement;
return {left: box.left, right: box.right, width: box.width, height: box.height,
        view: root.clientWidth, scroll: root.scrollWidth};
"""


def check_narrow(check, engine):
    """In a window narrower than the frame (400 px asked for; a browser's window may not go as
    narrow as that): the canvas scaled down to the page's width, its aspect kept, nothing wider
    than the window."""
    engine.narrow(400)
    try:
        layout = wait_for(lambda: (lambda found: found if found["view"] < 600 else None)(
            engine.run(NARROW_LAYOUT)), 10) or engine.run(NARROW_LAYOUT)
        check(layout["view"] < 600, "the view is narrower than the frame (%s)" % layout)
        check(layout["scroll"] <= layout["view"], "narrow, no sideways scrolling (%s)" % layout)
        check(0 <= layout["left"] and layout["right"] <= layout["view"] and
              layout["width"] > layout["view"] - 40,
              "narrow, the canvas fits the window (%s)" % layout)
        check(abs(layout["height"] * 4 - layout["width"] * 3) <= 4,
              "narrow, the canvas keeps its 4:3 aspect (%s)" % layout)
    finally:
        engine.unnarrow()


def check_gzipped(check, engine):
    """The browser got the module gzipped: fewer bytes came than it decoded (Resource Timing)."""
    sizes = engine.run("const e = performance.getEntriesByType('resource')"
                       ".find((r) => r.name.endsWith('/index.wasm'));"
                       "return e ? [e.encodedBodySize, e.decodedBodySize] : null;")
    check(sizes is not None and 0 < sizes[0] < sizes[1] / 2,
          "index.wasm came gzipped (bytes received, decoded: %s)" % sizes)


def check_without_webgl(check, engine, url, page_dir, png_check, work):
    engine.open(url)
    output = wait_for(lambda: output_line(engine), 30)
    time.sleep(1)  # whatever else would show, such as a second line, has had its time
    lines = output_line(engine).split("\n")
    check(len(lines) == 1 and lines[0].startswith("Error in CSDL::CreateRenderer : "),
          "without WebGL the output line shows the renderer's error line alone (%r)"
          % (lines if output else ""))
    check(frame_times(engine) == [], "without WebGL no frame is uploaded (%s)"
          % frame_times(engine))
    headings, size = visible(engine, "h1"), engine.run(CANVAS_BOX)[:4]
    check(headings == ["Voronoi"] and size == [640, 480, 640, 480],
          "without WebGL the heading and the canvas stay as they are (%r, %s)" % (headings, size))
    path = os.path.join(work, "no-webgl.png")
    passed, _, summary, _ = canvas_shot(engine, path, png_check, 0)
    # Only the page's grey shows through: the screenshot check finds neither black nor seeds.
    check(not passed and re.search(r"black 0, light 0, marker 0", summary),
          "without WebGL the canvas holds no frame: %s" % summary)
    check_as_file(check, engine, page_dir)


def check_as_file(check, engine, page_dir):
    """Opened as a file, the page cannot load its WebAssembly: it says on the page what to do."""
    engine.open("file://" + urllib.parse.quote(os.path.join(page_dir, "index.html")),
                count_frames=False)
    note = visible(engine, "#file-note")
    check(len(note) == 1 and "bash tools/run-web.sh" in note[0],
          "opened as a file, the page says how to serve it (%r)" % note)


def fetch(port, path, accept_encoding=None):
    """GET as written (no client-side clean-up), with the given Accept-Encoding or none at all.
    Returns (status, headers, body)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.putrequest("GET", path, skip_accept_encoding=True)
        if accept_encoding is not None:
            connection.putheader("Accept-Encoding", accept_encoding)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        connection.close()


def make_fixture(work):
    """A page folder like the build's: the page's three files among build files, a subfolder and
    a symbolic link out, with a file beside the folder that no request may reach."""
    secret = "never served %d" % os.getpid()
    with open(os.path.join(work, "secret.txt"), "w", encoding="ascii") as file:
        file.write(secret)
    page = os.path.join(work, "page")
    os.makedirs(os.path.join(page, "demo"))
    files = {"index.html": b"<p>the page</p>", "index.js": b"var page;" * 50,
             "index.wasm": b"\0asm", "CMakeCache.txt": b"CMAKE_HOME_DIRECTORY",
             "demo/main.cpp.o": b"object"}
    for name, data in files.items():
        with open(os.path.join(page, name), "wb") as file:
            file.write(data)
    os.symlink(work, os.path.join(page, "outside"))
    return page, files, secret


def listeners(port):
    """The local addresses of the sockets listening on the TCP port, from the kernel's tables."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with contextlib.suppress(FileNotFoundError), open(table, encoding="ascii") as file:
            for line in file.readlines()[1:]:
                local, state = line.split()[1], line.split()[3]
                address, hex_port = local.split(":")
                if state == "0A" and int(hex_port, 16) == port:  # 0A: LISTEN
                    found.append(address)
    return found


# Accept-Encoding as clients send it -> whether the answer comes gzipped.
ENCODINGS = [
    (None, False), ("identity", False), ("gzip", True), ("gzip, deflate, br, zstd", True),
    ("br;q=1.0, gzip;q=0.5", True), ("GZip", True), ("*", True), ("gzip;q=0", False),
    ("gzip;q=0.0, *", False), ("br, *;q=0", False), ("deflate, br", False),
]


def check_server(check, work):
    page, files, secret = make_fixture(work)
    html = ("text/html; charset=utf-8", files["index.html"])
    served_files = {  # request -> (content type, body)
        "/": html, "/index.html": html, "/index.html?reload=1": html,
        "/index.js": ("text/javascript", files["index.js"]),
        "/index.wasm": ("application/wasm", files["index.wasm"]),
    }
    absolute = os.path.join(work, "secret.txt")
    refused = [
        "/CMakeCache.txt", "/demo/main.cpp.o", "/demo/", "/index", "/favicon.ico",
        "/../secret.txt", "/demo/../../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt",
        "/..%2fsecret.txt", "/.%2e/secret.txt", absolute, "/" + absolute,
        "/" + urllib.parse.quote(absolute, safe=""), "/outside/secret.txt",
        "/outside/page/index.html", "/%2e%2e/page/CMakeCache.txt",
    ]
    with served(page) as url:
        port = urllib.parse.urlsplit(url).port
        addresses = listeners(port)
        # 127.0.0.1 and ::1 as the kernel writes them; never 0.0.0.0 or ::, every interface.
        check(addresses and set(addresses) <= {"0100007F", "00000000000000000000000001000000"},
              "the server listens on loopback only (%s)" % addresses)
        for path in list(served_files) + refused:
            for encoding in (None, "gzip"):
                status, headers, body = fetch(port, path, encoding)
                if headers.get("Content-Encoding") == "gzip":
                    body = gzip.decompress(body)
                kind = headers.get("Content-Type")
                if path in served_files:
                    check((status, kind, body) == (200,) + served_files[path],
                          "the server serves %s, asked %s (%d, %s)"
                          % (path, encoding or "for no encoding", status, kind))
                else:
                    check(status == 404 and secret.encode() not in body and
                          files["CMakeCache.txt"] not in body,
                          "the server refuses %s, asked %s (%d)"
                          % (path, encoding or "for no encoding", status))
        for encoding, gzipped in ENCODINGS:
            status, headers, body = fetch(port, "/index.js", encoding)
            sent = headers.get("Content-Encoding")
            check(status == 200 and sent == ("gzip" if gzipped else None) and
                  headers.get("Content-Length") == str(len(body)) and
                  "Accept-Encoding" in headers.get("Vary", "") and
                  (gzip.decompress(body) if gzipped else body) == files["index.js"],
                  "Accept-Encoding %r: %s (Content-Encoding %s, %s bytes, Vary %s)"
                  % (encoding, "gzipped" if gzipped else "as it is", sent,
                     headers.get("Content-Length"), headers.get("Vary")))
        check_port_in_use(check, page, port)


def check_port_in_use(check, page, port):
    """A port someone holds: one line that names it and PORT, a non-zero status, no traceback."""
    env = dict(os.environ, PORT=str(port))
    for name, command in (
            ("serve-web.py", [sys.executable, os.path.join(ROOT, "tools", "serve-web.py"), page,
                              str(port)]),
            ("run-web.sh", ["bash", os.path.join(ROOT, "tools", "run-web.sh")])):
        status, out, err = run_to_end(command, env=env)
        lines = err.strip().splitlines()
        check(status not in (0, None) and len(lines) == 1 and "Port %d " % port in lines[0] and
              "PORT=" in lines[0] and "http://" not in out,
              "%s on a port in use: status %s, %r" % (name, status, err.strip()))


def check_page_sizes(check, url, page_dir):
    """The built page's files as the server sends them, gzipped to a browser and as they are to a
    client without Accept-Encoding: both decode to the files on disk. Prints the sizes."""
    port = urllib.parse.urlsplit(url).port
    totals = [0, 0, 0]
    print("the page's files: on disk, sent as they are, sent gzipped (bytes)")
    for name in PAGE_FILES:
        with open(os.path.join(page_dir, name), "rb") as file:
            built = file.read()
        _, raw_headers, raw = fetch(port, "/" + name)
        _, gzip_headers, packed = fetch(port, "/" + name, "gzip, deflate, br")
        check(raw == built and raw_headers.get("Content-Encoding") is None,
              "%s without Accept-Encoding: the built file as it is" % name)
        check(gzip_headers.get("Content-Encoding") == "gzip" and
              gzip.decompress(packed) == built,
              "%s to a browser: gzipped, %d bytes for %d, decoding to the built file"
              % (name, len(packed), len(built)))
        for i, size in enumerate((len(built), len(raw), len(packed))):
            totals[i] += size
        print("  %-12s %9d %9d %9d" % (name, len(built), len(raw), len(packed)))
    print("  %-12s %9d %9d %9d" % ("total", *totals), flush=True)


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
            else:
                check_without_webgl(check, engine, url, page_dir, png_check, work)
        except Exception as error:  # noqa: BLE001 (the row fails; the other rows still run)
            check(False, "%s, WebGL %s, ran to its end: %s: %s" % (
                engine_class.name, "on" if webgl else "off", type(error).__name__,
                str(error).strip().splitlines()[0] if str(error).strip() else ""))
        finally:
            if engine is not None:
                engine.close()


def private_environment(home):
    """Browsers keep their settings, caches and sockets in this test's own folder, reach no
    desktop session's bus or Wayland compositor, and use the test's X server alone."""
    for name in ("config", "cache", "data", "runtime"):
        os.makedirs(os.path.join(home, name), mode=0o700)
    os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                      XDG_CACHE_HOME=os.path.join(home, "cache"),
                      XDG_DATA_HOME=os.path.join(home, "data"),
                      XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                      GDK_BACKEND="x11", NO_AT_BRIDGE="1", MOZ_CRASHREPORTER_DISABLE="1")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"):
        os.environ.pop(name, None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--without", action="append", default=[], choices=ENGINES)
    parser.add_argument("--firefox-client", metavar="MODULES")
    parser.add_argument("--frame-match", metavar="JS", required=True)
    parser.add_argument("page_dir")
    parser.add_argument("png_check")
    options = parser.parse_args()
    page_dir = os.path.abspath(options.page_dir)
    png_check = os.path.abspath(options.png_check)
    page_frames.FRAME_MATCH = os.path.abspath(options.frame_match)
    engines = [name for name in ENGINES if name not in options.without]
    needed = {"chromium": [CHROMIUM, CHROMEDRIVER], "firefox": [FIREFOX, shutil.which("node")],
              "webkit": [WEBKITDRIVER]}
    if not os.path.isfile(page_frames.FRAME_MATCH):
        sys.exit("web_page_test: %s is missing" % page_frames.FRAME_MATCH)
    for program in [png_check] + [p for name in engines for p in needed[name]]:
        if program is None or not os.access(program, os.X_OK):
            sys.exit("web_page_test: %s is missing" % (program or "node"))
    if "firefox" in engines:
        if not options.firefox_client:
            sys.exit("web_page_test: Firefox needs --firefox-client MODULES")
        Firefox.modules = os.path.abspath(options.firefox_client)

    def interrupted(signum, _frame):
        raise Deadline("stopped by signal %d" % signum)

    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGALRM):
        signal.signal(signum, interrupted)
    signal.alarm(DEADLINE_SECONDS)

    check = Checks()
    for name in options.without:
        print("NOT RUN in %s: this Debian release has no package for it" % name)
    with tempfile.TemporaryDirectory(prefix="web-page-test-") as work:
        private_environment(os.path.join(work, "home"))
        os.mkdir(os.path.join(work, "server"))
        check_server(check, os.path.join(work, "server"))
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
    if check.failed:
        print("web_page_test: %d checks failed" % check.failed)
        return 1
    print("web_page_test: all checks passed")
    return 0


if __name__ == "__main__":
    if not os.environ.get("VORONOI_ISOLATED"):
        # Its own network, /tmp and processes: its servers and browsers meet nothing else.
        os.execvp("bash", ["bash", os.path.join(HERE, "isolated.sh"), sys.executable,
                           os.path.abspath(__file__)] + sys.argv[1:])
    try:
        sys.exit(main())
    except Deadline as reason:
        sys.exit("web_page_test: %s; everything it started is stopped" % reason)
