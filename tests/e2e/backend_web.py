"""The browser backend under test: the built page served from 127.0.0.1, headless Chromium driven
over its DevTools pipe (--remote-debugging-pipe), PNG decoding. Standard library only."""
import base64
import functools
import http.server
import json
import os
import queue
import shutil
import struct
import tempfile
import threading
import time
import types
import zlib

from harness import (CLIENT_H, CLIENT_W, SETTLE_TIMEOUT_S, WINDOW_TIMEOUT_S, CaseFailure, Game,
                     Image, base_env, log, read_text)

CHROMIUM = "/usr/bin/chromium"
# DevTools calls answer within milliseconds; this bounds a browser that hangs.
CALL_TIMEOUT_S = 60.0
# Exact pixels: one device pixel per CSS pixel, sRGB output, software drawing; no profile
# state, network or updates of its own; /dev/shm may be small in containers.
CHROMIUM_FLAGS = [
    "--headless", "--force-device-scale-factor=1", "--force-color-profile=srgb",
    "--disable-dev-shm-usage", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--remote-debugging-pipe",
]


def decode_png(data):
    """An 8-bit RGB or RGBA PNG, not interlaced, as an RGB Image."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at, idat, header = 8, [], None
    while at < len(data):
        length, tag = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if tag == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat.append(body)
        elif tag == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"unsupported PNG: depth {depth}, colour type {colour}, interlace {interlace}")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b, c = prev[i], prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        elif kind != 0:
            raise ValueError(f"bad PNG filter {kind} in row {y}")
        rows.append(bytes(line) if bpp == 3 else bytes(b for i, b in enumerate(line) if i % 4 != 3))
        prev = line
    return Image(width, height, b"".join(rows))


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, fmt, *args):
        pass


class PageServer:
    """Serves a folder on 127.0.0.1 at a port the kernel picks (no collisions under ctest -j)."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Browser:
    """One headless Chromium with a private profile, spoken to as JSON messages over two pipes."""

    def __init__(self, session):
        self.session = session
        # A private profile per browser: browsers sharing one wait on each other's locks. In the
        # case's folder, which goes at the next run even when a timeout killed this one.
        self.profile = tempfile.mkdtemp(prefix="chromium-profile-", dir=session.workdir)
        to_chrome_r, self._to_chrome = os.pipe()
        self._from_chrome, from_chrome_w = os.pipe()
        flags = CHROMIUM_FLAGS + [f"--user-data-dir={self.profile}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        # Chromium reads commands on fd 3 and writes answers on fd 4.
        argv = ["sh", "-c", 'exec 3<&$0 4>&$1; shift; exec "$@"', str(to_chrome_r), str(from_chrome_w),
                CHROMIUM, *flags, "about:blank"]
        self.proc = session.spawn("chromium", argv, env=base_env(),
                                  pass_fds=(to_chrome_r, from_chrome_w))
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self._next_id = 0
        self._answers = {}
        self._events = queue.Queue()
        self._cond = threading.Condition()
        self._closed = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        version = self.call("Browser.getVersion")
        log(f"{version['product']} (pid {self.proc.pid})")

    def _read(self):
        buf = b""
        while True:
            try:
                chunk = os.read(self._from_chrome, 1 << 20)
            except OSError:
                chunk = b""
            if not chunk:
                with self._cond:
                    self._closed = True
                    self._cond.notify_all()
                return
            buf += chunk
            while b"\0" in buf:
                raw, buf = buf.split(b"\0", 1)
                msg = json.loads(raw)
                if "id" in msg:
                    with self._cond:
                        self._answers[msg["id"]] = msg
                        self._cond.notify_all()
                else:
                    self._events.put(msg)

    def call(self, method, params=None, session_id=None, timeout=CALL_TIMEOUT_S):
        with self._cond:
            self._next_id += 1
            n = self._next_id
        msg = {"id": n, "method": method, "params": params or {}}
        if session_id:
            msg["sessionId"] = session_id
        os.write(self._to_chrome, json.dumps(msg).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._cond:
            while n not in self._answers:
                left = deadline - time.monotonic()
                if self._closed:
                    raise CaseFailure(f"Chromium closed its pipe during {method}: "
                                      f"{read_text(self.proc.err_path)[-2000:]}")
                if left <= 0:
                    raise CaseFailure(f"Chromium did not answer {method} within {timeout:.0f} s")
                self._cond.wait(left)
            answer = self._answers.pop(n)
        if "error" in answer:
            raise CaseFailure(f"{method} failed: {answer['error']}")
        return answer.get("result", {})

    def wait_event(self, method, session_id=None, timeout=WINDOW_TIMEOUT_S):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise CaseFailure(f"no {method} event within {timeout:.0f} s")
            try:
                msg = self._events.get(timeout=left)
            except queue.Empty:
                continue
            if msg.get("method") == method and (session_id is None or msg.get("sessionId") == session_id):
                return msg.get("params", {})

    def new_page(self, width=800, height=600):
        target = self.call("Target.createTarget", {"url": "about:blank", "newWindow": True,
                                                       "width": width, "height": height})
        attached = self.call("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True})
        return Tab(self, target["targetId"], attached["sessionId"])

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except CaseFailure:
            pass
        self.session.stop(self.proc)
        os.close(self._to_chrome)
        self._reader.join(timeout=10)  # it ends at the pipe's end, once Chromium has gone
        os.close(self._from_chrome)
        shutil.rmtree(self.profile, ignore_errors=True)


# Records when the page puts pixels on the canvas and which keypresses it sees, before any script
# of the page runs. Outside the game's own code: it watches the calls the backend makes.
_WATCH_PUTS = """
(() => {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  window.__zvPuts = [];
  CanvasRenderingContext2D.prototype.putImageData = function(...args) {
    window.__zvPuts.push([performance.now(), args[3], args[4], args[5], args[6]]);
    return put.apply(this, args);
  };
  // [character code, repeat, default prevented] of every keypress; the last is known only
  // once every listener has run.
  window.__zvKeys = [];
  window.addEventListener('keypress', (e) => {
    const seen = [e.charCode, e.repeat];
    window.__zvKeys.push(seen);
    setTimeout(() => seen.push(e.defaultPrevented), 0);
  });
})();
"""

_READ_CANVAS = """
(() => {
  const c = document.getElementById('zv-canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const rgb = new Uint8Array(c.width * c.height * 3);
  for (let i = 0, j = 0; i < d.length; i += 4, j += 3) {
    rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2];
  }
  let s = '';
  for (let i = 0; i < rgb.length; i += 8192) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 8192));
  return [c.width, c.height, btoa(s)];
})()
"""


def _key_fields(ch):
    """The DevTools key event fields that type the character `ch` as a keyboard would."""
    if ch == " ":
        return {"key": " ", "code": "Space", "windowsVirtualKeyCode": 32}
    if ch.isascii() and ch.isalpha():
        return {"key": ch, "code": "Key" + ch.upper(), "windowsVirtualKeyCode": ord(ch.upper())}
    if ch.isascii() and ch.isdigit():
        return {"key": ch, "code": "Digit" + ch, "windowsVirtualKeyCode": ord(ch)}
    return {"key": ch}


class Tab(Game):
    """One page in the browser, with the checks of a desktop game window (wait_for, assert_stays)."""

    def __init__(self, browser, target_id, session_id):
        self.browser, self.target_id, self.sid = browser, target_id, session_id
        # Game's checks save their failure pictures through self.x.session.
        self.x = types.SimpleNamespace(session=browser.session)
        self.proc, self.wid = browser.proc, None
        self.call("Page.enable")
        self.call("Runtime.enable")

    def call(self, method, params=None, timeout=CALL_TIMEOUT_S):
        return self.browser.call(method, params, self.sid, timeout)

    def evaluate(self, expression):
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                            "awaitPromise": True})
        if "exceptionDetails" in r:
            raise CaseFailure(f"page script failed: {r['exceptionDetails']}")
        return r["result"].get("value")

    def open(self, url, watch=True):
        """Loads `url` and waits until the game has put its first frame on the canvas."""
        if watch:
            self.call("Page.addScriptToEvaluateOnNewDocument", {"source": _WATCH_PUTS})
        self.call("Page.navigate", {"url": url})
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while not self.evaluate("window.__zvPuts !== undefined && window.__zvPuts.length > 0"):
            if time.monotonic() > deadline:
                raise CaseFailure(f"the page {url} put nothing on its canvas within "
                                  f"{WINDOW_TIMEOUT_S:.0f} s; title {self.evaluate('document.title')!r}")
            time.sleep(0.02)

    def puts(self):
        """[(time in ms since the page's start, x, y, w, h)] of every putImageData so far."""
        return self.evaluate("window.__zvPuts")

    def alive(self):
        return self.proc.poll() is None

    def stderr(self):
        return read_text(self.proc.err_path)[-2000:]

    def screenshot(self):
        """The canvas's own pixels (getImageData)."""
        w, h, b64 = self.evaluate(_READ_CANVAS)
        return Image(w, h, base64.b64decode(b64))

    def screen_pixels(self):
        """What the page shows on screen at the canvas, from a screenshot of the page."""
        r = self.call("Page.captureScreenshot", {"format": "png", "clip": {
            "x": 0, "y": 0, "width": CLIENT_W, "height": CLIENT_H, "scale": 1}})
        return decode_png(base64.b64decode(r["data"]))

    def key(self, ch, repeat=False):
        """One key event typing `ch` (a key repeat when `repeat`), then, unless repeating, its release."""
        fields = _key_fields(ch)
        self.call("Input.dispatchKeyEvent", {"type": "keyDown", "text": ch, "unmodifiedText": ch,
                                             "autoRepeat": repeat, **fields})
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", **fields})

    def type(self, text, delay_ms=0):
        for ch in text:
            self.key(ch)
            if delay_ms:
                time.sleep(delay_ms / 1000)

    def wait_until(self, expression, what, timeout=SETTLE_TIMEOUT_S):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise CaseFailure(f"{what} did not happen within {timeout:.0f} s")
            time.sleep(0.02)


class WebSession:
    """The page server and one browser for a case; both end with the session."""

    def __init__(self, session, web_dir):
        index = os.path.join(web_dir, "index.html")
        if not os.path.exists(index):
            raise CaseFailure(f"no page at {index}: build it with `cmake --build --preset web`")
        if not os.path.exists(CHROMIUM):
            raise CaseFailure(f"{CHROMIUM} is missing: install the Debian package chromium")
        self.session, self.web_dir = session, web_dir
        self.server = PageServer(web_dir)
        self.browser = Browser(session)

    def open_game(self, width=800, height=600):
        tab = self.browser.new_page(width, height)
        tab.open(self.server.url)
        return tab

    def close(self):
        self.browser.close()
        self.server.close()
