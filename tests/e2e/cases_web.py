"""Cases of the game on a web page, each written once and run in headless Chromium and in
headless Firefox ESR (web.chromium.<case>, web.firefox.<case>): the same pixels, keys and tick
as the desktop window, checked against zozu-replay; the page under a strict security policy,
opened from the disk, fresh after a rebuild, and saying why whenever it cannot run."""
import json
import os
import shutil
import time

from backend_web import BROWSERS, ERROR_LINE, WebSession
from harness import (CAPTION, CLIENT_H, CLIENT_W, SETTLE_TIMEOUT_S, TICK_S, WEB, Case, CaseFailure,
                     log)
from harness_replay import (EXACT_SEQUENCES, check_keys, check_sequence, glide_stages, key_steps,
                            sequence_expectations, settled_script)

# The average tick interval may stray this far from 90 ms: the worker's timer is late by a few
# milliseconds at either end of a measurement, and a loaded machine may drop a tick now and then
# (a late tick runs once); 30 intervals keep both well inside it.
TICK_TOLERANCE_MS = 10.0
# Handlers run in well under this; putImageData calls this close together come from one handler.
SAME_HANDLER_MS = 3.0
# The page's watchdog speaks after this long without a first frame (page.js).
WATCHDOG_S = 5.0


def _handler_times(puts, after):
    """Start times of the handlers that put pixels on the canvas after `after` (ms)."""
    times = []
    for t, *_ in puts:
        if t > after and (not times or t - times[-1] > SAME_HANDLER_MS):
            times.append(t)
    return times


def _intervals(times):
    return [b - a for a, b in zip(times, times[1:])]


def _burst(tab, key):
    """Types `key` 21 times, then returns the page time (ms) after the last: only ticks follow."""
    tab.type(key * 21)
    return tab.evaluate("performance.now()")


# Walks to and fro, so that the figure stays inside the canvas, where each step is drawn.
WALKS = ["6", "4", "6"]


# A digest of the canvas computed in the page: cheap to poll, unlike the pixels themselves, so
# that watching a walk does not load the machine whose ticks it measures.
_CANVAS_DIGEST = """(() => {
  const c = document.getElementById('zv-canvas');
  const d = new Uint32Array(c.getContext('2d').getImageData(0, 0, c.width, c.height).data.buffer);
  let h = 2166136261;
  for (let i = 0; i < d.length; i++) h = Math.imul(h ^ d[i], 16777619);
  return h >>> 0;
})()"""


def _walk_ticks(tab, start, timeout=SETTLE_TIMEOUT_S):
    """Waits for the figure to come to rest (the canvas unchanged, and nothing put on it for four
    ticks); the times of the repaints after `start` (ms)."""
    before, deadline = None, time.monotonic() + timeout
    while True:
        digest = tab.evaluate(_CANVAS_DIGEST)
        if digest == before:
            times = _handler_times(tab.puts(), start)
            if len(times) >= 2 and tab.evaluate("performance.now()") - times[-1] > 4 * TICK_S * 1000:
                return times
        if time.monotonic() > deadline:
            raise CaseFailure(f"the figure did not come to rest within {timeout:.0f} s")
        before = digest
        time.sleep(0.1)


def _check_mean(intervals, what):
    mean = sum(intervals) / len(intervals)
    log(f"{what}: {len(intervals)} tick intervals, mean {mean:.1f} ms, min {min(intervals):.1f}, "
        f"max {max(intervals):.1f} ({1000 / mean:.1f} ticks a second)")
    if abs(mean - TICK_S * 1000) > TICK_TOLERANCE_MS:
        raise CaseFailure(f"{what}: ticks average {mean:.1f} ms apart, expected {TICK_S * 1000:.0f} "
                          f"+- {TICK_TOLERANCE_MS:.0f} ms")
    return mean


# Ticks averaged over this many intervals: well inside the tolerance, however a few fall.
TICK_INTERVALS = 30


def _hidden_ticks(tab, count=TICK_INTERVALS):
    """The page hidden (its window minimized) until the game has had count + 1 ticks there, then
    shown again: the intervals between those ticks."""
    hidden_at = tab.hide()
    times = tab.ticks_after(hidden_at, count + 1)
    if tab.evaluate("document.visibilityState") != "hidden":
        raise CaseFailure("the page did not stay hidden while its ticks were counted")
    tab.show()
    return _intervals(times)


def _page_facts(tab):
    return tab.evaluate("""(() => {
      const c = document.getElementById('zv-canvas'), r = c.getBoundingClientRect();
      const body = getComputedStyle(document.body), line = document.getElementById('zv-error');
      return {title: document.title, size: [c.width, c.height], box: [r.x, r.y, r.width, r.height],
              rendering: getComputedStyle(c).imageRendering, background: body.backgroundColor,
              text: body.color, focused: document.activeElement.id,
              icon: document.querySelector('link[rel=icon]').href,
              line: line.hidden ? null : line.textContent};
    })()""")


PAGE_FACTS = {"title": CAPTION, "size": [CLIENT_W, CLIENT_H], "box": [0, 0, CLIENT_W, CLIENT_H],
              "rendering": "pixelated", "background": "rgb(255, 255, 255)", "text": "rgb(0, 0, 0)",
              "focused": "zv-keys", "line": None}


def _check_facts(tab, what):
    facts = _page_facts(tab)
    log(f"{what}: {facts}")
    wrong = {k: (facts[k], v) for k, v in PAGE_FACTS.items() if facts[k] != v}
    if wrong:
        raise CaseFailure(f"{what} differs (seen, expected): {wrong}")
    return facts


# --------------------------------------------------------------------------------------------
def case_page(session):
    """Caption, canvas at the corner, pixelated, colours, focus, favicon, no error line, under
    scripts/web.sh's strict policy; and the time from loading to the first frame."""
    web = WebSession(session)
    try:
        tab = web.open_game()
        log(f"load to first frame: {tab.first_frame_ms:.0f} ms (navigation start to the first "
            "frame on the canvas)")
        facts = _check_facts(tab, "the page")
        icon = tab.evaluate(f"fetch({facts['icon']!r}).then(r => r.ok ? r.blob() : null)"
                            ".then(b => b && b.type + ' ' + b.size)")
        if not icon or not icon.startswith("image/png "):
            raise CaseFailure(f"the favicon {facts['icon']} is not served as a PNG: {icon}")
        # Focus taken away goes back to the keys' field with a click on the canvas.
        tab.evaluate("document.activeElement.blur(), 0")
        tab.click(100, 100)
        if tab.evaluate("document.activeElement.id") != "zv-keys":
            raise CaseFailure("a click on the canvas did not give the keys' field the focus")
    finally:
        web.close()


def case_high_dpi(session):
    """On a high-DPI screen the canvas is an integer number of screen pixels per game pixel."""
    web = WebSession(session)
    try:
        for ratio, zoom in ((1.0, 1), (1.5, 1), (2.0, 2), (3.0, 3)):
            tab = web.browser.new_tab()
            tab.view(1200, 900, ratio)
            tab.open(web.server.url)
            box = tab.evaluate("(r => [r.width * devicePixelRatio, r.height * devicePixelRatio])"
                               "(document.getElementById('zv-canvas').getBoundingClientRect())")
            log(f"device pixel ratio {ratio}: canvas covers {box[0]:.2f} x {box[1]:.2f} screen pixels")
            # Layout keeps sizes in fractions of CSS pixels; painting snaps them to screen pixels.
            if [round(v) for v in box] != [CLIENT_W * zoom, CLIENT_H * zoom]:
                raise CaseFailure(f"at device pixel ratio {ratio} the canvas covers {box} screen pixels, "
                                  f"expected {zoom} per game pixel")
    finally:
        web.close()


def case_exact(session, name):
    """As the desktop case: the start frame (canvas and screenshot), then each key's frames."""
    keys, steps = sequence_expectations(session.replay, name)
    web = WebSession(session)
    try:
        tab = web.open_game()
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame")
        tab.assert_stays(start, 0.3, "the start frame")
        if name == "start":
            shown = tab.screen_pixels()
            if shown != start:
                session.save(shown, "page-screenshot")
                raise CaseFailure("the page's screenshot at the canvas differs from the replay: "
                                  + shown.describe_diff(start, "screenshot", "replay"))
        check_sequence(tab, keys, steps, start)
    finally:
        web.close()


def case_repeats(session):
    """Auto-repeats of a held key count as typed characters, like the first press."""
    web = WebSession(session)
    try:
        tab = web.open_game()
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame")
        presses = 3
        tab.hold("6", presses)
        seen = tab.wait_until(f"window.__zvKeys.length >= {presses} && window.__zvKeys", "the key events")
        if [k[:2] for k in seen] != [[54, False]] + [[54, True]] * (presses - 1):
            raise CaseFailure(f"the page saw keypresses {seen}, expected one '6' and its repeats")
        # Each press adds a pixel per tick: however the ticks fell between them, the walk covers
        # from 1 + 1 + 1 (a tick after each) to 3 + 2 + 1 pixels (all before the first tick).
        _walk_ticks(tab, 0)
        frame = tab.screenshot()
        for distance in range(presses, presses * (presses + 1) // 2 + 1):
            if frame == session.replay.shot(settled_script(["6"] * distance)):
                log(f"{presses} key events walked {distance} pixels")
                return
        session.save(frame, "after-repeats")
        raise CaseFailure(f"after {presses} key events of '6' the figure does not stand "
                          f"{presses} to {presses * (presses + 1) // 2} pixels right of its start")
    finally:
        web.close()


# Characters that are no command: other cases of the commands, other digits and letters, Enter,
# characters beyond ASCII (one beyond 16 bits, which is no key code).
IGNORED = ["G", "E", "a", "5", "8", "\r", "\u00e9", "\u20ac", "\U0001f600"]
COMMANDS = "64 g2e"
# Every keypress seen so far, once each knows whether its default action was prevented.
_SETTLED_KEYS = ("window.__zvKeys.length > 0 && window.__zvKeys.every(k => k.length === 3) && "
                 "window.__zvKeys")


def _check_defaults(keys):
    """Only the six commands lose their default action."""
    wrong = [k for k in keys if k[2] != (chr(k[0]) in COMMANDS)]
    if wrong:
        raise CaseFailure(f"keypresses (code, repeat, default prevented) with the wrong default "
                          f"action: {wrong}")


def _check_game_keys(tab, typed):
    """Each typed character of 16 bits reached the game once, in order, and nothing else did."""
    want = [ord(c) for c in typed if ord(c) <= 0xFFFF]
    got = tab.evaluate("window.__zvGameKeys")
    if got != want:
        raise CaseFailure(f"the game was given the key codes {got}, expected {want}")


def case_ignored(session):
    """Every other character changes nothing and keeps its default action; each typed character
    reaches the game exactly once, though the keys' field takes the ones not prevented."""
    web = WebSession(session)
    try:
        tab = web.open_game()
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame")
        for ch in IGNORED:
            tab.key(ch)
        seen = tab.wait_until(_SETTLED_KEYS, "the keypress events")
        log(f"keypresses seen (code, repeat, default prevented): {seen}")
        _check_defaults(seen)
        tab.assert_stays(start, 1.0, "the start frame after characters that are no command")
        _check_game_keys(tab, IGNORED)
        # Nothing of the character's state moved either: one '6' walks exactly as from the start.
        keys, steps = sequence_expectations(session.replay, "walk_right")
        check_sequence(tab, keys, steps, start)
        for ch in COMMANDS:
            tab.key(ch)
        tab.wait_until(f"window.__zvGameKeys.length >= {len(IGNORED) + len(COMMANDS)}",
                       "the commands reaching the game")
        _check_defaults(tab.wait_until(_SETTLED_KEYS, "the command keypresses"))
        _check_game_keys(tab, IGNORED + keys + list(COMMANDS))
        if tab.evaluate("document.getElementById('zv-keys').value") != "":
            raise CaseFailure("the keys' field keeps the characters typed into it")
    finally:
        web.close()


class _Composing:
    """The tab, typing each 'key' of check_sequence through the browser's input method: the
    composition shows the text growing a character at a time, then it is committed at once."""

    def __init__(self, tab):
        self.tab = tab

    def type(self, text):
        self.tab.compose([text[:i] for i in range(1, len(text))], text)

    def __getattr__(self, name):
        return getattr(self.tab, name)


def case_input_method(session):
    """Text an input method commits reaches the game character by character, as typed keys do,
    and only once: a composed "66", then a "4" committed without a composition."""
    keys = ["66", "4"]
    steps = key_steps(session.replay, keys)
    web = WebSession(session)
    try:
        tab = web.open_game()
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame")
        check_sequence(_Composing(tab), keys, steps, start)
        _check_game_keys(tab, "".join(keys))
        if tab.evaluate("window.__zvKeys.length"):
            raise CaseFailure(f"the input method's text came as keypresses: {tab.evaluate('window.__zvKeys')}")
    finally:
        web.close()


def case_space_no_scroll(session):
    """Space glides and never scrolls the page, in a window too small for the canvas, whether
    the keys' field or the page itself has the focus."""
    web = WebSession(session)
    try:
        tab = web.browser.new_tab(300, 200)
        tab.view(300, 200, 1.0)
        tab.open(web.server.url)
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame")
        # The page can scroll by keys: Page Down on the page itself does (then back to the top).
        # Scrolls animate: each wait is for the scroll to end.
        tab.evaluate("document.activeElement.blur(), window.__scrolled = new Promise(done => "
                     "addEventListener('scrollend', () => done(scrollY), {once: true})), 0")
        tab.special_key("PageDown")
        if not tab.evaluate("window.__scrolled") > 0:
            raise CaseFailure("Page Down did not scroll the page: it cannot show a scroll")
        tab.evaluate("window.scrollTo({top: 0, behavior: 'instant'}), 0")
        tab.wait_until("window.scrollY === 0", "scrolling back to the top")
        previous, typed = start, []
        for where in ("the page", "the keys' field"):
            if where == "the keys' field":
                tab.click(100, 100)
            focused = tab.evaluate("document.activeElement.id || document.activeElement.tagName")
            previous = check_keys(session.replay, tab, [" "], previous, typed=typed,
                                  type_key=tab.key, where=f" with the focus on {where} ({focused})")
            at = tab.evaluate("[window.scrollX, window.scrollY]")
            if at != [0, 0]:
                raise CaseFailure(f"the space bar scrolled the page to {at} with the focus on {where}")
            typed = typed + [" "]
    finally:
        web.close()


def case_ticks(session):
    """In a visible page the game's ticks come 90 ms apart, and walks of 21 steps move the
    figure at each."""
    web = WebSession(session)
    try:
        tab = web.open_game()
        tab.wait_for(session.replay.shot([]), what="the start frame")
        moving = []
        for key in WALKS:
            moving += _intervals(_walk_ticks(tab, _burst(tab, key)))
        _check_mean(moving, "visible page, ticks that move the figure")
        now = tab.evaluate("performance.now()")
        _check_mean(_intervals(tab.ticks_after(now, TICK_INTERVALS + 1)), "visible page")
    finally:
        web.close()


def case_hidden(session):
    """Minimized, the page is hidden and the ticks go on at 90 ms (the worker's, under the
    strict policy): a glide typed just before ends while hidden and shows its end on restore;
    then, over 30 tick intervals hidden, the ticks average 90 ms and a second glide ends."""
    stages = glide_stages(session.replay)
    web = WebSession(session)
    try:
        tab = web.open_game()
        tab.wait_for(session.replay.shot([]), what="the start frame")
        # The page cannot be typed into while hidden: each key goes in, then the page is hidden.
        tab.key(" ")
        hidden_at = tab.hide()
        tab.wait_for(stages[-1], allowed=stages, what="the end of the glide in the hidden page")
        log(f"glide steps made while hidden: {len(_handler_times(tab.puts(), hidden_at))} of 8")
        tab.show()
        shown = tab.screen_pixels()
        if shown != stages[-1]:
            session.save(shown, "restored")
            raise CaseFailure("restored, the page does not show the finished glide: "
                              + shown.describe_diff(stages[-1], "page", "replay"))
        # The glide back down ends within the 31 ticks the page is hidden for.
        tab.key("g")
        _check_mean(_hidden_ticks(tab), "hidden page")
        back = session.replay.shot(settled_script([" ", "g"]))
        shown = tab.screen_pixels()
        if shown != back:
            session.save(shown, "restored-after-second-glide")
            raise CaseFailure("restored, the page does not show the second glide's end: "
                              + shown.describe_diff(back, "page", "replay"))
    finally:
        web.close()


# --------------------------------------------------------------------------------------------
# Failures: the line under the canvas says why.
def _write(name, data):
    def breaks(folder):
        content = data(folder) if callable(data) else data
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    return breaks


def _remove(name):
    return lambda folder: os.remove(os.path.join(folder, name))


def _cut(folder):
    with open(os.path.join(folder, "zozu-velko.wasm"), "rb") as f:
        data = f.read()
    return data[:len(data) // 2]


# (what, how the served copy is broken, server options, what the line must say)
BROKEN_PAGES = [
    ("the .wasm missing", _remove("zozu-velko.wasm"), {},
     "The game could not start: zozu-velko.wasm did not load: HTTP 404"),
    ("the .wasm no WebAssembly", _write("zozu-velko.wasm", b"<html>"), {},
     "The game could not start: zozu-velko.wasm is not WebAssembly"),
    ("the .wasm cut short", _write("zozu-velko.wasm", _cut), {},
     "The game could not start: zozu-velko.wasm is broken"),
    ("the .js missing", _remove("zozu-velko.js"), {},
     "The game could not start: zozu-velko.js did not load"),
    ("the tick script missing", _remove("tick.js"), {},
     "The game could not start: tick.js did not load"),
    ("the stylesheet missing", _remove("page.css"), {},
     "The page's page.css did not load: the game may not look as it should"),
    # What no handler sees: the watchdog's guesses.
    ("the .js empty", _write("zozu-velko.js", b""), {},
     f"The game has not started after {WATCHDOG_S:.0f} s: zozu-velko.js has not run"),
    ("the .wasm never arriving", None, {"stalled": ["zozu-velko.wasm"]},
     f"The game has not started after {WATCHDOG_S:.0f} s: zozu-velko.wasm has not arrived"),
]


def case_broken(session):
    """A page that cannot start the game says why, under the canvas."""
    web = WebSession(session)
    failures = []
    try:
        for what, breaks, options, want in BROKEN_PAGES:
            folder = os.path.join(session.workdir, "page-" + what.replace(" ", "-").replace(".", ""))
            shutil.copytree(session.web_dir, folder)
            if breaks:
                breaks(folder)
            tab = web.browser.new_tab()
            tab.navigate(web.serve(folder, **options).url)
            try:
                text = tab.error_line(f"a message on the page with {what}")
            except CaseFailure as e:
                failures.append(str(e))
                continue
            log(f"{what}: the page says {text!r}")
            if not text.startswith(want):
                failures.append(f"{what}: the page says {text!r}, expected {want!r}...")
    finally:
        web.close()
    if failures:
        raise CaseFailure("; ".join(failures))


# (what, script run in the running page, key typed after it or None, what the line must say)
RUNTIME_FAILURES = [
    # The page state's pointer to the game cleared: the next tick traps in the game's code.
    ("a trap in the game", "window.__zvTicks.length && (HEAP32[window.__zvPage >> 2] = 0)", None,
     "The game stopped: RuntimeError"),
    # emscripten's abort(), as the game's code calls it, here from the key's repaint.
    ("an abort", "Module.zvPresent = () => abort('from the test')", "6",
     "The game stopped: RuntimeError: Aborted(from the test)"),
    ("an error while drawing", "Module.zvPresent = () => { throw new Error('no drawing (test)'); }",
     "6", "The game stopped: Error: no drawing (test)"),
]


def case_stopped(session):
    """A game that fails while it runs says why under the canvas, and takes no more keys."""
    web = WebSession(session)
    failures = []
    try:
        for what, script, key, want in RUNTIME_FAILURES:
            tab = web.open_game()
            tab.ticks_after(0, 1)
            tab.evaluate(script + ", 0")
            if key:
                tab.key(key)
            text = tab.error_line(f"a message after {what}")
            log(f"{what}: the page says {text!r}")
            if not text.startswith(want):
                failures.append(f"{what}: the page says {text!r}, expected {want!r}...")
            tab.key("4")
            given = tab.evaluate("window.__zvGameKeys")
            if given != ([ord(key)] if key else []):
                failures.append(f"{what}: after it the game was given {given}, expected no key "
                                "but the one that failed")
    finally:
        web.close()
    if failures:
        raise CaseFailure("; ".join(failures))


STRICT = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'"
# (what, the policy served, whether the game runs anyway, what the line must say)
POLICIES = [
    ("no WebAssembly allowed", "default-src 'self'; script-src 'self'", False,
     "The game could not start: the page's Content-Security-Policy does not allow WebAssembly"),
    ("no script allowed", "default-src 'self'; script-src 'none'", False,
     "The game could not start: this page's scripts did not run"),
    ("no worker allowed", STRICT + "; worker-src 'none'", True,
     "The page's Content-Security-Policy blocked tick.js"),
    ("no stylesheet allowed", STRICT + "; style-src 'none'", True,
     "The page's Content-Security-Policy blocked page.css"),
]


def case_policy(session):
    """Under the strict policy of scripts/web.sh the page breaks none of it (the browser reports
    no violation) and works fully; a stricter policy gets a line saying what it blocked, and
    where the game still runs, it runs with its canvas still pixelated."""
    web = WebSession(session)
    try:
        server = web.serve(report=True)
        tab = web.open_game(url=server.url)
        _check_facts(tab, "the page under the strict policy")
        tab.type("6" * 21)
        _hidden_ticks(tab, 10)
        # Reports come as requests of their own: one the page is known to cause (a fetch from
        # another origin) comes after any the game caused before it.
        tab.evaluate("fetch('http://127.0.0.1:9/').catch(() => 0), 0")
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        while not any("127.0.0.1:9" in json.dumps(r) for r in server.reports):
            if time.monotonic() > deadline:
                raise CaseFailure(f"the browser sent no report of a blocked fetch: {server.reports}")
            time.sleep(0.05)
        others = [r for r in server.reports if "127.0.0.1:9" not in json.dumps(r)]
        if others:
            raise CaseFailure(f"the page broke the strict policy: {others}")
        log("strict policy: the browser reported no violation but the one the case caused")

        failures = []
        for what, policy, runs, want in POLICIES:
            tab = web.browser.new_tab()
            url = web.serve(policy=policy).url
            if runs:
                tab.open(url)
            else:
                tab.navigate(url)
            text = tab.error_line(f"a message with {what}")
            log(f"{what}: the page says {text!r}")
            if not text.startswith(want):
                failures.append(f"{what}: the page says {text!r}, expected {want!r}...")
            if runs:
                tab.wait_for(session.replay.shot([]), what=f"the start frame with {what}")
                rendering = tab.evaluate(
                    "getComputedStyle(document.getElementById('zv-canvas')).imageRendering")
                if rendering != "pixelated":
                    failures.append(f"{what}: the canvas's image-rendering is {rendering}")
        if failures:
            raise CaseFailure("; ".join(failures))
    finally:
        web.close()


def case_single_file(session):
    """The one-file page, opened from the disk: its own policy holds (no line), the start frame
    and a walk bit for bit, and hidden it ticks at 90 ms (its worker, made from a blob)."""
    web = WebSession(session)
    try:
        tab = web.open_game(url=web.file_url("zozu-velko.html"))
        log(f"load to first frame from file://: {tab.first_frame_ms:.0f} ms")
        _check_facts(tab, "the one-file page")
        policy = tab.evaluate("(m => m && m.content)(document.querySelector("
                              "'meta[http-equiv=\"Content-Security-Policy\"]'))")
        if not policy or "'unsafe-inline'" in policy or "default-src 'none'" not in policy:
            raise CaseFailure(f"the one-file page's own policy is not strict: {policy!r}")
        loaded = tab.evaluate("performance.getEntriesByType('resource').map(e => e.name)")
        if any(not u.startswith(("data:", "blob:")) for u in loaded):
            raise CaseFailure(f"the one-file page loaded files: {loaded}")
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame")
        keys, steps = sequence_expectations(session.replay, "turn_after_rest")
        check_sequence(tab, keys, steps, start)
        _check_mean(_hidden_ticks(tab), "hidden one-file page")
        if tab.evaluate(ERROR_LINE):
            raise CaseFailure(f"the one-file page shows a line: {tab.evaluate(ERROR_LINE)!r}")
    finally:
        web.close()


# What each browser does with the hosted page opened from the disk: Firefox loads the files
# beside it; Chromium refuses to, and the page must say so, pointing to the one-file page.
HOSTED_FROM_DISK = {
    "chromium": "The game could not start: this browser does not let a page opened from a file "
                "load zozu-velko.wasm beside it. Open zozu-velko.html",
    "firefox": None,
}


def case_hosted_file(session):
    """index.html opened from the disk (a double-click on it) plays, or says what to open."""
    web = WebSession(session)
    try:
        tab = web.browser.new_tab()
        url = web.file_url("index.html")
        want = HOSTED_FROM_DISK[session.browser]
        if want is None:
            tab.open(url)
            tab.wait_for(session.replay.shot([]), what="the start frame from file://")
            if tab.evaluate(ERROR_LINE):
                raise CaseFailure(f"from file:// the page shows a line: {tab.evaluate(ERROR_LINE)!r}")
            log("index.html from file:// plays")
            return
        tab.navigate(url)
        text = tab.error_line("a message for the page opened from the disk")
        log(f"index.html from file:// says {text!r}")
        if not text.startswith(want):
            raise CaseFailure(f"the page opened from the disk says {text!r}, expected {want!r}...")
    finally:
        web.close()


# The files of the page a second visit must check with the server.
PAGE_FILES = ["/", "/page.css", "/page.js", "/tick.js", "/zozu-velko.js", "/zozu-velko.wasm"]


def case_fresh(session):
    """After a rebuild the next visit runs the new build: every file is checked with the server
    each time (unchanged: 304), and a changed file is fetched anew even when its time stamp is
    that of the old one (a rebuild within the same second)."""
    folder = os.path.join(session.workdir, "page")
    shutil.copytree(session.web_dir, folder)
    web = WebSession(session)
    try:
        server = web.serve(folder)
        tab = web.open_game(url=server.url)

        def visit(what):
            del server.requests[:]
            tab.open(server.url)
            answered = {}
            for path, status in server.requests:
                answered.setdefault(path, set()).add(status)
            log(f"{what}: {sorted(server.requests)}")
            return answered

        answered = visit("second visit")
        stale = [p for p in PAGE_FILES if answered.get(p) != {304}]
        if stale:
            raise CaseFailure(f"on a second visit these files were not checked with the server or "
                              f"not found unchanged (304): {stale}; answers {answered}")
        script = os.path.join(folder, "zozu-velko.js")
        stamp = os.stat(script)
        with open(script, "ab") as f:
            f.write(b"\nwindow.zvRebuilt = true;\n")
        os.utime(script, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))
        answered = visit("visit after the rebuild")
        if answered.get("/zozu-velko.js") != {200} or not tab.evaluate("window.zvRebuilt === true"):
            raise CaseFailure(f"after a rebuild the page ran the old zozu-velko.js: answers {answered}")
    finally:
        web.close()


# Each case runs in each browser as web.<browser>.<case>: (function, timeout in seconds, whether it
# averages the tick over seconds and so runs alone, so that the browsers of other tests do not
# take the two cores of a small machine from its page and its worker).
WEB_CASES = {f"exact.{name}": ((lambda s, n=name: case_exact(s, n)), 120, False)
             for name in EXACT_SEQUENCES}
WEB_CASES.update({
    "page": (case_page, 120, False),
    "high_dpi": (case_high_dpi, 120, False),
    "repeats": (case_repeats, 120, False),
    "ignored": (case_ignored, 120, False),
    "input_method": (case_input_method, 120, False),
    "space_no_scroll": (case_space_no_scroll, 120, False),
    "ticks": (case_ticks, 120, True),
    "hidden": (case_hidden, 180, True),
    "broken": (case_broken, 240, False),
    "stopped": (case_stopped, 120, False),
    "policy": (case_policy, 180, False),
    "single_file": (case_single_file, 180, True),
    "hosted_file": (case_hosted_file, 120, False),
    "fresh": (case_fresh, 120, False),
})


def _in_browser(browser, case):
    def run(session):
        session.browser = browser
        case(session)
    run.tools = (BROWSERS[browser][0],)  # the programs the case runs
    return run


CASES = {f"web.{browser}.{name}": Case(_in_browser(browser, case), timeout, WEB, timing=timing)
         for browser in BROWSERS for name, (case, timeout, timing) in WEB_CASES.items()}


def browser_of(case_name):
    """The browser a web.* case runs in."""
    return case_name.split(".")[1]
