#!/usr/bin/python3
"""page_server_test.py: the page's server (tools/serve-web.py) on a fixture folder like the
build's, and tools/run-web.sh on a port in use. Needs neither a browser nor the WebAssembly build.

The server listens on loopback only; it serves the page's three files (index.html also at /) with
their types and answers 404 to everything else, not even through "..", encoded dots and slashes,
an absolute path or a symbolic link out; it sends brotli or gzip, whichever a client's
Accept-Encoding weighs higher (brotli on a tie), and the file as it is to one that takes neither,
with Vary: Accept-Encoding; it names each form of a file with an ETag of its own and answers a revalidation that names it with 304 Not Modified, with nothing that
describes a body, and no longer once the file has changed (also to the same size); a HEAD gets
GET's headers and no body; every answer says X-Content-Type-Options: nosniff, and every answer of
a file Cache-Control: no-cache; on a port in use both it and tools/run-web.sh print one line
naming the port and PORT and exit with a non-zero status, and on a port past 65535 it prints one
line.

It runs itself through tools/lib/isolated.sh first, so that its servers meet nothing of the
machine's, and stops every process it starts on every path.
"""
import contextlib
import gzip
import os
import socket
import sys
import tempfile
import urllib.parse

import brotli  # Debian's python3-brotli

# Nothing is written into the source tree, bytecode caches included.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
# pylint: disable=wrong-import-position
from testkit import ROOT, fetch, run_checks, run_to_end, served  # noqa: E402

DEADLINE_SECONDS = 120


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


# Accept-Encoding as clients send it -> the encoding of the answer (None: the file as it is).
ENCODINGS = [
    (None, None), ("identity", None), ("gzip", "gzip"), ("GZip", "gzip"), ("br", "br"),
    ("BR", "br"), ("gzip, deflate, br, zstd", "br"), ("gzip, deflate", "gzip"),
    ("br;q=1.0, gzip;q=0.5", "br"), ("gzip;q=1, br;q=0.5", "gzip"), ("br;q=0, gzip", "gzip"),
    ("*", "br"), ("gzip;q=0.0, *", "br"), ("br, *;q=0", "br"), ("br;q=0, *", "gzip"),
    ("deflate, br", "br"), ("gzip;q=0", None), ("br;q=0, gzip;q=0", None), ("deflate", None),
    ("*;q=0", None), ("gzip;q=high", None), ("br;q=high, gzip", "gzip"),
]
DECODERS = {None: lambda body: body, "gzip": gzip.decompress, "br": brotli.decompress}
FORMS = (None, "gzip", "br")


def decoded(headers, body):
    """The body as the file it stands for, by its Content-Encoding (None for an encoding this
    test does not know, which no answer may have)."""
    decoder = DECODERS.get(headers.get("Content-Encoding"))
    return decoder(body) if decoder else None


# A revalidation: Accept-Encoding, the If-None-Match sent (from the ETags of each form of the
# file, by the encoding asked for, as the server gave them), and whether the client's copy still
# stands (304).
REVALIDATIONS = [
    (None, lambda tags: None, False),
    (None, lambda tags: tags[None], True),
    ("gzip", lambda tags: tags["gzip"], True),
    ("gzip", lambda tags: "W/" + tags["gzip"], True),
    ("br", lambda tags: tags["br"], True),
    (None, lambda tags: '"other", ' + tags[None], True),
    ("gzip", lambda tags: "*", True),
    # One form's tag does not stand for another's bytes.
    ("gzip", lambda tags: tags[None], False),
    ("gzip", lambda tags: tags["br"], False),
    ("br", lambda tags: tags["gzip"], False),
    (None, lambda tags: tags["gzip"], False),
    (None, lambda tags: '"other"', False),
    (None, lambda tags: tags[None].strip('"'), False),
]


def head(port, path, accept_encoding):
    """HEAD over a plain socket, all the server sends until it closes the connection: (status,
    headers, what follows them)."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        request = "HEAD %s HTTP/1.0\r\n" % path
        if accept_encoding is not None:
            request += "Accept-Encoding: %s\r\n" % accept_encoding
        connection.sendall((request + "\r\n").encode("ascii"))
        answer = b""
        while True:
            data = connection.recv(65536)
            if not data:
                break
            answer += data
    top, _, body = answer.partition(b"\r\n\r\n")
    lines = top.decode("latin-1").split("\r\n")
    headers = dict(line.split(": ", 1) for line in lines[1:] if ": " in line)
    return int(lines[0].split()[1]), headers, body


def check_revalidation(check, port, page, files):
    """A reload asks whether its copy is still the file: 304 and no body while it is, the whole
    file with a new ETag once the file has changed."""
    tags = {}
    for encoding in FORMS:
        status, headers, _ = fetch(port, "/index.js", encoding)
        tags[encoding] = headers.get("ETag")
    check(all(tags.values()) and len(set(tags.values())) == len(FORMS),
          "each form of a file has an ETag of its own (%s)" % tags)
    if not all(tags.values()):
        return
    for encoding, tag, unchanged in REVALIDATIONS:
        sent = tag(tags)
        status, headers, body = fetch(port, "/index.js", encoding,
                                      {} if sent is None else {"If-None-Match": sent})
        body = decoded(headers, body)
        # A 304 describes no body: it has no type, length or encoding of one.
        described = [name for name in ("Content-Type", "Content-Length", "Content-Encoding")
                     if name in headers]
        check((status, body) == ((304, b"") if unchanged else (200, files["index.js"])) and
              headers.get("ETag") == tags[encoding] and
              headers.get("X-Content-Type-Options") == "nosniff" and
              headers.get("Cache-Control") == "no-cache" and (not unchanged or not described),
              "asked %s with If-None-Match %r: %s (%d, ETag %s, %d bytes, Cache-Control %s, %s)"
              % (encoding or "for no encoding", sent,
                 "304, no body" if unchanged else "200, the file", status, headers.get("ETag"),
                 len(body), headers.get("Cache-Control"), described))
    with open(os.path.join(page, "index.js"), "ab") as file:
        file.write(b"var rebuilt;")
    for encoding in FORMS:
        status, headers, body = fetch(port, "/index.js", encoding,
                                      {"If-None-Match": tags[encoding]})
        body = decoded(headers, body)
        check(status == 200 and body == files["index.js"] + b"var rebuilt;" and
              headers.get("ETag") not in (None, tags[encoding]),
              "after the file changed, asked %s with its old ETag: 200, the new file, a new ETag "
              "(%d, %s)" % (encoding or "for no encoding", status, headers.get("ETag")))
    # A rebuild that keeps the size: each packed form is packed again, from the new bytes.
    path = os.path.join(page, "index.js")
    rebuilt = files["index.js"] + b"var REBUILT;"
    stamp = os.stat(path)
    with open(path, "wb") as file:
        file.write(rebuilt)
    os.utime(path, ns=(stamp.st_atime_ns, stamp.st_mtime_ns + 1_000_000_000))
    for encoding in ("gzip", "br"):
        status, headers, body = fetch(port, "/index.js", encoding)
        check(status == 200 and headers.get("Content-Encoding") == encoding and
              decoded(headers, body) == rebuilt,
              "after a rebuild of the same size, asked for %s: the new file (%d)"
              % (encoding, status))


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
        without_nosniff = []
        for path in list(served_files) + refused:
            for encoding in FORMS:
                status, headers, body = fetch(port, path, encoding)
                if headers.get("X-Content-Type-Options") != "nosniff":
                    without_nosniff.append((path, encoding, status))
                if status == 200:
                    body = decoded(headers, body)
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
        check(not without_nosniff, "every answer, 404s too, says X-Content-Type-Options: nosniff "
              "(not: %s)" % without_nosniff)
        for accepted, expected in ENCODINGS:
            status, headers, body = fetch(port, "/index.js", accepted)
            sent = headers.get("Content-Encoding")
            check(status == 200 and sent == expected and
                  headers.get("Content-Length") == str(len(body)) and
                  "Accept-Encoding" in headers.get("Vary", "") and
                  headers.get("Cache-Control") == "no-cache" and
                  decoded(headers, body) == files["index.js"],
                  "Accept-Encoding %r: %s (Content-Encoding %s, %s bytes, Vary %s, Cache-Control "
                  "%s)" % (accepted, expected or "as it is", sent, headers.get("Content-Length"),
                           headers.get("Vary"), headers.get("Cache-Control")))
        # HEAD: the headers GET has, and no body, read from the socket as the server sends it.
        for encoding in FORMS:
            got = fetch(port, "/index.js", encoding)
            status, headers, body = head(port, "/index.js", encoding)
            names = ("Content-Type", "Content-Length", "Content-Encoding", "ETag")
            check(status == 200 and body == b"" and
                  [headers.get(name) for name in names] == [got[1].get(name) for name in names],
                  "HEAD asked %s: GET's headers, no body (%d, %d bytes)"
                  % (encoding or "for no encoding", status, len(body)))
        check_revalidation(check, port, page, files)
        check_port_in_use(check, page, port)
    check_port_out_of_range(check, page)


def check_port_out_of_range(check, page):
    """A port past 65535: one line that says so, a non-zero status, no traceback."""
    status, _, err = run_to_end([sys.executable, os.path.join(ROOT, "tools", "serve-web.py"), page,
                                 "65536"])
    lines = err.strip().splitlines()
    check(status not in (0, None) and len(lines) == 1 and "65535" in lines[0],
          "serve-web.py on port 65536: status %s, %r" % (status, err.strip()))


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


def main(check):
    with tempfile.TemporaryDirectory(prefix="page-server-test-") as work:
        check_server(check, work)


if __name__ == "__main__":
    run_checks("page_server_test", __file__, DEADLINE_SECONDS, main)
