"""The browser backend under test: the built page served from 127.0.0.1 by scripts/web_serve.py
(the server of scripts/web.sh), or opened from the disk, in headless Chromium (driven over its
DevTools pipe, --remote-debugging-pipe), headless Firefox ESR (over Marionette, its own remote
protocol on a local port) or WebKitGTK's MiniBrowser in its own Xvfb (over W3C WebDriver, served
by WebKitWebDriver on a local port); PNG decoding. One Tab interface for the three engines, so
that each case is written once. Standard library only."""
import base64
import glob
import json
import os
import queue
import shlex
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time
import types
import urllib.error
import urllib.request
import zlib


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import web_serve  # noqa: E402

from harness import (CLIENT_H, CLIENT_W, SETTLE_TIMEOUT_S, WINDOW_TIMEOUT_S, CaseFailure,
                     CaseSkipped, log, read_text)
from harness_pictures import Image
from harness_x11 import Game, base_env

# The browsers each case runs in: name -> (program, Debian package). The build passes where the
# programs are (ZV_CHROMIUM, ZV_FIREFOX and ZV_WEBKIT_DRIVER in the environment, from
# cmake/DebianPaths.cmake); by hand, Debian's places. WebKitWebDriver starts the browser itself:
# MiniBrowser, WebKitGTK's own, which Debian installs in the library's folder.
BROWSERS = {"chromium": (os.environ.get("ZV_CHROMIUM", "/usr/bin/chromium"), "chromium"),
            "firefox": (os.environ.get("ZV_FIREFOX", "/usr/bin/firefox-esr"), "firefox-esr"),
            "webkit": (os.environ.get("ZV_WEBKIT_DRIVER", "/usr/bin/WebKitWebDriver"),
                       "webkit2gtk-driver")}
MINIBROWSER = os.environ.get("ZV_MINIBROWSER") or next(
    iter(sorted(glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser"))),
    "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
# The programs a case runs in each browser besides the browser itself (harness.needs): WebKit
# draws only where there is a display, its own Xvfb, which held keys and the input method are
# typed into through XTEST (xdotool maps the compose key).
BROWSER_TOOLS = {"chromium": (), "firefox": (), "webkit": (MINIBROWSER, "Xvfb", "xdotool")}
# Browser calls answer within milliseconds; this bounds a browser that hangs.
CALL_TIMEOUT_S = 60.0
# Exact pixels: one device pixel per CSS pixel, sRGB output, software drawing; no profile
# state, network or updates of its own; /dev/shm may be small in containers. None changes what
# a page may do in a player's Chromium: there is no flag for file access from files, throttling,
# web security or autoplay.
CHROMIUM_FLAGS = [
    "--headless", "--force-device-scale-factor=1", "--force-color-profile=srgb",
    "--disable-dev-shm-usage", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--remote-debugging-pipe",
]
# Firefox's profile: the preferences a player has, but for Marionette on a port it picks itself
# (written to MarionetteActivePort), one device pixel per CSS pixel, and nothing of its own on the
# network or at its first start. Marionette's own recommended preferences stay off
# (remote.prefs.recommended): some change what a page may do, and a case then passes where a
# player fails. security.fileuri.strict_origin_policy=false lets index.html opened from the disk
# load the files beside it, which a player's Firefox refuses; focusmanager.testmode,
# dom.input_events.security.* and dom.ipc.processPriorityManager.enabled change focus, clicks
# and a hidden page's priority. The network ones are taken here, none of which a page can see.
FIREFOX_PREFS = {
    "remote.prefs.recommended": False,
    "marionette.port": 0,
    "layout.css.devPixelsPerPx": "1.0",
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.usage.uploadEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "toolkit.telemetry.server": "",
    "telemetry.fog.test.localhost_port": -1,
    "app.update.disabledForTesting": True,
    "app.normandy.enabled": False,
    "app.normandy.api_url": "",
    "services.settings.server": "data:,#remote-settings-dummy/v1",
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.sntp.pools": "",
    "browser.region.network.url": "",
    "geo.provider.network.url": "",
    "dom.push.connection.enabled": False,
    "browser.discovery.enabled": False,
    "browser.search.update": False,
    "browser.topsites.contile.enabled": False,
    "browser.translations.enable": False,
    "browser.ml.enable": False,
    "browser.urlbar.suggest.searches": False,
    "browser.urlbar.merino.endpointURL": "",
    "browser.urlbar.merino.ohttpConfigURL": "",
    "browser.urlbar.merino.ohttpRelayURL": "",
    "extensions.update.enabled": False,
    "extensions.systemAddon.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.getAddons.discovery.api_url": "data:, ",
    "general.useragent.updates.enabled": False,
    "security.remote_settings.intermediates.enabled": False,
    "security.certerrors.mitm.priming.enabled": False,
    "browser.sessionstore.resume_from_crash": False,
}


def browser_tools(name):
    """The programs a case runs in the browser `name`."""
    return (BROWSERS[name][0],) + BROWSER_TOOLS[name]


def browser_missing(name):
    """Why the browser `name` cannot run here (a program of it is missing), or None."""
    _, package = BROWSERS[name]
    for program in browser_tools(name)[:2]:
        if os.path.isabs(program) and not os.path.exists(program):
            return f"{program} is missing: install the Debian package {package}"
    return None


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



class _TestHandler(web_serve.PageHandler):
    """scripts/web_serve.py's handler, with what a case needs to see or break: the requests it
    answered, the policy reports the browser sent, and files whose answer never comes."""
    stalled = ()
    report = False
    requests = None
    reports = None
    release = None

    def policy_of_page(self, data):
        own = super().policy_of_page(data)
        return own + "; report-uri /csp-report" if own and self.report else own

    def do_GET(self):
        if self.path.split("?")[0].lstrip("/") in self.stalled:
            self.release.wait()  # the answer never comes while the case runs
            return
        super().do_GET()

    def send_response(self, code, message=None):
        if self.requests is not None and self.command == "GET":
            self.requests.append((self.path, int(code)))
        super().send_response(code, message)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        if self.path == "/csp-report":
            try:
                self.reports.append(json.loads(body))
            except ValueError:
                self.reports.append({"unreadable": body.decode(errors="replace")})
        self.send_response(204)
        self.end_headers()


class PageServer:
    """Serves a folder on 127.0.0.1 at a port the kernel picks (no collisions under ctest -j),
    with the strict policy of scripts/web.sh unless `policy` says otherwise (None: no policy).
    `report` adds a report-uri to the policy; `stalled` names files never answered; `cors`
    False leaves out Access-Control-Allow-Origin, as a host that does not send it."""

    def __init__(self, folder, policy=web_serve.POLICY, report=False, stalled=(), cors=True):
        self.requests, self.reports = [], []
        self.release = threading.Event()
        if policy and report:
            policy += "; report-uri /csp-report"
        handler = type("Handler", (_TestHandler,), {
            "policy": policy, "stalled": tuple(stalled), "requests": self.requests, "cors": cors,
            "report": report,
            "reports": self.reports, "release": self.release})
        self.httpd = web_serve.make_server(folder, 0, handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


# --------------------------------------------------------------------------------------------
# Chromium over its DevTools pipe
# --------------------------------------------------------------------------------------------
class Chromium:
    """One headless Chromium with a private profile, spoken to as JSON messages over two pipes."""

    name = "chromium"
    # It keeps an HTTP cache: a second visit revalidates what it has (case fresh).
    http_cache = True

    def __init__(self, session, scale=1):
        """`scale`: the device scale factor of its screen (device pixels per CSS pixel)."""
        self.session = session
        # A private profile per browser: browsers sharing one wait on each other's locks. In the
        # case's folder, which goes at the next run even when a timeout killed this one.
        self.profile = tempfile.mkdtemp(prefix="chromium-profile-", dir=session.workdir)
        to_chrome_r, self._to_chrome = os.pipe()
        self._from_chrome, from_chrome_w = os.pipe()
        flags = [f"--force-device-scale-factor={scale}" if f.startswith("--force-device-scale-factor=")
                 else f for f in CHROMIUM_FLAGS] + [f"--user-data-dir={self.profile}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        # Chromium reads commands on fd 3 and writes answers on fd 4.
        argv = ["sh", "-c", 'exec 3<&$0 4>&$1; shift; exec "$@"', str(to_chrome_r), str(from_chrome_w),
                BROWSERS["chromium"][0], *flags, "about:blank"]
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
        self.version = "Chromium " + self.call("Browser.getVersion")["product"].split("/")[-1]
        log(f"{self.version} (pid {self.proc.pid})")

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
        return self.send_together([(method, params or {})], session_id, timeout)[0]

    def send_together(self, calls, session_id=None, timeout=CALL_TIMEOUT_S):
        """Sends [(method, params)] at once, then waits for every answer: the browser gets them
        back to back. Returns their results in the same order."""
        with self._cond:
            first = self._next_id + 1
            self._next_id += len(calls)
        data = b""
        for n, (method, params) in enumerate(calls, first):
            msg = {"id": n, "method": method, "params": params}
            if session_id:
                msg["sessionId"] = session_id
            data += json.dumps(msg).encode() + b"\0"
        os.write(self._to_chrome, data)
        methods = ", ".join(method for method, _ in calls)
        deadline = time.monotonic() + timeout
        with self._cond:
            while any(n not in self._answers for n in range(first, first + len(calls))):
                left = deadline - time.monotonic()
                if self._closed:
                    raise CaseFailure(f"Chromium closed its pipe during {methods}: "
                                      f"{read_text(self.proc.err_path)[-2000:]}")
                if left <= 0:
                    raise CaseFailure(f"Chromium did not answer {methods} within {timeout:.0f} s")
                self._cond.wait(left)
            answers = [self._answers.pop(n) for n in range(first, first + len(calls))]
        for (method, _), answer in zip(calls, answers):
            if "error" in answer:
                raise CaseFailure(f"{method} failed: {answer['error']}")
        return [answer.get("result", {}) for answer in answers]

    def new_tab(self, width=800, height=600):
        target = self.call("Target.createTarget", {"url": "about:blank", "newWindow": True,
                                                       "width": width, "height": height})
        attached = self.call("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True})
        return ChromiumTab(self, target["targetId"], attached["sessionId"])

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


# --------------------------------------------------------------------------------------------
# Firefox over Marionette
# --------------------------------------------------------------------------------------------
class Firefox:
    """One headless Firefox ESR with a fresh profile, driven over Marionette: a TCP connection
    on 127.0.0.1 carrying "length:JSON" messages, [0, id, command, parameters] one way and
    [1, id, error, result] the other. --remote-allow-system-access lets a case run script in the
    browser's own (chrome) context, for its input method and pixel ratio."""

    name = "firefox"
    http_cache = True

    def __init__(self, session):
        self.session = session
        self.profile = tempfile.mkdtemp(prefix="firefox-profile-", dir=session.workdir)
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for key, value in FIREFOX_PREFS.items():
                f.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        # Its home is the case's folder too: nothing goes to the user's own.
        home = os.path.join(self.profile, "home")
        os.makedirs(home)
        env = dict(base_env(), HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        argv = [BROWSERS["firefox"][0], "--headless", "--marionette", "--remote-allow-system-access",
                "--no-remote", "--profile", self.profile, "about:blank"]
        self.proc = session.spawn("firefox", argv, env=env)
        port_file = os.path.join(self.profile, "MarionetteActivePort")
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        port = None
        while port is None:
            if self.proc.poll() is not None:
                raise CaseFailure(f"Firefox exited ({self.proc.returncode}) at start: "
                                  f"{read_text(self.proc.err_path)[-2000:]}")
            if time.monotonic() > deadline:
                raise CaseFailure(f"Firefox did not start Marionette within {WINDOW_TIMEOUT_S:.0f} s")
            text = read_text(port_file).strip()
            if text.isdigit():
                port = int(text)
            else:
                time.sleep(0.05)
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=CALL_TIMEOUT_S)
        self._buf = b""
        self._next_id = 0
        self._read_message()  # {"applicationType": "gecko", "marionetteProtocol": 3}
        caps = self.call("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {
            "pageLoadStrategy": "normal", "unhandledPromptBehavior": "dismiss"}}})["capabilities"]
        self.version = f"Firefox ESR {caps['browserVersion']}"
        log(f"{self.version} (pid {self.proc.pid}, Marionette on port {port})")
        self._tab = None

    def _read_message(self):
        while True:
            colon = self._buf.find(b":")
            if colon > 0:
                length = int(self._buf[:colon])
                if len(self._buf) >= colon + 1 + length:
                    raw = self._buf[colon + 1:colon + 1 + length]
                    self._buf = self._buf[colon + 1 + length:]
                    return json.loads(raw)
            try:
                chunk = self.sock.recv(1 << 20)
            except socket.timeout:
                raise CaseFailure(f"Firefox did not answer within {CALL_TIMEOUT_S:.0f} s")
            if not chunk:
                raise CaseFailure(f"Firefox closed the Marionette connection: "
                                  f"{read_text(self.proc.err_path)[-2000:]}")
            self._buf += chunk

    def call(self, command, params=None):
        self._next_id += 1
        data = json.dumps([0, self._next_id, command, params or {}]).encode()
        self.sock.sendall(str(len(data)).encode() + b":" + data)
        while True:
            kind, n, error, result = self._read_message()
            if kind == 1 and n == self._next_id:
                break
        if error:
            raise CaseFailure(f"{command} failed: {error.get('error')}: {error.get('message')}")
        return result

    def chrome(self, script, *args):
        """Runs `script` (a function body) in the browser's own context, not the page's."""
        self.call("Marionette:SetContext", {"value": "chrome"})
        try:
            return self.call("WebDriver:ExecuteScript", {"script": script, "args": list(args)})["value"]
        finally:
            self.call("Marionette:SetContext", {"value": "content"})

    def new_tab(self, width=800, height=600):
        """The browser's one tab (a case uses one page at a time), its window sized to show a
        viewport of about `width` x `height` (headless Firefox keeps windows 500 wide at least)."""
        if self._tab is None:
            self._tab = FirefoxTab(self)
        self._tab.resize(width, height)
        return self._tab

    def close(self):
        try:
            self.call("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (CaseFailure, OSError):
            pass
        try:
            self.proc.wait(timeout=20)
        except Exception:
            pass
        self.session.stop(self.proc)
        self.sock.close()
        shutil.rmtree(self.profile, ignore_errors=True)


# --------------------------------------------------------------------------------------------
# WebKitGTK over W3C WebDriver
# --------------------------------------------------------------------------------------------
# A held key repeats after this long, and then at this interval (the Xvfb of WebKit's driver):
# slow enough that a case lets the key go between two repeats, having counted the presses it
# wanted.
AUTOREPEAT_MS = 1500
# GTK's own input method composes with the compose key: it reads the compose table of the
# browser's home, written here for every text of one or two of these characters: the compose
# key, the text's keys, Return.
COMPOSE_CHARACTERS = "0123456789abcdefghijklmnopqrstuvwxyz "
# X keysym names of the characters whose name is not the character itself.
_X_KEYSYMS = {" ": "space"}


def _x_keysym(ch):
    if ch in _X_KEYSYMS:
        return _X_KEYSYMS[ch]
    if ch.isascii() and ch.isalnum():
        return ch
    raise CaseFailure(f"harness: no X key for {ch!r} in the WebKit driver")


def _compose_table():
    """GTK's compose table (the format of X's Compose files): each text of COMPOSE_CHARACTERS
    of one or two characters, typed as the compose key, its characters, then Return."""
    lines = []
    texts = list(COMPOSE_CHARACTERS) + [a + b for a in COMPOSE_CHARACTERS for b in COMPOSE_CHARACTERS]
    for text in texts:
        keys = " ".join(f"<{_x_keysym(c)}>" for c in text)
        lines.append(f"<Multi_key> {keys} <Return> : {json.dumps(text)}")
    return "\n".join(lines) + "\n"


def _listens(pid, port):
    """Whether process `pid` has a socket listening on TCP `port` (and not another process that
    took the port first)."""
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                link = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if link.startswith("socket:["):
                inodes.add(link[len("socket:["):-1])
    except OSError:
        return False
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in read_text(table).splitlines()[1:]:
            fields = line.split()
            if (int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] == "0A"
                    and fields[9] in inodes):
                return True
    return False


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebKit:
    """WebKitGTK's MiniBrowser in an Xvfb of its own, driven by WebKitWebDriver: W3C WebDriver
    as JSON over HTTP on 127.0.0.1, on a free port. MiniBrowser is given no setting: it runs with
    WebKitGTK's defaults, a player's. It keeps its data in memory in automation mode; its home is
    the case's folder all the same. Holding a key and composing
    text go through the X server, as a keyboard's do: WebKit's WebDriver sends a held key's
    press once, and has no input method."""

    name = "webkit"
    # In automation mode MiniBrowser keeps its data in memory only: no disk cache, so no
    # revalidation of the page's own address or of a fetch().
    http_cache = False

    def __init__(self, session):
        self.session = session
        self.profile = tempfile.mkdtemp(prefix="webkit-profile-", dir=session.workdir)
        home = os.path.join(self.profile, "home")
        os.makedirs(os.path.join(home, ".config", "gtk-3.0"))
        with open(os.path.join(home, ".config", "gtk-3.0", "Compose"), "w") as f:
            f.write(_compose_table())
        self.xserver = session.xserver(size="1280x1024", extra_args=(
            "-ardelay", str(AUTOREPEAT_MS), "-arinterval", str(AUTOREPEAT_MS)))
        # No session bus: a MiniBrowser of another test must not take this one's place, and
        # GTK looks for no accessibility bus.
        env = {k: v for k, v in base_env(self.xserver.display).items()
               if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), GDK_BACKEND="x11",
                   NO_AT_BRIDGE="1")
        # urllib would take a proxy from the environment, even for 127.0.0.1.
        self._http = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        self.proc = self._start_driver(env)
        self.sid, self.scale, self._window = None, None, None
        self._start_browser(1)
        log(f"{self.version} (WebKitWebDriver pid {self.proc.pid} on port {self.port}, "
            f"Xvfb {self.xserver.display})")
        self._tab = None

    def _start_driver(self, env):
        """WebKitWebDriver on a free port: it takes the port it is given, so another program
        may take that port between the probe and its start; then it exits, and a new port is
        tried."""
        for _ in range(5):
            self.port = _free_port()
            proc = self.session.spawn("webkitwebdriver", [BROWSERS["webkit"][0], f"--port={self.port}"],
                                      env=env)
            deadline = time.monotonic() + WINDOW_TIMEOUT_S
            while proc.poll() is None and not _listens(proc.pid, self.port):
                if time.monotonic() > deadline:
                    raise CaseFailure(f"WebKitWebDriver did not listen on port {self.port} within "
                                      f"{WINDOW_TIMEOUT_S:.0f} s: {read_text(proc.err_path)[-2000:]}")
                time.sleep(0.05)
            if proc.poll() is None:
                self.url = f"http://127.0.0.1:{self.port}"
                return proc
            log(f"WebKitWebDriver exited ({proc.returncode}) on port {self.port}: "
                f"{read_text(proc.err_path).strip()[-300:]}")
        raise CaseFailure("WebKitWebDriver found no free port in 5 tries")

    def call(self, method, path, body=None, timeout=CALL_TIMEOUT_S):
        """One WebDriver command: its answer's value; an error answer fails the case."""
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with self._http.open(request, timeout=timeout) as answer:
                return json.loads(answer.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            body = e.read()
            try:
                value = json.loads(body).get("value") or {}
            except ValueError:
                value = {"error": f"HTTP {e.code}", "message": body[:300].decode(errors="replace")}
            raise CaseFailure(f"WebDriver {method} {path} failed: {value.get('error')}: "
                              f"{value.get('message')}")
        except OSError as e:  # refused, reset, or no answer within the timeout
            raise CaseFailure(f"WebKitWebDriver did not answer {method} {path}: {e}; "
                              f"{read_text(self.proc.err_path)[-2000:]}")

    def command(self, method, path, body=None, timeout=CALL_TIMEOUT_S):
        """A command of the browser's session."""
        return self.call(method, f"/session/{self.sid}{path}", body, timeout)

    def _start_browser(self, scale):
        """A new session, which starts MiniBrowser at the device scale `scale`: GTK on X11 takes
        it from GDK_SCALE, read once at the start, through a wrapper (WebKitWebDriver passes the
        browser its own environment)."""
        binary = MINIBROWSER
        if scale != 1:
            binary = os.path.join(self.profile, f"minibrowser-scale-{scale}")
            with open(binary, "w") as f:
                f.write(f"#!/bin/sh\nGDK_SCALE={scale} exec {shlex.quote(MINIBROWSER)} \"$@\"\n")
            os.chmod(binary, 0o755)
        caps = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]},
            "pageLoadStrategy": "normal", "unhandledPromptBehavior": "dismiss"}}},
            timeout=WINDOW_TIMEOUT_S)
        self.sid, self.scale, self._window = caps["sessionId"], scale, None
        self.version = f"WebKitGTK {caps['capabilities']['browserVersion']}"

    def _end_browser(self):
        if self.sid:
            try:
                self.call("DELETE", f"/session/{self.sid}", timeout=10)
            except CaseFailure as e:
                log(f"WebKit's session did not end: {e}")
            self.sid = None

    def set_scale(self, scale):
        """MiniBrowser anew at another device scale (its page is gone)."""
        if scale != self.scale:
            self._end_browser()
            self._start_browser(scale)
            log(f"MiniBrowser started anew with GDK_SCALE={scale}")

    def x_keys(self, *actions):
        """xdotool's key `actions` typed through XTEST into MiniBrowser's window, given the
        keyboard focus first (no window manager gives it)."""
        if self._window is None:
            deadline = time.monotonic() + WINDOW_TIMEOUT_S
            while True:
                found = self.xserver.tool("xdotool", "search", "--onlyvisible", "--class",
                                          "MiniBrowser", check=False).stdout.split()
                if found:
                    self._window = found[0]
                    break
                if time.monotonic() > deadline:
                    raise CaseFailure("no MiniBrowser window on its X server")
                time.sleep(0.1)
        self.xserver.tool("xdotool", "windowfocus", "--sync", self._window, *actions)

    def new_tab(self, width=800, height=600):
        """The browser's one tab (a case uses one page at a time), its window sized to show a
        viewport of `width` x `height`."""
        if self._tab is None:
            self._tab = WebKitTab(self)
        self._tab.resize(width, height)
        return self._tab

    def close(self):
        self._end_browser()
        self.session.stop(self.proc)
        self.session.stop(self.xserver.proc)  # a MiniBrowser left over ends with its display
        shutil.rmtree(self.profile, ignore_errors=True)


# --------------------------------------------------------------------------------------------
# One page in any browser
# --------------------------------------------------------------------------------------------
# Records, once the game runs, when the page puts pixels on the canvas, which keypresses it sees,
# which key codes reach the game and when its ticks come (the backend's calls of the game's
# exports). Outside the game's own code: it watches the calls the backend makes.
_WATCH = """(() => {
  if (window.__zvPuts) return true;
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
  // The codes of the keys and the times of the ticks the backend gives the game, at its calls
  // of the exports. An export's first call puts the export itself in its place: the watch goes
  // back then.
  const watchExport = (name, record) => {
    let inner = window[name];
    const watch = function(...args) {
      record(...args);
      const result = inner.apply(this, args);
      if (window[name] !== watch) {
        inner = window[name];
        window[name] = watch;
      }
      return result;
    };
    window[name] = watch;
  };
  window.__zvGameKeys = [];
  window.__zvTicks = [];
  watchExport('_zv_web_key', (page, code) => window.__zvGameKeys.push(code));
  watchExport('_zv_web_tick', (page) => {
    window.__zvTicks.push(performance.now());
    window.__zvPage = page;  // the address of the backend's page state in the wasm memory
  });
  return true;
})()"""

_READ_CANVAS = """(() => {
  const c = document.getElementById('zv-canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const rgb = new Uint8Array(c.width * c.height * 3);
  for (let i = 0, j = 0; i < d.length; i += 4, j += 3) {
    rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2];
  }
  let s = '';
  for (let i = 0; i < rgb.length; i += 8192) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 8192));
  return [c.width, c.height, btoa(s)];
})()"""

_FIRST_FRAME = "(e => e.length ? e[0].startTime : null)(performance.getEntriesByName('zv-first-frame'))"

# The error line over the canvas, once it shows (no element yet while the new page loads).
# Read once the page is all in: until then the line may still hold the text it has at load.
ERROR_LINE = ("(e => document.readyState === 'complete' && e && !e.hidden && "
              "getComputedStyle(e).visibility === 'visible' && e.textContent)"
              "(document.getElementById('zv-error'))")


class Tab(Game):
    """One page in a browser, with the checks of a desktop game window (wait_for, assert_stays)."""

    def __init__(self, browser):
        self.browser = browser
        # Game's checks save their failure pictures through self.x.session.
        self.x = types.SimpleNamespace(session=browser.session)
        self.proc, self.wid = browser.proc, None

    def open(self, url):
        """Loads `url`, waits until the game has put its first frame on the canvas, and starts
        watching the page. The time from navigation start to that frame, in ms."""
        # The page before is marked, so that its first frame is never taken for the new one's
        # should the new page take a while to replace it.
        self.evaluate("window.__zvLeft = true")
        self.navigate(url)
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while True:
            first = self.evaluate("window.__zvLeft ? null : " + _FIRST_FRAME)
            if first is not None:
                break
            if time.monotonic() > deadline:
                raise CaseFailure(f"the page {url} put nothing on its canvas within "
                                  f"{WINDOW_TIMEOUT_S:.0f} s; title {self.evaluate('document.title')!r}, "
                                  f"error line {self.evaluate(ERROR_LINE)!r}")
            time.sleep(0.02)
        self.evaluate(_WATCH)
        return first

    def error_line(self, what, timeout=SETTLE_TIMEOUT_S):
        """The text of the line over the canvas, once it shows."""
        return self.wait_until(ERROR_LINE, what, timeout)

    def puts(self):
        """[(time in ms since the page's start, x, y, w, h)] of every putImageData since open()."""
        return self.evaluate("window.__zvPuts")

    def ticks_after(self, after, count, timeout=SETTLE_TIMEOUT_S):
        """The times (ms) of the first `count` ticks the game gets after page time `after`."""
        deadline = time.monotonic() + timeout
        while True:
            times = [t for t in self.evaluate("window.__zvTicks") if t > after]
            if len(times) >= count:
                return times[:count]
            if time.monotonic() > deadline:
                span = self.evaluate("performance.now()") - after
                raise CaseFailure(f"the game had {len(times)} ticks in {span / 1000:.1f} s, not {count} "
                                  f"(document.visibilityState {self.evaluate('document.visibilityState')})")
            time.sleep(0.05)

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
        return self.page_picture().crop(0, 0, CLIENT_W, CLIENT_H)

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

    def _visibility(self, state):
        return self.wait_until(f"document.visibilityState === '{state}' && performance.now()",
                               f"the page becoming {state}")

    def canvas_box(self):
        """The canvas's place and size on the page, in CSS pixels: [x, y, width, height]."""
        return self.evaluate("(r => [r.x, r.y, r.width, r.height])"
                             "(document.getElementById('zv-canvas').getBoundingClientRect())")

    def device_picture(self, width, height):
        """The top-left width x height device pixels of what the page shows (not its CSS pixels:
        at a pixel ratio of 2 a CSS pixel is 2 x 2 of them)."""
        shot = self.page_picture_at_device_pixels()
        if shot.width < width or shot.height < height:
            raise CaseFailure(f"the screenshot is {shot.width} x {shot.height} device pixels, "
                              f"smaller than the {width} x {height} asked for")
        return shot.crop(0, 0, width, height)

    # What only some drivers can do. A case that needs one of these skips (exit 77) in a browser
    # whose driver lacks it, saying which.
    def _lacks(self, what):
        raise CaseSkipped(f"the {self.browser.name} driver of tests/e2e/backend_web.py cannot "
                          f"{what} (Chromium's DevTools can)")

    def key_inserting(self, ch, text):
        """One key event for the key of `ch` whose default action inserts `text` (a dead key and
        a key it does not combine with: "^6"), and its release."""
        self._lacks("send a key event that inserts more than its character")

    def emulate_phone(self, width, height, ratio):
        """Shows the page as a phone of width x height CSS pixels at the pixel ratio `ratio`
        would: a mobile viewport, touch input only (no mouse), the primary pointer coarse."""
        self._lacks("emulate a phone (device metrics and touch)")

    def touch(self, kind, points):
        """One touch event: `kind` "start", "move", "end" or "cancel", `points` the fingers
        touching the screen after it [(id, x, y)] in CSS pixels (for "end" and "cancel": none; a
        finger missing from a "move" has been lifted)."""
        self._lacks("send touch events")

    def tap(self, x, y):
        """A finger put down at (x, y) and lifted at once, both sent together."""
        self._lacks("send touch events")

    def installability_errors(self):
        """Why the browser would not offer to install the page (ids; empty: installable)."""
        self._lacks("report installability")

    def frame_evaluate(self, expression):
        """`expression` evaluated in the document of the page's first frame (an iframe), which
        may be of another origin: the frame's DOM, not its page's script variables."""
        self._lacks("evaluate in a frame")

    def hide(self):
        """Minimizes the window; the page time (ms) once the page is hidden."""
        self._minimize(True)
        return self._visibility("hidden")

    def show(self):
        self._minimize(False)
        return self._visibility("visible")


def _key_fields(ch):
    """The DevTools key event fields that type the character `ch` as a keyboard would."""
    if ch == " ":
        return {"key": " ", "code": "Space", "windowsVirtualKeyCode": 32}
    if ch == "\r":
        return {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13}
    if ch.isascii() and ch.isalpha():
        return {"key": ch, "code": "Key" + ch.upper(), "windowsVirtualKeyCode": ord(ch.upper())}
    if ch.isascii() and ch.isdigit():
        return {"key": ch, "code": "Digit" + ch, "windowsVirtualKeyCode": ord(ch)}
    return {"key": ch}


class ChromiumTab(Tab):
    def __init__(self, browser, target_id, session_id):
        super().__init__(browser)
        self.target_id, self.sid = target_id, session_id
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

    def navigate(self, url):
        """Loads `url`; returns once the new page is there (not yet its scripts' work)."""
        self.call("Page.navigate", {"url": url})

    def view(self, width, height, ratio):
        self.call("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                         "deviceScaleFactor": ratio, "mobile": False})

    def page_picture(self):
        r = self.call("Page.captureScreenshot", {"format": "png", "clip": {
            "x": 0, "y": 0, "width": CLIENT_W, "height": CLIENT_H, "scale": 1}})
        return decode_png(base64.b64decode(r["data"]))

    def page_picture_at_device_pixels(self):
        # Without a clip: the viewport as the screen shows it, one image pixel per device pixel.
        r = self.call("Page.captureScreenshot", {"format": "png"})
        return decode_png(base64.b64decode(r["data"]))

    def emulate_phone(self, width, height, ratio):
        self.call("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": True,
            "screenWidth": width, "screenHeight": height})
        self.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})

    def touch(self, kind, points):
        self.call("Input.dispatchTouchEvent", {
            "type": "touch" + kind.capitalize(),
            "touchPoints": [{"id": i, "x": x, "y": y} for i, x, y in points]})

    def tap(self, x, y):
        # Both events go before either is answered, so no wait of this process lies between
        # them that a held button could take for a hold.
        self.browser.send_together([
            ("Input.dispatchTouchEvent", {"type": "touchStart",
                                          "touchPoints": [{"id": 0, "x": x, "y": y}]}),
            ("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})], self.sid)

    def installability_errors(self):
        return [e["errorId"] for e in self.call("Page.getInstallabilityErrors")["installabilityErrors"]]

    def frame_evaluate(self, expression):
        # A frame of another origin (a sandboxed one among them) runs in a process of its own,
        # a target of its own to attach to; a frame of the page's own process has a world in it.
        frames = [t for t in self.browser.call("Target.getTargets")["targetInfos"]
                  if t["type"] == "iframe" and t.get("parentFrameId") == self.target_id]
        if frames:
            attached = self.browser.call("Target.attachToTarget", {
                "targetId": frames[0]["targetId"], "flatten": True})
            r = self.browser.call("Runtime.evaluate", {"expression": expression,
                                                       "returnByValue": True}, attached["sessionId"])
            self.browser.call("Target.detachFromTarget", {"sessionId": attached["sessionId"]})
        else:
            children = self.call("Page.getFrameTree")["frameTree"].get("childFrames", [])
            if not children:
                raise CaseFailure("the page has no frame")
            world = self.call("Page.createIsolatedWorld", {"frameId": children[0]["frame"]["id"]})
            r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "contextId": world["executionContextId"]})
        if "exceptionDetails" in r:
            raise CaseFailure(f"frame script failed: {r['exceptionDetails']}")
        return r["result"].get("value")

    def key(self, ch):
        """One key event typing `ch`, and its release."""
        fields = _key_fields(ch)
        self.call("Input.dispatchKeyEvent", {"type": "keyDown", "text": ch, "unmodifiedText": ch, **fields})
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", **fields})

    def hold(self, ch, presses):
        """The key typing `ch` held down: its press, then presses - 1 auto-repeats, then its release."""
        fields = _key_fields(ch)
        for i in range(presses):
            self.call("Input.dispatchKeyEvent", {"type": "keyDown", "text": ch, "unmodifiedText": ch,
                                                 "autoRepeat": i > 0, **fields})
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", **fields})

    def special_key(self, name):
        """A key that types nothing: "PageDown"."""
        fields = {"PageDown": {"key": "PageDown", "code": "PageDown", "windowsVirtualKeyCode": 34}}[name]
        self.call("Input.dispatchKeyEvent", {"type": "keyDown", **fields})
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", **fields})

    def compose(self, steps, commit):
        """An input method composing `steps` (the text shown while composing, in turn), then
        committing `commit`; no steps commits without a composition."""
        for text in steps:
            self.call("Input.imeSetComposition", {"text": text, "selectionStart": len(text),
                                                  "selectionEnd": len(text)})
        self.call("Input.insertText", {"text": commit})

    def key_inserting(self, ch, text):
        """One key event for the key of `ch` whose default action inserts `text` (a dead key and
        a key it does not combine with: "^6"), and its release."""
        fields = _key_fields(ch)
        self.call("Input.dispatchKeyEvent", {"type": "keyDown", "text": text, "unmodifiedText": text,
                                             **fields})
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", **fields})

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                   "clickCount": 1})

    def _minimize(self, minimized):
        window = self.browser.call("Browser.getWindowForTarget", {"targetId": self.target_id})
        self.browser.call("Browser.setWindowBounds", {"windowId": window["windowId"], "bounds": {
            "windowState": "minimized" if minimized else "normal"}})


# WebDriver's codes of keys that type nothing or a control character.
_WEBDRIVER_KEYS = {"\r": "\ue006", "PageDown": "\ue00f"}


class FirefoxTab(Tab):
    def evaluate(self, expression):
        return self.browser.call("WebDriver:ExecuteScript", {
            "script": f"return ({expression});", "args": []})["value"]

    def navigate(self, url):
        """Loads `url`; returns once the page's load event has fired."""
        self.browser.call("WebDriver:Navigate", {"url": url})

    def resize(self, width, height):
        # The window's size around a viewport of width x height: the toolbars take the rest.
        rect = self.browser.call("WebDriver:GetWindowRect")
        inner = self.evaluate("[innerWidth, innerHeight]")
        self.browser.call("WebDriver:SetWindowRect", {
            "width": width + rect["width"] - inner[0], "height": height + rect["height"] - inner[1]})

    def view(self, width, height, ratio):
        self.browser.chrome('Services.prefs.setStringPref("layout.css.devPixelsPerPx", arguments[0]);',
                            str(ratio))
        self.resize(width, height)

    def page_picture(self):
        shot = self.browser.call("WebDriver:TakeScreenshot", {"full": False, "hash": False})
        return decode_png(base64.b64decode(shot["value"]))

    def page_picture_at_device_pixels(self):
        # Marionette's screenshot of the viewport has one image pixel per device pixel.
        return self.page_picture()

    def frame_evaluate(self, expression):
        self.browser.call("WebDriver:SwitchToFrame", {"id": 0})
        try:
            return self.evaluate(expression)
        finally:
            self.browser.call("WebDriver:SwitchToParentFrame")

    def _keys(self, actions):
        self.browser.call("WebDriver:PerformActions", {"actions": [
            {"type": "key", "id": "keyboard", "actions": actions}]})

    def key(self, ch):
        value = _WEBDRIVER_KEYS.get(ch, ch)
        self._keys([{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}])

    def hold(self, ch, presses):
        # WebDriver marks a key down as a repeat while the key is still down.
        value = _WEBDRIVER_KEYS.get(ch, ch)
        self._keys([{"type": "keyDown", "value": value}] * presses + [{"type": "keyUp", "value": value}])

    def special_key(self, name):
        self.key(name)

    def compose(self, steps, commit):
        """As ChromiumTab.compose, through Firefox's own input method interface for tests
        (nsITextInputProcessor), which sends the page real composition events."""
        result = self.browser.chrome("""
          const [steps, commit] = arguments;
          const win = Services.wm.getMostRecentWindow('navigator:browser');
          const tip = Cc['@mozilla.org/text-input-processor;1']
                        .createInstance(Ci.nsITextInputProcessor);
          if (!tip.beginInputTransactionForTests(win)) return 'no input transaction';
          for (const text of steps) {
            tip.setPendingCompositionString(text);
            tip.appendClauseToPendingComposition(text.length, tip.ATTR_RAW_CLAUSE);
            tip.setCaretInPendingComposition(text.length);
            tip.flushPendingComposition();
          }
          tip.commitCompositionWith(commit);
          return 'ok';""", steps, commit)
        if result != "ok":
            raise CaseFailure(f"Firefox's input method for tests: {result}")

    def key_inserting(self, ch, text):
        """As ChromiumTab.key_inserting, through Firefox's input interface for tests: one key
        down whose key value is the whole text."""
        result = self.browser.chrome("""
          const [code, text] = arguments;
          const win = Services.wm.getMostRecentWindow('navigator:browser');
          const tip = Cc['@mozilla.org/text-input-processor;1']
                        .createInstance(Ci.nsITextInputProcessor);
          if (!tip.beginInputTransactionForTests(win)) return 'no input transaction';
          const e = new win.KeyboardEvent('', {key: text, code: code});
          tip.keydown(e);
          tip.keyup(e);
          return 'ok';""", _key_fields(ch).get("code", ""), text)
        if result != "ok":
            raise CaseFailure(f"Firefox's input interface for tests: {result}")

    def click(self, x, y):
        self.browser.call("WebDriver:PerformActions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self.browser.call("WebDriver:ReleaseActions")

    def _minimize(self, minimized):
        if minimized:
            self.browser.call("WebDriver:MinimizeWindow")
        else:
            self.browser.call("WebDriver:SetWindowRect", {})  # restores the window


class WebKitTab(Tab):
    def evaluate(self, expression):
        return self.browser.command("POST", "/execute/sync", {
            "script": f"return ({expression});", "args": []})

    def navigate(self, url):
        """Loads `url`; returns once the page's load event has fired."""
        self.browser.command("POST", "/url", {"url": url})

    def resize(self, width, height):
        rect = self.browser.command("GET", "/window/rect")
        inner = self.evaluate("[innerWidth, innerHeight]")
        self.browser.command("POST", "/window/rect", {
            "width": width + rect["width"] - inner[0], "height": height + rect["height"] - inner[1]})

    def view(self, width, height, ratio):
        """A screen of device pixel ratio `ratio`: GTK on X11 scales by whole factors only."""
        if ratio != int(ratio):
            raise CaseSkipped(f"WebKitGTK on X11 has whole device scale factors only (GDK_SCALE): "
                              f"no device pixel ratio {ratio}")
        self.browser.set_scale(int(ratio))
        self.resize(width, height)

    def page_picture(self):
        return decode_png(base64.b64decode(self.browser.command("GET", "/screenshot")))

    def page_picture_at_device_pixels(self):
        # WebKit's screenshot of the viewport has one image pixel per device pixel.
        return self.page_picture()

    def frame_evaluate(self, expression):
        self.browser.command("POST", "/frame", {"id": 0})
        try:
            return self.evaluate(expression)
        finally:
            self.browser.command("POST", "/frame/parent", {})

    def _keys(self, actions):
        self.browser.command("POST", "/actions", {"actions": [
            {"type": "key", "id": "keyboard", "actions": actions}]})

    def key(self, ch):
        value = _WEBDRIVER_KEYS.get(ch, ch)
        self._keys([{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}])

    def hold(self, ch, presses):
        """The key held down on the X server until the page has seen `presses` presses of it
        (the first, then the server's repeats, AUTOREPEAT_MS apart), then let go. WebKit's
        WebDriver sends a key that is still down no second time."""
        self.evaluate("(seen => (window.__zvHeld = seen, addEventListener('keydown', e => "
                      "window.__zvHeld === seen && seen.n++, true), 0))({n: 0})")
        keysym = _x_keysym(ch)
        self.browser.x_keys("keydown", keysym)
        try:
            self.wait_until(f"window.__zvHeld.n >= {presses}", f"{presses} presses of a held {ch!r}",
                            timeout=SETTLE_TIMEOUT_S + presses * AUTOREPEAT_MS / 1000)
        finally:
            self.browser.x_keys("keyup", keysym)
        seen = self.evaluate("window.__zvHeld.n")
        if seen != presses:
            raise CaseFailure(f"harness: the key was let go after {seen} presses, not {presses}: "
                              "the page took longer than a repeat to say it saw them")

    def special_key(self, name):
        self.key(name)

    def compose(self, steps, commit):
        """As ChromiumTab.compose, through GTK's own input method: the compose key, the keys of
        `commit`, Return, typed on the X server (the table: COMPOSE_CHARACTERS). GTK shows its
        own text while composing, not `steps`, and composes every commit: there is no commit
        without a composition."""
        if not commit or len(commit) > 2 or any(c not in COMPOSE_CHARACTERS for c in commit):
            raise CaseFailure(f"harness: WebKit's compose table has no {commit!r}")
        self.browser.x_keys("key", "--delay", "20", "Multi_key", *map(_x_keysym, commit), "Return")

    def click(self, x, y):
        self.browser.command("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self.browser.command("DELETE", "/actions")

    def _minimize(self, minimized):
        if minimized:
            self.browser.command("POST", "/window/minimize", {})
        else:
            self.browser.command("POST", "/window/rect", {})  # restores the window


# --------------------------------------------------------------------------------------------
class WebSession:
    """One browser for a case, and the page servers it opens pages from; all end with the
    session. The page's folder and the browser come from the session (run_case.py)."""

    def __init__(self, session, **server):
        index = os.path.join(session.web_dir, "index.html")
        if not os.path.exists(index):
            raise CaseFailure(f"no page at {index}: build it with `cmake --build --preset web`")
        missing = browser_missing(session.browser)
        if missing:
            raise CaseFailure(missing)
        self.session, self.web_dir = session, session.web_dir
        self.servers = []
        self.browser = None
        self.server = self.serve(**server)
        self.browser = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}[session.browser](session)

    def serve(self, folder=None, **options):
        """Serves `folder` (the built page unless given) with PageServer's `options`."""
        server = PageServer(folder or self.web_dir, **options)
        self.servers.append(server)
        return server

    def tab_at_ratio(self, width, height, ratio):
        """A tab of width x height CSS pixels on a screen of `ratio` device pixels per CSS pixel,
        as a real screen (or a zoom) gives it: Chromium started again at that device scale
        factor (its emulation of a ratio, Tab.view, lays the page out in whole CSS pixels at a
        fractional one, which no screen does); Firefox given the ratio (Tab.view)."""
        if self.session.browser == "chromium":
            self.browser.close()
            self.browser = None
            self.browser = Chromium(self.session, scale=ratio)
            return self.browser.new_tab(width, height)
        tab = self.browser.new_tab(width, height)
        tab.view(width, height, ratio)
        return tab

    def file_url(self, name, folder=None):
        return "file://" + os.path.abspath(os.path.join(folder or self.web_dir, name))

    def open_game(self, width=800, height=600, url=None):
        """A tab showing the game, once its first frame is there."""
        tab = self.browser.new_tab(width, height)
        tab.first_frame_ms = tab.open(url or self.server.url)
        return tab

    def close(self):
        if self.browser:
            self.browser.close()
        for server in self.servers:
            server.close()
