"""The checks the page test makes in each engine: the page with WebGL (its layout, frames,
output line and narrow window), without WebGL, opened as a file, and the built page as the server
sends it."""
import gzip
import os
import re
import subprocess
import time
import urllib.parse

import brotli  # Debian's python3-brotli
import page_frames
from testkit import fetch, wait_for

SEEDS = 20
PAGE_FILES = ("index.html", "index.js", "index.wasm")


def frame_times(engine):
    return engine.run("return window.frameTimes;")


def output_line(engine):
    return engine.run("return document.getElementById('output').textContent;")


CANVAS_BOX = """
const c = document.querySelector('canvas'), box = c.getBoundingClientRect();
return [c.width, c.height, box.width, box.height, window.devicePixelRatio, box.left, box.top];
"""


def canvas_shot(engine, path, png_check, expected_markers, block=1):
    """Checks the canvas's part of a screenshot of the whole view; returns (passed, light pixel
    count, summary, and when it was taken in the page's milliseconds). An element screenshot
    would be simpler, but WebKitWebDriver's comes back shifted by the height of the heading.
    BLOCK: each frame pixel must show as a BLOCK x BLOCK square of one colour."""
    now = engine.run("return performance.now();")
    box = engine.run(CANVAS_BOX)
    with open(path, "wb") as file:
        file.write(engine.view_png())
    scale = box[4]
    rectangle = [round(value * scale) for value in (box[5], box[6], box[2], box[3])]
    extra = [str(block)] if block != 1 else []
    result = subprocess.run([png_check, path, str(expected_markers)] +
                            [str(v) for v in rectangle] + extra,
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


# Writes a line to the program's standard output and to its standard error byte by byte through
# printChar, where the C library's write of fd 1 or 2 ends on a page without a file system, so
# what the page does with these lines is what it does with the program's own. Debian 12's
# emscripten keeps it in SYSCALLS; later ones (Debian 13's and testing's) make it a function of
# its own.
WRITE_TO_STREAMS = """
const putChar = typeof printChar === 'function' ? printChar : SYSCALLS.printChar;
const write = (fd, text) => {
  for (const byte of new TextEncoder().encode(text + '\\n')) putChar(fd, byte);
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
    """The browser got the module compressed (brotli where it takes it, gzip otherwise): fewer
    bytes came than it decoded (Resource Timing)."""
    sizes = engine.run("const e = performance.getEntriesByType('resource')"
                       ".find((r) => r.name.endsWith('/index.wasm'));"
                       "return e ? [e.encodedBodySize, e.decodedBodySize] : null;")
    check(sizes is not None and 0 < sizes[0] < sizes[1] / 2,
          "index.wasm came compressed (bytes received, decoded: %s)" % sizes)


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


def check_page_sizes(check, url, page_dir):
    """The built page's files as the server sends them: in brotli to a browser that takes it
    (Chromium's Accept-Encoding), gzipped to one that takes gzip but not brotli (Firefox's over
    HTTP), as they are to a client without Accept-Encoding: each decodes to the file on disk.
    Prints the sizes."""
    port = urllib.parse.urlsplit(url).port
    totals = [0, 0, 0, 0]
    print("the page's files: on disk, sent as they are, gzipped, in brotli (bytes)")
    for name in PAGE_FILES:
        with open(os.path.join(page_dir, name), "rb") as file:
            built = file.read()
        _, raw_headers, raw = fetch(port, "/" + name)
        check(raw == built and raw_headers.get("Content-Encoding") is None,
              "%s without Accept-Encoding: the built file as it is" % name)
        sizes = [len(built), len(raw)]
        for accepted, coding, decode in (("gzip, deflate", "gzip", gzip.decompress),
                                         ("gzip, deflate, br, zstd", "br", brotli.decompress)):
            _, headers, packed = fetch(port, "/" + name, accepted)
            check(headers.get("Content-Encoding") == coding and decode(packed) == built,
                  "%s to a browser that takes %r: %s, %d bytes for %d, decoding to the built file"
                  % (name, accepted, coding, len(packed), len(built)))
            sizes.append(len(packed))
        for i, size in enumerate(sizes):
            totals[i] += size
        print("  %-12s %9d %9d %9d %9d" % (name, *sizes))
    print("  %-12s %9d %9d %9d %9d" % ("total", *totals), flush=True)
