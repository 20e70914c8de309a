"""What the SDL backend says when it cannot show a window. (The X11 cases run against the SDL
backend as well, as e2e.sdl.<case>.)"""
import os

from cases_faults import _unused_display
from harness import CaseFailure, base_env, log


def case_messages(session):
    """Each failure to open a window says what was tried and why, in one line, and exits 1.
    (Without SDL_VIDEODRIVER the game tries its own backends: wayland.no_surface.)"""
    x = session.xserver()
    dead = _unused_display()
    runtime = os.path.join(session.workdir, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    # (what, environment, words the line must hold, words it must not hold)
    cases = [
        ("SDL_VIDEODRIVER=dummy, DISPLAY valid", dict(x.env, SDL_VIDEODRIVER="dummy"),
         ["SDL_VIDEODRIVER", "dummy"], ["set DISPLAY"]),
        ("SDL_VIDEODRIVER=offscreen, DISPLAY valid", dict(x.env, SDL_VIDEODRIVER="offscreen"),
         ["SDL_VIDEODRIVER", "offscreen"], ["set DISPLAY"]),
        ("SDL_VIDEODRIVER=x11, DISPLAY dead", dict(base_env(dead), SDL_VIDEODRIVER="x11"),
         ["SDL_VIDEODRIVER=x11", dead, "not available"], []),
        ("SDL_VIDEODRIVER=wayland, no compositor",
         dict(base_env(x.display), SDL_VIDEODRIVER="wayland", XDG_RUNTIME_DIR=runtime),
         ["SDL_VIDEODRIVER=wayland", "Wayland", "not available"], []),
    ]
    failures = []
    for what, env, wanted, unwanted in cases:
        ran = session.run_game_to_exit(env)
        if ran is None:
            failures.append(f"{what}: still running after 15 s")
            continue
        rc, lines, _, _ = ran
        log(f"{what}: exit code {rc}; stderr {lines!r}")
        if rc != 1 or len(lines) != 1 or not lines[0].startswith("zozu-velko: "):
            failures.append(f"{what}: exit code {rc} and {lines!r}; expected 1 and one line")
            continue
        missing = [w for w in wanted if w not in lines[0]]
        wrong = [w for w in unwanted if w in lines[0]]
        if missing or wrong:
            failures.append(f"{what}: {lines[0]!r} lacks {missing} or names {wrong}")
    if failures:
        raise CaseFailure("; ".join(failures))


CASES = {
    "sdl.messages": case_messages,
}
