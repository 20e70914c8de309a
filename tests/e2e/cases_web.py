"""Cases of the game on a web page in headless Chromium: the same pixels, keys and tick as the
desktop window, checked against zozu-replay."""
import os
import shutil
import time

from backend_web import CHROMIUM, WebSession
from cases_faults import glide_stages
from cases_window import EXACT_SEQUENCES, check_sequence, sequence_expectations
from harness import (CAPTION, CLIENT_H, CLIENT_W, SETTLE_TIMEOUT_S, TICK_S, CaseFailure, log,
                     needs, settled_script)

# The average tick interval may stray this far from 90 ms: the worker's timer is late by a few
# milliseconds at either end of a measurement, and a loaded machine may drop a tick now and then
# (a late tick runs once); 60-odd intervals keep both well inside it.
TICK_TOLERANCE_MS = 10.0
# Handlers run in well under this; putImageData calls this close together come from one handler.
SAME_HANDLER_MS = 3.0


def _web(session):
    return WebSession(session, session.web_dir)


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


# --------------------------------------------------------------------------------------------
@needs(CHROMIUM)
def case_page(session):
    """Caption, canvas, colours, focus, favicon; and the time from loading to the first frame."""
    web = _web(session)
    try:
        tab = web.open_game()
        first = tab.puts()[0]
        log(f"load to first frame: {first[0]:.0f} ms (navigation start to the first putImageData)")
        if first[1:] != [0, 0, CLIENT_W, CLIENT_H]:
            raise CaseFailure(f"the first frame put on the canvas is {first[1:]}, not the whole canvas")
        facts = tab.evaluate("""(() => {
          const c = document.getElementById('zv-canvas'), r = c.getBoundingClientRect();
          const body = getComputedStyle(document.body);
          return {title: document.title, size: [c.width, c.height], box: [r.width, r.height],
                  rendering: getComputedStyle(c).imageRendering, background: body.backgroundColor,
                  text: body.color, focused: document.activeElement === c,
                  icon: document.querySelector('link[rel=icon]').href,
                  error: document.getElementById('zv-error').hidden};
        })()""")
        log(f"page: {facts}")
        want = {"title": CAPTION, "size": [CLIENT_W, CLIENT_H], "box": [CLIENT_W, CLIENT_H],
                "rendering": "pixelated", "background": "rgb(255, 255, 255)", "text": "rgb(0, 0, 0)",
                "focused": True, "error": True}
        wrong = {k: (facts[k], v) for k, v in want.items() if facts[k] != v}
        if wrong:
            raise CaseFailure(f"the page differs (seen, expected): {wrong}")
        icon = tab.evaluate(f"fetch({facts['icon']!r}).then(r => r.ok ? r.blob() : null)"
                            ".then(b => b && b.type + ' ' + b.size)")
        if not icon or not icon.startswith("image/png "):
            raise CaseFailure(f"the favicon {facts['icon']} is not served as a PNG: {icon}")
        # Focus taken away goes back to the canvas with a click on it.
        tab.evaluate("document.activeElement.blur()")
        for kind in ("mousePressed", "mouseReleased"):
            tab.call("Input.dispatchMouseEvent", {"type": kind, "x": 100, "y": 100, "button": "left",
                                                  "clickCount": 1})
        if not tab.evaluate("document.activeElement === document.getElementById('zv-canvas')"):
            raise CaseFailure("a click on the canvas did not give it the focus")
    finally:
        web.close()


@needs(CHROMIUM)
def case_high_dpi(session):
    """On a high-DPI screen the canvas is an integer number of screen pixels per game pixel."""
    web = _web(session)
    try:
        for ratio, zoom in ((1.0, 1), (1.5, 1), (2.0, 2), (3.0, 3)):
            tab = web.browser.new_page()
            tab.call("Emulation.setDeviceMetricsOverride", {"width": 1200, "height": 900,
                                                            "deviceScaleFactor": ratio, "mobile": False})
            tab.open(web.server.url)
            box = tab.evaluate("(r => [r.width * devicePixelRatio, r.height * devicePixelRatio])"
                               "(document.getElementById('zv-canvas').getBoundingClientRect())")
            log(f"device pixel ratio {ratio}: canvas covers {box[0]:.2f} x {box[1]:.2f} screen pixels")
            # Layout keeps sizes in 1/64 CSS pixels; painting snaps them to whole screen pixels.
            if [round(v) for v in box] != [CLIENT_W * zoom, CLIENT_H * zoom]:
                raise CaseFailure(f"at device pixel ratio {ratio} the canvas covers {box} screen pixels, "
                                  f"expected {zoom} per game pixel")
    finally:
        web.close()


def case_exact(session, name):
    """As the desktop case: the start frame (canvas and screenshot), then each key's frames."""
    keys, steps = sequence_expectations(session.replay, name)
    web = _web(session)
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


@needs(CHROMIUM)
def case_repeats(session):
    """Auto-repeats of a held key count as typed characters, like the first press."""
    web = _web(session)
    try:
        tab = web.open_game()
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame")
        presses = 3
        tab.key("6")
        for _ in range(presses - 1):
            tab.key("6", repeat=True)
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
# characters beyond ASCII (one beyond 16 bits).
IGNORED = ["G", "E", "a", "5", "8", "\r", "\u00e9", "\u20ac", "\U0001f600"]
COMMANDS = "64 g2e"


@needs(CHROMIUM)
def case_ignored(session):
    """Every other character changes nothing, and only the six commands lose their default action."""
    web = _web(session)
    try:
        tab = web.open_game()
        start = session.replay.shot([])
        tab.wait_for(start, what="the start frame")
        for ch in IGNORED:
            tab.key(ch)
        seen = tab.wait_until(f"window.__zvKeys.length >= {len(IGNORED)} && "
                              "window.__zvKeys.every(k => k.length === 3) && window.__zvKeys",
                              "the keypress events")
        log(f"keypresses seen (code, repeat, default prevented): {seen}")
        tab.assert_stays(start, 1.0, "the start frame after characters that are no command")
        if any(k[2] for k in seen):
            raise CaseFailure(f"a character that is no command lost its default action: {seen}")
        # Nothing of the character's state moved either: one '6' walks exactly as from the start.
        keys, steps = sequence_expectations(session.replay, "walk_right")
        check_sequence(tab, keys, steps, start)
        for ch in COMMANDS:
            tab.key(ch)
        seen = tab.wait_until(f"window.__zvKeys.length >= {len(IGNORED) + 1 + len(COMMANDS)} && "
                              "window.__zvKeys.every(k => k.length === 3) && window.__zvKeys",
                              "the command keypresses")
        commands = seen[len(IGNORED):]
        if not all(k[2] for k in commands):
            raise CaseFailure(f"a command character kept its default action: {commands}")
    finally:
        web.close()


@needs(CHROMIUM)
def case_space_no_scroll(session):
    """Space glides and never scrolls the page, in a window too small for the canvas."""
    web = _web(session)
    try:
        tab = web.browser.new_page()
        tab.call("Emulation.setDeviceMetricsOverride", {"width": 300, "height": 200,
                                                        "deviceScaleFactor": 1, "mobile": False})
        tab.open(web.server.url)
        stages = glide_stages(session.replay)
        tab.wait_for(session.replay.shot([]), what="the start frame")
        # The page can scroll by keys: Page Down does (then back to the top).
        # Scrolls animate: each wait is for the scroll to end.
        tab.evaluate("window.__scrolled = new Promise(done => addEventListener("
                     "'scrollend', () => done(scrollY), {once: true})), 0")
        fields = {"key": "PageDown", "code": "PageDown", "windowsVirtualKeyCode": 34}
        tab.call("Input.dispatchKeyEvent", {"type": "keyDown", **fields})
        tab.call("Input.dispatchKeyEvent", {"type": "keyUp", **fields})
        if not tab.evaluate("window.__scrolled") > 0:
            raise CaseFailure("Page Down did not scroll the page: it cannot show a scroll")
        tab.evaluate("window.scrollTo({top: 0, behavior: 'instant'})")
        tab.wait_until("window.scrollY === 0", "scrolling back to the top")
        tab.key(" ")
        tab.wait_for(stages[-1], allowed=stages, what="the end of the glide")
        at = tab.evaluate("[window.scrollX, window.scrollY]")
        if at != [0, 0]:
            raise CaseFailure(f"the space bar scrolled the page to {at}")
    finally:
        web.close()


def _average_ticks(tab, bursts, what):
    intervals = []
    for key in WALKS[:bursts]:
        start = _burst(tab, key)
        times = _walk_ticks(tab, start)
        intervals += _intervals(times)
    mean = sum(intervals) / len(intervals)
    log(f"{what}: {len(intervals)} tick intervals, mean {mean:.1f} ms, "
        f"min {min(intervals):.1f}, max {max(intervals):.1f} ({1000 / mean:.1f} ticks a second)")
    if abs(mean - TICK_S * 1000) > TICK_TOLERANCE_MS:
        raise CaseFailure(f"{what}: ticks average {mean:.1f} ms apart, expected {TICK_S * 1000:.0f} "
                          f"+- {TICK_TOLERANCE_MS:.0f} ms")
    return mean


@needs(CHROMIUM)
def case_ticks(session):
    """Walks of 21 steps: the ticks that move the figure average 90 ms apart."""
    web = _web(session)
    try:
        tab = web.open_game()
        tab.wait_for(session.replay.shot([]), what="the start frame")
        _average_ticks(tab, 3, "visible page")
    finally:
        web.close()


@needs(CHROMIUM)
def case_hidden(session):
    """Minimized, the page is hidden and the ticks go on at 90 ms: a glide typed just before
    ends while hidden and shows its end on restore; walks typed just before tick at 90 ms."""
    stages = glide_stages(session.replay)
    web = _web(session)
    try:
        tab = web.open_game()
        tab.wait_for(session.replay.shot([]), what="the start frame")
        window = web.browser.call("Browser.getWindowForTarget", {"targetId": tab.target_id})

        def show(state, visibility):
            web.browser.call("Browser.setWindowBounds", {"windowId": window["windowId"],
                                                         "bounds": {"windowState": state}})
            return tab.wait_until(f"document.visibilityState === '{visibility}' && performance.now()",
                                  f"the page becoming {visibility}")

        # The page cannot be typed into while hidden: each key goes in, then the page is hidden.
        tab.key(" ")
        hidden_at = show("minimized", "hidden")
        tab.wait_for(stages[-1], allowed=stages, what="the end of the glide in the hidden page")
        steps_hidden = len(_handler_times(tab.puts(), hidden_at))
        log(f"glide steps made while hidden: {steps_hidden} of 8")
        show("normal", "visible")
        shown = tab.screen_pixels()
        if shown != stages[-1]:
            session.save(shown, "restored")
            raise CaseFailure("restored, the page does not show the finished glide: "
                              + shown.describe_diff(stages[-1], "page", "replay"))

        intervals, hidden_s = [], 0.0
        for key in WALKS:
            tab.type(key * 21)
            hidden_at = show("minimized", "hidden")
            times = _walk_ticks(tab, hidden_at)
            if tab.evaluate("document.visibilityState") != "hidden":
                raise CaseFailure("the page did not stay hidden during the walk")
            hidden_s += (times[-1] - hidden_at) / 1000
            intervals += _intervals(times)
            show("normal", "visible")
        mean = sum(intervals) / len(intervals)
        log(f"hidden page: {len(intervals)} tick intervals over {hidden_s:.1f} s, mean {mean:.1f} ms "
            f"({1000 / mean:.1f} ticks a second), max {max(intervals):.1f} ms")
        if abs(mean - TICK_S * 1000) > TICK_TOLERANCE_MS:
            raise CaseFailure(f"hidden, the ticks average {mean:.1f} ms apart, expected "
                              f"{TICK_S * 1000:.0f} +- {TICK_TOLERANCE_MS:.0f} ms")
    finally:
        web.close()


# (what, how the served page is broken)
BROKEN_PAGES = [
    ("the .wasm missing", lambda d: os.remove(os.path.join(d, "zozu-velko.wasm"))),
    ("the .wasm no WebAssembly", lambda d: open(os.path.join(d, "zozu-velko.wasm"), "wb").write(b"<html>")),
    ("the .js missing", lambda d: os.remove(os.path.join(d, "zozu-velko.js"))),
]


@needs(CHROMIUM)
def case_broken(session):
    """A page that cannot start the game says so on the page, under the canvas."""
    failures = []
    for what, breaks in BROKEN_PAGES:
        folder = os.path.join(session.workdir, "page-" + what.replace(" ", "-").replace(".", ""))
        shutil.copytree(session.web_dir, folder)
        breaks(folder)
        web = WebSession(session, folder)
        try:
            tab = web.browser.new_page()
            tab.call("Page.navigate", {"url": web.server.url})
            try:
                # (No element yet while the new page is still loading.)
                text = tab.wait_until("(e => e && !e.hidden && e.textContent)"
                                      "(document.getElementById('zv-error'))",
                                      f"a message on the page with {what}")
            except CaseFailure as e:
                failures.append(str(e))
                continue
            log(f"{what}: the page says {text!r}")
            if not text.startswith("The game stopped: "):
                failures.append(f"{what}: the page says {text!r}")
        finally:
            web.close()
    if failures:
        raise CaseFailure("; ".join(failures))


CASES = {f"web.exact.{name}": needs(CHROMIUM)(lambda s, n=name: case_exact(s, n))
         for name in EXACT_SEQUENCES}
CASES.update({
    "web.page": case_page,
    "web.high_dpi": case_high_dpi,
    "web.repeats": case_repeats,
    "web.ignored": case_ignored,
    "web.space_no_scroll": case_space_no_scroll,
    "web.ticks": case_ticks,
    "web.hidden": case_hidden,
    "web.broken": case_broken,
})
