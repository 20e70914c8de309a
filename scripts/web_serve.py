#!/usr/bin/env python3
"""Serves the built page (build-web-play/web/ from scripts/web.sh) on 127.0.0.1 the way a careful
host would, with the headers docs/browser.md asks of one:

- Content-Security-Policy: default-src 'self'; script-src 'self' 'wasm-unsafe-eval'
  (no inline script or style, no eval; WebAssembly allowed), except for a page that carries its
  own policy in a <meta http-equiv="Content-Security-Policy"> (the one-file zozu-velko.html, whose
  inline scripts only their hashes allow): it is served under that policy, which it satisfies;
- Cache-Control: no-cache with a strong ETag made from the file's bytes, so that every load asks
  again and a rebuilt file is fetched anew however soon after the last it was written, while an
  unchanged one is answered "304 Not Modified";
- the .wasm as application/wasm, the manifest as application/manifest+json, every type with
  X-Content-Type-Options: nosniff;
- Access-Control-Allow-Origin: *, so that the page plays in a frame sandboxed without
  allow-same-origin, whose opaque origin may read the .wasm only so (the files are public).

  web_serve.py FOLDER [PORT]      (PORT 0 picks a free one; the address is printed)
  web_serve.py --check-port PORT  (exit code 1 and one line if PORT cannot be served on)

The end-to-end tests serve the page through this same handler. Standard library only."""
import functools
import hashlib
import http.server
import os
import re
import sys

POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'"
# A page's own policy, which it is then served under.
OWN_POLICY = re.compile(rb'<meta http-equiv="Content-Security-Policy" content="([^"]+)">')


def own_policy(data):
    """The policy a page carries in its head (bytes of an HTML file), or None."""
    m = OWN_POLICY.search(data[:data.find(b"</head>")] if b"</head>" in data else data)
    return m.group(1).decode() if m else None


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript; charset=utf-8",
                      ".css": "text/css; charset=utf-8", ".html": "text/html; charset=utf-8",
                      ".png": "image/png", ".webmanifest": "application/manifest+json",
                      ".txt": "text/plain; charset=utf-8"}
    # The policy every answer carries; None sends none.
    policy = POLICY
    # Whether answers let any origin read them (Access-Control-Allow-Origin: *).
    cors = True

    def log_message(self, fmt, *args):
        pass

    def policy_of_page(self, data):
        """The policy an HTML file is served under when it carries its own, else None."""
        return own_policy(data)

    def send_head(self):
        self.etag = None
        self.page_policy = None
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        if os.path.isfile(path):
            try:
                with open(path, "rb") as f:
                    data = f.read()
                self.etag = '"' + hashlib.sha256(data).hexdigest()[:32] + '"'
                if path.endswith(".html"):
                    self.page_policy = self.policy_of_page(data)
            except OSError:
                pass
        wanted = self.headers.get("If-None-Match")
        if self.etag and wanted and self.etag in [t.strip() for t in wanted.split(",")]:
            self.send_response(http.HTTPStatus.NOT_MODIFIED)
            self.end_headers()
            return None
        # Only the ETag says a file is unchanged: a date cannot tell a rebuild within the same
        # second (or one that kept the time stamp), and browsers do revalidate by date alone
        # (Chromium, for what its service worker fetched).
        del self.headers["If-Modified-Since"]
        return super().send_head()

    def end_headers(self):
        if self.policy:
            self.send_header("Content-Security-Policy",
                             getattr(self, "page_policy", None) or self.policy)
        self.send_header("X-Content-Type-Options", "nosniff")
        if self.cors:
            self.send_header("Access-Control-Allow-Origin", "*")
        if getattr(self, "etag", None):
            self.send_header("Cache-Control", "no-cache")
            self.send_header("ETag", self.etag)
        super().end_headers()


def make_server(folder, port, handler=PageHandler):
    """A threading server on 127.0.0.1:`port` serving `folder`; OSError when the port is taken."""
    return http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                           functools.partial(handler, directory=folder))


def bind(folder, port):
    try:
        return make_server(folder, port)
    except OSError as e:
        sys.exit(f"web_serve.py: cannot serve on 127.0.0.1:{port}: {e.strerror}; give another "
                 "port (0 picks a free one)")


def main():
    args = sys.argv[1:]
    if len(args) not in (1, 2) or (len(args) == 2 and not args[1].isdigit()):
        sys.exit("usage: web_serve.py FOLDER [PORT] | web_serve.py --check-port PORT")
    if args[0] == "--check-port":
        # Before a build: says at once, in the same one line, that serving would fail.
        bind(".", int(args[1])).server_close()
        return
    folder = args[0]
    port = int(args[1]) if len(args) == 2 else 8493
    if not os.path.isfile(os.path.join(folder, "index.html")):
        sys.exit(f"web_serve.py: no page in {folder}: build it first")
    server = bind(folder, port)
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    print(f"Zozu Velko! in the browser: {url} (zozu-velko.html there plays offline; Ctrl-C stops)",
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
