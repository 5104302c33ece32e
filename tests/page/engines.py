"""The three engines the page test drives, each behind the same few calls: open a page with the
frame counter in place, run a script in it, take a screenshot of the view, narrow the view, press
keys, ask for an element's accessible role and name, close; where the engine allows, emulate a
phone's screen (Chromium, Firefox) and swipe (Chromium).
Chromium and WebKitGTK through Debian's Selenium (chromedriver, WebKitWebDriver with its
MiniBrowser), Firefox through puppeteer-core over WebDriver BiDi (firefox/bridge.js)."""
import base64
import contextlib
import json
import os
import signal
import subprocess
import tempfile
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.options import Options as ChromiumOptions
from selenium.webdriver.chrome.service import Service as ChromiumService
from selenium.webdriver.common import utils
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.webkitgtk.options import Options as WebKitOptions
from selenium.webdriver.webkitgtk.service import Service as WebKitService

import page_frames
from testkit import die_with_parent, start, stop, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FIREFOX = "/usr/bin/firefox-esr"
WEBKITDRIVER = "/usr/bin/WebKitWebDriver"
ENGINES = ("chromium", "firefox", "webkit")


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


# Key names as puppeteer writes them (the Firefox bridge passes them on), for Selenium.
SELENIUM_KEYS = {"PageDown": Keys.PAGE_DOWN, "End": Keys.END, "ArrowDown": Keys.ARROW_DOWN,
                 "ArrowLeft": Keys.ARROW_LEFT, "Tab": Keys.TAB, "Backspace": Keys.BACKSPACE,
                 "Control": Keys.CONTROL, "Alt": Keys.ALT, " ": Keys.SPACE, "F1": Keys.F1,
                 "F5": Keys.F5}


class SeleniumEngine:
    """What the checks ask of a browser, through a Selenium driver: open a page with the frame
    counter in place, run a script in it, take a screenshot of the view, narrow the view."""
    swipes = False
    emulates_screens = False

    def __init__(self, service):
        self.service = service
        self.driver = None

    def press(self, key):
        """Presses and releases KEY ("Control+a" holds Control) on whatever has focus."""
        *held, last = key.split("+")
        actions = ActionChains(self.driver)
        for name in held:
            actions.key_down(SELENIUM_KEYS[name])
        actions.send_keys(SELENIUM_KEYS.get(last, last))
        for name in reversed(held):
            actions.key_up(SELENIUM_KEYS[name])
        actions.perform()

    def accessible_as(self, selector, roles, name):
        """Whether the element has one of ROLES and NAME as the browser gives them to assistive
        technology; returns that and what the browser gave."""
        element = self.driver.find_element(By.CSS_SELECTOR, selector)
        found = (element.aria_role, element.accessible_name)
        return found[0] in roles and found[1] == name, found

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
    swipes = True
    emulates_screens = True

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
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})

    def emulate(self, width, height, scale, mobile):
        """A screen WIDTH x HEIGHT CSS pixels at SCALE device pixels each, a phone's (with touch)
        where MOBILE."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height,
                                     "deviceScaleFactor": scale, "mobile": mobile})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                    {"enabled": mobile, "maxTouchPoints": 1})

    def swipe(self, x, y, distance):
        """A finger put down at (X, Y) in CSS pixels of the view, moved DISTANCE up in ten steps
        and lifted, through the browser's input pipeline: the page gets touchstart and may cancel
        it, and what it does not cancel scrolls."""
        touch = "Input.dispatchTouchEvent"
        self.driver.execute_cdp_cmd(touch, {"type": "touchStart",
                                            "touchPoints": [{"x": x, "y": y}]})
        for step in range(1, 11):
            self.driver.execute_cdp_cmd(touch, {"type": "touchMove", "touchPoints": [
                {"x": x, "y": y - distance * step / 10}]})
        self.driver.execute_cdp_cmd(touch, {"type": "touchEnd", "touchPoints": []})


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
    swipes = False  # its BiDi touches reach the page but scroll nothing, from the text neither
    emulates_screens = True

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

    def emulate(self, width, height, scale, mobile):
        self.request(viewport={"width": width, "height": height, "deviceScaleFactor": scale,
                               "isMobile": mobile, "hasTouch": mobile})

    def press(self, key):
        self.request(press=key)

    def accessible_as(self, selector, roles, name):
        found = [role for role in roles
                 if self.request(accessible={"selector": selector, "role": role, "name": name})]
        return bool(found), "found as %s" % found if found else "not found by role and name"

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
