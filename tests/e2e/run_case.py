"""Command line of the end-to-end suite: runs one named case against the built game and replay."""
import sys

sys.dont_write_bytecode = True  # keep the source folder free of __pycache__

import argparse  # noqa: E402
import os  # noqa: E402
import shutil  # noqa: E402
import time  # noqa: E402
import traceback  # noqa: E402

import backend_wine  # noqa: E402
import cases_command_line  # noqa: E402
import cases_desktops  # noqa: E402
import cases_dpi  # noqa: E402
import cases_faults  # noqa: E402
import cases_icon  # noqa: E402
import cases_input  # noqa: E402
import cases_keyboard  # noqa: E402
import cases_launch  # noqa: E402
import cases_monitors  # noqa: E402
import cases_wayland  # noqa: E402
import cases_web  # noqa: E402
import cases_window  # noqa: E402
import cases_wine  # noqa: E402
import cases_wm  # noqa: E402
import cases_xwindow  # noqa: E402
from harness import CaseFailure, CaseSkipped, describe_missing, log, missing_tools  # noqa: E402
from harness_x11 import Session  # noqa: E402


def _all_cases(*groups):
    """The cases of every file by name; a name two files give would run only one of them."""
    cases = {}
    for group in groups:
        twice = cases.keys() & group.keys()
        if twice:
            raise SystemExit(f"run_case.py: two case files name {', '.join(sorted(twice))}")
        cases.update(group)
    return cases


CASES = _all_cases(cases_command_line.CASES, cases_window.CASES, cases_wm.CASES, cases_faults.CASES,
                   cases_xwindow.CASES, cases_input.CASES, cases_keyboard.CASES, cases_launch.CASES,
                   cases_monitors.CASES, cases_icon.CASES, cases_wine.CASES,
                   cases_wayland.CASES, cases_web.CASES, cases_desktops.CASES, cases_dpi.CASES)
SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests: a program the case runs is missing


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
    ap.add_argument("--list-cmake", action="store_true",
                    help="print for CMake one line per case: name, timeout (s), registrations, timing")
    ap.add_argument("case", nargs="?")
    args = ap.parse_args()
    if args.list:
        print("\n".join(sorted(CASES)))
        return 0
    if args.list_cmake:
        # tests/e2e/CMakeLists.txt and tests/web/CMakeLists.txt register every test from these
        # lines: "<case> <timeout> <registration>[,<registration>...] <0, or 1 for timing>".
        for name in sorted(CASES):
            case = CASES[name]
            print(f"{name} {case.timeout} {','.join(case.where)} {int(case.timing)}")
        return 0
    web = args.case is not None and args.case.startswith("web.")
    if args.case not in CASES or not (args.game or web) or not args.replay or (web and not args.web):
        ap.error(f"need --game (--web for web.*), --replay and one case of: {', '.join(sorted(CASES))}")
    launcher = backend_wine.WineLauncher(args.wine_prefix) if args.wine_prefix else None
    # Skipped, not failed, where a program the case runs is missing (a build machine without a
    # display), or the page: it comes from the other build tree (scripts/test.sh builds both).
    tools = CASES[args.case].tools
    if tools is None:
        print(f"ERROR {args.case}: the case declares no programs; give it @needs(...) (harness.py)")
        return 2
    missing = missing_tools(tools + (launcher.tools if launcher else ()))
    if missing:
        print(f"SKIP {args.case}: {describe_missing(missing)}")
        return SKIP
    if web and not os.path.exists(os.path.join(args.web, "index.html")):
        print(f"SKIP {args.case}: no page in {args.web}: build it with `cmake --build --preset web`")
        return SKIP
    workdir = args.workdir or os.path.join(os.getcwd(), "e2e-" + args.case)
    shutil.rmtree(workdir, ignore_errors=True)
    t0 = time.monotonic()
    try:
        game_env = dict(item.split("=", 1) for item in args.game_env)
        with Session(args.game and os.path.abspath(args.game), os.path.abspath(args.replay), workdir,
                     game_env, launcher) as session:
            session.web_dir = args.web and os.path.abspath(args.web)
            CASES[args.case](session)
    except CaseSkipped as e:
        print(f"SKIP {args.case}: {e}", flush=True)
        return SKIP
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
