"""The Windows build under Wine: how a case starts zozu-velko.exe, and the shared Wine prefix.

A case starts the game through its session, which holds this launcher for the Windows group
(and none for the native one), so the same case drives the native game and the Windows one.
Every test of a run shares one WINEPREFIX in the build tree and one wineserver, kept up by the
CTest fixture `python3 backend_wine.py up|down PREFIX`: starting a server and booting a fresh
prefix take seconds, a game start with the server up a fraction of one. The DPI cases have a
prefix of their own, so that the DPI one of them sets is never what another case starts with.

Booting a prefix: the first program of a session boots the prefix (it runs wineboot first),
unless the wineserver it connects to says the session is booted already. The server is found by
the prefix folder's device and inode, in /run/user/UID/wine where that folder exists, else in
the folder of /tmp that the prefix's file `wineserver` names (Debian's Wine makes one at
random). Where a server whose session is booted answers for a prefix that is not (a prefix whose
boot did not finish, its session still up; a server that a run killed before the fixture's
`down` left in /run/user/UID/wine for a removed folder whose inode a new folder took), the first
program finds no kernel32.dll in the prefix and exits 53 at once: the low byte of status
c0000135, "could not load kernel32.dll". So `up` boots a prefix that is not marked as booted
from nothing: it ends any server that answers for the folder, empties the folder, boots it with
a server of its own, and marks it once the boot and its settings are done; where wineboot still
exits so, it does all that once more. It removes only a prefix it made itself (its mark says so)
or one whose first boot never finished (no registry yet); another prefix is used as it is where
it is booted (it has a system.reg), and a folder of other files is refused. Wine's output goes
to PREFIX.log beside the prefix; a failure names the command, its exit code and the end of that
log.

The DPI: Wine 8 reads it when a process starts, from HKCU\Control Panel\Desktop\LogPixels,
else from HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts\LogPixels
(the one winecfg's screen resolution sets, 96 in a new prefix); the server needs no restart. It
has one DPI for every monitor, and treats every program as DPI aware.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Debian's wine64 package puts no `wine` on PATH. The build passes where they are (ZV_WINE64 and
# ZV_WINESERVER in the environment, from cmake/DebianPaths.cmake); by hand, Debian's places.
WINE64 = os.environ.get("ZV_WINE64", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("ZV_WINESERVER", "/usr/lib/wine/wineserver")
# mscoree/mshtml: no .NET or Gecko installers; winemenubuilder: no desktop menu entries; winebus:
# no device process polling for game controllers (it costs CPU in the background).
DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d;winebus.sys=d"
# The server stays up between cases, and ends by itself this long after its last client has gone
# if the cleanup never runs (a killed test run); one that no client has reached yet stays up until
# it is ended.
SERVER_IDLE_S = 600
BOOT_TIMEOUT_S = 120
# Written into a prefix `up` makes, "booting" as it starts and "booted" once the boot and the
# settings are done: a prefix of its own that does not say "booted" is booted anew.
MARK = ".zv-prefix"
# How many lines of Wine's output a failure shows.
LOG_TAIL_LINES = 25


class WineFailure(Exception):
    """A Wine command of the fixture or of a case failed; the message says which, with its exit
    code and the end of Wine's output."""


def _tail(text, lines=LOG_TAIL_LINES):
    kept = [line for line in text.splitlines() if line.strip()][-lines:]
    return "\n".join(kept) if kept else "(no output)"


def _why(rc):
    """What an exit code of a Wine program tells, beyond its number."""
    if rc == 0xC0000135 & 0xFF:
        return " (the low byte of status c0000135: a DLL was not found)"
    return ""


def run_wine(argv, env, what, log=None, timeout=60, check=True):
    """Runs a Wine command to its end with its output (stdout and stderr) in `log`, an open file,
    or else in a file of its own: a pipe would stay open as long as the desktop process that Wine
    starts for the prefix's first window, which inherits it. Returns (exit code, output); raises
    WineFailure with the command, its exit code and the end of its output where it fails and
    `check` is set."""
    own = log is None
    out = tempfile.TemporaryFile("w+", errors="replace") if own else log
    try:
        start = out.tell()
        out.write(f"$ {' '.join(map(str, argv))}\n")
        out.flush()
        try:
            rc = subprocess.run(list(map(str, argv)), env=env, timeout=timeout,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=out).returncode
        except subprocess.TimeoutExpired:
            rc = None
        out.seek(start)
        text = out.read()
        out.seek(0, os.SEEK_END)
    finally:
        if own:
            out.close()
    if check and rc != 0:
        how = f"did not end within {timeout} s" if rc is None else f"exited {rc}{_why(rc)}"
        where = f"; Wine's output, the whole in {log.name}" if not own else "; Wine's output"
        raise WineFailure(f"{what}: `{' '.join(map(str, argv))}` {how}{where}:\n{_tail(text)}")
    return rc, text


def wine_env(prefix, base=None):
    env = dict(os.environ if base is None else base)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES=DLL_OVERRIDES)
    return env


class WineLauncher:
    """zozu-velko.exe under Wine, in the run's prefix. Wine wants a window manager: without one
    DestroyWindow blocks for 2 s, so every case gets openbox."""
    needs_wm = True
    name = "wine"
    # What every case needs on top of its own programs: Wine, and openbox with what its start
    # is awaited with (harness.WM_TOOLS).
    tools = (WINE64, WINESERVER, "openbox", "xlogo", "xprop")

    def __init__(self, prefix):
        self.prefix = os.path.abspath(prefix)

    @staticmethod
    def icon_sizes(dpi):
        """The icons Wine gives the window manager (_NET_WM_ICON) for the game's window at `dpi`:
        the small and the big icon the window set, of SM_CXSMICON and SM_CXICON at that DPI."""
        return (16 * dpi // 96, 32 * dpi // 96)

    def command(self, exe, env):
        return [WINE64, exe], wine_env(self.prefix, env)

    def end_session(self, env):
        """Ends the Windows session as logging off does: every window is asked
        (WM_QUERYENDSESSION), then told (WM_ENDSESSION). Returns wineboot's exit code, which is
        not 0 when a window refused."""
        return run_wine([WINE64, "wineboot", "--end-session"], wine_env(self.prefix, env),
                        "ending the session", check=False)[0]

    def set_colours(self, window, window_text):
        """Sets the desktop's window and window-text colours (r, g, b) for programs started
        from now on, in the prefix's registry, as the Windows display settings keep them."""
        for name, rgb in (("Window", window), ("WindowText", window_text)):
            run_wine([WINE64, "reg", "add", r"HKCU\Control Panel\Colors", "/v", name,
                      "/t", "REG_SZ", "/d", " ".join(map(str, rgb)), "/f"],
                     _no_display_env(self.prefix), f"setting the desktop's {name} colour")

    def set_dpi(self, dpi):
        """Sets the desktop's DPI for programs started from now on (Wine 8 takes the user's
        LogPixels first)."""
        run_wine([WINE64, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                  "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                 _no_display_env(self.prefix), f"setting the desktop's DPI to {dpi}")

    def run_tool(self, exe, args, env, timeout=120):
        """Runs a Windows console program in the prefix to its end; (exit code, stdout). Its
        output goes through a file: a pipe would stay open as long as the desktop process that
        Wine starts for the prefix's first window, which inherits it."""
        with tempfile.TemporaryFile("w+") as out:
            p = subprocess.run([WINE64, exe, *map(str, args)], env=wine_env(self.prefix, env),
                               timeout=timeout, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.DEVNULL)
            out.seek(0)
            return p.returncode, out.read()


def _no_display_env(prefix):
    env = wine_env(prefix)
    for k in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(k, None)
    return env


def _fixture_env(prefix):
    """The fixture's Wine commands run without a display, and show Wine's errors in the log."""
    return dict(_no_display_env(prefix), WINEDEBUG="-all,err+all")


def start_server(env, log=None):
    """Starts the prefix's persistent wineserver. Exit code 2: a server of this prefix runs
    already (one a killed run left, for a booted prefix), which serves as well. The server
    outlives this command, so its output goes to the log, never to the test runner's pipe."""
    rc, _ = run_wine([WINESERVER, f"-p{SERVER_IDLE_S}"], env, "starting the wineserver", log,
                     check=False)
    if rc not in (0, 2):
        raise WineFailure(f"starting the wineserver: `{WINESERVER} -p{SERVER_IDLE_S}` exited {rc}"
                          + (f"; Wine's output, the whole in {log.name}" if log else ""))


def end_server(env, log=None):
    """Ends the wineserver that answers for the prefix in `env`, and every Wine process of its
    session, and waits until it is gone (the registry is saved)."""
    run_wine([WINESERVER, "-k"], env, "ending the wineserver", log, check=False)
    run_wine([WINESERVER, "-w"], env, "waiting for the wineserver to end", log, check=False)


def _mark(prefix):
    """What the mark in `prefix` says ("booting", "booted"), or None where there is none."""
    try:
        with open(os.path.join(prefix, MARK)) as f:
            return f.read().strip()
    except FileNotFoundError:
        return None


def _write_mark(prefix, state):
    with open(os.path.join(prefix, MARK), "w") as f:
        f.write(f"{state}\n")


def needs_boot(prefix):
    """True where `up` boots `prefix` (new, empty, or its own boot unfinished), False where it is
    booted; raises WineFailure for a folder of other files, which it would not remove."""
    mark = _mark(prefix)
    if mark == "booted":
        return False
    if mark is not None or not os.path.isdir(prefix) or not os.listdir(prefix):
        return True
    if os.path.exists(os.path.join(prefix, "system.reg")):
        return False  # a prefix booted elsewhere (by hand, or by an earlier fixture)
    if os.path.isdir(os.path.join(prefix, "dosdevices")):
        return True  # a prefix whose first boot never finished: it holds no registry yet
    raise WineFailure(f"{prefix} holds files but no Wine prefix: give a new or an empty folder")


def boot(prefix, env, log):
    """Boots `prefix` from nothing: its own boot that did not finish (a run killed during it, a
    boot that failed), or a new folder that a server of a removed one may still answer for (see
    the top of this file)."""
    for attempt in (1, 2):
        end_server(env, log)
        shutil.rmtree(prefix, ignore_errors=True)
        os.makedirs(prefix)
        _write_mark(prefix, "booting")
        # Its own server, started before the first program, so that no program of the boot
        # starts one that would end with the boot.
        start_server(env, log)
        t0 = time.monotonic()
        rc, _ = run_wine([WINE64, "wineboot", "--init"], env, f"booting the Wine prefix {prefix}",
                         log, timeout=BOOT_TIMEOUT_S, check=attempt == 2)
        kernel32 = os.path.join(prefix, "drive_c", "windows", "system32", "kernel32.dll")
        if rc == 0 and os.path.exists(kernel32):
            break
        # Exit 53, or no kernel32.dll after the boot: a server whose session was booted
        # answered for the prefix (see the top of this file). End it and boot anew, once.
        print(f"booting the Wine prefix {prefix}: wineboot exited {rc}{_why(rc)}"
              + ("" if rc else f", and there is no {kernel32}") + "; booting it anew")
    else:
        raise WineFailure(f"booting the Wine prefix {prefix}: wineboot ended, but there is no "
                          f"{kernel32}; Wine's output, the whole in {log.name}:\n"
                          + _tail(_read(log.name)))
    print(f"booted the Wine prefix {prefix} in {time.monotonic() - t0:.1f} s")
    # The classic look, without the visual theme a new prefix turns on when its first window
    # opens: applying the theme sets the theme's own system colours over those set in the
    # registry (as the display settings keep them), which the colour cases set.
    run_wine([WINE64, "reg", "add", r"HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager",
              "/v", "ThemeActive", "/t", "REG_SZ", "/d", "0", "/f"], env,
             "turning the visual theme off", log)
    # Booting without a display leaves a desktop process that cannot make windows; end it (and
    # save the registry), so the first game starts one on its own display.
    end_server(env, log)
    _write_mark(prefix, "booted")


def _read(path):
    with open(path, errors="replace") as f:
        return f.read()


def up(prefix):
    """Starts the persistent wineserver for `prefix`, booting the prefix first where it is not
    marked as booted. Wine's output goes to PREFIX.log; raises WineFailure where a step fails."""
    os.makedirs(os.path.dirname(prefix) or ".", exist_ok=True)
    env = _fixture_env(prefix)
    with open(prefix + ".log", "a+", errors="replace") as log:
        log.write(f"== up {prefix} at {time.strftime('%Y-%m-%d %H:%M:%S')}\n")
        log.flush()
        # Booting again an already booted prefix would only make the next start slower.
        if needs_boot(prefix):
            boot(prefix, env, log)
        start_server(env, log)
    print(f"wineserver up for {prefix}")
    return 0


def down(prefix):
    """Ends the prefix's wineserver and every Wine process in it (the registry is saved)."""
    with open(prefix + ".log", "a+", errors="replace") as log:
        end_server(_fixture_env(prefix), log)
    print(f"wineserver for {prefix} ended")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("up", "down"):
        sys.exit("usage: backend_wine.py up|down PREFIX")
    missing = [t for t in (WINE64, WINESERVER) if not os.access(t, os.X_OK)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not found (Debian: wine64)")
        sys.exit(77)  # CTest's SKIP_RETURN_CODE for the fixture, as for the cases
    try:
        sys.exit((up if sys.argv[1] == "up" else down)(os.path.abspath(sys.argv[2])))
    except WineFailure as e:
        print(f"FAIL: {e}")
        sys.exit(1)
