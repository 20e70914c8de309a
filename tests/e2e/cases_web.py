"""Cases of the game on a web page, each written once and run in headless Chromium, headless
Firefox ESR and WebKitGTK (web.chromium.<case>, web.firefox.<case>, web.webkit.<case>), each with
the preferences a player has (backend_web.py): the same pixels, keys and tick
as the desktop window, checked against zozu-replay; the page under a strict security policy,
opened from the disk, fresh after a rebuild, offline, in a sandboxed frame, and saying why
whenever it cannot run; on an emulated phone, its touch controls (where the browser's driver
can emulate one: the case skips where it cannot)."""
import json
import os
import shutil
import subprocess
import sys
import time

from backend_web import BROWSERS, ERROR_LINE, WebSession, browser_tools
from harness import (CAPTION, CLIENT_H, CLIENT_W, SETTLE_TIMEOUT_S, TICK_S, WEB, WINDOW_TIMEOUT_S,
                     Case, CaseFailure, CaseSkipped, log)
from harness_replay import (EXACT_SEQUENCES, check_keys, check_sequence, glide_stages, key_steps,
                            sequence_expectations, settled_script, step_expectations, upscaled)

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
      const help = document.getElementById('zv-help');
      return {title: document.title, size: [c.width, c.height], box: [r.x, r.y, r.width, r.height],
              rendering: getComputedStyle(c).imageRendering, background: body.backgroundColor,
              text: body.color, focused: document.activeElement.id,
              icon: document.querySelector('link[rel=icon]').href,
              line: line.hidden ? null : line.textContent,
              role: c.getAttribute('role'), label: !!c.getAttribute('aria-label'),
              keys: help ? [...help.querySelectorAll('dt')].map(e => e.textContent) : null,
              buttons: [...document.querySelectorAll('#zv-controls button')].map(
                b => [b.dataset.key, b.getAttribute('aria-label')])};
    })()""")


# The controls: each command character with what a screen reader says of its button.
BUTTONS = [["4", "Walk left (4)"], [" ", "Jump up (space)"], ["6", "Walk right (6)"],
           ["2", "Curl into the ball (2)"], ["g", "Jump down (g)"], ["e", "Stop (e)"]]
# The page's colours: its own background, so that the game's white field has an edge.
PAGE_FACTS = {"title": CAPTION, "size": [CLIENT_W, CLIENT_H], "box": [0, 0, CLIENT_W, CLIENT_H],
              "rendering": "pixelated", "background": "rgb(60, 68, 80)",
              "text": "rgb(244, 244, 244)", "focused": "zv-keys", "line": None, "role": "img",
              "label": True, "keys": ["6", "4", "space", "g", "2", "e"], "buttons": BUTTONS}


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


def _scale(ratio, viewport):
    """The page's whole scale s at the device pixel ratio `ratio` in a viewport of (width,
    height) CSS pixels: the ratio rounded, halves up, at least 1, lowered while the canvas's
    493s x 390s device pixels do not fit."""
    s = max(1, int(ratio + 0.5))
    while s > 1 and (CLIENT_W * s > viewport[0] * ratio or CLIENT_H * s > viewport[1] * ratio):
        s -= 1
    return s


def _check_crisp(session, tab, s, what, frame=None):
    """The page shows `frame` (the start frame unless given) with every game pixel an exact s x s
    block of device pixels, and its canvas covers 493s x 390s of them."""
    ratio = tab.evaluate("devicePixelRatio")
    box = tab.canvas_box()
    covered = [box[2] * ratio, box[3] * ratio]
    log(f"{what}: pixel ratio {ratio}, s = {s}, the canvas covers {covered[0]:.2f} x "
        f"{covered[1]:.2f} device pixels at ({box[0]}, {box[1]})")
    # Layout keeps sizes in fractions of CSS pixels (1/64 in Chromium); painting snaps them.
    if box[:2] != [0, 0] or [round(v) for v in covered] != [CLIENT_W * s, CLIENT_H * s]:
        raise CaseFailure(f"{what}: the canvas covers {covered} device pixels at {box[:2]}, "
                          f"expected {CLIENT_W * s} x {CLIENT_H * s} at the corner")
    want = (frame or session.replay.shot([])).upscale(s)
    shown = tab.device_picture(CLIENT_W * s, CLIENT_H * s)
    if shown != want:
        session.save(shown, f"device-pixels-{what}".replace(" ", "-"))
        raise CaseFailure(f"{what}: the device pixels are not the replay's frame in {s} x {s} "
                          "blocks: " + shown.describe_diff(want, "screen", "replay"))


# The pixel ratios a screen or a zoom gives: s = 1, 1, 2, 2, 3, 3 in a viewport they all fit.
RATIOS = [1.0, 1.25, 1.5, 2.0, 2.625, 3.0]


def case_high_dpi(session):
    """At every pixel ratio each game pixel is an exact s x s block of device pixels (measured
    on a screenshot of the screen's own pixels), s the desktops' rule; and a viewport too small
    for that lowers s, following the window as it is resized. A ratio the browser cannot be
    given is skipped once the others have passed."""
    web = WebSession(session)
    untried = []
    try:
        for ratio in RATIOS:
            try:
                tab = web.tab_at_ratio(1200, 900, ratio)
            except CaseSkipped as e:
                untried.append(str(e))
                continue
            tab.open(web.server.url)
            tab.wait_for(session.replay.shot([]), what=f"the start frame at pixel ratio {ratio}")
            _check_crisp(session, tab, _scale(ratio, (1200, 900)), f"pixel ratio {ratio}")
        # At 3, a viewport lower than 390 device pixels a CSS pixel has room for s = 2 only, a
        # higher one for 3: the page follows the window made lower and higher again.
        for height in (300, 800):
            tab.view(1000, height, 3.0)
            room = tab.wait_until(f"innerHeight <= {height} && [visualViewport.width, "
                                  "visualViewport.height]", f"a viewport {height} pixels high")
            s = _scale(3.0, room)
            if s != (2 if height < CLIENT_H else 3):
                raise CaseFailure(f"a viewport of {room} CSS pixels at pixel ratio 3 gives s = {s}")
            tab.wait_until(f"(r => Math.abs(r.width * 3 - {CLIENT_W * s}) < 0.1)"
                           "(document.getElementById('zv-canvas').getBoundingClientRect())",
                           f"the canvas at s = {s} in a viewport {height} pixels high")
            _check_crisp(session, tab, s, f"pixel ratio 3 in a viewport {height} pixels high")
    finally:
        web.close()
    if untried:
        raise CaseSkipped("; ".join(untried) + " (the other ratios passed)")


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


# Calls `done` with scrollY once a scroll has ended: at its scrollend event, or where the browser
# has none (WebKit), once the page has moved and then stayed put for ten animation frames.
_SCROLL_END = """done => {
  if ('onscrollend' in window) return addEventListener('scrollend', () => done(scrollY), {once: true});
  let last = scrollY, still = 0;
  const frame = () => {
    if (scrollY !== last) [last, still] = [scrollY, 0];
    else if (scrollY > 0 && ++still >= 10) return done(scrollY);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}"""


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
                     "(" + _SCROLL_END + ")(done)), 0")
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
# Failures: the line over the canvas says why.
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
    """A page that cannot start the game says why, over the canvas (inside the game's area)."""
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
            if not tab.evaluate(_LINE_INSIDE):
                failures.append(f"{what}: the line is not inside the game's area (over the canvas)")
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
    """A game that fails while it runs says why over the canvas, and takes no more keys."""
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
# (what, the policy served, whether the game runs anyway, what the line must say: its start, or
# one of several)
POLICIES = [
    ("no WebAssembly allowed", "default-src 'self'; script-src 'self'", False,
     "The game could not start: the page's Content-Security-Policy does not allow WebAssembly"),
    ("no script allowed", "default-src 'self'; script-src 'none'", False,
     "The game could not start: this page's scripts did not run"),
    # The first worker the policy blocks is the tick's or the service worker (offline play).
    ("no worker allowed", STRICT + "; worker-src 'none'", True,
     ("The page's Content-Security-Policy blocked tick.js (worker-src)",
      "The page's Content-Security-Policy blocked sw.js (worker-src)")),
    ("no stylesheet allowed", STRICT + "; style-src 'none'", True,
     "The page's Content-Security-Policy blocked page.css"),
]


def _no_policy_reports(tab, server, broke):
    """No report of a broken content policy reached the server but one the case causes itself.
    Reports come as requests of their own: the one the page is made to cause (a fetch from
    another origin) comes after any the game caused before it."""
    tab.evaluate("fetch('http://127.0.0.1:9/').catch(() => 0), 0")
    deadline = time.monotonic() + SETTLE_TIMEOUT_S
    while not any("127.0.0.1:9" in json.dumps(r) for r in server.reports):
        if time.monotonic() > deadline:
            raise CaseFailure(f"the browser sent no report of a blocked fetch: {server.reports}")
        time.sleep(0.05)
    others = [r for r in server.reports if "127.0.0.1:9" not in json.dumps(r)]
    if others:
        raise CaseFailure(f"{broke}: {others}")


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
        _no_policy_reports(tab, server, "the page broke the strict policy")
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


# What the hosted page opened from the disk says in every browser as a player has it: none lets a
# page from a file load the files beside it (Firefox's security.fileuri.strict_origin_policy,
# which Marionette would turn off, is a player's again: backend_web.py), so the page must say so
# and point to the one-file page.
HOSTED_FROM_DISK = ("The game could not start: this browser does not let a page opened from a file "
                    "load zozu-velko.wasm beside it. Open zozu-velko.html")


def case_hosted_file(session):
    """index.html opened from the disk (a double-click on it) says what to open instead."""
    web = WebSession(session)
    try:
        tab = web.browser.new_tab()
        tab.navigate(web.file_url("index.html"))
        text = tab.error_line("a message for the page opened from the disk")
        log(f"index.html from file:// says {text!r}")
        if not text.startswith(HOSTED_FROM_DISK):
            raise CaseFailure(f"the page opened from the disk says {text!r}, expected "
                              f"{HOSTED_FROM_DISK!r}...")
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
        # A returning visitor's page is in the care of its service worker, once it has started.
        tab.wait_until(_WORKER_READY, "the service worker keeping the page", timeout=WINDOW_TIMEOUT_S)

        def visit(what):
            del server.requests[:]
            tab.open(server.url)
            answered = {}
            for path, status in server.requests:
                answered.setdefault(path, set()).add(status)
            log(f"{what}: {sorted(server.requests)}")
            return answered

        answered = visit("second visit")
        # A browser without an HTTP cache asks for every file anew: fresh, with nothing to
        # revalidate, so 200 is right there.
        def stale(path):
            got = answered.get(path, set())
            return got != {304} if web.browser.http_cache else not got or not got <= {200, 304}

        stale_files = [p for p in PAGE_FILES if stale(p)]
        if stale_files:
            raise CaseFailure(f"on a second visit these files were not checked with the server or "
                              f"not found unchanged: {stale_files}; answers {answered}")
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
    if not web.browser.http_cache:
        raise CaseSkipped(f"{web.browser.version} keeps no HTTP cache here, so no revalidation (304) "
                          "could be seen; each visit fetched every file anew and ran the rebuilt one")


# --------------------------------------------------------------------------------------------
# Typed once on every path.
def case_typed_once(session):
    """One key whose default action inserts more than its own character (a dead key then a key
    it does not combine with gives "^6" with one keypress of "^") types each character once, in
    order; as does a key typing its own character, and text an input method commits."""
    web = WebSession(session)
    try:
        tab = web.open_game()
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame")
        tab.key_inserting("6", "^6")
        tab.wait_until("window.__zvGameKeys.length >= 2", "the keys of the text \"^6\"")
        tab.key("4")
        tab.compose(["6"], "6")
        tab.key_inserting("g", "'g")
        want = "^64" + "6" + "'g"
        tab.wait_until(f"window.__zvGameKeys.length >= {len(want)}", "every key reaching the game")
        got = tab.evaluate("window.__zvGameKeys")
        log(f"keypresses seen: {tab.evaluate('window.__zvKeys')}; the game was given {got}")
        if got != [ord(c) for c in want]:
            raise CaseFailure(f"the game was given {[chr(c) for c in got]}, expected {list(want)}")
    finally:
        web.close()


# --------------------------------------------------------------------------------------------
# Failures where the game is: the line over the canvas.
_LINE_INSIDE = """(() => {
  const c = document.getElementById('zv-canvas').getBoundingClientRect();
  const l = document.getElementById('zv-error').getBoundingClientRect();
  return l.width > 0 && l.height > 0 && l.left >= c.left && l.top >= c.top &&
         l.right <= c.right + 0.01 && l.bottom <= c.bottom + 0.01;
})()"""


# The line within the top-left 493 x 390 CSS pixels of the page: a frame of the game's size
# shows it.
_LINE_IN_VIEW = f"""(l => l.width > 0 && l.height > 0 && l.left >= 0 && l.top >= 0 &&
  l.right <= {CLIENT_W} && l.bottom <= {CLIENT_H})(document.getElementById('zv-error').getBoundingClientRect())"""


# --------------------------------------------------------------------------------------------
# Offline and installable.
_WORKER_READY = ("(e => e && e.textContent.startsWith('This build is kept for offline play') && "
                 "!!navigator.serviceWorker.controller)(document.getElementById('zv-offline'))")
_CACHES = "caches.keys()"


def _build(folder):
    """The build the service worker in `folder` keeps: its hash and its files' hashes."""
    with open(os.path.join(folder, "sw.js")) as f:
        first = f.readline()
    return json.loads(first[len("var ZV_BUILD = "):].rstrip().rstrip(";"))


def _build_hash(folder):
    return _build(folder)["hash"]


def _rebuild(folder):
    """A new build in `folder`: zozu-velko.js changed (it sets window.zvRebuilt), and the
    service worker made again for it, as the build would, for the files it kept."""
    files = sorted(_build(folder)["files"])
    script = os.path.join(folder, "zozu-velko.js")
    with open(script, "ab") as f:
        f.write(b"\nwindow.zvRebuilt = true;\n")
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    subprocess.run([sys.executable, os.path.join(root, "src", "web", "make_service_worker.py"),
                    folder, os.path.join(root, "src", "web", "sw.js"), os.path.join(folder, "sw.js"),
                    *files], check=True)


def case_offline(session):
    """The service worker keeps this build: with the server gone a reload plays (the start frame
    and a walk, bit for bit); its one cache is named by the build's hash; a new build online is
    what the next visit runs, and its worker removes the old build's cache."""
    folder = os.path.join(session.workdir, "page")
    shutil.copytree(session.web_dir, folder)
    web = WebSession(session)
    try:
        server = web.serve(folder)
        tab = web.open_game(url=server.url)
        tab.wait_until(_WORKER_READY, "the service worker keeping the page", timeout=WINDOW_TIMEOUT_S)
        scope = server.url
        want = [f"zozu-velko {scope} {_build_hash(folder)}"]
        if tab.evaluate(_CACHES) != want:
            raise CaseFailure(f"the page's caches are {tab.evaluate(_CACHES)}, expected {want}")
        # A new build online: the next visit runs it, and its worker takes over the cache.
        _rebuild(folder)
        tab.open(server.url)
        if not tab.evaluate("window.zvRebuilt === true"):
            raise CaseFailure("with a new build online the page ran the old zozu-velko.js")
        want = [f"zozu-velko {scope} {_build_hash(folder)}"]
        tab.wait_until(f"caches.keys().then(k => JSON.stringify(k) === {json.dumps(json.dumps(want))})",
                       f"the caches becoming {want}", timeout=WINDOW_TIMEOUT_S)
        tab.wait_until(_WORKER_READY, "the new service worker keeping the page", timeout=WINDOW_TIMEOUT_S)
        server.close()
        at = time.monotonic()
        first = tab.open(server.url)
        log(f"offline reload: first frame {first:.0f} ms after navigation start "
            f"({time.monotonic() - at:.1f} s for the whole reload)")
        if not tab.evaluate("window.zvRebuilt === true"):
            raise CaseFailure("offline, the page ran another build than the one it last kept")
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame offline")
        keys, steps = sequence_expectations(session.replay, "turn_after_rest")
        check_sequence(tab, keys, steps, start)
        if tab.evaluate(ERROR_LINE):
            raise CaseFailure(f"offline the page shows a line: {tab.evaluate(ERROR_LINE)!r}")
    finally:
        web.close()


def case_installable(session):
    """The browser would offer to install the page: no installability error, the manifest's
    names, start and scope as served."""
    web = WebSession(session)
    try:
        tab = web.open_game()
        tab.wait_until(_WORKER_READY, "the service worker keeping the page", timeout=WINDOW_TIMEOUT_S)
        errors = tab.installability_errors()
        log(f"installability errors: {errors}")
        if errors:
            raise CaseFailure(f"the browser would not install the page: {errors}")
    finally:
        web.close()


# --------------------------------------------------------------------------------------------
def case_served_single_file(session):
    """The one-file page served by scripts/web.sh's server starts under the policy it carries
    (the browser reports no violation), plays bit for bit, and the hosted page's link to it
    downloads it."""
    web = WebSession(session)
    try:
        server = web.serve(report=True)
        tab = web.open_game(url=server.url)
        link = tab.evaluate("(a => a && [a.href, a.hasAttribute('download')])"
                            "(document.getElementById('zv-download'))")
        if link != [server.url + "zozu-velko.html", True]:
            raise CaseFailure(f"the page's link to the one-file page is {link}, expected "
                              f"{server.url}zozu-velko.html with the download attribute")
        tab.open(server.url + "zozu-velko.html")
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame of the served one-file page")
        keys, steps = sequence_expectations(session.replay, "glide_up")
        check_sequence(tab, keys, steps, start)
        if tab.evaluate(ERROR_LINE):
            raise CaseFailure(f"the served one-file page shows a line: {tab.evaluate(ERROR_LINE)!r}")
        _no_policy_reports(tab, server, "the served one-file page broke its policy")
    finally:
        web.close()


# --------------------------------------------------------------------------------------------
# In a frame sandboxed with allow-scripts alone: an opaque origin, no storage, no service worker.
_FRAME = ('<!doctype html><html><body style="margin:0;background:#888">'
          '<iframe sandbox="allow-scripts" src="{src}" width="{w}" height="{h}" '
          'style="border:0;display:block"></iframe></body></html>')


def _framed(web, folder, src):
    """A page (served without a policy) holding `src` in a sandboxed frame of 493 x 390."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(_FRAME.format(src=src, w=CLIENT_W, h=CLIENT_H))
    return web.serve(folder, policy=None).url


# Whether the hosted page, under the strict policy, plays in a frame sandboxed with allow-scripts
# alone. WebKit takes the 'self' of such a page's policy for its opaque origin, which no address
# is, so the policy blocks the page's own scripts there: the page's own text says so, inside the
# frame (the stylesheet places it).
PLAYS_SANDBOXED = {"chromium": True, "firefox": True, "webkit": False}
NO_SCRIPT_LINE = "The game could not start: this page's scripts did not run"


def case_sandboxed(session):
    """In a frame sandboxed with allow-scripts only, the hosted page plays (the frame's pixels
    bit for bit, a key typed into it), or says why inside the frame where the browser's policy
    blocks its scripts there; the one-file page plays; from a host that does not let an opaque
    origin read the .wasm, the page says why, inside the frame."""
    web = WebSession(session)
    start = session.replay.shot([])
    try:
        for what, src in (("the hosted page", web.server.url),
                          ("the one-file page", web.server.url + "zozu-velko.html")):
            tab = web.browser.new_tab()
            tab.navigate(_framed(web, os.path.join(session.workdir, "frame-" + what[4:10]), src))
            tab.wait_until("document.readyState === 'complete'", "the page around the frame")
            if what == "the hosted page" and not PLAYS_SANDBOXED[session.browser]:
                deadline = time.monotonic() + WATCHDOG_S + SETTLE_TIMEOUT_S
                while not (text := tab.frame_evaluate(ERROR_LINE)):
                    if time.monotonic() > deadline:
                        raise CaseFailure(f"{what} in a sandboxed frame neither plays nor says why")
                    time.sleep(0.1)
                # Without its stylesheet the line is not over the canvas but above it, first
                # in the page: inside the frame all the same.
                if not text.startswith(NO_SCRIPT_LINE) or not tab.frame_evaluate(_LINE_IN_VIEW):
                    raise CaseFailure(f"{what} in a sandboxed frame says {text!r}, expected "
                                      f"{NO_SCRIPT_LINE!r}... inside the frame")
                log(f"{what} in a sandboxed frame says, inside it: {text!r}")
                continue
            deadline = time.monotonic() + WINDOW_TIMEOUT_S
            while tab.screen_pixels() != start:
                if time.monotonic() > deadline:
                    shown = tab.screen_pixels()
                    session.save(shown, "framed-" + what[4:10])
                    raise CaseFailure(f"{what} in a sandboxed frame does not show the start frame: "
                                      + shown.describe_diff(start, "frame", "replay") +
                                      f"; its line: {tab.frame_evaluate(ERROR_LINE)!r}")
                time.sleep(0.05)
            tab.click(100, 100)
            tab.key("6")
            want = session.replay.shot(settled_script(["6"]))
            deadline = time.monotonic() + SETTLE_TIMEOUT_S
            while tab.screen_pixels() != want:
                if time.monotonic() > deadline:
                    raise CaseFailure(f"{what} in a sandboxed frame did not walk after a click "
                                      "into it and a '6'")
                time.sleep(0.05)
            log(f"{what} plays in a frame sandboxed with allow-scripts")
        closed = web.serve(cors=False)
        tab = web.browser.new_tab()
        tab.navigate(_framed(web, os.path.join(session.workdir, "frame-closed"), closed.url))
        tab.wait_until("document.readyState === 'complete'", "the page around the frame")
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        while not tab.frame_evaluate(ERROR_LINE):
            if time.monotonic() > deadline:
                raise CaseFailure("the framed page of a host without Access-Control-Allow-Origin "
                                  "says nothing")
            time.sleep(0.05)
        text = tab.frame_evaluate(ERROR_LINE)
        log(f"framed from a host without Access-Control-Allow-Origin: {text!r}")
        plays = PLAYS_SANDBOXED[session.browser]
        want = ("The game could not start: this page is in a frame sandboxed" if plays
                else NO_SCRIPT_LINE)
        if not text.startswith(want):
            raise CaseFailure(f"the framed page says {text!r}, expected {want!r}...")
        if not tab.frame_evaluate(_LINE_INSIDE if plays else _LINE_IN_VIEW):
            raise CaseFailure("the framed page's line lies outside the game's area")
    finally:
        web.close()


# --------------------------------------------------------------------------------------------
# On a phone: touch only, the controls.
PHONES = [(390, 844, 3.0), (412, 915, 2.625), (820, 1180, 2.0)]
_BUTTON_AT = ("(b => (r => [r.x + r.width / 2, r.y + r.height / 2])(b.getBoundingClientRect()))"
              "(document.querySelector('#zv-controls button[data-key=\"{key}\"]'))")
# Every command character, in an order that shows each one's effect.
TAPPED = ["6", "4", " ", "6", "g", "2", "e"]


class _Tapping:
    """The tab, typing each 'key' of check_sequence by a tap on its button."""

    def __init__(self, tab):
        self.tab = tab

    def type(self, text):
        for ch in text:
            self.tab.tap(*self.tab.evaluate(_BUTTON_AT.format(key=ch)))

    def __getattr__(self, name):
        return getattr(self.tab, name)


def _phone(web, session, width, height, ratio):
    tab = web.browser.new_tab()
    tab.emulate_phone(width, height, ratio)
    tab.open(web.server.url)
    tab.wait_for(session.replay.shot([]), what=f"the start frame on a phone {width} x {height}")
    return tab


def case_phone(session):
    """On phones and a tablet (touch only, no keyboard): the canvas at s x s device pixels per game
    pixel with s fitting the screen, the controls shown beside it and outside it, and a tap on
    each of them playing what the replay plays, bit for bit."""
    web = WebSession(session)
    try:
        start = session.replay.shot([])
        steps = key_steps(session.replay, TAPPED)
        for width, height, ratio in PHONES:
            tab = _phone(web, session, width, height, ratio)
            what = f"a phone {width} x {height} at pixel ratio {ratio}"
            _check_crisp(session, tab, _scale(ratio, (width, height)), what)
            boxes = tab.evaluate("""[...document.querySelectorAll('#zv-controls button')].map(
                b => (r => [r.left, r.top, r.right, r.bottom])(b.getBoundingClientRect()))""")
            canvas = tab.canvas_box()
            inside = [b for b in boxes if b[0] < canvas[0] + canvas[2] and b[1] < canvas[1] + canvas[3]]
            if len(boxes) != 6 or any(b[2] - b[0] < 40 or b[3] - b[1] < 40 for b in boxes) or inside:
                raise CaseFailure(f"{what}: the controls are at {boxes}, the canvas at {canvas}: "
                                  "six buttons of at least 40 x 40 outside the canvas expected")
            if max(b[2] for b in boxes) > width:
                raise CaseFailure(f"{what}: the controls reach beyond the screen: {boxes}")
            check_sequence(_Tapping(tab), TAPPED, steps, start)
            _check_game_keys(tab, "".join(TAPPED))
            at = tab.evaluate("[scrollX, scrollY, visualViewport.scale, "
                              "String(getSelection()), document.activeElement.id]")
            if at != [0, 0, 1, "", "zv-keys"]:
                raise CaseFailure(f"{what}: the taps scrolled, zoomed, selected or took the "
                                  f"focus: {at}")
            # Turned on its side, the phone has room for another s, which the page follows.
            tab.emulate_phone(height, width, ratio)
            s = _scale(ratio, (height, width))
            tab.wait_until(f"(r => Math.abs(r.width * {ratio} - {CLIENT_W * s}) < 0.1)"
                           "(document.getElementById('zv-canvas').getBoundingClientRect())",
                           f"the canvas at s = {s} on {what} turned on its side")
            tab.evaluate("scrollTo(0, 0), 0")
            _check_crisp(session, tab, s, what + " turned on its side", steps[-1]["final"])
    finally:
        web.close()


# The repeat of a held button (controls.js): the desktop keyboard's.
REPEAT_DELAY_MS = 500
REPEAT_INTERVAL_MS = 1000 / 30


def case_phone_hold(session):
    """A finger held on a button types its character, then repeats it after the repeat delay at
    the repeat rate, and stops when lifted; a second finger on another button types its own
    character beside the first's repeats, each lifted on its own."""
    web = WebSession(session)
    try:
        tab = _phone(web, session, *PHONES[0])
        walk, jump = tab.evaluate(_BUTTON_AT.format(key="6")), tab.evaluate(_BUTTON_AT.format(key=" "))
        down = tab.evaluate("performance.now()")
        tab.touch("start", [(1, *walk)])
        keys = tab.wait_until("window.__zvGameKeys.length >= 8 && window.__zvGameKeys",
                              "eight characters from a held button")
        tab.touch("start", [(1, *walk), (2, *jump)])
        tab.wait_until("window.__zvGameKeys.includes(32)", "the second finger's character")
        tab.touch("move", [(1, *walk)])  # the second finger lifted
        count = tab.evaluate("window.__zvGameKeys.length")
        tab.wait_until(f"window.__zvGameKeys.length >= {count + 3}", "the first finger repeating on")
        tab.touch("end", [])
        up = tab.evaluate("performance.now()")
        keys = tab.evaluate("window.__zvGameKeys")
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            if tab.evaluate("window.__zvGameKeys.length") != len(keys):
                raise CaseFailure("the button went on repeating after the finger was lifted")
            time.sleep(0.05)
        log(f"held for {up - down:.0f} ms: the game was given {len(keys)} characters: {keys}")
        if keys.count(32) != 1 or set(keys) != {54, 32} or keys[0] != 54:
            raise CaseFailure(f"two fingers, on 6 held and space tapped, gave {keys}")
        # However late the timers ran, n characters of the held button take the delay and
        # n - 2 intervals after the first at least (a repeat never comes early).
        walks = keys.count(54)
        least = REPEAT_DELAY_MS + (walks - 2) * REPEAT_INTERVAL_MS
        if up - down < least:
            raise CaseFailure(f"{walks} characters came within {up - down:.0f} ms of the press: "
                              f"repeats faster than {REPEAT_DELAY_MS} ms, then 30 a second")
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
    "typed_once": (case_typed_once, 120, False),
    "offline": (case_offline, 180, False),
    "installable": (case_installable, 120, False),
    "served_single_file": (case_served_single_file, 120, False),
    "sandboxed": (case_sandboxed, 180, False),
    "phone": (case_phone, 240, False),
    "phone_hold": (case_phone_hold, 120, False),
})


def _in_browser(browser, case):
    def run(session):
        session.browser = browser
        case(session)
    run.tools = browser_tools(browser)  # the programs the case runs
    return run


CASES = {f"web.{browser}.{name}": Case(_in_browser(browser, case), timeout, WEB, timing=timing)
         for browser in BROWSERS for name, (case, timeout, timing) in WEB_CASES.items()}


def browser_of(case_name):
    """The browser a web.* case runs in."""
    return case_name.split(".")[1]
