"""The page as a page: the keyboard and touch left to it, and its canvas named for assistive
technology. The program takes keys only where its canvas has focus, so everywhere else keys
scroll the page, select its text and move focus; a swipe that starts on the canvas scrolls the
page (where the engine can swipe: Chromium)."""
import time

from testkit import wait_for

# ARIA's img, which ARIA 1.3 also calls image, as some engines now say.
CANVAS_ROLES = ("img", "image")
CANVAS_NAME = "Twenty coloured regions growing from their seeds until they fill the frame"

# Room to scroll in every view, and a focusable element for Tab to reach: the page has none of its
# own, nor more height than a tall window.
FIXTURE = """
document.body.insertAdjacentHTML('beforeend',
  '<div style="height: 3000px"></div><button id="tab-stop">a stop for Tab</button>');
"""

# Nothing focused or selected, the view at the top; returns where it is.
RESET = """
if (document.activeElement) document.activeElement.blur();
getSelection().removeAllRanges();
window.scrollTo(0, 0);
return window.scrollY;
"""

SCROLL_KEYS = ("PageDown", " ", "End", "ArrowDown")
# The browser's own: find, print, the address bar, reload, zoom, help, reload, back; and the keys
# SDL cancels for itself.
SHORTCUTS = ("Control+f", "Control+p", "Control+l", "Control+r", "Control+=", "F1", "F5",
             "Alt+ArrowLeft", "Backspace", "Tab")

# Notes each key as it reaches the window after the page's own listeners, cancelled by them or
# not, and cancels it itself, so that the browser neither reloads nor goes back meanwhile.
LISTEN = """
window.keysSeen = [];
window.noteKey = (e) => { keysSeen.push([e.key, e.defaultPrevented]); e.preventDefault(); };
window.addEventListener('keydown', noteKey);
"""


def scrolled(engine):
    return engine.run("return window.scrollY;")


def settle(engine):
    """RESET, once a smooth scroll a key started earlier has ended (it would move the view on
    after the reset); returns where the view is."""
    for _ in range(20):
        engine.run(RESET)
        time.sleep(0.25)
        if scrolled(engine) == 0:
            break
    return scrolled(engine)


def check_input(check, engine):
    check_accessible(check, engine)
    engine.run(FIXTURE)
    check_keys(check, engine)
    if engine.swipes:
        check_swipe(check, engine)
    else:
        print("NOT RUN in %s: the test has no way to swipe in it" % engine.name)


def check_accessible(check, engine):
    passed, found = engine.accessible_as("canvas", CANVAS_ROLES, CANVAS_NAME)
    check(passed, "the canvas is an image named %r for assistive technology (%s)"
          % (CANVAS_NAME, found))
    inside = engine.run("const main = document.querySelector('main');"
                        "return main !== null && main.contains(document.querySelector('canvas')) &&"
                        " main.contains(document.querySelector('h1'));")
    check(inside, "the heading and the canvas are in the page's main landmark")
    description = engine.run("const m = document.querySelector('meta[name=description]');"
                             "return m ? m.content : '';")
    check(len(description) > 50, "the page has a description (%r)" % description)


def check_keys(check, engine):
    """Keys given to the page, not to the canvas, do what they do on any page."""
    # The program still has the keys where its canvas has focus: a canvas is focusable only with
    # a tabindex, which a page that embeds the program may give it.
    settle(engine)
    start = engine.run("const c = document.querySelector('canvas'); c.tabIndex = 0;"
                       "c.focus({preventScroll: true}); window.scrollTo(0, 0);"
                       "return document.activeElement === c ? window.scrollY : -1;")
    engine.press("ArrowDown")
    time.sleep(1)  # a scroll the key started has begun by now
    check(start == 0 and scrolled(engine) == 0,
          "ArrowDown on the focused canvas goes to the program, which keeps it from the page "
          "(%s px)" % scrolled(engine))
    engine.run("document.querySelector('canvas').removeAttribute('tabindex');")
    for key in SCROLL_KEYS:
        start = settle(engine)
        engine.press(key)
        moved = wait_for(lambda: scrolled(engine) > start, 5)
        check(start == 0 and moved, "%r on the page scrolls it (%s px)" % (key, scrolled(engine)))
    settle(engine)
    engine.press("Control+a")
    selected = engine.run("return getSelection().toString();")
    check("Voronoi" in selected and "Twenty seeds" in selected,
          "Ctrl+A on the page selects its text (%d characters)" % len(selected))
    settle(engine)
    engine.press("Tab")
    focused = wait_for(lambda: engine.run("return document.activeElement.id;") == "tab-stop", 5)
    check(focused, "Tab moves the focus to the page's first focusable element (%r)"
          % engine.run("return document.activeElement.tagName;"))
    settle(engine)
    engine.run(LISTEN)
    try:
        for key in SHORTCUTS:
            engine.press(key)
        seen = engine.run("return keysSeen;")
    finally:
        engine.run("window.removeEventListener('keydown', noteKey);")
    cancelled = [key for key, prevented in seen if prevented]
    check(seen and not cancelled,
          "the browser's shortcuts and SDL's keys reach the page uncancelled (%d presses, %d "
          "keydowns, modifiers included; cancelled: %s)"
          % (len(SHORTCUTS), len(seen), cancelled or "none"))


# The element's foot brought into the view, if need be; returns where the view is and a point
# just above the foot, so that a swipe up from it stays in the view.
SWIPE_START = """
const element = document.querySelector(arguments[0]);
element.scrollIntoView({block: 'end'});
const box = element.getBoundingClientRect();
return [window.scrollY, box.left + box.width / 2, Math.min(box.bottom, window.innerHeight) - 10];
"""


def check_swipe(check, engine):
    """On a phone, 390 x 400 CSS pixels at 3 device pixels each: a swipe up of 200 px from the
    text scrolls the page, and so does one from the canvas."""
    engine.emulate(390, 400, 3, True)
    try:
        for selector, what in (("p:last-of-type", "the text"), ("canvas", "the canvas")):
            settle(engine)
            start, x, y = engine.run(SWIPE_START, selector)
            engine.swipe(x, y, 200)
            moved = wait_for(lambda: scrolled(engine) > start + 50, 5)
            check(moved, "on a phone a swipe up from %s scrolls the page (from %s to %s px)"
                  % (what, start, scrolled(engine)))
    finally:
        engine.unnarrow()
