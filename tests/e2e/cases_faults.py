"""Fault cases: signals, a stalled process, a lost or missing X server, and floods of typing."""
import os
import random
import signal
import socket
import struct
import time

from harness import TICK_S, X11, X_TOOLS, Case, CaseFailure, log, needs
from harness_replay import SceneModel, glide_stages
from harness_x11 import base_env, proc_state, proc_status, unused_display



def stage_of(stages, img):
    return stages.index(img) if img is not None and img in stages else None


# --------------------------------------------------------------------------------------------
SIGNAL_CASES = [
    ("SIGTERM at rest", signal.SIGTERM, None),
    ("SIGTERM mid-walk", signal.SIGTERM, "6" * 21),
    ("SIGINT at rest", signal.SIGINT, None),
    ("SIGINT mid-glide", signal.SIGINT, " "),
    ("SIGHUP at rest", signal.SIGHUP, None),
    ("SIGHUP mid-walk", signal.SIGHUP, "6" * 21),
]


@needs(*X_TOOLS)
def case_signals(session):
    x = session.xserver()
    start = session.replay.shot([])
    failures = []
    for name, sig, keys in SIGNAL_CASES:
        game = x.start_game()
        game.find_window()
        game.set_moving(start, keys)
        t0 = time.monotonic()
        game.proc.send_signal(sig)
        failure = game.clean_exit_failure(name, t0)
        if failure:
            failures.append(failure)
    if failures:
        raise CaseFailure("; ".join(failures))


# --------------------------------------------------------------------------------------------
@needs(*X_TOOLS)
def case_stall(session):
    """SIGSTOP for 2.5 s mid-glide: on SIGCONT one owed tick runs at once, the rest at 90 ms."""
    stages = glide_stages(session.replay)
    start = session.replay.shot([])
    for attempt in range(1, 4):
        x = session.xserver()
        game = x.start_game()
        game.find_window()
        game.wait_for(start, what="the start frame")
        game.type(" ")
        game.wait_changed(start, what="the glide")
        game.proc.send_signal(signal.SIGSTOP)
        deadline = time.monotonic() + 5
        while proc_state(game.pid) != "T":
            if time.monotonic() > deadline:
                raise CaseFailure("the game did not stop on SIGSTOP")
            time.sleep(0.005)
        # The X server may still be drawing what the game sent before it stopped: wait until
        # two captures in a row agree.
        deadline, shown, previous = time.monotonic() + 5, game.screenshot(), None
        while shown != previous:
            if time.monotonic() > deadline:
                raise CaseFailure("the window kept changing while the game was stopped")
            shown, previous = game.screenshot(), shown
        stopped_at = stage_of(stages, shown)
        if stopped_at is None:
            raise CaseFailure("while stopped the window shows no step of the glide")
        if stopped_at > 4:
            log(f"attempt {attempt}: stopped too late (glide step {stopped_at}); again")
            session.stop_all()
            continue
        time.sleep(2.4)
        if stage_of(stages, game.screenshot()) != stopped_at:
            raise CaseFailure("the window changed while the game was stopped")
        t0 = time.monotonic()
        game.proc.send_signal(signal.SIGCONT)
        samples = []  # (capture began, capture ended, glide step), seconds after SIGCONT
        while time.monotonic() - t0 < 1.5:
            began = time.monotonic() - t0
            img = game.screenshot()
            ended = time.monotonic() - t0
            step = stage_of(stages, img)
            if step is None:
                path = session.save(img, "after-sigcont") if img else "none"
                raise CaseFailure(f"after SIGCONT the window showed a frame that is no step of the glide ({path})")
            samples.append((began, ended, step))
        log(f"stopped at glide step {stopped_at} for 2.5 s (~27 ticks owed); after SIGCONT: "
            + ", ".join(f"{e * 1000:.0f}ms:{s}" for _, e, s in samples[:40]))
        check_pace(samples, stopped_at)
        game.assert_stays(stages[-1], 0.5, "the finished glide")
        return
    raise CaseFailure("could not stop the game early enough in the glide in 3 attempts")


def check_pace(samples, stopped_at):
    # Ticks run at SIGCONT and then every 90 ms, so by a capture that ended t seconds after
    # SIGCONT at most 1 + floor(t / 90 ms) steps can have happened. Running the owed ticks
    # (or several of them) at once breaks this at the first samples.
    for began, ended, step in samples:
        allowed = stopped_at + 1 + int(ended / TICK_S)
        if step > allowed:
            raise CaseFailure(f"{ended * 1000:.0f} ms after SIGCONT the glide was at step {step}; "
                              f"it was stopped at step {stopped_at}, so at most {min(8, allowed)} "
                              "is possible without running owed ticks at once")
    for (_, _, a), (_, _, b) in zip(samples, samples[1:]):
        if b < a:
            raise CaseFailure(f"the glide went back from step {a} to step {b}")
    # A capture shows the window somewhere between its begin and its end, so the first capture
    # with the finished glide proves only that it finished by that capture's end.
    finished = [ended for _, ended, step in samples if step == 8]
    if not finished:
        raise CaseFailure(f"the glide had not finished 1.5 s after SIGCONT (last step {samples[-1][2]})")
    earliest = (8 - stopped_at - 1) * TICK_S - 0.005
    if finished[0] < earliest:
        raise CaseFailure(f"the glide finished {finished[0] * 1000:.0f} ms after SIGCONT; "
                          f"{8 - stopped_at} more ticks at 90 ms take at least {earliest * 1000:.0f} ms")


# --------------------------------------------------------------------------------------------
X_LOST_CASES = [
    ("SIGKILL to Xvfb, game at rest", signal.SIGKILL, None),
    ("SIGKILL to Xvfb, game mid-walk", signal.SIGKILL, "6" * 21),
    ("SIGTERM to Xvfb, game mid-glide", signal.SIGTERM, " "),
]


@needs(*X_TOOLS)
def case_x_lost(session):
    start = session.replay.shot([])
    failures = []
    for name, sig, keys in X_LOST_CASES:
        x = session.xserver()
        game = x.start_game()
        game.find_window()
        game.set_moving(start, keys)
        x.kill(sig)
        rc, took = game.wait_exit(10.0)
        err = game.stderr()
        log(f"{name}: exit code {rc} after {took:.2f} s; stderr {err!r}")
        if rc is None:
            failures.append(f"{name}: the game was still running 10 s later ({game.describe_hang()})")
            session.stop(game.proc)
            continue
        if rc <= 0:
            failures.append(f"{name}: exit code {rc}" + (" (killed by a signal: a crash)" if rc < 0 else
                                                         ", expected non-zero"))
        if took > 2.0:
            failures.append(f"{name}: took {took:.2f} s to exit")
        lines = [l for l in err.splitlines() if l.strip()]
        clear = [l for l in lines if l.startswith("zozu-velko: ")
                 and any(w in l.lower() for w in ("display", "x server", "connection"))]
        if not clear:
            failures.append(f"{name}: no clear message on stderr (got {lines!r})")
        elif len(lines) > 1:
            log(f"note: {name}: {len(lines)} stderr lines")
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


# --------------------------------------------------------------------------------------------
def _stale_socket():
    """A display whose server died and left its socket behind: a bound unix socket nobody
    listens on, at a number far above those Xvfb -displayfd hands out to the other tests."""
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    for n in range(900, 1000):
        path = f"/tmp/.X11-unix/X{n}"
        if os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.bind(path)  # fails where the file exists, also when a parallel case just made it
        except OSError:
            continue
        finally:
            sock.close()  # the file stays; connecting to it is refused, as after a crash
        return f":{n}", path
    raise CaseFailure("no unused display number in 900-999 for a stale socket")


def _write_xauthority(path, cookie):
    """An Xauthority file with one MIT-MAGIC-COOKIE-1 for any host and display (FamilyWild, no
    display number): the X server started with -auth loads it, and a client given it offers it."""
    def counted(data):
        return struct.pack(">H", len(data)) + data
    with open(path, "wb") as f:
        f.write(struct.pack(">H", 0xFFFF) + counted(b"") + counted(b"")
                + counted(b"MIT-MAGIC-COOKIE-1") + counted(cookie))


def _check_refusals(session, rows, envs, args=()):
    """Runs the game once per row (name, key of `envs`, what its one line must say or None,
    and optionally the command line, else `args`); each must exit 1 with one line
    'zozu-velko: ...display...' on stderr and nothing on stdout."""
    failures = []
    for name, how, reason, *row_args in rows:
        ran = session.run_game_to_exit(envs[how], args=row_args[0] if row_args else args)
        if ran is None:
            failures.append(f"{name}: still running after 15 s")
            continue
        rc, lines, stdout, took = ran
        log(f"{name}: exit code {rc} after {took:.2f} s; stderr {lines!r}")
        if rc != 1:
            failures.append(f"{name}: exit code {rc}, expected 1")
        if len(lines) != 1 or not lines[0].startswith("zozu-velko: ") or "display" not in lines[0].lower():
            failures.append(f"{name}: expected one line 'zozu-velko: ...display...' on stderr, got {lines!r}")
        else:
            for part in [reason] if isinstance(reason, str) else reason or ():
                if part not in lines[0]:
                    failures.append(f"{name}: the line should say {part!r}: {lines[0]!r}")
        if stdout:
            failures.append(f"{name}: wrote to stdout: {stdout!r}")
    return failures


@needs()
def case_no_display(session):
    """Where neither backend finds its display the line names each try the command line asked
    for: both in the game's own order (Wayland first), one alone with --backend."""
    dead_display, dead_path = _stale_socket()
    # The game tries Wayland first: an empty runtime folder has no compositor, as on an X11
    # desktop (the one of a desktop session running the tests would open the window).
    runtime = session.private_dir()
    nothing = f"no Wayland compositor answers at {runtime}/wayland-0"

    def game_env(display=None, **more):
        return dict(base_env(display), XDG_RUNTIME_DIR=runtime, **more)
    envs = {"unset": game_env(), "empty": game_env(DISPLAY=""),
            "never": game_env(unused_display()), "dead": game_env(dead_display)}
    rows = [
        ("DISPLAY unset", "unset", [nothing, "DISPLAY is not set"]),
        ("DISPLAY empty", "empty", [nothing, "DISPLAY is not set"]),
        ("DISPLAY names a display no server ever had", "never",
         [nothing, "no X server answers at DISPLAY="]),
        (f"DISPLAY names a dead server ({dead_display}, socket left behind)", "dead",
         [nothing, f"no X server answers at DISPLAY={dead_display}"]),
        ("--backend=x11, DISPLAY unset", "unset", "zozu-velko: no X display: DISPLAY is not set",
         ["--backend=x11"]),
        ("--backend=x11, a dead server", "dead",
         f"zozu-velko: no X display: no X server answers at DISPLAY={dead_display}",
         ["--backend=x11"]),
        ("--backend=wayland beside a dead X server", "dead", f"zozu-velko: {nothing}",
         ["--backend=wayland"]),
    ]
    try:
        failures = _check_refusals(session, rows, envs)
    finally:
        os.unlink(dead_path)
    if failures:
        raise CaseFailure("; ".join(failures))


# What the own X11 backend says when an X display cannot be opened: only where nothing listens
# does it say "no X server answers at" the display; a server that refuses, or lacks the screen, is named so.
DISPLAY_REFUSED_ROWS = [
    ("DISPLAY names a display no server ever had", "never", "no X server answers at"),
    ("DISPLAY names a dead server (socket left behind)", "dead", "no X server answers at"),
    ("DISPLAY is no display name", "garbage", "is no display name"),
    ("a server that needs a cookie, none given", "no-cookie", "the X server refused access: "),
    ("a server that needs a cookie, the wrong one given", "wrong-cookie",
     "the X server refused access: "),
    ("screen 7 of a server with one screen", "screen7", "the X server there has no screen 7"),
]


@needs(*X_TOOLS)
def case_display_refused(session):
    dead_display, dead_path = _stale_socket()
    good, wrong = (os.path.join(session.workdir, name) for name in ("good.auth", "wrong.auth"))
    _write_xauthority(good, os.urandom(16))
    _write_xauthority(wrong, os.urandom(16))
    locked = session.xserver(extra_args=("-auth", good))
    envs = {
        "never": base_env(unused_display()),
        "dead": base_env(dead_display),
        "garbage": base_env("no-such-host-form"),
        "no-cookie": dict(base_env(locked.display),
                          XAUTHORITY=os.path.join(session.workdir, "no-such-file")),
        "wrong-cookie": dict(base_env(locked.display), XAUTHORITY=wrong),
        "screen7": dict(base_env(locked.display + ".7"), XAUTHORITY=good),
    }
    try:
        # The X11 backend's own messages: the X11 try alone, as a player who chose it gets.
        failures = _check_refusals(session, DISPLAY_REFUSED_ROWS, envs, args=["--backend=x11"])
    finally:
        os.unlink(dead_path)
    if failures:
        raise CaseFailure("; ".join(failures))


# --------------------------------------------------------------------------------------------
# Typed in the flood: mostly characters that are no command, 'e' (stop) often enough and the
# glide keys rarely enough that the figure stays near where it was (a random walk of about
# 25 px), and every command character.
FLOOD_ALPHABET = "e" * 12 + "6" * 3 + "4" * 3 + "2" * 2 + "abcdfhijklmnopqrstuvwxyzEG013579!?.,;:-+*/()[]=_"
FLOOD_GLIDE_KEYS, FLOOD_GLIDE_SHARE = " g", 0.01
FLOOD_WORKERS = [  # (uses --window, extra characters that xdotool must map on the fly)
    (True, ""), (True, ""), (False, ""), (False, "éß"),
]
FLOOD_SECONDS = 12.0
FLOOD_CHUNK = 400


@needs(*X_TOOLS)
def case_flood(session):
    model = SceneModel(session.replay)
    x = session.xserver()
    game = x.start_game()
    game.find_window()
    game.wait_for(model.start, what="the start frame")
    rss0 = proc_status(game.pid, "VmRSS")
    seed = int(time.time())
    rng = random.Random(seed)
    log(f"flood seed {seed}; VmRSS at start {rss0} kB")
    running, typed, t0 = {}, 0, time.monotonic()
    rss, frames, next_sample = [], set(), t0

    def launch(i):
        use_window, extra = FLOOD_WORKERS[i]
        text = "".join(rng.choice(FLOOD_GLIDE_KEYS) if rng.random() < FLOOD_GLIDE_SHARE
                       else rng.choice(FLOOD_ALPHABET + extra * 2) for _ in range(FLOOD_CHUNK))
        argv = ["xdotool", "type", "--delay", "0"] + (["--window", str(game.wid)] if use_window else [])
        running[i] = session.spawn(f"flood{i}", argv + ["--", text], env=x.env)

    for i in range(len(FLOOD_WORKERS)):
        launch(i)
    while running:
        for i, p in list(running.items()):
            if p.poll() is not None:
                typed += FLOOD_CHUNK
                del running[i]
                if time.monotonic() - t0 < FLOOD_SECONDS:
                    launch(i)
        if time.monotonic() >= next_sample:
            next_sample += 0.5
            if not game.alive():
                raise CaseFailure(f"the game died during the flood: exit code {game.proc.returncode}, "
                                  f"stderr {game.stderr().strip()!r}")
            rss.append(proc_status(game.pid, "VmRSS"))
            img = game.screenshot()
            if img is None:
                raise CaseFailure("could not take a screenshot during the flood")
            frames.add(img)
        time.sleep(0.005)
    flood_s = time.monotonic() - t0
    log(f"flood: {typed} characters in {flood_s:.1f} s ({typed / flood_s:.0f}/s) from "
        f"{len(FLOOD_WORKERS)} xdotool processes; {len(frames)} distinct frames in {len(rss)} samples")
    if len(frames) < 3:
        raise CaseFailure(f"the window showed only {len(frames)} distinct frames during the flood: "
                          "it stopped repainting")

    # Settled: the same frame for 3 s (over 30 ticks: every motion has ended).
    settle_start, last, same_since = time.monotonic(), None, time.monotonic()
    while time.monotonic() - same_since < 3.0:
        if time.monotonic() - settle_start > 60:
            raise CaseFailure("the window was still changing 60 s after the flood ended")
        img = game.screenshot()
        if img != last:
            last, same_since = img, time.monotonic()
        time.sleep(0.05)
    log(f"settled {same_since - settle_start:.1f} s after the flood ended")
    rss.append(proc_status(game.pid, "VmRSS"))
    log(f"VmRSS kB: start {rss0}, during flood min {min(rss)} max {max(rss)}, after {rss[-1]}; "
        f"VmHWM {proc_status(game.pid, 'VmHWM')}")
    if not game.alive():
        raise CaseFailure(f"the game died after the flood: exit code {game.proc.returncode}")
    if max(rss) > 2 * rss0 + 10 * 1024:
        raise CaseFailure(f"resident memory grew from {rss0} kB to {max(rss)} kB during the flood")
    placed = model.consistent(last)
    if placed is None:
        saved = session.save(last, "after-flood")
        raise CaseFailure(f"after the flood the window is no consistent scene with the figure drawn once "
                          f"({saved}); matches {model.find_u(last)}")
    log(f"after the flood: {placed[0]} at ({placed[1]},{placed[2]})")

    # Still answering keys (typed through XTEST, like a real keyboard): 'e' shows the stance,
    # '2' then the ball, at the same top-left.
    for key, wanted in (("e", ("picR4", "picL4")), ("2", ("picR0", "picL0"))):
        x.tool("xdotool", "key", key)
        deadline, now = time.monotonic() + 10, None
        while time.monotonic() < deadline:
            img = game.screenshot()
            now = model.consistent(img) if img else None
            if now is not None and now[0] in wanted:
                break
            time.sleep(0.05)
        if now is None or now[0] not in wanted or now[1:] != placed[1:]:
            saved = session.save(img, f"after-flood-{key}") if img else "none"
            raise CaseFailure(f"after the flood, typing {key!r} at {placed} gave {now} ({saved}); "
                              f"expected one of {wanted} at the same place")
        log(f"typed {key!r}: {now[0]} at ({now[1]},{now[2]})")


CASES = {
    "fault.signals": Case(case_signals, 60, X11),
    "fault.stall": Case(case_stall, 120, X11, timing=True),
    "fault.x_lost": Case(case_x_lost, 60, X11),
    "fault.no_display": Case(case_no_display, 60, X11),
    "fault.display_refused": Case(case_display_refused, 60, X11),
    "fault.flood": Case(case_flood, 180, X11, timing=True),
}
