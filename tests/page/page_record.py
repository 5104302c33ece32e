"""What a pass of the page test vouches for, as a text: the page's files, the browsers and tools
that ran it (their Debian packages and versions), the test's own code and clients, and what it
was asked to do. Equal texts, the same test on the same bytes."""
import functools
import glob
import hashlib
import os
import subprocess

from page_checks import PAGE_FILES

HERE = os.path.dirname(os.path.abspath(__file__))


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


@functools.lru_cache(maxsize=None)
def _owner(program):
    """The Debian package and version that ship the program, or None. Asked once a run: dpkg
    reads every package's file list to answer."""
    real = os.path.realpath(program)
    # dpkg knows a file by the path its package ships it under: on a merged /usr, /bin/dash for
    # /usr/bin/dash.
    unmerged = real[len("/usr"):] if real.startswith("/usr/") else real
    for path in dict.fromkeys([program, real, unmerged]):
        owner = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True,
                               check=False)
        # "diversion by ..." lines name no package of the file.
        owners = [line for line in owner.stdout.splitlines() if not line.startswith("diversion ")]
        if owner.returncode == 0 and owners:
            package = owners[0].split(":")[0]
            version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                                     capture_output=True, text=True, check=False).stdout
            return "%s %s" % (package, version)
    return None


def package_of(program):
    """The Debian package and version a program comes from, or else the program's own digest."""
    return _owner(program) or "%s %s" % (digest(program), program)


def passed_record(page_dir, programs, clients, frame_match, asked):
    """The record of page_dir's page tested with programs (browsers, drivers, node, the PNG
    check), the npm clients' node_modules folders (None for one not used), frame_match and the
    lines of what the test was asked."""
    lines = ["%s %s" % (digest(os.path.join(page_dir, name)), name) for name in PAGE_FILES]
    lines += sorted({package_of(program) for program in programs})
    code = glob.glob(os.path.join(HERE, "*.py")) + glob.glob(os.path.join(HERE, "*", "*.js"))
    code += [os.path.join(HERE, "..", "support", "testkit.py"),
             os.path.join(HERE, "..", "stages", "page_test.py")]
    lines += ["%s %s" % (digest(path), os.path.relpath(path, HERE)) for path in sorted(code)]
    for modules in clients:
        lock = os.path.join(modules or "", "..", "installed-lock.json")
        if modules and os.path.isfile(lock):
            lines.append("%s %s" % (digest(lock), os.path.realpath(lock)))
    lines.append("%s frame_match" % digest(frame_match))
    return "\n".join(lines + asked) + "\n"
