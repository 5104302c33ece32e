#!/usr/bin/python3
"""web_page_test.py PAGE_DIR PNG_CHECK: the WebAssembly page in a real headless Chromium, and its
server.

Serves PAGE_DIR with the project's own server (tools/serve-web.py) on a free port and checks, in a
browser with WebGL (SwiftShader): the title and a visible heading, one 640 x 480 canvas shown
unscaled and unsmoothed, a frame after a few seconds that passes the demo's screenshot check
(PNG_CHECK, 20 plus signs), larger regions in a later frame, a frame pace near 20 a second, the
program's standard output and standard error on the output line, and in a 400 px wide window the
canvas scaled down to fit, its aspect kept, with no sideways scrolling. In a browser without WebGL:
the output line shows CSDL::CreateRenderer's error and no frame is drawn; the page opened as a
file says on the page how to serve it. The server, on a fixture folder: it listens on loopback
only, serves the page's three files and nothing else, not even through "..", encoded dots, an
absolute path or a symbolic link; a second server, and tools/run-web.sh, on a port in use give one
line naming the port and PORT, and a non-zero status. Prints the page's weight, the time to the
first frame and the frame period as figures; none of them is asserted beyond a broad band for
the pace.

With WEB_SCREENSHOT=FILE set it also saves a screenshot of the whole page, as the browser shows
it, to FILE. Run it with Debian's /usr/bin/python3, for which python3-selenium is installed. Every
process it starts (server, chromedriver, Chromium) is stopped on every path: normal end, failure,
Ctrl+C, SIGTERM (as from timeout) and its own deadline.
"""
import contextlib
import ctypes
import gzip
import http.client
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common import utils
from selenium.webdriver.common.by import By

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEADLINE_SECONDS = 240
SEEDS = 20

# Counts frames without touching the program: every frame uploads the frame buffer to its texture
# exactly once (SDL_UpdateTexture, which reaches WebGL as texSubImage2D). Times are milliseconds
# since navigation started.
FRAME_COUNTER = """
window.frameTimes = [];
for (const api of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
  if (!api) continue;
  const upload = api.prototype.texSubImage2D;
  api.prototype.texSubImage2D = function (...args) {
    window.frameTimes.push(performance.now());
    return upload.apply(this, args);
  };
}
"""


class Deadline(Exception):
    pass


def die_with_parent():
    """In the child: killed when this test dies, even by SIGKILL."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def stop(process):
    """Kills the process group the process leads (Chromium runs in chromedriver's) and reaps it."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    with contextlib.suppress(subprocess.TimeoutExpired):
        process.wait(timeout=10)


def run_to_end(command, seconds=120, env=None):
    """Runs a command that should end by itself; its whole process group is killed if it does
    not, or if this test is stopped meanwhile. Returns (status, stdout, stderr)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=env, start_new_session=True, preexec_fn=die_with_parent)
    try:
        out, err = process.communicate(timeout=seconds)
        return process.returncode, out, err
    except subprocess.TimeoutExpired:
        return None, "", "still running after %d s" % seconds
    finally:
        stop(process)


@contextlib.contextmanager
def served(page_dir):
    server = subprocess.Popen(
        [sys.executable, os.path.join(ROOT, "tools", "serve-web.py"), page_dir, "0"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
        start_new_session=True, preexec_fn=die_with_parent)
    try:
        url = server.stdout.readline().strip()
        if not url.startswith("http://127.0.0.1:"):
            raise RuntimeError("the server printed no URL: %r" % url)
        yield url
    finally:
        stop(server)


class LoopbackService(Service):
    """chromedriver reached at 127.0.0.1: selenium's own "localhost" may not resolve at all on a
    minimal system without /etc/hosts."""

    @property
    def service_url(self):
        return "http://127.0.0.1:%d" % self.port

    def is_connectable(self):
        return utils.is_connectable(self.port, "127.0.0.1")


@contextlib.contextmanager
def chromium(work, extra_args=()):
    # Chromium dies with chromedriver, which dies with this test, even when that is killed.
    launcher = os.path.join(work, "chromium")
    with open(launcher, "w", encoding="ascii") as file:
        file.write('#!/bin/sh\nexec setpriv --pdeathsig KILL %s "$@"\n' % CHROMIUM)
    os.chmod(launcher, 0o755)
    options = Options()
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
    for argument in arguments + list(extra_args):
        options.add_argument(argument)
    service = LoopbackService(CHROMEDRIVER, popen_kw={"start_new_session": True,
                                                      "preexec_fn": die_with_parent})
    driver = None
    try:
        driver = webdriver.Chrome(service=service, options=options)
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FRAME_COUNTER})
        yield driver
    finally:
        if driver is not None:
            with contextlib.suppress(Exception):
                driver.quit()
        if service.process is not None:
            stop(service.process)


class Checks:
    def __init__(self):
        self.failed = 0

    def __call__(self, passed, what):
        print("%s: %s" % ("ok" if passed else "FAILED", what), flush=True)
        self.failed += 0 if passed else 1
        return passed


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def frame_times(driver):
    return driver.execute_script("return window.frameTimes;")


def screenshot(driver, canvas, path, png_check, expected_markers):
    """Saves the canvas's element screenshot; returns (passed, light pixel count, summary, and
    when it was taken in the page's milliseconds)."""
    now = driver.execute_script("return performance.now();")
    with open(path, "wb") as file:
        file.write(canvas.screenshot_as_png)
    result = subprocess.run([png_check, path, str(expected_markers)], capture_output=True,
                            text=True, timeout=60, check=False)
    summary = (result.stdout + result.stderr).strip()
    light = re.search(r"light (\d+)", result.stdout)
    return result.returncode == 0, int(light.group(1)) if light else 0, summary, now


def page_weight(driver, page_dir):
    """Every file the page loaded, raw and gzipped, as a figure."""
    names = driver.execute_script(
        "return performance.getEntriesByType('navigation').concat("
        "performance.getEntriesByType('resource')).map(e => e.name);")
    total_raw = total_gzip = 0
    print("page weight (every file the page loads):")
    for name in names:
        path = urllib.parse.urlparse(name).path.lstrip("/") or "index.html"
        with open(os.path.join(page_dir, path), "rb") as file:
            data = file.read()
        packed = len(gzip.compress(data, compresslevel=9))
        total_raw += len(data)
        total_gzip += packed
        print("  %-12s %9d bytes, %8d gzipped" % (path, len(data), packed))
    print("  %-12s %9d bytes, %8d gzipped" % ("total", total_raw, total_gzip), flush=True)


def check_page(check, url, page_dir, png_check, work):
    with chromium(work) as driver:
        driver.get(url)
        check(driver.title == "Voronoi", "the title is 'Voronoi' (%r)" % driver.title)
        canvases = driver.find_elements(By.TAG_NAME, "canvas")
        if not check(len(canvases) == 1, "one canvas (%d)" % len(canvases)):
            return
        canvas = canvases[0]
        size = driver.execute_script(
            "const c = arguments[0], box = c.getBoundingClientRect();"
            "return [c.width, c.height, box.width, box.height];", canvas)
        check(size == [640, 480, 640, 480],
              "the canvas is 640 x 480 and shown at that size (%s)" % size)
        headings = [h.text for h in driver.find_elements(By.TAG_NAME, "h1") if h.is_displayed()]
        check(headings == ["Voronoi"], "a visible heading 'Voronoi' (%r)" % headings)
        rendering = driver.execute_script(
            "return getComputedStyle(arguments[0]).imageRendering;", canvas)
        check(rendering == "pixelated", "the canvas is never smoothed (%r)" % rendering)
        check(not driver.find_element(By.ID, "file-note").is_displayed(),
              "served, the page shows no note about opening it as a file")
        if not check(wait_for(lambda: frame_times(driver), 30), "a first frame within 30 s"):
            return
        first = frame_times(driver)[0]
        time.sleep(3)
        passed, early, summary, early_at = screenshot(
            driver, canvas, os.path.join(work, "early.png"), png_check, SEEDS)
        check(passed, "after a few seconds, black, seeds and %d plus signs only: %s"
              % (SEEDS, summary))
        time.sleep(3)
        passed, late, summary, late_at = screenshot(
            driver, canvas, os.path.join(work, "late.png"), png_check, SEEDS)
        check(passed and late > early, "three seconds later, larger regions (light pixels %d, "
              "then %d): %s" % (early, late, summary))
        times = [t for t in frame_times(driver) if early_at <= t <= late_at]
        rate = (len(times) - 1) * 1000.0 / (times[-1] - times[0]) if len(times) > 1 else 0.0
        # Broad: it fails on a loop without its delay, or a stalled one, not on a busy machine.
        check(10 <= rate <= 22, "about 20 frames a second (%.1f)" % rate)
        output = driver.find_element(By.ID, "output").text
        check(output == "", "nothing on the output line (%r)" % output)
        check_output_streams(check, driver)
        check_narrow(check, driver, canvas)
        if os.environ.get("WEB_SCREENSHOT"):
            driver.save_screenshot(os.environ["WEB_SCREENSHOT"])
        print("time from navigation to the first frame: %.0f ms" % first)
        if len(times) > 1:
            print("frame period: %.1f ms (mean of %d frames)"
                  % ((times[-1] - times[0]) / (len(times) - 1), len(times) - 1))
        page_weight(driver, page_dir)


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
return document.getElementById('output').textContent;
"""


def check_output_streams(check, driver):
    lines = driver.execute_script(WRITE_TO_STREAMS).split("\n")
    for line in ("a line on standard output", "a line on standard error"):
        check(line in lines, "the output line shows %r (%r)" % (line, lines))


def check_narrow(check, driver, canvas):
    """In a 400 px wide window: the canvas scaled down to the page's width, its aspect kept,
    nothing wider than the window."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 400, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    try:
        layout = driver.execute_script(
            "const box = arguments[0].getBoundingClientRect(), root = document.documentElement;"
            "return {left: box.left, right: box.right, width: box.width, height: box.height,"
            " view: root.clientWidth, scroll: root.scrollWidth};", canvas)
        check(layout["view"] == 400, "the window is 400 px wide (%s)" % layout)
        check(layout["scroll"] <= layout["view"], "at 400 px, no sideways scrolling (%s)" % layout)
        check(0 <= layout["left"] and layout["right"] <= layout["view"] and layout["width"] > 300,
              "at 400 px, the canvas fits the window (%s)" % layout)
        check(abs(layout["height"] * 4 - layout["width"] * 3) <= 4,
              "at 400 px, the canvas keeps its 4:3 aspect (%s)" % layout)
    finally:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def check_as_file(check, driver, page_dir):
    """Opened as a file, the page cannot load its WebAssembly: it says on the page what to do."""
    driver.get("file://" + os.path.join(page_dir, "index.html"))
    note = driver.find_element(By.ID, "file-note")
    check(note.is_displayed() and "bash tools/run-web.sh" in note.text,
          "opened as a file, the page says how to serve it (%r)" % note.text)


def check_without_webgl(check, url, page_dir, png_check, work):
    with chromium(work, ["--disable-webgl"]) as driver:
        driver.get(url)
        output = wait_for(lambda: driver.find_element(By.ID, "output").text, 30)
        check(output.startswith("Error in CSDL::CreateRenderer : "),
              "without WebGL the output line shows the renderer's error (%r)" % output)
        time.sleep(1)
        check(frame_times(driver) == [], "without WebGL no frame is uploaded")
        path = os.path.join(work, "no-webgl.png")
        with open(path, "wb") as file:
            file.write(driver.find_element(By.TAG_NAME, "canvas").screenshot_as_png)
        result = subprocess.run([png_check, path], capture_output=True, text=True, timeout=60,
                                check=False)
        # Only the page's grey shows through: the screenshot check finds neither black nor seeds.
        check(result.returncode != 0 and re.search(r"black 0, light 0, marker 0", result.stdout),
              "without WebGL the canvas holds no frame: %s" % result.stdout.strip())
        check_as_file(check, driver, page_dir)


def make_fixture(work):
    """A page folder like the build's: the page's three files among build files, a subfolder and
    a symbolic link out, with a file beside the folder that no request may reach."""
    secret = "never served %d" % os.getpid()
    with open(os.path.join(work, "secret.txt"), "w", encoding="ascii") as file:
        file.write(secret)
    page = os.path.join(work, "page")
    os.makedirs(os.path.join(page, "demo"))
    files = {"index.html": b"<p>the page</p>", "index.js": b"var page;", "index.wasm": b"\0asm",
             "CMakeCache.txt": b"CMAKE_HOME_DIRECTORY", "demo/main.cpp.o": b"object"}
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
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            try:
                connection.request("GET", path)  # sent as written: no client-side clean-up
                response = connection.getresponse()
                status, kind, body = response.status, response.getheader("Content-Type"), response.read()
            finally:
                connection.close()
            if path in served_files:
                check((status, kind, body) == (200,) + served_files[path],
                      "the server serves %s (%d, %s)" % (path, status, kind))
            else:
                check(status == 404 and secret.encode() not in body and
                      files["CMakeCache.txt"] not in body,
                      "the server refuses %s (%d)" % (path, status))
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


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: web_page_test.py PAGE_DIR PNG_CHECK")
    page_dir = os.path.abspath(sys.argv[1])
    png_check = os.path.abspath(sys.argv[2])
    for program in (CHROMIUM, CHROMEDRIVER, png_check):
        if not os.access(program, os.X_OK):
            sys.exit("web_page_test: %s is missing" % program)

    def interrupted(signum, _frame):
        raise Deadline("stopped by signal %d" % signum)

    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGALRM):
        signal.signal(signum, interrupted)
    signal.alarm(DEADLINE_SECONDS)

    check = Checks()
    with tempfile.TemporaryDirectory(prefix="web-server-test-") as work:
        check_server(check, work)
    with tempfile.TemporaryDirectory(prefix="web-page-test-") as work, served(page_dir) as url:
        print("serving %s at %s" % (page_dir, url), flush=True)
        check_page(check, url, page_dir, png_check, work)
        check_without_webgl(check, url, page_dir, png_check, work)
    if check.failed:
        print("web_page_test: %d checks failed" % check.failed)
        return 1
    print("web_page_test: all checks passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Deadline as reason:
        sys.exit("web_page_test: %s; everything it started is stopped" % reason)
