"""The desktop group: the game in each window manager and compositor of harness_desktops.DESKTOPS.

One case per desktop (and, where a compositor offers Xwayland, one natively and one through it)
starts the desktop once and the game in it several times. The first start carries the checks of
the window: it appears, its client area is 493 x 390 (a kiosk's: maximized to the output) and
stays so under each resize gesture of the desktop (each proved on a resizable control window of
the same kind: xlogo on X11 and through Xwayland, libdecor-demo natively), its place, the start
frame and the frame after each typed key equal the replay's, and keys typed through XTEST reach
it without a click. Then one start per way the desktop closes a window (exit 0, nothing on
stderr), and a last one where the desktop is killed: an X11 manager's death is no loss (the game
runs on and takes keys; the X server killed next is the loss), a compositor's is (one line,
exit 1).

Every check runs even where an earlier one failed (unless it needs what failed); the case ends
with one line per check, then fails if any did.
"""
import re
import signal
import time

import harness_shells
from harness import (CAPTION, CLIENT_H, CLIENT_W, DESKTOP, START_X, START_Y, WHITE,
                     WINDOW_TIMEOUT_S, X_TOOLS, Case, CaseFailure, log, needs, read_text)
from harness_desktops import (BY_NAME, DESKTOPS, GESTURES, WAYLAND, X11, X11_SCREEN,
                              Desktop, NativeWindow, XWindow, perform, require, settled_title_bar,
                              title_bar_close_point, wait_for, wait_window)
from harness_pictures import find_image
from harness_launch import StartupWatch
from harness_replay import check_keys
from harness_wayland import WaylandGame
from harness_x11 import Game
from harness_wm import window_fits

# Typed one at a time, each left to come to rest: a walk, a glide, the ball, the stance.
KEYS = ["6", " ", "2", "e"]
NATIVE, XWAYLAND = "native", "xwayland"


class Checks:
    """The outcome of each named check, in order: passed, failed (why) or not run (why)."""

    def __init__(self, label):
        self.label, self.results = label, []

    def run(self, name, check, needs=()):
        """Runs `check()`; a CaseFailure fails this check only. Returns True if it passed."""
        blocked = [n for n in needs if not self.passed(n)]
        if blocked:
            self.results.append((name, "not run", f"needs {', '.join(blocked)}"))
            return False
        log(f"check: {name}")
        try:
            note = check()
        except CaseFailure as e:
            log(f"FAILED {name}: {e}")
            self.results.append((name, "FAIL", str(e)))
            return False
        self.results.append((name, "pass", note or ""))
        return True

    def passed(self, name):
        return any(n == name and status == "pass" for n, status, _ in self.results)

    def finish(self):
        width = max(len(n) for n, _, _ in self.results)
        lines = [f"{self.label}: {n.ljust(width)}  {status}" + (f"  ({why})" if why else "")
                 for n, status, why in self.results]
        print("\n".join(lines), flush=True)
        failed = [n for n, status, _ in self.results if status != "pass"]
        if failed:
            raise CaseFailure(f"{len(failed)} of {len(self.results)} checks did not pass: "
                              + ", ".join(failed))


# --------------------------------------------------------------------------------------------
# The window: where it is and how large, on each kind of desktop.
# --------------------------------------------------------------------------------------------
def edges(shot, place):
    """The 3-pixel strips just right of and below a 493 x 390 client area at `place`: the
    desktop or the frame when the window has its size, the game's white background when the
    compositor made it larger (the game fills what lies beyond its scene with it)."""
    x, y = place
    strips = []
    if x + CLIENT_W + 3 <= shot.width:
        strips.append(shot.crop(x + CLIENT_W, y, 3, CLIENT_H))
    if y + CLIENT_H + 3 <= shot.height:
        strips.append(shot.crop(x, y + CLIENT_H, CLIENT_W, 3))
    return strips


def larger_on_screen(shot, place):
    """True when the screen shows the game's background right of or below its client area."""
    return any(s.is_uniform(WHITE) for s in edges(shot, place))


def wait_managed(x, wid, game):
    """Waits until the manager has taken the window in (set its WM_STATE)."""
    deadline = time.monotonic() + WINDOW_TIMEOUT_S
    while "Normal" not in x.xprop(wid, "WM_STATE"):
        if not game.alive() or time.monotonic() > deadline:
            raise CaseFailure("the manager did not take the window in (no WM_STATE)")
        time.sleep(0.05)


class Play:
    """The game of one case: started (or given, as a launcher started it), found, and typed into,
    on either kind of desktop."""

    def __init__(self, session, desk, how, game=None):
        self.session, self.desk, self.how = session, desk, how
        self.start_frame = session.replay.shot([])
        self.expected = self.start_frame  # what the window must show now
        self.typed = []
        desk.park_pointer()
        self.game = game or desk.start_game(native=how != XWAYLAND)
        # The window whose X geometry tells its size: the game's own X window, on X11 and
        # through Xwayland; natively, the frame found on the screen tells it.
        self.xwin = None

    @property
    def x11(self):
        return self.desk.row.kind == X11

    def appear(self):
        if self.x11:
            wid = self.game.find_window()
            self.xwin = XWindow(self.desk.x, wid, "the game")
            wait_managed(self.desk.x, wid, self.game)
            return f"window 0x{wid:x}, managed"
        if self.how == XWAYLAND:
            wid = self.game.xgame.find_window()
            self.xwin = XWindow(self.desk.xwayland, wid, "the game")
        place = self.game.locate(self.start_frame, what="the start frame on the screen")
        return f"start frame at {place} on the screen"

    def wait_drawn(self):
        """Waits until the window shows the start frame at its top-left (all of it, where the
        window has its size): the game has drawn, and the manager has had it for a while."""
        if self.x11:
            def drawn(img):
                return img.width >= CLIENT_W and img.height >= CLIENT_H and \
                    img.crop(0, 0, CLIENT_W, CLIENT_H) == self.start_frame
            self.game.wait_for_frame(drawn, what="the scene at the window's top-left")

    def check_start(self):
        """The window shows the start frame exactly (on Wayland its place was found by it)."""
        if self.x11:
            self.game.wait_for(self.start_frame, what="the start frame")
        return "equals the replay's"

    def window(self):
        """The game as a gesture target."""
        return self.xwin if self.xwin is not None else NativeWindow(self.game)

    def size_problem(self):
        """None while the client area is 493 x 390, else what it is."""
        if self.xwin is not None:
            rect = self.xwin.rect()
            if rect is None:
                return "the window is gone"
            if rect[2:] != (CLIENT_W, CLIENT_H):
                return f"the client area is {rect[2]}x{rect[3]}"
        if not self.x11:
            shot = self.desk.screenshot()
            if find_image(shot, self.expected) != self.game.place:
                saved = self.session.save(shot, "screen-moved")
                return f"the frame no longer shows at {self.game.place} ({saved})"
            if larger_on_screen(shot, self.game.place):
                saved = self.session.save(shot, "screen-larger")
                return f"the screen shows the game's background beyond 493 x 390 ({saved})"
        return None

    def check_maximized(self):
        """A kiosk shows its one window maximized: the scene at the output's top-left, the
        background beyond it, over the whole output (xdg-shell has a maximized client take the
        size it is given; through Xwayland the kiosk sets it)."""
        ow, oh = self.desk.output_size
        if self.xwin is not None and self.xwin.rect() != (0, 0, ow, oh):
            raise CaseFailure(f"the client area is {self.xwin.rect()}, not the {ow}x{oh} output")
        shot = self.desk.screenshot()
        why = window_fits(shot.crop(0, 0, ow, oh), self.expected)
        if why:
            saved = self.session.save(shot, "screen-not-maximized")
            raise CaseFailure(f"the output does not show the maximized window ({saved}): {why}")
        return f"maximized to the {ow}x{oh} output, the background beyond the scene"

    def check_size(self):
        if self.desk.row.maximizes:
            return self.check_maximized()
        problem = self.size_problem()
        if problem:
            raise CaseFailure(problem)
        if self.xwin is not None:
            return f"client area {self.xwin.rect()}, frame extents {self.xwin.extents()}"
        return "the frame on the screen"

    def check_place(self):
        if self.desk.row.maximizes:
            if self.game.place != (0, 0):
                raise CaseFailure(f"the maximized window is at {self.game.place}, not (0, 0)")
            return "at the output's top-left"
        if self.x11 and self.desk.row.places == "client":
            rect = self.xwin.rect()
            if rect[:2] != (START_X, START_Y):
                raise CaseFailure(f"the client area is at ({rect[0]},{rect[1]}), not "
                                  f"({START_X},{START_Y})")
            return f"client area at ({START_X},{START_Y})"
        # The manager or compositor places the window itself: it must lie wholly on the screen
        # (a frame found on the screen does) and not fill it.
        if self.desk.row.tiling:
            wid = self.xwin.wid if self.xwin is not None else None
            found = self.desk.layout_node(lambda n: n.get("window") == wid if wid is not None
                                          else n.get("pid") == self.game.pid)
            if found is None:
                raise CaseFailure(f"{self.desk.row.name}'s layout tree has no node of the game")
            node, floating = found
            if not floating:
                raise CaseFailure(f"{self.desk.row.name} tiles the window "
                                  f"({node['rect']['width']}x{node['rect']['height']})")
        if self.x11:
            x, y, w, h = self.xwin.rect()
            sw, sh = X11_SCREEN
            if x < 0 or y < 0 or x + w > sw or y + h > sh:
                raise CaseFailure(f"the client area {w}x{h} at ({x},{y}) is not wholly on the "
                                  f"{sw}x{sh} screen")
            return f"placed by the manager at ({x},{y})"
        if self.xwin is not None:
            x, y, w, h = self.xwin.rect()
            if (x, y) != self.game.place:
                raise CaseFailure(f"Xwayland says the client area is at ({x},{y}), the screen "
                                  f"shows it at {self.game.place}")
            ow, oh = self.desk.output_size
            if w >= ow or h >= oh - 60:
                raise CaseFailure(f"the window fills the {ow}x{oh} output ({w}x{h})")
        return f"placed by the compositor at {self.game.place}, wholly on its output"

    def check_overview(self):
        """GNOME Shell starts with its overview open: a window started from outside shows there
        as a thumbnail, and a typed key goes to the overview's search, not to the window (the
        shell's choice). Escape twice then clears the search and closes the overview; where a
        step fails, the shell is told to close it, so that the checks after this one can run."""
        desk = self.desk
        try:
            return self._overview_steps()
        finally:
            if desk.shell_eval("Main.overview.visible"):
                desk.shell_eval("Main.overview.hide()")
                wait_for(lambda: not desk.shell_eval("Main.overview.visible"), 10.0,
                         "the overview would not close")

    def _overview_steps(self):
        desk = self.desk
        title = f"global.get_window_actors().some(a => a.meta_window.get_title() == {CAPTION!r})"
        wait_for(lambda: desk.shell_eval(title), WINDOW_TIMEOUT_S,
                 "the shell shows no window of the game")
        if not desk.shell_eval("Main.overview.visible"):
            raise CaseFailure("the overview was not open when the game's window came")
        # The overview's preview of the window (a WindowPreview; the workspace minimap's tiny
        # picture is another class) as it shows on the screen, (width, height), once the
        # overview has laid it out smaller than the window.
        preview = ("(() => { let found = null; const walk = a => { if (a.metaWindow && "
                   f"a.metaWindow.get_title() == {CAPTION!r} && a.mapped && "
                   "a.constructor.name == 'WindowPreview') "
                   "found = a.get_transformed_size().map(Math.round); "
                   "a.get_children().forEach(walk); }; walk(Main.layoutManager.overviewGroup); "
                   "return found; })()")
        size = [None]

        def thumbnail():
            size[0] = desk.shell_eval(preview)
            return size[0] is not None and 0 < size[0][0] < CLIENT_W
        wait_for(thumbnail, WINDOW_TIMEOUT_S,
                 lambda: "the overview shows no preview of the game's window" if size[0] is None
                 else f"the overview's preview of the game stays {size[0][0]}x{size[0][1]}, not "
                      "smaller than the window")
        shot = desk.screenshot()
        self.session.save(shot, "overview-thumbnail")
        if find_image(shot, self.start_frame) is not None:
            raise CaseFailure("the game's frame shows at full size over the overview")
        self.type("6")
        wait_for(lambda: desk.shell_eval("Main.overview.searchEntry.get_text()") == "6", 10.0,
                 "the typed '6' did not reach the overview's search")
        self.session.save(desk.screenshot(), "overview-search")
        desk.x.tool("xdotool", "key", "Escape")
        wait_for(lambda: desk.shell_eval("Main.overview.searchEntry.get_text()") == "", 10.0,
                 "Escape did not clear the overview's search")
        desk.x.tool("xdotool", "key", "Escape")
        wait_for(lambda: not desk.shell_eval("Main.overview.visible"), 10.0,
                 "Escape did not close the overview")
        w, h = size[0]
        return f"a {w}x{h} thumbnail in the overview; '6' went to its search; Escape twice left it"

    def type(self, key):
        # Through XTEST, as a keyboard types: to whichever window has the keyboard focus.
        self.desk.x.type(key, None)

    def check_frames(self):
        """Each key typed settles on the replay's frame, passing only through replay frames."""
        if self.xwin is not None:
            self.xwin.wait_focused()
        self.expected = check_keys(self.session.replay, self.game, KEYS, self.expected,
                                   typed=self.typed, type_key=self.type)
        self.typed += KEYS
        return f"the frames after each of {KEYS} equal the replay's"


# --------------------------------------------------------------------------------------------
# The checks.
# --------------------------------------------------------------------------------------------
class ControlUnchanged(CaseFailure):
    """A gesture left the control window as it was: it proves nothing about the game."""


class Control:
    """A resizable window beside the game, of the same kind: proves that a gesture resizes a
    window that lets itself be resized. Its steps alternate between growing and shrinking it,
    so that it stays on the screen. Subclasses say how it starts and how it is measured."""

    step = -1  # shrinking first: the control never grows beyond the room it was given

    def prove(self, gesture, reach):
        """Makes the gesture on the control; fails unless it changed the control's size."""
        before = self.rect()
        if before is None:
            saved = self.desk.session.save(self.desk.screenshot(), "control-gone")
            raise CaseFailure(f"harness check: the control window is not on the screen ({saved})")
        perform(self.desk, gesture, self, reach, self.step)
        self.step = -self.step
        deadline = time.monotonic() + 10.0
        while time.monotonic() < deadline:
            after = self.rect()
            if after is not None and after[2:] != before[2:]:
                return before[2:], after[2:]
            time.sleep(0.05)
        raise ControlUnchanged(f"harness check: '{gesture.name}' left the resizable control "
                               f"window at {before[2]}x{before[3]}, so it proves nothing about "
                               "the game")

    def extents(self):
        return (0, 0, 0, 0)

    def apart(self, game_rect):
        """True when the control lies 40 pixels or more beside the game's client area (a
        frame's resize border, libdecor's shadow, reaches up to 24 pixels out)."""
        gx, _, gw, _ = game_rect
        cx, _, cw, _ = self.rect()
        return cx > gx + gw + 40 or cx + cw + 40 < gx

    def free_x(self, game_rect, width):
        """A left edge for a control `width` wide, in the middle of the wider free side."""
        gx, _, gw, _ = game_rect
        screen_w = self.desk.screen_size()[0]
        if gx > screen_w - (gx + gw):
            return max(0, (gx - width) // 2)
        return gx + gw + (screen_w - gx - gw - width) // 2


class XControl(Control):
    """xlogo on the desktop's X server: Xvfb, or Xwayland for the game through Xwayland."""

    def __init__(self, session, desk, game_rect):
        self.desk = desk
        self.x = desk.x if desk.row.kind == X11 else desk.xwayland
        geometry = "200x150+800+140"
        if desk.row.kind == WAYLAND:
            geometry = f"200x150+{self.free_x(game_rect, 200)}+80"
        self.proc = session.spawn("xlogo", ["xlogo", "-geometry", geometry], env=self.x.env)
        self.win = XWindow(self.x, wait_window(self.x, "^xlogo$", self.proc, "the xlogo control"),
                           "xlogo")
        if desk.row.kind == WAYLAND and not self.apart(game_rect):
            # The compositor put it over the game: moved aside its own way, or as the client
            # asks (the compositor's X window manager honours that).
            if not desk.move_window('[class="XLogo"]', self.free_x(game_rect, 200), 80):
                self.x.tool("xdotool", "windowmove", str(self.win.wid),
                            str(self.free_x(game_rect, 200)), "80", check=False)
            wait_for(lambda: self.apart(game_rect), 10.0,
                     lambda: f"the control window at {self.rect()} lies over the game at "
                             f"{game_rect} and would not move")

    def rect(self):
        return self.win.rect()

    def extents(self):
        return self.win.extents()


# The checkerboard that libdecor-demo draws: its colours while active and while inactive.
DEMO_COLOURS = {bytes((142, 142, 142)), bytes((188, 188, 188)), bytes((72, 72, 72))}


def find_checkerboard(shot, seed=None):
    """(x, y, width, height) of libdecor-demo's checkerboard on the screen, or None. From a
    seed inside it (the top-left corner stays put while the bottom-right corner is dragged),
    else the first long run of its colours, it reaches as far as its colours go."""
    def demo(x, y):
        return 0 <= x < shot.width and 0 <= y < shot.height and \
            bytes(shot.pixel(x, y)) in DEMO_COLOURS
    if seed is None or not demo(*seed):
        seed = None
        for y in range(0, shot.height, 4):
            row = shot.row(y)
            run, colours = 0, set()
            for x in range(shot.width):
                pixel = row[x * 3:x * 3 + 3]
                if pixel in DEMO_COLOURS:
                    run += 1
                    colours.add(pixel)
                else:
                    run, colours = 0, set()
                if run >= 64 and len(colours) > 1:  # squares of two colours, not a plain area
                    seed = (x - 60, y)
                    break
            if seed:
                break
        if seed is None:
            return None
    sx, sy = seed
    x0, x1, y0, y1 = sx, sx, sy, sy
    while demo(x0 - 1, sy):
        x0 -= 1
    while demo(x1 + 1, sy):
        x1 += 1
    while demo(sx, y0 - 1):
        y0 -= 1
    while demo(sx, y1 + 1):
        y1 += 1
    return (x0, y0, x1 - x0 + 1, y1 - y0 + 1)


class NativeControl(Control):
    """libdecor-demo, a resizable native client framed as the game is (libdecor's frame, or
    the compositor's where it offers to draw it). It tells nothing of its size: its
    checkerboard on the screen does."""

    def __init__(self, session, desk, game_rect):
        self.desk, self.last = desk, None
        self.proc = session.spawn("libdecor-demo", ["libdecor-demo"], env=desk.native_env())
        wait_for(lambda: self.rect() is not None, WINDOW_TIMEOUT_S,
                 "libdecor-demo did not show its checkerboard")
        # Measured once it has come to rest (the same twice in a row): a loaded desktop may show
        # it partly drawn first, narrower than it is, which would seem clear of the game.
        self.wait_at_rest()
        x, y, w, _ = self.rect()
        if not self.apart(game_rect) and \
                desk.move_window('[title="^libdecor demo$"]', self.free_x(game_rect, w), y):
            self.last = None
        # The compositor put it over the game: drag it aside by its title bar, again where a
        # loaded compositor missed the press (it takes one only once it has seen the pointer
        # arrive).
        for attempt in range(1, 4):
            if self.rect() is not None and self.apart(game_rect):
                break
            x, y, w, _ = self.rect()
            grab = (x + w // 2, y - desk.row.title_bar // 2)
            to = self.free_x(game_rect, w) + w // 2
            desk.pointer_to(*grab)
            steps = ["mousedown", "1", "sleep", "0.1"]
            for i in range(1, 9):
                steps += ["mousemove", "--sync", str(grab[0] + (to - grab[0]) * i // 8),
                          str(grab[1]), "sleep", "0.03"]
            desk.x.tool("xdotool", *steps, "mouseup", "1")
            self.last = None
            try:
                wait_for(lambda: self.rect() is not None and self.apart(game_rect), 5.0, "")
            except CaseFailure:
                log(f"libdecor-demo stayed over the game after drag {attempt}")
        if self.rect() is None or not self.apart(game_rect):
            raise CaseFailure(f"libdecor-demo at {self.rect()} lies over the game at "
                              f"{game_rect} and would not move")
        self.wait_at_rest()

    def wait_at_rest(self):
        seen = [None]

        def at_rest():
            now = self.rect()
            rest, seen[0] = now is not None and now == seen[0], now
            return rest
        wait_for(at_rest, 10.0, "libdecor-demo did not come to rest")

    def rect(self):
        seed = (self.last[0] + 4, self.last[1] + 4) if self.last else None
        found = find_checkerboard(self.desk.screenshot(), seed)
        if found:
            self.last = found
        return found


def check_gesture(play, control, gesture):
    row = play.desk.row
    reach = row.reach if play.xwin is not None else row.native_reach
    # The control's resize is the barrier: the desktop handles input in order, so once the
    # same gesture made after it has resized the control, it has handled the game's. A
    # desktop under load may miss a drag (a press before it saw the pointer arrive): where the
    # control stayed as it was, the pair proves nothing and is made again.
    for attempt in range(1, 4):
        perform(play.desk, gesture, play.window(), reach)
        try:
            before, after = control.prove(gesture, reach)
            break
        except ControlUnchanged:
            if attempt == 3:
                raise
            log(f"'{gesture.name}' left the control alone (attempt {attempt}): made again")
    play.desk.park_pointer()
    problem = play.size_problem()
    if problem:
        if play.xwin is not None:  # back to its size, so that it stays clear of the control
            play.xwin.x.tool("xdotool", "windowsize", str(play.xwin.wid), str(CLIENT_W),
                             str(CLIENT_H), check=False)
            wait_for(lambda: play.xwin.rect()[2:] == (CLIENT_W, CLIENT_H), 10.0,
                     lambda: f"the game could not be given back its size after '{gesture.name}'")
        raise CaseFailure(f"after '{gesture.name}' {problem} (the control went from "
                          f"{before[0]}x{before[1]} to {after[0]}x{after[1]})")
    play.game.wait_for(play.expected, timeout=10.0, what=f"the frame after '{gesture.name}'")
    return f"control {before[0]}x{before[1]} -> {after[0]}x{after[1]}; the game stayed 493x390"


def check_close(session, desk, how, close):
    """A fresh game, closed the desktop's way: exit 0 within 5 s and nothing on stderr."""
    play = Play(session, desk, how)
    play.appear()
    play.wait_drawn()
    t0 = time.monotonic()
    t0 = CLOSES[close](play) or t0  # a way that acts more than once says when it acted last
    failure = play.game.clean_exit_failure(close, t0, timeout=10.0, limit=5.0)
    if failure:
        saved = session.save(desk.screenshot(), f"after-{close}".replace(" ", "-"))
        raise CaseFailure(f"{failure} ({saved})")
    if play.game.stderr().strip():
        raise CaseFailure(f"exit 0 but stderr {play.game.stderr().strip()!r}")
    return "exit 0, nothing on stderr"


def _close_button(play):
    desk = play.desk
    rect, extents = play.window().rect(), play.window().extents()
    top = rect[1] - (extents[2] or desk.row.title_bar)
    if top < desk.row.panel:
        # weston may place a window with its title bar under its panel, where a press goes to
        # the panel: the player moves it down first (super + drag).
        x, y = rect[0] + 100, rect[1] + 100
        desk.pointer_to(x, y)
        desk.x.tool("xdotool", "keydown", "super", "mousedown", "1", "sleep", "0.1",
                    *[a for i in range(1, 9) for a in ("mousemove", "--sync", str(x), str(y + 10 * i),
                                                       "sleep", "0.03")],
                    "mouseup", "1", "keyup", "super")
        moved = (rect[0], rect[1] + 80)
        desk.park_pointer()
        if play.xwin is None:
            play.game.place = None
            play.game.place = moved if find_image(desk.screenshot(), play.expected) == moved \
                else play.game.locate(play.expected, what="the frame moved down")
        rect = play.window().rect()
    if play.xwin is not None:
        # A manager draws the buttons of a frame once it has made the window the active one
        # (kwin paints its bar in steps in the first moments): the bar is read after that.
        play.xwin.wait_focused()
    pressed_at = []
    for attempt in range(1, 4):
        shot = settled_title_bar(desk, rect, extents)
        point = title_bar_close_point(shot, rect, extents, desk.row.title_bar)
        if point is None:
            saved = play.session.save(shot, "no-close-button")
            raise CaseFailure(f"no button in the title bar above {rect} ({saved})")
        if point in pressed_at:
            # A nested kwin under load may leave the picture of the close button where the bar
            # had it before it dropped the maximize button: pressed in vain, it is a stale
            # picture, and the same button further left is the real one, as a player finds it.
            point = same_button_left_of(shot, point, rect) or point
        pressed_at.append(point)
        log(f"close button at {point} (client area {rect}, frame extents {extents})")
        play.session.save(shot, f"before-close-button-{attempt}")
        before = shot.crop(point[0] - 6, point[1] - 6, 12, 12)
        desk.pointer_to(*point)
        if desk.row.kind == WAYLAND:
            # A nested compositor takes the press only once it knows the pointer is over the
            # button (the button lights up, or its cursor shows there), which it may miss as
            # the pointer comes into its output window: the pointer comes in again then.
            deadline = time.monotonic() + 2.0
            while time.monotonic() < deadline and \
                    desk.screenshot().crop(point[0] - 6, point[1] - 6, 12, 12) == before:
                time.sleep(0.05)
        pressed = time.monotonic()
        desk.x.tool("xdotool", "click", "1")
        # A press that did not reach the button (on a loaded machine a compositor may not have
        # taken the pointer yet) is made again, as a player would; the game's own handling of
        # the close request is the same for every press.
        if play.game.wait_exit(3.0)[0] is not None:
            break
        log(f"the game still runs 3 s after press {attempt} on the close button")
    return pressed


def same_button_left_of(shot, point, rect):
    """The nearest place left of `point`, within the title bar, that shows the same 12 x 12
    picture as `point` (another picture of the same button), or None."""
    x, y = point
    button = shot.crop(x - 6, y - 6, 12, 12)
    for cx in range(x - 12, max(rect[0] + rect[2] // 2, 6), -1):
        if shot.crop(cx - 6, y - 6, 12, 12) == button:
            return (cx, y)
    return None


def _key(keys):
    def close(play):
        play.desk.x.tool("xdotool", "key", keys)
    return close


def _wmctrl(play):
    play.xwin.x.tool("wmctrl", "-i", "-c", hex(play.xwin.wid))


def _swaymsg_kill(play):
    play.desk.swaymsg(f"[pid={play.game.pid}]", "kill")


X_CLOSES = {"wmctrl -c"}  # closes of an X window only
CLOSES = {
    "close button": _close_button,
    "alt+F4": _key("alt+F4"),
    "super+shift+q": _key("super+shift+q"),
    "wmctrl -c": _wmctrl,
    "swaymsg kill": _swaymsg_kill,
}


def check_manager_killed(session, desk):
    """X11: the manager killed is no loss; the game runs on and takes keys. The X server
    killed then is: one line on stderr and exit 1."""
    play = Play(session, desk, None)
    play.appear()
    play.check_start()
    desk.kill(signal.SIGKILL)
    # The server gives the window back to the root window (the manager's save-set): wait
    # until it is a child of the root, mapped, and still shows the frame.
    deadline = time.monotonic() + WINDOW_TIMEOUT_S
    while True:
        tree = desk.x.tool("xwininfo", "-id", str(play.xwin.wid), "-tree", check=False).stdout
        m = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
        root = re.search(r"Root window id: (0x[0-9a-f]+)", tree)
        if m and root and m.group(1) == root.group(1) and \
                "IsViewable" in desk.x.tool("xwininfo", "-id", str(play.xwin.wid), check=False).stdout:
            break
        if not play.game.alive():
            raise CaseFailure(f"the game exited ({play.game.proc.returncode}) when the manager "
                              f"died; stderr {play.game.stderr().strip()!r}")
        if time.monotonic() > deadline:
            raise CaseFailure("the window was not given back to the root window")
        time.sleep(0.05)
    play.game.wait_for(play.expected, what="the frame once the manager is gone")
    problem = play.size_problem()
    if problem:
        raise CaseFailure(f"without the manager {problem}")
    # Usable: keys still reach it. Without a manager the pointer's window has the keyboard.
    rect = play.xwin.rect()
    desk.x.tool("xdotool", "mousemove", "--sync", str(rect[0] + 200), str(rect[1] + 200))
    play.check_frames()
    if play.game.stderr().strip():
        raise CaseFailure(f"the game wrote to stderr: {play.game.stderr().strip()!r}")
    desk.x.kill(signal.SIGKILL)
    return lost_failure(play, "the X server killed") or \
        "the game ran on and took keys; the X server killed: one line, exit 1"


def check_compositor_killed(session, desk, how):
    play = Play(session, desk, how)
    play.appear()
    desk.kill(signal.SIGKILL)
    return lost_failure(play, "the compositor killed") or "one line on stderr, exit 1"


def lost_failure(play, what):
    """Raises unless the game ended with exit code 1 and one line on stderr."""
    rc, took = play.game.wait_exit(10.0)
    lines = [l for l in play.game.stderr().splitlines() if l.strip()]
    log(f"{what}: exit code {rc} after {took:.2f} s; stderr {lines!r}")
    if rc is None:
        raise CaseFailure(f"{what}: the game still runs 10 s later ({play.game.describe_hang()})")
    if rc != 1:
        raise CaseFailure(f"{what}: exit code {rc}, expected 1; stderr {lines!r}")
    if len(lines) != 1 or not lines[0].startswith("zozu-velko: "):
        raise CaseFailure(f"{what}: expected one line 'zozu-velko: ...' on stderr, got {lines!r}")
    return None


# --------------------------------------------------------------------------------------------
# The shells' own launchers.
# --------------------------------------------------------------------------------------------
# KWin's focus stealing prevention (kwinrc's FocusStealingPreventionLevel) as the Plasma cases
# launch at it: High, as the desktop starts, then Medium, Plasma's default.
HIGH, MEDIUM = 3, 2
LEVELS = {HIGH: "High", MEDIUM: "Medium"}
DEMANDS_ATTENTION = "_NET_WM_STATE_DEMANDS_ATTENTION"


def kwin_outcome(xwin, timeout=10.0):
    """What KWin did with a new X window as it took it in: "focused" (it has the X focus) or
    "demands attention" (KWin refused it the focus and flags it in the task bar instead, its
    _NET_WM_STATE_DEMANDS_ATTENTION); waits until one of the two shows."""
    x, outcome = xwin.x, [None]

    def decided():
        if x.tool("xdotool", "getwindowfocus", check=False).stdout.strip() == str(xwin.wid):
            outcome[0] = "focused"
        elif DEMANDS_ATTENTION in x.xprop(xwin.wid, "_NET_WM_STATE"):
            outcome[0] = "demands attention"
        return outcome[0] is not None
    wait_for(decided, timeout, lambda: f"{xwin.name} has neither the focus nor "
                                       f"{DEMANDS_ATTENTION} {timeout:.0f} s after it showed")
    return outcome[0]


class Launch:
    """The game started from the shell's launcher, and what is needed to judge it: a control
    window of another program that has the focus before (Plasma: KWin's focus stealing
    prevention then decides), the X startup-notification messages where the game is an X
    client; on Plasma, where the game is an X client, the GTK 3 reference started the same way
    (harness_shells.REFERENCE_TITLE)."""

    def __init__(self, session, desk, how):
        self.session, self.desk, self.how = session, desk, how
        self.play, self.control, self.watch, self.reference = None, None, None, None
        self.x_display = desk.x if desk.row.kind == X11 else \
            (desk.xwayland if how == XWAYLAND else None)

    def start(self):
        desk = self.desk
        if desk.row.shell == "plasma":
            self.focus_control()
        if self.x_display is not None:
            self.watch = StartupWatch(self.session, self.x_display)
        self.log_at = len(read_text(desk.proc.err_path))  # the compositor's log so far
        did, proc = self._launch(self.session.game_exe)
        pid = proc.pid
        if desk.row.kind == X11:
            game = Game(desk.x, proc)
        else:
            game = WaylandGame(desk, proc)
            game.xgame = Game(desk.xwayland, proc) if self.how == XWAYLAND else None
        self.env = harness_shells.process_environment(pid)
        self.play = Play(self.session, desk, self.how, game=game)
        self.play.appear()
        self.play.check_start()
        self.shown = time.monotonic()
        return f"{did}: pid {pid}, its frame shows"

    def focus_control(self):
        """Plasma: a focused xlogo, a window of another program, from which the launch must take
        the focus; started once, and given the focus back before each later launch."""
        x = self.desk.x if self.desk.row.kind == X11 else self.desk.xwayland
        if self.control is None:
            self.control = self.session.spawn("xlogo", ["xlogo", "-geometry", "200x150+900+600"],
                                              env=x.env)
            self.control_win = XWindow(x, wait_window(x, "^xlogo$", self.control, "xlogo"),
                                       "xlogo")
        else:
            x.tool("xdotool", "windowactivate", str(self.control_win.wid), check=False)
        self.control_win.wait_focused()

    def check_focused(self):
        """The window has the keyboard focus, as the shell or its X server tells."""
        desk, play = self.desk, self.play
        if play.xwin is not None:
            try:
                play.xwin.wait_focused(timeout=10.0)
            except CaseFailure:
                if self.control is not None and play.xwin.x.tool(
                        "xdotool", "getwindowfocus", check=False).stdout.strip() == \
                        str(self.control_win.wid):
                    raise CaseFailure("the focus stayed on the xlogo control window") from None
                raise
            return f"the X focus is on the game's window 0x{play.xwin.wid:x}"
        if desk.row.shell == "gnome":
            wait_for(lambda: desk.focused_pid() == play.game.pid, 10.0,
                     lambda: f"the shell gives the focus to pid {desk.focused_pid()}, not the "
                             f"game's {play.game.pid}")
            return "the shell's focused window is the game's"
        # kwin_wayland tells no client which native window is focused; the X control window
        # losing the focus shows that kwin activated another.
        x = self.control_win.x
        wait_for(lambda: x.tool("xdotool", "getwindowfocus", check=False).stdout.strip()
                 != str(self.control_win.wid), 10.0,
                 "the xlogo control window kept the focus")
        return "the xlogo control window lost the focus to it"

    def check_as_reference(self):
        """KWin at High: the game's window fares as the GTK 3 reference's, launched from KRunner
        the same way right after it, beside the same focused xlogo. KWin at High gives a new
        window the focus only where no window is active or the active one is of the same
        program, so by design neither is focused: each demands attention. Their launch IDs are
        compared too: through Xwayland KRunner gives either only an XDG_ACTIVATION_TOKEN.

        Which window is active as the new one maps is KRunner's race with it: KRunner hides on
        the Enter that starts the program, and on a loaded machine it may still be the active
        window when the program's maps. KWin then refuses the new window as ever, puts it next
        below KRunner in its focus chain, and gives it the focus as KRunner goes, whatever the
        program. A pair that differs may be that race, so it is made again, up to three times
        (as a gesture that left its control alone is); three in a row that differ fail."""
        results = []
        for attempt in range(1, 4):
            if attempt > 1:
                self.session.stop(self.reference)
                self.watch.close()
                self.start()
            game = kwin_outcome(self.play.xwin)
            game_ids = launch_ids(self.env)
            self.session.stop(self.play.game.proc)
            ref, ref_ids = self._launch_reference()
            if (game, list(game_ids)) == (ref, list(ref_ids)):
                again = f" (pair {attempt}; {'; '.join(results)})" if results else ""
                return (f"both {game}, launched with {' and '.join(game_ids)} "
                        f"({', '.join(game_ids.values())}; the reference's "
                        f"{', '.join(ref_ids.values())}){again}")
            results.append(f"the game's window {game} (launched with {game_ids}), the GTK 3 "
                           f"reference's {ref} (launched with {ref_ids})")
            log(f"pair {attempt} differs: {results[-1]}; made again")
        raise CaseFailure("; ".join(results))

    def _launch_reference(self):
        """The GTK 3 reference launched from KRunner beside the focused xlogo: what KWin did with
        its window (kwin_outcome) and its launch variables."""
        x = self.play.xwin.x
        self.focus_control()
        _, reference = self._launch(harness_shells.REFERENCE_PROGRAM,
                                    harness_shells.REFERENCE_TYPED,
                                    name="GTK 3 reference (launched)")
        self.reference = reference
        window = XWindow(x, wait_window(x, f"^{harness_shells.REFERENCE_TITLE}$", reference,
                                        "the GTK 3 reference"), "the GTK 3 reference")
        return kwin_outcome(window), launch_ids(harness_shells.process_environment(reference.pid))

    def _launch(self, program, typed=None, **named):
        """Starts `program` the desktop's way (desk.launch, `typed` for another entry than the
        game's) and finds the process it started in this desktop, killed with the session where
        it still runs (`named` names it, as LaunchedProcess's `name`). Returns what the desktop did
        and the process."""
        desk = self.desk
        known = {p.pid for p in self.session._procs}

        def started():
            return harness_shells.find_launched(program, desk.runtime, known, timeout=0) is not None
        did = desk.launch(started, typed)
        pid = harness_shells.find_launched(program, desk.runtime, known)
        proc = harness_shells.LaunchedProcess(pid, self.session.workdir, **named)
        self.session.at_stop(lambda: proc.poll() is None and proc.kill())
        return did, proc

    def check_busy_ends(self):
        """The launcher's busy state ends once the window shows: the X startup-notification
        'remove' message of the game's DESKTOP_STARTUP_ID (with _NET_STARTUP_ID on the window),
        or, natively, the launch of its token ended (GNOME: its startup sequence completed by
        xdg_activation_v1.activate; KWin: the token no longer the current one)."""
        desk, play = self.desk, self.play
        entry = "" if harness_shells.entry_starts_notify(desk.entry) else \
            " (the desktop entry has no StartupNotify=true)"
        if self.x_display is not None:
            sid = self.env.get("DESKTOP_STARTUP_ID")
            if not sid:
                token = self.env.get("XDG_ACTIVATION_TOKEN")
                raise CaseFailure(f"the launcher gave the game no DESKTOP_STARTUP_ID{entry}"
                                  + (f" (only XDG_ACTIVATION_TOKEN={token}, which an X client "
                                     "cannot use)" if token else ""))
            faults = []
            prop = self.x_display.xprop(play.xwin.wid, "_NET_STARTUP_ID")
            if sid not in prop:
                faults.append(f"the window's _NET_STARTUP_ID is not {sid!r} ({prop.strip()})")
            deadline = self.shown + 5.0
            while self.watch.removed(sid) is None and time.monotonic() < deadline:
                time.sleep(0.05)
            removed = self.watch.removed(sid)
            if removed is None:
                faults.append(f"no 'remove' message for {sid!r} within 5 s of the window "
                              f"showing (messages: {[m for _, m, _ in self.watch.messages]})")
            if faults:
                raise CaseFailure("; ".join(faults))
            return f"'remove' {removed - self.shown:+.2f} s from the window showing"
        # GLib 2.74 (Debian 12) passes a launch's token as DESKTOP_STARTUP_ID alone, and GNOME
        # Shell 43 takes it for the xdg_activation token, as GTK does on Wayland.
        token = self.env.get("XDG_ACTIVATION_TOKEN") or self.env.get("DESKTOP_STARTUP_ID")
        if not token:
            raise CaseFailure("the launcher gave the game neither XDG_ACTIVATION_TOKEN nor "
                              f"DESKTOP_STARTUP_ID{entry}")
        if desk.row.shell == "gnome":
            return self._gnome_launch_ends(token)
        return self._kwin_launch_ends(token)

    def _gnome_launch_ends(self, token):
        """GNOME Shell shows a launch as busy (the app STARTING, mutter's busy pointer) while
        its startup sequence is not completed; the game's xdg_activation_v1.activate with the
        sequence's id completes it. A completed sequence stays in mutter's list until its
        timeout, so the list alone tells nothing."""
        desk, app = self.desk, f"{harness_shells.DESKTOP_ENTRY_ID}.desktop"
        deadline = self.shown + 5.0
        while True:
            completed = desk.startup_sequences().get(token, True)  # gone: ended as well
            state = desk.app_state(app)
            if completed and state != "STARTING":
                return (f"the launch's sequence completed {time.monotonic() - self.shown:.2f} s "
                        f"after the window showed; the app is {state}")
            if time.monotonic() > deadline:
                raise CaseFailure(f"5 s after the window showed the launch {token!r} is still "
                                  f"busy: its sequence {'completed' if completed else 'not completed'}"
                                  f", the app {state} (no xdg_activation_v1.activate with the "
                                  "token)")
            time.sleep(0.1)

    def _kwin_launch_ends(self, token):
        """kwin_wayland 5.27 holds one current token, KRunner's, with the app id of the entry it
        launched; its launch feedback ends when the token does. It activates every new Wayland
        window as it maps it, and ends the current token when the window activated is of the
        token's app: the game's own xdg_activation_v1.activate, right after its mapping commit,
        then finds no current token and is refused ("current token: null"). Either that refusal
        or kwin activating the window with the token shows the launch ended with the window;
        a refusal naming another current token shows it still runs. kwin's debug output tells."""
        caption = f'caption="{CAPTION}"'
        deadline = self.shown + 5.0
        while True:
            lines = [l for l in read_text(self.desk.proc.err_path)[self.log_at:].splitlines()
                     if caption in l and "activat" in l]
            took = time.monotonic() - self.shown
            if any("activating" in l and "Refusing" not in l for l in lines):
                return f"kwin activated the window with the launch's token ({took:.2f} s after " \
                       "it showed)"
            refused = [(m.group(1), m.group(2)) for m in (KWIN_REFUSED.search(l) for l in lines)
                       if m]
            if (token, "null") in refused:
                return (f"kwin had ended the launch {token!r} as it activated the window; the "
                        f"game's request with it came {took:.2f} s after the window showed "
                        "(kwin: current token null)")
            if refused or time.monotonic() > deadline:
                raise CaseFailure(f"kwin did not end the launch {token!r} within 5 s of the "
                                  "window showing (no xdg_activation_v1.activate with it)"
                                  + (f"; it refused the request {refused[0][0]!r} while its "
                                     f"current token was {refused[0][1]!r}" if refused else ""))
            time.sleep(0.1)

    def stop(self):
        if self.watch is not None:
            self.watch.close()
        if self.play is not None:
            self.session.stop(self.play.game.proc)
        if self.reference is not None:
            self.session.stop(self.reference)
        if self.control is not None:
            self.session.stop(self.control)


# kwin's debug line for a request it refuses: the token given and its own current one.
KWIN_REFUSED = re.compile(r'Refusing to activate .*provided token:\s*"([^"]*)"\s*,\s*'
                          r'current token:\s*"([^"]*)"')


def launch_ids(env):
    """{name: value} of the launch variables a launcher gave a program, in a fixed order."""
    return {name: env[name] for name in ("DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN")
            if name in env}


def launch_once(session, desk, how, checks, label="launcher", level=None):
    """One start of the game from the shell's launcher, its checks named `label: ...`. At
    KWin's High and with the game an X client, its focus is judged against the GTK 3
    reference's; else it must be focused and take keys without a click."""
    launch = Launch(session, desk, how)
    shows = f"{label}: shows"
    checks.run(shows, launch.start)
    # Through Xwayland KRunner gives an X client no launch ID it can end (the reference's check
    # compares them).
    if not (desk.row.shell == "plasma" and how == XWAYLAND):
        checks.run(f"{label}: busy state ends", launch.check_busy_ends, needs=[shows])
    if level == HIGH:
        # Last: it ends the game before it starts the reference.
        checks.run(f"{label}: as the GTK 3 reference", launch.check_as_reference, needs=[shows])
    else:
        checks.run(f"{label}: focused", launch.check_focused, needs=[shows])
        checks.run(f"{label}: keys without a click", lambda: launch.play.check_frames(),
                   needs=[f"{label}: focused"])
    launch.stop()


def run_launcher(session, desk, how, checks):
    """The game started from the shell's own launcher. Plasma, with the game an X client (on
    X11, and through Xwayland), at KWin's High, then at Medium: at High KWin by design focuses
    no program's new window while another program's is active, and the game must fare as the
    GTK 3 reference; at Medium it must be focused. Natively kwin_wayland activates every new
    window whatever the level: High alone."""
    if desk.row.shell != "plasma":
        launch_once(session, desk, how, checks)
        return
    if desk.row.kind == WAYLAND and how == NATIVE:
        launch_once(session, desk, how, checks, "launcher at High")
        return
    launch_once(session, desk, how, checks, "launcher at High", HIGH)
    checks.run("KWin set to Medium", lambda: desk.set_focus_stealing_prevention(MEDIUM))
    launch_once(session, desk, how, checks, "launcher at Medium", MEDIUM)


def check_xwayland_on_demand(desk, game_started, how):
    """GNOME: Xwayland runs only once an X client needs it. Natively the game makes none start;
    through Xwayland its start makes one start. `game_started` is time.monotonic() just before
    the case's first game was started; a start within a clock tick of it counts as after."""
    if not desk.xwayland_on_demand:
        raise CaseFailure("mutter started Xwayland at once: no mount namespace for its start "
                          "as a systemd user unit")
    servers = {pid: harness_shells.process_start(pid) - game_started
               for pid in desk.xwayland_servers()}
    after = {pid: t for pid, t in servers.items() if t >= -0.02}
    earlier = ", ".join(f"pid {pid} {-t:.2f} s before the game" for pid, t in servers.items()
                        if pid not in after)
    if how == NATIVE:
        if after:
            raise CaseFailure(f"Xwayland started while the game ran natively (pid {list(after)})")
        return "no Xwayland started while the game ran natively" + \
            (f" (another client's ran already: {earlier})" if earlier else "")
    if not after:
        raise CaseFailure("no Xwayland started with the game's X connection"
                          + (f": one ran already ({earlier})" if earlier else ""))
    pid, t = next(iter(after.items()))
    return f"the game's X connection made mutter start Xwayland (pid {pid}, {t * 1000:+.0f} ms)"


# --------------------------------------------------------------------------------------------
def run_desktop(session, name, how):
    row = BY_NAME[name]
    checks = Checks(f"{name}" + (f" ({how})" if how else ""))
    desk = Desktop(session, row, how)
    game_started = time.monotonic()
    play = Play(session, desk, how)
    if row.shell == "gnome":
        checks.run("overview: a thumbnail, keys to its search", play.check_overview)
    checks.run("appears", play.appear)
    if row.shell == "gnome" and how == XWAYLAND:
        checks.run("Xwayland on demand", lambda: check_xwayland_on_demand(desk, game_started,
                                                                          how),
                   needs=["appears"])
    checks.run("maximized" if row.maximizes else "493x390", play.check_size, needs=["appears"])
    checks.run("place", play.check_place, needs=["appears"])
    checks.run("start frame", play.check_start, needs=["appears"])
    checks.run("keys without a click", play.check_frames, needs=["start frame"])
    controls = []
    if row.gestures:
        kind = NativeControl if how == NATIVE else XControl

        def start_control():
            controls.append(kind(session, desk, play.window().rect()))
            return f"{controls[0].proc.name} at {controls[0].rect()}"
        checks.run("control window", start_control, needs=["appears", "493x390"])
        for gname in row.gestures:
            checks.run(f"gesture: {gname}",
                       lambda: check_gesture(play, controls[0], GESTURES[gname]),
                       needs=["control window"])
    session.stop(play.game.proc)
    for control in controls:
        session.stop(control.proc)
    for close in row.closes:
        if close in X_CLOSES and how == NATIVE:
            continue
        checks.run(f"close: {close}", lambda: check_close(session, desk, how, close))
    if row.shell:
        run_launcher(session, desk, how, checks)
    if row.shell == "gnome" and how == NATIVE:
        checks.run("Xwayland on demand", lambda: check_xwayland_on_demand(desk, game_started,
                                                                          how))
    if row.kind == X11:
        checks.run("manager killed", lambda: check_manager_killed(session, desk))
    else:
        checks.run("compositor killed", lambda: check_compositor_killed(session, desk, how),
                   needs=["appears"])
    checks.finish()


def case_names():
    """desktop.<name> for X11, desktop.<name>.native and .xwayland for Wayland."""
    names = {}
    for row in DESKTOPS:
        if row.kind == X11:
            names[f"desktop.{row.name}"] = (row.name, None)
        else:
            names[f"desktop.{row.name}.native"] = (row.name, NATIVE)
            if row.xwayland:
                names[f"desktop.{row.name}.xwayland"] = (row.name, XWAYLAND)
    return names


# --------------------------------------------------------------------------------------------
# The manager replaced under the running game: each one started with --replace takes over from
# the one before (ICCCM's WM_S0 selection), which gives the window back to the root first.
# --------------------------------------------------------------------------------------------
REPLACED = ("openbox", "kwin_x11", "mutter_x11", "xfwm4")


def parent_of(x, wid):
    tree = x.tool("xwininfo", "-id", str(wid), "-tree", check=False).stdout
    m = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
    return int(m.group(1), 16) if m else None


def root_of(x):
    m = re.search(r"Window id: (0x[0-9a-f]+)", x.tool("xwininfo", "-root", check=False).stdout)
    return int(m.group(1), 16)


def check_managed_again(play):
    """The client area at (72, 98), 493 x 390, and the keys typed through XTEST act (the manager
    gave the window the focus, or left it there)."""
    wait_for(lambda: play.xwin.rect() == (START_X, START_Y, CLIENT_W, CLIENT_H), WINDOW_TIMEOUT_S,
             lambda: f"the client area is {play.xwin.rect()}, not {CLIENT_W}x{CLIENT_H} at "
                     f"({START_X},{START_Y})")
    play.check_frames()
    return f"client area at ({START_X},{START_Y}), {CLIENT_W}x{CLIENT_H}; keys act"


def replace_manager(play, desk, row):
    """Starts `row`'s manager with --replace and waits until it has framed the game's window anew
    (the one before has ended)."""
    old, old_frame, root = desk.proc, parent_of(desk.x, play.xwin.wid), root_of(desk.x)
    desk.proc = desk._spawn(row._replace(argv=(*row.argv, "--replace")), desk.x.env)
    deadline = time.monotonic() + WINDOW_TIMEOUT_S
    while old.poll() is None or parent_of(desk.x, play.xwin.wid) in (None, root, old_frame) or \
            "Normal" not in desk.x.xprop(play.xwin.wid, "WM_STATE"):
        if desk.proc.poll() is not None:
            raise CaseFailure(f"{row.name} --replace exited ({desk.proc.returncode}): "
                              f"{read_text(desk.proc.err_path)[-500:]}")
        if not play.game.alive():
            raise CaseFailure(f"the game exited ({play.game.proc.returncode}) as {row.name} "
                              f"replaced the manager; stderr {play.game.stderr().strip()!r}")
        if time.monotonic() > deadline:
            raise CaseFailure(f"{row.name} --replace did not take the window in (the manager "
                              f"before it {'ended' if old.poll() is not None else 'still runs'})")
        time.sleep(0.05)
    return check_managed_again(play)


def run_replaced(session):
    rows = [BY_NAME[name] for name in REPLACED]
    for row in rows:
        require(row)
    checks = Checks("replaced")
    desk = Desktop(session, rows[0])
    play = Play(session, desk, None)
    checks.run("appears", play.appear)
    checks.run(f"{rows[0].name}: place, size, keys", lambda: check_managed_again(play),
               needs=["appears"])
    for row in rows[1:]:
        checks.run(f"{row.name} --replace: place, size, keys",
                   lambda r=row: replace_manager(play, desk, r), needs=["appears"])
    if play.game.stderr().strip():
        checks.results.append(("nothing on stderr", "FAIL", play.game.stderr().strip()))
    checks.finish()


# Each case needs the X tools; the desktop's own programs it checks itself (harness_desktops).
CASES = {case: Case(needs(*X_TOOLS)(lambda session, n=name, h=how: run_desktop(session, n, h)),
                     300, DESKTOP)
         for case, (name, how) in case_names().items()}
CASES["desktop.replaced"] = Case(needs(*X_TOOLS)(run_replaced), 300, DESKTOP)
