"""The page's canvas against the program's own frames, for the page test (page_test.py).

The page's frame loop is held between two frames, so the number of uploads counted so far is the
frame on screen; the canvas is then cut from a screenshot of the whole view where the layout puts
it, unscaled and untransformed, and compared pixel for pixel by frame_match, built as WebAssembly
and run under node, so with the page's own C library's rand(). The seed is one of the clock
seconds from the page's navigation to the screenshot: the program reads the clock once, at start.
A canvas drawn one pixel off, translucent, filtered or scaled, or showing the frame before the one
it uploaded last, fails, with the first differing pixel, its colour and the expected one. Beside
each decision, on the screenshot the engine gave, the case it must refuse: the canvas laid out or
drawn one pixel off, or at a scale; the frame with one pixel changed, taken for the next frame or
for another seed of the clock's.
"""
import math
import re
import subprocess
import time

FRAME_MATCH = None  # frame_match.js, set by the page test from its --frame-match option

# Holds the program between frames without touching it: its pause between frames is emscripten's
# sleep, a setTimeout made in the same task as the frame's upload, the first timer after it.
# While heldFrames is an array such a pause waits in it, and releasing it runs it late; every
# other timer (a driver may run its scripts through one) runs as it is. Applied to a window before
# the page's own scripts run, after the frame counter.
HOLD_FRAMES = """(function (target) {
  const later = target.setTimeout;
  let seen = 0;
  target.heldFrames = null;
  target.setTimeout = function (callback, ms, ...args) {
    const uploads = target.frameTimes.length;
    const pause = uploads !== seen;
    seen = uploads;
    if (!pause || target.heldFrames === null) return later.call(target, callback, ms, ...args);
    target.heldFrames.push(() => later.call(target, callback, ms, ...args));
    return 0;
  };
})"""


def with_hold(count_frames):
    """The frame counter's script (a function of the window) with the hold beside it."""
    return "(function (target) { (%s)(target); (%s)(target); })" % (count_frames, HOLD_FRAMES)


# Where the layout puts the canvas in the view (offsets ignore transforms) with its layout size,
# and where it is drawn (its bounding box, transforms included), in CSS pixels.
LAYOUT_BOX = """
const c = document.querySelector('canvas');
let x = 0, y = 0;
for (let e = c; e; e = e.offsetParent) { x += e.offsetLeft; y += e.offsetTop; }
const box = c.getBoundingClientRect();
return [[x - window.scrollX, y - window.scrollY, c.offsetWidth, c.offsetHeight],
        [box.left, box.top, box.width, box.height], window.devicePixelRatio];
"""
# What the canvas and the elements around it do to its pixels besides placing them: an engine may
# leave some of it out of its screenshot, and a visitor sees it all the same.
EFFECTS = """
const effects = [];
for (let e = document.querySelector('canvas'); e; e = e.parentElement) {
  const s = getComputedStyle(e);
  for (const [name, plain] of [['opacity', '1'], ['filter', 'none'], ['transform', 'none'],
                               ['mixBlendMode', 'normal'], ['backdropFilter', 'none']]) {
    if (s[name] !== undefined && s[name] !== plain) effects.push(e.localName + ' ' + name + ': ' + s[name]);
  }
}
return effects;
"""
HOLD = "window.heldFrames = window.heldFrames || []; return window.frameTimes.length;"
HELD = ("return [window.frameTimes.length, window.heldFrames === null ? -1 : "
        "window.heldFrames.length, Date.now(), performance.timeOrigin];")
# Resolves after two rendering updates of the page: the held frame has been painted since.
PAINTED = """return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(
  () => done(true))));"""
RELEASE = """const held = window.heldFrames || [];
window.heldFrames = null;
for (const go of held) go();
return held.length;"""


def placed_exactly(layout, drawn, ratio):
    """Whether the canvas is drawn on the whole pixels the layout gives it, 640 x 480 of them,
    one device pixel a CSS pixel: only then is the screenshot's rectangle the frame, unscaled."""
    return layout == [round(v) for v in drawn] and layout[2:] == [640, 480] and ratio == 1


def shows_frame(ppm, frame, seeds):
    """frame_match: whether the picture PPM is exactly the program's frame FRAME for one of the
    generator seeds SEEDS; returns that and what frame_match said, on one line."""
    result = subprocess.run(["node", FRAME_MATCH, ppm, str(frame), str(frame)] +
                            [str(s) for s in seeds],
                            capture_output=True, text=True, timeout=120, check=False)
    return result.returncode == 0, "; ".join(result.stdout.strip().splitlines() +
                                             result.stderr.strip().splitlines()[:3])


def one_pixel_off(ppm, path):
    """Writes to PATH the picture PPM with its last pixel (where a loop stopping short would stop)
    one step of blue off."""
    with open(ppm, "rb") as file:
        picture = bytearray(file.read())
    picture[-1] ^= 1
    with open(path, "wb") as file:
        file.write(picture)


def check_canvas_frame(check, engine, work, png_check):
    """Checks that the canvas is laid out and drawn at the same 640 x 480 rectangle, and that
    what the view shows there, with the program held between two frames, is exactly the frame
    of the count of uploads."""
    layout, drawn, ratio = engine.run(LAYOUT_BOX)
    check(placed_exactly(layout, drawn, ratio),
          "the canvas is drawn where the layout puts it, at its size, unscaled (laid out at %s, "
          "drawn at %s, %s device pixels a CSS pixel)" % (layout, drawn, ratio))
    x, y, width, height = layout
    for what, refused in (("drawn a pixel right of its layout", (layout, [x + 1, y, width, height],
                                                                  ratio)),
                          ("a pixel wider", ([x, y, width + 1, height], [x, y, width + 1, height],
                                             ratio)),
                          ("at 2 device pixels a CSS pixel", (layout, drawn, 2))):
        check(not placed_exactly(*refused), "the placement refuses a canvas %s (%s)"
              % (what, refused))
    effects = engine.run(EFFECTS)
    check(effects == [], "nothing changes the canvas's pixels on their way to the screen (%s)"
          % effects)
    engine.run(HOLD)
    state = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        state = engine.run(HELD)
        if state[1] >= 1:
            break
        time.sleep(0.05)
    try:
        if not check(state is not None and state[1] >= 1,
                     "the frame loop is held between two frames (%s)" % state):
            return
        engine.run(PAINTED)
        time.sleep(0.3)  # and for the compositor
        path = "%s/held.png" % work
        with open(path, "wb") as file:
            file.write(engine.view_png())
        after = engine.run(HELD)
    finally:
        engine.run(RELEASE)
    frame = state[0]
    check(after[0] == frame, "no frame uploaded while held (%d, then %d)" % (frame, after[0]))
    rectangle = [str(v) for v in layout]
    saved = subprocess.run([png_check, "--save", "%s/held.ppm" % work, path] + rectangle,
                           capture_output=True, text=True, timeout=60, check=False)
    if not check(saved.returncode == 0, "the canvas's rectangle of the view is read: %s"
                 % (saved.stdout + saved.stderr).strip()):
        return
    seeds = list(range(math.floor(state[3] / 1000), math.floor(after[2] / 1000) + 1))
    held = "%s/held.ppm" % work
    passed, said = shows_frame(held, frame, seeds)
    if not check(passed, "held after upload %d, the canvas shows the program's frame %d for one "
                 "of the seeds %d to %d exactly: %s" % (frame, frame, seeds[0], seeds[-1], said)):
        return
    seed = int(re.match(r"seed (\d+) ", said).group(1))
    off = "%s/held-one-off.ppm" % work
    one_pixel_off(held, off)
    others = [s for s in seeds if s != seed]
    for what, arguments in (("with one pixel off", (off, frame, [seed])),
                            ("as frame %d, one ahead" % (frame + 1), (held, frame + 1, [seed])),
                            ("for the other seeds", (held, frame, others))):
        passed, said = shows_frame(*arguments)
        check(not passed, "the exact compare refuses the held canvas %s: %s" % (what, said))
