#!/usr/bin/env python3
"""serve-web.py DIR [PORT]: serves the page in DIR at http://127.0.0.1:PORT/ until Ctrl+C.
serve-web.py --check-port PORT: exits 0 if the server could listen there, else says why.

PORT 0 takes a free port. The URL is the first line printed, so a test can read it. The server
listens on the loopback interface only and serves the page's three files, index.html (also at
/), index.js and index.wasm, and nothing else: the build folder around them holds CMake's cache
and object files, and no request name is ever joined to a path, so neither "..", nor an encoded
dot, nor an absolute path, nor a symbolic link can reach another file. Any static server will do
for the page, as long as it sends .wasm files as application/wasm, as this one does: browsers
compile a module while it streams in only when it comes with that type.

To a client that accepts brotli (Chromium does, even here over plain HTTP) it sends each file in
brotli, about a third of its size; to one that accepts gzip but not brotli (Firefox, over HTTP),
gzipped, a little more; to one that takes neither, the file as it is. Where a client weighs both,
the one it weighs higher wins, brotli on a tie. Each answer names its bytes with an ETag (one for
each form of a file), and a reload that asks whether the bytes it has are still the file's
(If-None-Match) gets 304 Not Modified and no body while they are. Every answer tells browsers
to take each file as the type it is sent with (X-Content-Type-Options: nosniff).
"""
import errno
import gzip
import hashlib
import http.server
import os
import signal
import sys
import urllib.parse

import brotli  # Debian's python3-brotli

HOST = "127.0.0.1"
# Request path -> (file in DIR, content type).
PAGE_FILES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/index.html": ("index.html", "text/html; charset=utf-8"),
    "/index.js": ("index.js", "text/javascript"),
    "/index.wasm": ("index.wasm", "application/wasm"),
}


# The encodings this server sends, the smaller first: a tie in the client's weights goes to it.
ENCODERS = {
    "br": lambda body: brotli.compress(body, quality=11),
    # mtime=0: the same file gives the same bytes every time.
    "gzip": lambda body: gzip.compress(body, compresslevel=9, mtime=0),
}


def chosen_encoding(header):
    """The encoding to send for an Accept-Encoding header: of those ENCODERS has, the one the
    header weighs highest (named, or covered by "*") with a q above 0; None for the file as it
    is."""
    weights = {}
    for item in (header or "").split(","):
        coding, _, params = item.partition(";")
        weight = 1.0
        for param in params.split(";"):
            name, _, value = param.partition("=")
            if name.strip().lower() == "q":
                try:
                    weight = float(value)
                except ValueError:
                    weight = 0.0
        if coding.strip():
            weights[coding.strip().lower()] = weight
    best, best_weight = None, 0.0
    for coding in ENCODERS:
        weight = weights.get(coding, weights.get("*", 0.0))
        if weight > best_weight:
            best, best_weight = coding, weight
    return best


def etag_matches(header, etag):
    """Whether an If-None-Match header names the ETag, compared as RFC 9110 says for it: weakly
    (a W/ in front counts for nothing), or "*" for any."""
    for item in (header or "").split(","):
        item = item.strip()
        if item == "*" or (item[2:] if item.startswith("W/") else item) == etag:
            return True
    return False


def page_handler(page_dir):
    # (File name, encoding) -> (its modification time and size, its bytes so encoded): each file
    # is packed once in each encoding, and again only after a rebuild has changed it. Requests
    # run in threads: the worst a race can do is pack a file twice.
    packed = {}

    def encoded(name, encoding, stamp, body):
        key = (stamp.st_mtime_ns, stamp.st_size)
        entry = packed.get((name, encoding))
        if entry is None or entry[0] != key:
            entry = packed[name, encoding] = (key, ENCODERS[encoding](body))
        return entry[1]

    class PageHandler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):  # noqa: N802 (the base class's name)
            self.answer(with_body=True)

        def do_HEAD(self):  # noqa: N802
            self.answer(with_body=False)

        def answer(self, with_body):
            entry = PAGE_FILES.get(urllib.parse.urlsplit(self.path).path)
            body = None
            if entry is not None:
                try:
                    with open(os.path.join(page_dir, entry[0]), "rb") as file:
                        stamp = os.fstat(file.fileno())
                        body = file.read()
                except OSError:
                    pass
            if body is None:
                self.send_error(404, "Not found: this server serves only the page's files")
                return
            encoding = chosen_encoding(self.headers.get("Accept-Encoding"))
            if encoding:
                body = encoded(entry[0], encoding, stamp, body)
            # Strong, from the bytes sent: each encoded form has its own, and a rebuild that
            # writes the same bytes keeps it.
            etag = '"%s"' % hashlib.sha256(body).hexdigest()[:32]
            unchanged = etag_matches(self.headers.get("If-None-Match"), etag)
            self.send_response(304 if unchanged else 200)
            # Caches keep the two forms of a file apart.
            self.send_header("Vary", "Accept-Encoding")
            self.send_header("ETag", etag)
            # A rebuilt page is picked up by a plain reload: every use asks again.
            self.send_header("Cache-Control", "no-cache")
            if unchanged:  # what the client holds stands: no body, nor what would describe one
                self.end_headers()
                return
            self.send_header("Content-Type", entry[1])
            if encoding:
                self.send_header("Content-Encoding", encoding)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if with_body:
                self.wfile.write(body)

        def end_headers(self):
            # On every answer, errors too: a browser never guesses another type than the one sent.
            self.send_header("X-Content-Type-Options", "nosniff")
            super().end_headers()

        def log_message(self, format, *args):  # noqa: A002 (the base class's name)
            sys.stderr.write("%s\n" % (format % args))

    return PageHandler


def port_from(text):
    if text.isdigit() and int(text) <= 65535:
        return int(text)
    sys.exit("serve-web.py: the port must be a number from 0 to 65535, not %r" % text)


def listen(port, handler):
    """The server on HOST:port, or one line saying why it cannot listen there, and status 1."""
    try:
        return http.server.ThreadingHTTPServer((HOST, port), handler)
    except OSError as error:
        reason = ("is already in use" if error.errno == errno.EADDRINUSE
                  else "cannot be used (%s)" % error.strerror)
        other = port + 1 if 1024 <= port < 65535 else 8000
        sys.exit("Port %d on %s %s. Pick another one with PORT, for example: "
                 "PORT=%d bash tools/run-web.sh" % (port, HOST, reason, other))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check-port":
        listen(port_from(sys.argv[2]), http.server.BaseHTTPRequestHandler).server_close()
        return
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: serve-web.py DIR [PORT] | serve-web.py --check-port PORT")
    page_dir = os.path.abspath(sys.argv[1])
    port = port_from(sys.argv[2]) if len(sys.argv) == 3 else 8080
    # Ctrl+C stops the server even when started from a shell that ignores SIGINT in background jobs.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    with listen(port, page_handler(page_dir)) as server:
        print("http://%s:%d/" % (HOST, server.server_address[1]), flush=True)
        print("Open that address in a browser; Ctrl+C stops the server.", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
