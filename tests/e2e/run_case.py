"""Command line of the end-to-end suite: runs one named case against the built game and replay."""
import sys

sys.dont_write_bytecode = True  # keep the source folder free of __pycache__

import argparse  # noqa: E402
import os  # noqa: E402
import shutil  # noqa: E402
import time  # noqa: E402
import traceback  # noqa: E402

import backend_wine  # noqa: E402
import cases_faults  # noqa: E402
import cases_icon  # noqa: E402
import cases_input  # noqa: E402
import cases_wayland  # noqa: E402
import cases_web  # noqa: E402
import cases_window  # noqa: E402
import cases_wine  # noqa: E402
import cases_wm  # noqa: E402
import cases_xwindow  # noqa: E402
from harness import CaseFailure, Session, log  # noqa: E402
from harness_wayland import SKIP, weston_missing  # noqa: E402

CASES = {**cases_window.CASES, **cases_wm.CASES, **cases_faults.CASES, **cases_xwindow.CASES,
         **cases_input.CASES, **cases_icon.CASES, **cases_wine.CASES,
         **cases_wayland.CASES, **cases_web.CASES}
TOOLS = ["Xvfb", "xdotool", "xwd", "xwininfo", "xprop", "openbox", "wmctrl", "xlogo"]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--game", required=False, help="path of zozu-velko")
    ap.add_argument("--replay", required=False, help="path of zozu-replay")
    ap.add_argument("--workdir", default=None, help="where logs and failure pictures go")
    ap.add_argument("--game-env", action="append", default=[], metavar="NAME=VALUE",
                    help="set this variable for every game process (may be repeated)")
    ap.add_argument("--wine-prefix", default=None,
                    help="run --game (a Windows exe) under Wine in this prefix")
    ap.add_argument("--web", default=None, help="the built page's folder (build-web/web), for web.* cases")
    ap.add_argument("--list", action="store_true", help="print the case names")
    ap.add_argument("case", nargs="?")
    args = ap.parse_args()
    if args.list:
        print("\n".join(sorted(CASES)))
        return 0
    web = args.case is not None and args.case.startswith("web.")
    if args.case not in CASES or not (args.game or web) or not args.replay or (web and not args.web):
        ap.error(f"need --game (--web for web.*), --replay and one case of: {', '.join(sorted(CASES))}")
    if web:
        # Skipped, not failed, where the page or the browser is absent: the page comes from the
        # other build tree (scripts/test.sh builds both).
        if not os.path.exists(os.path.join(args.web, "index.html")):
            print(f"SKIP: no page in {args.web}: build it first with `cmake --build --preset web`")
            return 77
        if not os.path.exists(cases_web.CHROMIUM):
            print(f"SKIP: {cases_web.CHROMIUM} is missing: install the Debian package chromium")
            return 77
    missing = [] if web else [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print(f"FAIL: missing tools {missing}; install xvfb xdotool x11-utils x11-apps openbox wmctrl")
        return 1
    # The fake compositor of wayland.no_surface needs no weston.
    if args.case.startswith("wayland.") and args.case != "wayland.no_surface" and weston_missing():
        print(f"SKIP {args.case}: weston is not installed (Debian: weston xwayland)")
        return SKIP
    if args.case == "wayland.keyboard_layouts" and shutil.which("setxkbmap") is None:
        print(f"SKIP {args.case}: setxkbmap is not installed (Debian: x11-xkb-utils)")
        return SKIP
    workdir = args.workdir or os.path.join(os.getcwd(), "e2e-" + args.case)
    shutil.rmtree(workdir, ignore_errors=True)
    t0 = time.monotonic()
    try:
        game_env = dict(item.split("=", 1) for item in args.game_env)
        launcher = backend_wine.WineLauncher(args.wine_prefix) if args.wine_prefix else None
        with Session(args.game and os.path.abspath(args.game), os.path.abspath(args.replay), workdir,
                     game_env, launcher) as session:
            session.web_dir = args.web and os.path.abspath(args.web)
            CASES[args.case](session)
    except CaseFailure as e:
        print(f"FAIL {args.case} after {time.monotonic() - t0:.1f} s: {e}\n(logs and pictures in {workdir})",
              flush=True)
        return 1
    except Exception:  # a harness fault, not a game fault: say so
        traceback.print_exc()
        print(f"ERROR {args.case}: the harness itself failed (logs in {workdir})", flush=True)
        return 2
    log(f"PASS {args.case} in {time.monotonic() - t0:.1f} s")
    shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
