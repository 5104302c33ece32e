"""What the project's Python tests share: processes that die with the test and are stopped on
every path, a checks counter, a plain HTTP GET, the project's page server and an X server of the
test's own, and the run through isolated.sh that gives a test namespaces of its own."""
import contextlib
import ctypes
import http.client
import os
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def isolate(script):
    """Re-runs the test (its file, with its arguments) through tools/lib/isolated.sh unless it
    already runs there: its own network, /tmp and processes, so that its servers and browsers
    meet nothing of the machine's."""
    if not os.environ.get("VORONOI_ISOLATED"):
        os.execvp("bash", ["bash", os.path.join(ROOT, "tools", "lib", "isolated.sh"),
                           sys.executable, os.path.abspath(script)] + sys.argv[1:])


def run_checks(name, script, deadline_seconds, checks):
    """The life of a test: it runs itself isolated, then checks(check) with a fresh Checks, within
    its own deadline; a signal (SIGTERM from timeout, Ctrl+C, a closed terminal) or the deadline
    ends it as a failure, and the with-blocks it is inside stop what they started. Exits 0 when
    every check passed, 1 otherwise."""
    isolate(script)

    def interrupted(signum, _frame):
        raise Deadline("stopped by signal %d" % signum)

    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGALRM):
        signal.signal(signum, interrupted)
    signal.alarm(deadline_seconds)
    check = Checks()
    try:
        checks(check)
    except Deadline as reason:
        sys.exit("%s: %s; everything it started is stopped" % (name, reason))
    if check.failed:
        print("%s: %d checks failed" % (name, check.failed))
        sys.exit(1)
    print("%s: all checks passed" % name)
    sys.exit(0)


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
    yields its DISPLAY once the server says it is ready: with -displayfd it writes its display
    number once its sockets listen. -noreset: by default the server resets when its last client
    leaves, and a browser that connects meanwhile finds no display."""
    log_path = os.path.join(work, "xvfb.log")
    read_end, write_end = os.pipe()
    with open(log_path, "wb") as log:
        server = start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=log,
                       stderr=log)
    os.close(write_end)
    try:
        with os.fdopen(read_end, "rb") as numbers:
            number = numbers.readline().strip().decode()
        if not number.isdigit():
            raise RuntimeError("Xvfb did not start: %s" % open(log_path, encoding="utf-8",
                                                               errors="replace").read())
        yield ":" + number
    finally:
        stop(server)


class Checks:
    def __init__(self):
        self.failed = 0

    def __call__(self, passed, what):
        print("%s: %s" % ("ok" if passed else "FAILED", what), flush=True)
        self.failed += 0 if passed else 1
        return passed


def fetch(port, path, accept_encoding=None, headers=None):
    """GET as written (no client-side clean-up), with the given Accept-Encoding or none at all,
    and any other request headers given. Returns (status, headers, body)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.putrequest("GET", path, skip_accept_encoding=True)
        if accept_encoding is not None:
            connection.putheader("Accept-Encoding", accept_encoding)
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        connection.close()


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
