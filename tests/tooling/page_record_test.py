#!/usr/bin/python3
"""page_record_test.py: the page test's record of a pass (tests/page/page_record.py), by which
the release's zip of the very page the web stage tested is not tested twice. The same page,
programs, clients, test code and options give the same record; one byte more or less anywhere a
pass depends on gives another, so that the whole test runs again. Needs no browser."""
import os
import shutil
import sys
import tempfile

# Nothing is written into the source tree, bytecode caches included.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "support"), os.path.join(HERE, "..", "page")]
# pylint: disable=wrong-import-position
from page_record import passed_record  # noqa: E402


def write(path, data):
    with open(path, "wb") as file:
        file.write(data)


def main():
    failed = 0
    with tempfile.TemporaryDirectory(prefix="page-record-test-") as work:
        page = os.path.join(work, "page")
        os.mkdir(page)
        for name in ("index.html", "index.js", "index.wasm"):
            write(os.path.join(page, name), b"the page's " + name.encode())
        write(os.path.join(page, "README.txt"), b"not served")
        # A program of a Debian package (named by package and version) and one of no package (by
        # its digest), as the browsers and the PNG check are.
        program = os.path.join(work, "png_check")
        write(program, b"#!/bin/sh\n")
        clients = os.path.join(work, "client")
        os.makedirs(os.path.join(clients, "node_modules"))
        write(os.path.join(clients, "installed-lock.json"), b"{}")
        frame_match = os.path.join(work, "frame_match.js")
        write(frame_match, b"// frames")
        asked = ["without: ", "audits: yes"]

        def record(asked_now=None):
            return passed_record(page, [shutil.which("sh"), program],
                                 [os.path.join(clients, "node_modules"), None], frame_match,
                                 asked_now or asked)

        first = record()
        lines = first.splitlines()
        checks = [("the record names the page's three files", all(
            any(line.endswith(" " + name) for line in lines)
            for name in ("index.html", "index.js", "index.wasm"))),
                  ("the record names the shell's package with its version",
                   any(line.startswith("dash ") for line in lines)),
                  ("the same everything, the same record", record() == first),
                  ("a file beside the page's three makes no difference",
                   (write(os.path.join(page, "README.txt"), b"other"), record())[1] == first)]
        # name, what to change, how to put it back
        changes = [
            ("one byte of index.wasm", os.path.join(page, "index.wasm")),
            ("one byte of index.html", os.path.join(page, "index.html")),
            ("one byte of a program of no package", program),
            ("one byte of the client's lock file", os.path.join(clients, "installed-lock.json")),
            ("one byte of frame_match", frame_match),
        ]
        for what, path in changes:
            with open(path, "rb") as file:
                kept = file.read()
            write(path, kept[:-1] + bytes([kept[-1] ^ 1]))
            checks.append(("%s: another record" % what, record() != first))
            write(path, kept)
            checks.append(("%s put back: the same record again" % what, record() == first))
        checks.append(("another engine left out: another record",
                       record(["without: webkit", "audits: yes"]) != first))
        checks.append(("no audits: another record", record(["without: ", "audits: no"]) != first))
    for what, passed in checks:
        print("%s: %s" % ("ok" if passed else "FAILED", what))
        failed += 0 if passed else 1
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
