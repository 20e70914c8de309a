#!/usr/bin/env python3
"""Checks of the built page's files and of the server of scripts/web.sh, without a browser:

- the hosted page holds no inline script, style or event handler, and no script of the page
  (emscripten's output among them) uses eval, new Function or a string timer, all of which the
  strict policy forbids;
- the one-file page's own policy allows exactly its inline scripts and stylesheet (their SHA-256
  hashes), which are the hosted page's files, and its .wasm block is the built .wasm;
- src/web/make_single_page.py makes the same bytes again (the build is reproducible) and refuses
  a page it could not make strict;
- the manifest makes the page installable from any folder (relative start and scope, its icons
  there), and the service worker keeps exactly the hosted page's files, each by its SHA-256,
  in a cache named after them all, made again the same by src/web/make_service_worker.py;
- scripts/web_serve.py sends the policy (the one-file page's own to it), no-cache with an ETag of
  the file's bytes, 304 for an unchanged file, and a changed one anew even under its old time
  stamp; a busy port is one line and exit code 1.

  check_web_page.py WEB_DIR     (build-web/web; exit code 77 when it has not been built)
Standard library only."""
import base64
import hashlib
import html.parser
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
sys.dont_write_bytecode = True
import web_serve  # noqa: E402

MAKE_SINGLE = os.path.join(ROOT, "src", "web", "make_single_page.py")
MAKE_WORKER = os.path.join(ROOT, "src", "web", "make_service_worker.py")
WEB_DIR = None
SCRIPTS = ["page.js", "tick.js", "controls.js", "zozu-velko.js"]
# The files the service worker keeps for offline play: every file the hosted page loads.
OFFLINE = ["index.html", "page.css", "page.js", "tick.js", "controls.js", "favicon.png",
           "manifest.webmanifest", "icon-192.png", "icon-512.png", "zozu-velko.js",
           "zozu-velko.wasm"]


def read(name, folder=None):
    with open(os.path.join(folder or WEB_DIR, name), "rb") as f:
        return f.read()


class PageParser(html.parser.HTMLParser):
    """The elements of a page: [tag, attributes, text] in order."""

    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.elements = []
        self._open = None

    def handle_starttag(self, tag, attrs):
        element = [tag, dict(attrs), ""]
        self.elements.append(element)
        if tag in ("script", "style"):
            self._open = element

    def handle_endtag(self, tag):
        if self._open and self._open[0] == tag:
            self._open = None

    def handle_data(self, data):
        if self._open:
            self._open[2] += data


def elements(page):
    parser = PageParser()
    parser.feed(page)
    return parser.elements


def source_hash(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


class HostedPage(unittest.TestCase):
    def test_no_inline_script_style_or_handler(self):
        page = read("index.html").decode()
        for tag, attrs, text in elements(page):
            with self.subTest(tag=tag, attrs=attrs):
                self.assertNotIn("style", attrs, "an inline style attribute")
                self.assertFalse([a for a in attrs if a.startswith("on")], "an inline event handler")
                self.assertNotEqual(tag, "style", "an inline stylesheet")
                if tag == "script":
                    self.assertIn("src", attrs, "an inline script")
                    self.assertEqual(text.strip(), "")

    def test_loads_only_files_of_the_folder(self):
        page = read("index.html").decode()
        named = [a.get("src") or a.get("href") for t, a, _ in elements(page)
                 if t in ("script", "link")]
        for name in named:
            with self.subTest(name=name):
                self.assertNotIn("/", name)
                self.assertTrue(os.path.isfile(os.path.join(WEB_DIR, name)), f"{name} is missing")
        self.assertEqual([n for n in named if n.endswith(".js")], SCRIPTS)

    def test_scripts_need_no_eval(self):
        # Code that compiles strings: what 'unsafe-eval' would have to allow.
        forbidden = re.compile(r"(?<![\w$.])eval\s*\(|\bnew\s+Function\b|(?<![\w$.])Function\s*\(|"
                               r"\bset(?:Timeout|Interval)\s*\(\s*[\"'`]|document\.write")
        for name in SCRIPTS:
            with self.subTest(script=name):
                hits = [m.group(0) for m in forbidden.finditer(read(name).decode())]
                self.assertEqual(hits, [], f"{name} compiles code from strings")


class Offline(unittest.TestCase):
    def test_manifest(self):
        manifest = json.loads(read("manifest.webmanifest"))
        self.assertEqual((manifest["name"], manifest["short_name"]), ("Zozu Velko! v0.1", "Zozu Velko!"))
        self.assertEqual((manifest["start_url"], manifest["scope"], manifest["display"]),
                         (".", ".", "standalone"))
        self.assertRegex(manifest["background_color"], "^#[0-9a-f]{6}$")
        self.assertRegex(manifest["theme_color"], "^#[0-9a-f]{6}$")
        sizes = []
        for icon in manifest["icons"]:
            with self.subTest(icon=icon["src"]):
                data = read(icon["src"])
                width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
                self.assertEqual((data[:8], icon["type"]), (b"\x89PNG\r\n\x1a\n", "image/png"))
                self.assertEqual(icon["sizes"], f"{width}x{height}")
                sizes.append(width)
        self.assertEqual(sorted(sizes), [192, 512])
        links = [a.get("href") for t, a, _ in elements(read("index.html").decode())
                 if t == "link" and a.get("rel") == "manifest"]
        self.assertEqual(links, ["manifest.webmanifest"])

    def worker_build(self, data):
        first = data.decode().split("\n", 1)[0]
        self.assertTrue(first.startswith("var ZV_BUILD = ") and first.endswith(";"), first)
        return json.loads(first[len("var ZV_BUILD = "):-1])

    def test_worker_keeps_this_build(self):
        build = self.worker_build(read("sw.js"))
        self.assertEqual(sorted(build["files"]), sorted(OFFLINE))
        for name, digest in build["files"].items():
            with self.subTest(name=name):
                self.assertEqual(digest, hashlib.sha256(read(name)).hexdigest()[:32])
        self.assertRegex(build["hash"], "^[0-9a-f]{16}$")

    def test_worker_made_again_the_same_and_anew_for_a_change(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for name in OFFLINE:
            shutil.copy(os.path.join(WEB_DIR, name), folder)
        source = os.path.join(ROOT, "src", "web", "sw.js")

        def make():
            out = os.path.join(folder, "sw.js")
            p = subprocess.run([sys.executable, MAKE_WORKER, folder, source, out, *OFFLINE],
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            return read("sw.js", folder)
        self.assertEqual(make(), read("sw.js"))
        with open(os.path.join(folder, "zozu-velko.wasm"), "ab") as f:
            f.write(b"\0")
        self.assertNotEqual(self.worker_build(make())["hash"], self.worker_build(read("sw.js"))["hash"])
        os.remove(os.path.join(folder, "page.css"))
        p = subprocess.run([sys.executable, MAKE_WORKER, folder, source, os.path.join(folder, "x.js"),
                            *OFFLINE], capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stderr.count("\n")), (1, 1), p.stderr)
        self.assertIn("page.css", p.stderr)


class SingleFile(unittest.TestCase):
    def setUp(self):
        self.page = read("zozu-velko.html").decode()
        self.elements = elements(self.page)

    def policy(self):
        metas = [a["content"] for t, a, _ in self.elements
                 if t == "meta" and a.get("http-equiv", "").lower() == "content-security-policy"]
        self.assertEqual(len(metas), 1)
        return {d.split()[0]: d.split()[1:] for d in metas[0].split(";") if d.strip()}

    def test_policy_allows_exactly_its_inline_parts(self):
        policy = self.policy()
        scripts = [text for t, a, text in self.elements if t == "script" and "type" not in a]
        styles = [text for t, a, text in self.elements if t == "style"]
        self.assertEqual(policy["default-src"], ["'none'"])
        self.assertEqual(sorted(policy["script-src"]),
                         sorted([source_hash(s) for s in scripts] + ["'wasm-unsafe-eval'"]))
        self.assertEqual(policy["style-src"], [source_hash(s) for s in styles])
        self.assertEqual(policy["img-src"], ["data:"])
        self.assertEqual(policy["worker-src"], ["blob:"])
        self.assertNotIn("'unsafe-inline'", self.page)
        self.assertNotIn("'unsafe-eval'", self.page)

    def test_holds_the_hosted_files(self):
        scripts = [text for t, a, text in self.elements if t == "script" and "type" not in a]
        self.assertEqual(scripts, [read(n).decode() for n in SCRIPTS])
        styles = [text for t, a, text in self.elements if t == "style"]
        self.assertEqual(styles, [read("page.css").decode()])
        block = [text for t, a, text in self.elements if a.get("id") == "zv-wasm"]
        self.assertEqual(len(block), 1)
        self.assertEqual(base64.b64decode(block[0]), read("zozu-velko.wasm"))
        icon = [a["href"] for t, a, _ in self.elements if t == "link" and a.get("rel") == "icon"]
        self.assertEqual(icon, ["data:image/png;base64," + base64.b64encode(read("favicon.png")).decode()])
        for tag, attrs, _ in self.elements:
            with self.subTest(tag=tag):
                self.assertFalse([a for a in attrs if a.startswith("on") or a == "style"])
                for key in ("src", "href"):
                    if key in attrs:
                        self.assertTrue(attrs[key].startswith("data:"), f"{tag} loads {attrs[key]}")


class Generator(unittest.TestCase):
    def make(self, folder):
        out = os.path.join(folder, "out.html")
        licences = [os.path.join(ROOT, "LICENSE"), os.path.join(ROOT, "src", "draw", "FONT-LICENSE"),
                    os.path.join(ROOT, "src", "web", "THIRD-PARTY-NOTICES")]
        p = subprocess.run([sys.executable, MAKE_SINGLE, folder, out, *licences],
                           capture_output=True, text=True)
        return p, (read("out.html", folder) if p.returncode == 0 else None)

    def copy(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for name in os.listdir(WEB_DIR):
            shutil.copy(os.path.join(WEB_DIR, name), folder)
        return folder

    def test_makes_the_same_bytes_again(self):
        p, made = self.make(self.copy())
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(made, read("zozu-velko.html"))

    # (what, file, how it is changed)
    REFUSED = [
        ("an inline script", "index.html", lambda t: t.replace("</body>", "<script>x()</script></body>")),
        ("an inline style", "index.html", lambda t: t.replace("</head>", "<style>p{}</style></head>")),
        ("a style attribute", "index.html", lambda t: t.replace("<canvas ", '<canvas style="x" ')),
        ("an event handler", "index.html", lambda t: t.replace("<canvas ", '<canvas onclick="x()" ')),
        ("no stylesheet", "index.html", lambda t: re.sub(r'<link rel="stylesheet"[^>]*>', "", t)),
        ("a script that ends its element", "page.js", lambda t: t + "\n// </script>\n"),
        ("a script with an HTML comment", "tick.js", lambda t: t + "\n// <!--\n"),
    ]

    def test_refuses_what_it_cannot_make_strict(self):
        for what, name, change in self.REFUSED:
            with self.subTest(what=what):
                folder = self.copy()
                path = os.path.join(folder, name)
                with open(path, "r+") as f:
                    text = change(f.read())
                    f.seek(0)
                    f.truncate()
                    f.write(text)
                p, _ = self.make(folder)
                self.assertNotEqual(p.returncode, 0, f"made a page with {what}")
                self.assertTrue(p.stderr.startswith("make_single_page.py: "), p.stderr)
                self.assertFalse(os.path.exists(os.path.join(folder, "out.html")))


class Server(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        for name in ("index.html", "zozu-velko.wasm", "zozu-velko.html", "manifest.webmanifest"):
            shutil.copy(os.path.join(WEB_DIR, name), self.folder)
        self.server = web_serve.make_server(self.folder, 0)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)

    def get(self, path, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.server_address[1], timeout=30)
        conn.request("GET", path, headers=headers or {})
        r = conn.getresponse()
        body = r.read()
        conn.close()
        return r.status, r.headers, body

    def test_headers(self):
        single = web_serve.own_policy(read("zozu-velko.html"))
        self.assertIn("default-src 'none'", single)
        # (path, content type, policy): the one-file page under the policy it carries, which
        # allows its inline scripts by their hashes
        for path, kind, policy in [("/", "text/html", web_serve.POLICY),
                                   ("/zozu-velko.wasm", "application/wasm", web_serve.POLICY),
                                   ("/manifest.webmanifest", "application/manifest+json", web_serve.POLICY),
                                   ("/zozu-velko.html", "text/html", single)]:
            with self.subTest(path=path):
                status, headers, _ = self.get(path)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Security-Policy"], policy)
                self.assertEqual(headers["Access-Control-Allow-Origin"], "*")
                self.assertEqual(headers["Cache-Control"], "no-cache")
                self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
                self.assertTrue(headers["Content-Type"].startswith(kind), headers["Content-Type"])
                self.assertRegex(headers["ETag"], r'^"[0-9a-f]{32}"$')

    def test_revalidation(self):
        _, headers, _ = self.get("/zozu-velko.wasm")
        etag, modified = headers["ETag"], headers["Last-Modified"]
        status, headers, body = self.get("/zozu-velko.wasm", {"If-None-Match": etag})
        self.assertEqual((status, body, headers["ETag"]), (304, b"", etag))
        # Rebuilt within the same second: the time stamp cannot tell, the bytes do.
        path = os.path.join(self.folder, "zozu-velko.wasm")
        stamp = os.stat(path)
        with open(path, "ab") as f:
            f.write(b"\0")
        os.utime(path, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))
        # (what the browser sends): the old ETag and date, or the date alone
        for asked in ({"If-None-Match": etag, "If-Modified-Since": modified},
                      {"If-Modified-Since": modified}):
            with self.subTest(asked=sorted(asked)):
                status, headers, body = self.get("/zozu-velko.wasm", asked)
                self.assertEqual(status, 200)
                self.assertNotEqual(headers["ETag"], etag)
                self.assertEqual(body, read("zozu-velko.wasm", self.folder))

    def test_busy_port_is_one_line(self):
        serve = os.path.join(ROOT, "scripts", "web_serve.py")
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = str(taken.getsockname()[1])
            # Serving, and the check scripts/web.sh makes before it builds.
            for argv in ([self.folder, port], ["--check-port", port]):
                with self.subTest(argv=argv[0]):
                    p = subprocess.run([sys.executable, serve, *argv], capture_output=True,
                                       text=True, timeout=60)
                    self.assertEqual(p.returncode, 1)
                    self.assertEqual(p.stdout, "")
                    self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                    self.assertIn(f"127.0.0.1:{port}", p.stderr)


def main():
    global WEB_DIR
    if len(sys.argv) < 2:
        sys.exit("usage: check_web_page.py WEB_DIR [unittest arguments]")
    WEB_DIR = sys.argv.pop(1)
    if not os.path.isfile(os.path.join(WEB_DIR, "zozu-velko.html")):
        print(f"SKIP: no built page in {WEB_DIR} (em++, the emscripten package: "
              "cmake --preset web && cmake --build --preset web)")
        sys.exit(77)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
