#!/usr/bin/env python3
"""Serves the built page (build-web-play/web/ from scripts/web.sh) on 127.0.0.1 the way a careful
host would, with the headers docs/browser.md asks of one:

- Content-Security-Policy: default-src 'self'; script-src 'self' 'wasm-unsafe-eval'
  (no inline script or style, no eval; WebAssembly allowed);
- Cache-Control: no-cache with a strong ETag made from the file's bytes, so that every load asks
  again and a rebuilt file is fetched anew however soon after the last it was written, while an
  unchanged one is answered "304 Not Modified";
- the .wasm as application/wasm, every type with X-Content-Type-Options: nosniff.

  web_serve.py FOLDER [PORT]      (PORT 0 picks a free one; the address is printed)
  web_serve.py --check-port PORT  (exit code 1 and one line if PORT cannot be served on)

The end-to-end tests serve the page through this same handler. Standard library only."""
import functools
import hashlib
import http.server
import os
import sys

POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'"


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript; charset=utf-8",
                      ".css": "text/css; charset=utf-8", ".html": "text/html; charset=utf-8",
                      ".png": "image/png"}
    # The policy every answer carries; None sends none.
    policy = POLICY

    def log_message(self, fmt, *args):
        pass

    def send_head(self):
        self.etag = None
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        if os.path.isfile(path):
            try:
                with open(path, "rb") as f:
                    self.etag = '"' + hashlib.sha256(f.read()).hexdigest()[:32] + '"'
            except OSError:
                pass
        wanted = self.headers.get("If-None-Match")
        if self.etag and wanted and self.etag in [t.strip() for t in wanted.split(",")]:
            self.send_response(http.HTTPStatus.NOT_MODIFIED)
            self.end_headers()
            return None
        return super().send_head()

    def end_headers(self):
        if self.policy:
            self.send_header("Content-Security-Policy", self.policy)
        self.send_header("X-Content-Type-Options", "nosniff")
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
