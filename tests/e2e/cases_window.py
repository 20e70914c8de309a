"""Cases on a bare X server: the window shows exactly what the headless core renders."""
import time

from harness import CLIENT_W, RING_GREY, WINE, X11, X_TOOLS, Case, CaseFailure, log, needs
from harness_replay import (EXACT_SEQUENCES, SceneModel, check_sequence, sequence_expectations,
                            settled_script)
from harness_wm import check_client_area


def case_exact(session, name):
    replay = session.replay
    keys, steps = sequence_expectations(replay, name)

    x = session.xserver()
    game = x.start_game()
    game.find_window()
    start = replay.shot([])
    game.wait_for(start, what="the start frame")
    game.assert_stays(start, 0.3, "the start frame")
    if name == "start":
        # Where it shows the start frame, at once, and the whole screen shows it there.
        geo, _ = check_client_area(x, game, start, what="the window showing the start frame",
                                   timeout=0)
        log(f"client area geometry: {geo}")
    check_sequence(game, keys, steps, start)


@needs(*X_TOOLS)
def case_glide_height(session):
    """The ball rises 36 px in the real window, measured on the screenshots themselves."""
    model = SceneModel(session.replay)
    x = session.xserver()
    game = x.start_game()
    game.find_window()
    game.wait_for(model.start, what="the start frame")
    before = game.screenshot()
    hits = model.find_u(before)
    if len(hits) != 1 or hits[0][0] != "picR3":
        raise CaseFailure(f"expected the standing figure once in the start frame, found {hits}")
    _, x0, y0 = hits[0]
    # Through XTEST, as a real keyboard types, to the window that has the focus.
    x.tool("xdotool", "key", "space")
    # Wait for the frame the glide ends in; if it never shows, measure whatever the window
    # shows last, so the failure says where the ball went.
    expected = session.replay.shot(settled_script([" "]))
    try:
        game.wait_for(expected, what="the end of the glide")
    except CaseFailure as e:
        log(f"note: {e}")
    after = game.screenshot()
    hits = model.find_u(after)
    saved = session.save(after, "after-glide")
    if len(hits) != 1 or hits[0][0] != "picR0":
        raise CaseFailure(f"expected the ball once after the glide, found {hits} ({saved})")
    _, x1, y1 = hits[0]
    log(f"figure at ({x0},{y0}) before, ball at ({x1},{y1}) after the glide")
    if (x1, y0 - y1) != (x0, 36):
        raise CaseFailure(f"the ball moved from ({x0},{y0}) to ({x1},{y1}); expected 36 px straight up")
    game.assert_stays(after, 0.5, "the finished glide")
    if after != expected:
        raise CaseFailure("window after the glide differs from the replay: " + after.describe_diff(expected))


def ring_script(left, picture):
    """Replay lines that end with U at `left`, top 224, showing `picture`, with the ring shown."""
    if picture == "picR1":
        burst, pre = ["type " + "6" * 21, "tick"], left - 64 - 21
    else:  # picR5: one stride tick of a >= 2 px, then one of 21 px
        a = min(21, left - 64 - 21)
        if a < 2:
            return None
        burst, pre = ["type " + "6" * a, "tick", "type " + "6" * (22 - a), "tick"], left - 64 - 21 - a
    if pre < 0:
        return None
    return ["type 6", "tick 100"] * pre + burst


def grey_pixels(frame, background):
    """Positions of ring-grey pixels that the background does not have."""
    grey, found, at = bytes(RING_GREY), [], 0
    while True:
        at = frame.rgb.find(grey, at)
        if at < 0:
            return found
        if at % 3 == 0:
            x, y = (at // 3) % frame.width, (at // 3) // frame.width
            if background.pixel(x, y) != RING_GREY:
                found.append((x, y))
            at += 3
        else:
            at += 1


@needs(*X_TOOLS)
def case_speed_ring(session):
    """Fast typing of '6' shows the light-grey ring around the figure, placed as the core places it."""
    model = SceneModel(session.replay)
    for attempt in range(1, 4):
        x = session.xserver()
        game = x.start_game()
        game.find_window()
        game.wait_for(model.start, what="the start frame")
        typist = session.spawn("xdotool-sixes", ["xdotool", "type", "--delay", "5", "--window",
                                                 str(game.wid), "--", "6" * 400], env=x.env)
        ring_frames, shots, t0 = [], 0, time.monotonic()
        while typist.poll() is None and time.monotonic() - t0 < 10 and len(ring_frames) < 8:
            img = game.screenshot()
            shots += 1
            if img is not None and img not in ring_frames and grey_pixels(img, model.background):
                ring_frames.append(img)
        session.stop(typist)
        log(f"attempt {attempt}: {shots} screenshots, {len(ring_frames)} distinct frames with ring pixels")
        checked = [f for f in ring_frames if _check_ring_frame(session, model, f)]
        session.stop_all()
        if checked:
            log(f"{len(checked)} ring frames equal the replay render of their state")
            return
    raise CaseFailure("no screenshot with the whole ring and figure inside the window in 3 attempts "
                      "of fast typing '6'")


def _check_ring_frame(session, model, frame):
    """Checks one screenshot with ring pixels; False if the ring is clipped by the window edge."""
    grey = grey_pixels(frame, model.background)
    rx, ry = min(p[0] for p in grey), min(p[1] for p in grey)
    rw, rh = max(p[0] for p in grey) - rx + 1, max(p[1] for p in grey) - ry + 1
    if rx + 49 > CLIENT_W or rx + rw >= CLIENT_W:
        return False
    saved = session.save(frame, f"ring-frame-{rx}")
    hits = model.find_u(frame, wildcard=RING_GREY, names=["picR1", "picR5"])
    if len({(hx, hy) for _, hx, hy in hits}) != 1:
        raise CaseFailure(f"ring frame {saved}: expected one striding figure, found {hits}")
    picture, ux, uy = hits[0]
    log(f"ring box {rw}x{rh} at ({rx},{ry}); {picture} at ({ux},{uy})")
    if (rw, rh) != (49, 49):
        raise CaseFailure(f"ring frame {saved}: ring box is {rw}x{rh}, expected 49x49")
    if (rx - ux, ry - uy) != (-2, -8):
        raise CaseFailure(f"ring frame {saved}: ring box at ({rx},{ry}) is offset ({rx - ux},{ry - uy}) "
                          f"from the figure at ({ux},{uy}); expected (-2,-8)")
    script = ring_script(ux, picture) if uy == 224 else None
    if script is None:
        raise CaseFailure(f"ring frame {saved}: {picture} at ({ux},{uy}) with the ring is no state "
                          "that typing '6' can reach")
    expected, state = session.replay.shot_and_state(script)
    if not state["ring"]["visible"] or state["left"] != ux or state["picture"] != picture:
        raise CaseFailure(f"replay of the ring state went wrong: {state}")
    if frame != expected:
        session.save(expected, f"ring-expected-{rx}")
        raise CaseFailure(f"ring frame {saved} differs from the replay of its state: "
                          + frame.describe_diff(expected))
    return True


# What the game shows as it is played, on every desktop: the Windows build's too.
CASES = {f"exact.{name}": Case(needs(*X_TOOLS)(lambda s, n=name: case_exact(s, n)), 60, X11, WINE)
         for name in EXACT_SEQUENCES}
CASES["exact.glide_height"] = Case(case_glide_height, 60, X11, WINE)
# Samples the window against the 90 ms tick: alone.
CASES["exact.speed_ring"] = Case(case_speed_ring, 120, X11, WINE, timing=True)
