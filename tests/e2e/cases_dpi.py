"""High DPI on X11: the window at the desktop's whole scale s (GDK_SCALE, else the XSETTINGS
manager's Gdk/WindowScalingFactor, else Xft.dpi, else 1), every game pixel an s x s block,
compared bit for bit with zozu-replay's frames upscaled by s."""
import os
import signal
import time

from harness import (CLIENT_H, CLIENT_W, START_X, START_Y, WHITE, WINDOW_TIMEOUT_S, WM_TOOLS, X11,
                     X_TOOLS, Case, CaseFailure, log, needs)
from harness_pictures import Image
from harness_replay import SceneModel, check_keys, settled_script, stages_after
from harness_wm import (check_icons, check_scaled_start, size_limits, wait_client, wait_framed,
                        x11_icon_sizes)


# Room for the window at s = 3: 1479 x 1170 at (216, 294), with a frame around it.
DPI_SCREEN = "2048x1536"
XSETTINGS_SELECTION = "_XSETTINGS_S0"


class Desktop:
    """How a case sets the scale: X resources (xrdb), GDK_SCALE, an XSETTINGS manager
    (xsettingsd) giving Gdk/WindowScalingFactor, a window manager (openbox)."""

    def __init__(self, resources=None, gdk_scale=None, xsettings=None, wm=False):
        self.resources, self.gdk_scale, self.xsettings, self.wm = resources, gdk_scale, xsettings, wm

    def describe(self):
        parts = [f"GDK_SCALE={self.gdk_scale}"] if self.gdk_scale is not None else []
        if self.xsettings is not None:
            parts.append(f"XSETTINGS Gdk/WindowScalingFactor {self.xsettings}")
        if self.resources:
            parts.append(repr(self.resources.strip()))
        parts.append("under openbox" if self.wm else "without a window manager")
        return ", ".join(parts)


class Xsettingsd:
    """An XSETTINGS manager on the case's X server, its setting in a file of its own."""

    def __init__(self, session, x):
        self.session, self.x = session, x
        self.config = os.path.join(session.workdir, f"xsettingsd-{time.monotonic_ns()}.conf")
        self.proc = None

    def write(self, factor):
        with open(self.config, "w") as f:
            f.write(f"Gdk/WindowScalingFactor {factor}\n")

    def start(self, factor):
        """Starts the manager with `factor` and waits until it owns the selection."""
        self.write(factor)
        self.proc = self.session.spawn("xsettingsd", ["xsettingsd", "-c", self.config],
                                       env=self.x.env)
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while not self.x.selection_owner(XSETTINGS_SELECTION):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise CaseFailure(f"xsettingsd did not take {XSETTINGS_SELECTION} (exit "
                                  f"{self.proc.poll()}): {open(self.proc.err_path).read()!r}")
            time.sleep(0.02)
        log(f"xsettingsd gives Gdk/WindowScalingFactor {factor}")

    def change(self, factor):
        """Gives `factor` from now on: the manager reads its file again on SIGHUP."""
        self.write(factor)
        self.proc.send_signal(signal.SIGHUP)
        log(f"xsettingsd told to give Gdk/WindowScalingFactor {factor}")

    def stop(self):
        """Ends the manager and waits until the selection has no owner."""
        self.session.stop(self.proc)
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while self.x.selection_owner(XSETTINGS_SELECTION):
            if time.monotonic() > deadline:
                raise CaseFailure(f"{XSETTINGS_SELECTION} still has an owner after xsettingsd ended")
            time.sleep(0.02)
        log("xsettingsd ended")


def start_scaled(session, desktop):
    """An X server with room for the scaled window, the desktop's settings made, the game
    started on it and its window found (framed, under a window manager)."""
    x = session.xserver(size=DPI_SCREEN)
    if desktop.wm:
        x.start_openbox()
    if desktop.resources:
        x.merge_resources(desktop.resources)
    manager = None
    if desktop.xsettings is not None:
        manager = Xsettingsd(session, x)
        manager.start(desktop.xsettings)
    env = {"GDK_SCALE": desktop.gdk_scale} if desktop.gdk_scale is not None else {}
    game = x.start_game(env=env)
    game.find_window()
    if desktop.wm:
        wait_framed(x, game.wid)
    log(f"game started with {desktop.describe()}")
    return x, game, manager


def check_size_limits(x, game, s, wm, what):
    """Without a window manager the size hints fix 493s x 390s; openbox honours the fixed border,
    so there only the minimum is set."""
    size = (CLIENT_W * s, CLIENT_H * s)
    want = (size, None) if wm else (size, size)
    deadline = time.monotonic() + WINDOW_TIMEOUT_S
    while size_limits(x, game.wid) != want:
        if time.monotonic() > deadline:
            raise CaseFailure(f"{what}: the size limits (min, max) are {size_limits(x, game.wid)}, "
                              f"expected {want}")
        time.sleep(0.02)


def case_scale(session, desktop, s):
    """Started at scale s, the client area is 493s x 390s at (72s, 98s) with size hints and icons
    of that scale, and shows the replay's frames in s x s blocks: at start (on the screen, too),
    after each typed key, and in the middle of a glide."""
    x, game, _ = start_scaled(session, desktop)
    check_scaled_start(session, x, game, s, x11_icon_sizes(s), f"scale-{s}")
    check_size_limits(x, game, s, desktop.wm, f"at scale {s}")


def enlarged(frame, state, sprites, s, width, height):
    """What a window of width x height device pixels at scale s shows of the replay's frame and
    state: the frame on the background in game pixels, the window's size divided by s and
    rounded up, with U drawn where it is also beyond the 493 x 390 of the replay's frame; upscaled
    by s and cut to the window, so that the last blocks show their left and top parts."""
    game_w, game_h = -(-width // s), -(-height // s)
    canvas = Image(game_w, game_h, bytes(WHITE) * (game_w * game_h)).paste(frame, 0, 0)
    canvas = canvas.paste(sprites[state["picture"]], state["left"], state["top"])
    return canvas.upscale(s).crop(0, 0, width, height)


@needs(*X_TOOLS, "xrdb")
def case_enlarged(session):
    """A window at scale 2 that another client makes larger, then narrower, to odd sizes (no
    window manager): the scene keeps its place and blocks, the background fills the rest, and
    the last column and row of blocks, cut in half by the window's edges, show the left and top
    halves of their game pixels, U's among them; at the normal size again, the window shows the
    replay's frame."""
    s = 2
    replay = session.replay
    model = SceneModel(replay)
    x, game, _ = start_scaled(session, Desktop(resources="Xft.dpi: 192\n"))
    game.wait_for(model.start.upscale(s), what="the start frame at scale 2")

    def resize(width, height):
        x.tool("xdotool", "windowsize", str(game.wid), str(width), str(height))
        wait_client(game, (width, height), f"after xdotool windowsize {width} {height}")

    # Wider by 8 blocks and a half, taller by 30 and a half: the half row is game row 420.
    width, height = 2 * 501 + 1, 2 * 420 + 1
    resize(width, height)
    game.wait_for(enlarged(model.start, model.start_state, model.sprites, s, width, height),
                  what=f"the start frame in the {width}x{height} window")
    # Five glides down, each one key and 8 ticks, leave U (the ball, rows 404 to 433) across
    # the half row, below the 390 rows of the replay's frame.
    glides = ["g"] * 5
    for n in range(1, len(glides) + 1):
        game.type("g")
        frame, state = replay.shot_and_state(settled_script(glides[:n]))
        game.wait_for(enlarged(frame, state, model.sprites, s, width, height),
                      what=f"glide {n} down in the {width}x{height} window")
    if not state["top"] < 420 < state["top"] + state["height"]:
        raise CaseFailure(f"replay: after {len(glides)} glides down U should cover game row 420: "
                          f"{state}")
    session.save(game.screenshot(), "enlarged-after-glides")
    # Narrower than the scene, with the half column (game column 77) across U too.
    width = 2 * 77 + 1
    resize(width, height)
    game.wait_for(enlarged(frame, state, model.sprites, s, width, height),
                  what=f"the glided frame in the {width}x{height} window")
    resize(CLIENT_W * s, CLIENT_H * s)
    game.wait_for(frame.upscale(s), what="the glided frame at the normal size")


@needs(*X_TOOLS, "xrdb")
def case_change(session):
    """Xft.dpi changed while the game runs (xrdb -merge): the window takes the new scale where
    it is, size hints and all, and shows the same state in blocks of the new size; a glide
    across the change goes on through its steps at either scale and ends as the replay's does,
    and the game goes on after it."""
    replay = session.replay
    x, game, _ = start_scaled(session, Desktop(resources="Xft.dpi: 96"))
    game.wait_for(replay.shot([]), what="the start frame at Xft.dpi 96")
    walked = check_keys(replay, game, ["6"], replay.shot([]), where=" at scale 1")
    x.merge_resources("Xft.dpi: 192\n")
    wait_client(game, (2 * CLIENT_W, 2 * CLIENT_H), "after Xft.dpi 192", (START_X, START_Y))
    game.wait_for(walked.upscale(2), what="the same frame at scale 2")
    check_size_limits(x, game, 2, False, "after Xft.dpi 192")
    stages = stages_after(replay, ["6"], " ")
    allowed = [walked.upscale(2), walked] + [i.upscale(2) for i in stages] + stages
    game.type(" ")
    x.merge_resources("Xft.dpi: 96\n")
    wait_client(game, (CLIENT_W, CLIENT_H), "back at Xft.dpi 96", (START_X, START_Y))
    # While the X server resizes the window it may show it unpainted for a moment; from the
    # first frame of the game on, every one must be a step of the glide.
    game.wait_for_frame(lambda im: im in allowed, what="a step of the glide after the change")
    game.wait_for(stages[-1], allowed=allowed, what="the end of the glide at scale 1")
    check_size_limits(x, game, 1, False, "back at Xft.dpi 96")
    check_keys(replay, game, ["4"], stages[-1], typed=["6", " "], where=", after the change")


@needs(*WM_TOOLS, "xrdb", "xsettingsd")
def case_change_xsettings(session):
    """Under openbox the XSETTINGS manager's value decides over Xft.dpi and is followed as it
    changes: 1, then 3 (the manager reloads its settings), then, once the manager has ended,
    Xft.dpi's 2, then 1 from a manager started anew. At each the window keeps its place, takes
    493s x 390s, the size hints and icons of s, and shows the same state in s x s blocks."""
    replay = session.replay
    x, game, manager = start_scaled(session, Desktop(resources="Xft.dpi: 144", xsettings=1,
                                                     wm=True))
    game.wait_for(replay.shot([]), what="the start frame at XSETTINGS 1 over Xft.dpi 144")
    place = game.geometry()[:2]
    walked = check_keys(replay, game, ["6"], replay.shot([]), where=" at scale 1")

    def check_at(s, what):
        wait_client(game, (CLIENT_W * s, CLIENT_H * s), what, place)
        game.wait_for(walked.upscale(s), what=f"the walked frame at scale {s}, {what}")
        check_size_limits(x, game, s, True, what)
        check_icons(x, game, x11_icon_sizes(s), f"at scale {s}, {what}")
        log(f"scale {s} {what}")

    manager.change(3)
    check_at(3, "after XSETTINGS 3")
    session.save(game.screenshot(), "xsettings-scale-3")
    manager.stop()
    check_at(2, "with no XSETTINGS manager, from Xft.dpi 144")
    Xsettingsd(session, x).start(1)
    check_at(1, "from a new XSETTINGS manager giving 1")
    check_keys(replay, game, ["4"], walked, typed=["6"], where=", after it")


# The scale at start from each source, in their order: name, desktop, scale.
SCALE_CASES = [
    ("dpi.xft_96", Desktop(resources="Xft.dpi: 96\n"), 1),
    ("dpi.xft_144", Desktop(resources="Xft.dpi: 144\n"), 2),
    ("dpi.xft_192", Desktop(resources="Xft.dpi: 192\n"), 2),
    ("dpi.xft_288", Desktop(resources="Xft.dpi: 288\n"), 3),
    # GDK_SCALE comes before both other sources...
    ("dpi.gdk_scale", Desktop(gdk_scale="2", xsettings=3, resources="Xft.dpi: 288\n"), 2),
    # ... unless it is no whole number: then Xft.dpi decides.
    ("dpi.gdk_scale_garbage", Desktop(gdk_scale="abc", resources="Xft.dpi: 192\n"), 2),
    # The XSETTINGS value comes before Xft.dpi, with and without a window manager.
    ("dpi.xsettings", Desktop(xsettings=2, resources="Xft.dpi: 288\n"), 2),
    ("dpi.xsettings_wm", Desktop(xsettings=2, resources="Xft.dpi: 96\n", wm=True), 2),
]


def _tools(desktop):
    tools = WM_TOOLS if desktop.wm else X_TOOLS
    return (*tools, "xrdb") + (("xsettingsd",) if desktop.xsettings is not None else ())


CASES = {
    **{name: Case(needs(*_tools(desktop))(lambda session, d=desktop, s=s: case_scale(session, d, s)),
                  120, X11)
       for name, desktop, s in SCALE_CASES},
    "dpi.enlarged": Case(case_enlarged, 120, X11),
    "dpi.xrdb_change": Case(case_change, 120, X11),
    "dpi.xsettings_change": Case(case_change_xsettings, 120, X11),
}
