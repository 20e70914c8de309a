"""Cases of the game's command line and of its choice of backend at start.

cli.answers: --help and --version answer on standard output without opening a window, exit 0;
a bad command line is one line naming the fault and a hint, exit 2 (natively and under Wine).
cli.wayland_try_is_free: on an X11 desktop the Wayland try that comes first finds nothing, prints
nothing and costs the X11 start one failed connect(), seen in a system-call trace.
"""
import os
import re
import socket

from harness import CAPTION, SINGLE, WINDOW_TIMEOUT_S, WINE, X_TOOLS, Case, CaseFailure, log, needs
from harness_x11 import base_env

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _version():
    """The version the build gives the programs: that of the changelog's first entry."""
    with open(os.path.join(ROOT, "packaging", "changelog"), encoding="utf-8") as f:
        m = re.match(r"zozu-velko \(([^)]+)\)", f.readline())
    if not m:
        raise CaseFailure("packaging/changelog does not start with 'zozu-velko (VERSION)'")
    return m.group(1)


# (what, arguments, exit code, what stdout must hold (a list of parts) or be (a string), what the
# first stderr line must hold or None for nothing on stderr), for the Linux program; each run
# has no display, so one that tried to open a window would exit 1.
LINUX_ROWS = [
    ("--help", ["--help"], 0, ["Usage: zozu-velko [--backend=x11|wayland]", "--backend=wayland",
                              "--backend=x11", "--version", "man zozu-velko"], None),
    ("--help after a --backend", ["--backend=x11", "--help"], 0, ["Usage: zozu-velko"], None),
    ("--version", ["--version"], 0, "zozu-velko (Zozu Velko!) {version}\n", None),
    ("an unknown option", ["--fullscreen"], 2, [], "zozu-velko: unrecognized option '--fullscreen'"),
    ("an unknown short option", ["-v"], 2, [], "zozu-velko: unrecognized option '-v'"),
    ("a bad --backend value", ["--backend=sdl"], 2, [],
     "zozu-velko: invalid argument 'sdl' for '--backend'"),
    ("--backend with its value apart, then a bad one", ["--backend", "x11", "--backend", "gtk"], 2,
     [], "invalid argument 'gtk' for '--backend'"),
    ("--backend without a value", ["--backend"], 2, [],
     "zozu-velko: option '--backend' requires an argument"),
    ("--version with a value", ["--version=2"], 2, [],
     "zozu-velko: option '--version' doesn't allow an argument"),
    ("an operand", ["level1"], 2, [], "zozu-velko: extra operand 'level1'"),
    ("an operand after --", ["--", "--help"], 2, [], "zozu-velko: extra operand '--help'"),
    ("a fault before --help", ["--bogus", "--help"], 2, [],
     "zozu-velko: unrecognized option '--bogus'"),
]
# zozu-velko.exe: no --backend (Windows has one backend); a fault is one line on the redirected
# stderr, the hint inside it.
WINDOWS_ROWS = [
    ("--help", ["--help"], 0, ["Usage: zozu-velko.exe", "--version"], None),
    ("--version", ["--version"], 0, "zozu-velko (Zozu Velko!) {version}\n", None),
    ("--backend, which Windows lacks", ["--backend=x11"], 2, [],
     "zozu-velko: unrecognized option '--backend=x11' (try 'zozu-velko.exe --help')"),
    ("an operand", ["level1"], 2, [], "zozu-velko: extra operand 'level1'"),
]
HINT = "Try 'zozu-velko --help' for more information."


@needs(*X_TOOLS)
def case_answers(session):
    version = _version()
    wine = session.launcher is not None
    rows = WINDOWS_ROWS if wine else LINUX_ROWS
    # Natively no display at all: a start that opened a window would say "no desktop display"
    # and exit 1. Wine wants an X server (with openbox): a start that opened a window there
    # would run on until the timeout.
    env = dict(session.xserver().env if wine else base_env(), XDG_RUNTIME_DIR=session.private_dir())
    failures = []
    for what, args, code, out, err_first in rows:
        ran = session.run_game_to_exit(env, timeout=60.0 if wine else 15.0, args=args)
        if ran is None:
            failures.append(f"{what}: still running (a window opened?)")
            continue
        rc, lines, stdout, took = ran
        log(f"{what}: {args!r} exit code {rc} in {took:.2f} s; stdout {stdout[:60]!r}; "
            f"stderr {lines!r}")
        if rc != code:
            failures.append(f"{what}: exit code {rc}, expected {code}")
        if isinstance(out, str):
            if stdout != out.format(version=version):
                failures.append(f"{what}: stdout {stdout!r}, expected {out.format(version=version)!r}")
        else:
            failures += [f"{what}: stdout lacks {part!r}" for part in out if part not in stdout]
        if err_first is None:
            if lines:
                failures.append(f"{what}: wrote to stderr: {lines!r}")
        else:
            if stdout:
                failures.append(f"{what}: wrote to stdout: {stdout!r}")
            expected_lines = 1 if wine else 2
            if len(lines) != expected_lines or err_first not in lines[0] or (
                    not wine and lines[1] != HINT):
                failures.append(f"{what}: stderr {lines!r}, expected {err_first!r}"
                                + ("" if wine else f" and {HINT!r}"))
    # Standard output that takes nothing (a full disk): said in one line, exit 1.
    with open("/dev/full", "w") as full:
        ran = session.run_game_to_exit(env, timeout=60.0 if wine else 15.0, args=["--version"],
                                       stdout=full)
    if ran is None:
        failures.append("--version into /dev/full: still running (a window opened?)")
    else:
        rc, lines, _, _ = ran
        log(f"--version into /dev/full: exit code {rc}; stderr {lines!r}")
        if rc != 1 or lines != ["zozu-velko: cannot write to standard output"]:
            failures.append(f"--version into /dev/full: exit code {rc}, stderr {lines!r}")
    if failures:
        raise CaseFailure("; ".join(failures))


# Where the X11 start finds no compositor first: (what, variables added to the X11 session's).
NO_COMPOSITOR_ROWS = [
    ("an X11 desktop's session: a runtime folder without a Wayland socket", {"runtime": None}),
    ("WAYLAND_DISPLAY names a socket nobody made", {"runtime": None, "WAYLAND_DISPLAY": "zv-none"}),
    ("no XDG_RUNTIME_DIR at all", {}),
    ("a socket left behind by a compositor that ended", {"runtime": "stale"}),
]
# What the trace shows of the start up to the X server's connect(): the calls a waiting,
# reading or talking Wayland try would make.
TRACED = "connect,openat,open,poll,ppoll,select,pselect6,nanosleep,clock_nanosleep,write,writev"


def _before_x_connect(trace_path):
    """The traced calls up to the connect() to the X server's socket, and that connect's line."""
    with open(trace_path, encoding="utf-8", errors="replace") as f:
        lines = [l.split(None, 1)[1] if l[:1].isdigit() else l for l in f.read().splitlines()]
    for i, line in enumerate(lines):
        if line.startswith("connect(") and "X11-unix/X" in line:
            return lines[:i], line
    return lines, None


@needs(*X_TOOLS, "strace")
def case_wayland_try_is_free(session):
    failures = []
    for what, extra in NO_COMPOSITOR_ROWS:
        x = session.xserver()
        env = dict(extra)
        if "runtime" in env:
            env["XDG_RUNTIME_DIR"] = session.private_dir()
            if env.pop("runtime") == "stale":  # bound, never listened on: connect() is refused
                stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                stale.bind(os.path.join(env["XDG_RUNTIME_DIR"], "wayland-0"))
                session.at_stop(stale.close)
        trace = os.path.join(session.workdir, f"trace-{len(failures)}-{x.display[1:]}.txt")
        # strace starts the game as its child: the window is found by its name, not the pid.
        game = x.start_game(wrapper=("strace", "-f", "-qq", "-T", "-o", trace, "-e", f"trace={TRACED}"),
                            env=env)
        p = x.tool("xdotool", "search", "--sync", "--onlyvisible", "--name",
                   "^" + re.escape(CAPTION) + "$", check=False, timeout=WINDOW_TIMEOUT_S)
        if not p.stdout.split():
            failures.append(f"{what}: no X11 window within {WINDOW_TIMEOUT_S:.0f} s; stderr "
                            f"{game.stderr().strip()!r}")
            session.stop_all()
            continue
        calls, x_connect = _before_x_connect(trace)
        if game.stderr().strip():
            failures.append(f"{what}: the game wrote {game.stderr().strip()!r} on stderr")
        wayland = [c for c in calls if c.startswith("connect(")]
        if any("= -1" not in c for c in wayland) or len(wayland) > 1:
            failures.append(f"{what}: connects before the X server's: {wayland!r}, expected at "
                            "most the one failed try of the Wayland socket")
        if "XDG_RUNTIME_DIR" in env:
            name = env.get("WAYLAND_DISPLAY", "wayland-0")
            if not wayland or f'{env["XDG_RUNTIME_DIR"]}/{name}"' not in wayland[0]:
                failures.append(f"{what}: no try of {name} in XDG_RUNTIME_DIR: {wayland!r}")
        # The dynamic loader opens the libraries; nothing else may be read, waited on or written.
        others = [c for c in calls if not c.startswith("connect(") and not re.match(
            r'openat\(AT_FDCWD, "[^"]*(\.so[.0-9]*|ld\.so\.cache)", O_RDONLY\|O_CLOEXEC\)', c)]
        log(f"{what}: the X11 window shows; before {x_connect!r} the game made "
            f"{wayland or 'no connect()'} and {len(calls) - len(wayland)} other traced calls, all "
            "the dynamic loader's" if not others else f"{what}: also {others!r}")
        if others:
            failures.append(f"{what}: before the X11 connection the game also ran {others!r}")
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


CASES = {
    "cli.answers": Case(case_answers, 120, SINGLE, WINE),
    "cli.wayland_try_is_free": Case(case_wayland_try_is_free, 90, SINGLE),
}
