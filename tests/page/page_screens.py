"""The frame on phones' and high-density desktops' screens, where the engine can emulate them
(Chromium, Firefox): wherever the screen has at least 640 device pixels across, every frame pixel
gets at least one (the page's margins give way before the frame does), and on a desktop at 2 and
3 device pixels a CSS pixel each frame pixel is an exact block of 2 x 2 or 3 x 3."""
import os

from page_checks import CANVAS_BOX, SEEDS, canvas_shot
from testkit import wait_for

# CSS pixels across and device pixels a CSS pixel: common phones.
PHONES = [(320, 2), (360, 3), (390, 3), (412, 2.625)]
DESKTOP_SCALES = (2, 3)
DESKTOP_WIDTH = 800

LAYOUT = CANVAS_BOX  # [width, height, CSS width, CSS height, scale, left, top]
SIDEWAYS = "return document.documentElement.scrollWidth - document.documentElement.clientWidth;"


def emulated(engine, width, scale, mobile):
    """Emulates the screen; returns the canvas's layout once the page is laid out for it."""
    engine.emulate(width, 800, scale, mobile)
    ready = ("return document.documentElement.clientWidth === arguments[0] &&"
             " window.devicePixelRatio === arguments[1];")
    wait_for(lambda: engine.run(ready, width, scale), 10)
    return engine.run(LAYOUT)


def young_shot(engine, url, path, png_check, block=1):
    """The page opened anew, then the first screenshot of its canvas that passes the check within
    10 s, or the last one taken: the growth fills the frame within seconds of the start, and a
    full frame has no black left to check (later on a loaded machine). The first frames hold only
    the seeds, which the check does not take for a frame either."""
    engine.open(url)
    shots = []

    def passed():
        shots.append(canvas_shot(engine, path, png_check, SEEDS, block))
        return shots[-1][0]
    wait_for(passed, 10)
    return shots[-1]


def check_screens(check, engine, url, png_check, work):
    if not engine.emulates_screens:
        print("NOT RUN in %s: the test has no way to emulate a screen's scale in it" % engine.name)
        return
    try:
        for width, scale in PHONES:
            box = emulated(engine, width, scale, True)
            across = box[2] * box[4]
            check(box[4] == scale and box[3] * 4 == box[2] * 3 and
                  (across >= 640 if width * scale >= 640 else box[2] == width) and
                  engine.run(SIDEWAYS) <= 0,
                  "%d CSS px at %s: every frame pixel shown, %.1f device px for 640, aspect kept, "
                  "no sideways scrolling (%s)" % (width, scale, across, box))
            if width * scale == 640:
                # Exactly one device pixel a frame pixel: the screenshot holds the frame as drawn.
                passed, _, summary, _ = young_shot(engine, url,
                                                   os.path.join(work, "phone-%d.png" % width),
                                                   png_check)
                check(passed, "%d CSS px at %s: the frame on screen passes the screenshot "
                      "check, every plus sign whole: %s" % (width, scale, summary))
        for scale in DESKTOP_SCALES:
            box = emulated(engine, DESKTOP_WIDTH, scale, False)
            exact = [value * scale for value in (box[2], box[3], box[5], box[6])]
            if not check(box[4] == scale and box[2:4] == [640, 480] and
                         all(float(value).is_integer() for value in exact),
                         "a desktop at %d: the frame at 640 x 480 CSS px on whole device pixels "
                         "(%s)" % (scale, box)):
                continue
            passed, _, summary, _ = young_shot(engine, url,
                                               os.path.join(work, "desktop-%dx.png" % scale),
                                               png_check, scale)
            check(passed, "a desktop at %d: on screen each frame pixel is a %d x %d block of one "
                  "colour, and the frame passes the screenshot check: %s"
                  % (scale, scale, scale, summary))
    finally:
        engine.unnarrow()
    # The checks that follow get the page as a visitor's screen shows it, from its start.
    engine.open(url)
