"""The Windows build under Wine: how a case starts zozu-velko.exe, and the shared Wine prefix.

A case starts the game through its session, which holds this launcher for the Windows group
(and none for the native one), so the same case drives the native game and the Windows one.
Every test of a run shares one WINEPREFIX in the build tree and one wineserver, kept up by the
CTest fixture `python3 backend_wine.py up|down PREFIX`: starting a server and booting a fresh
prefix take seconds, a game start with the server up a fraction of one. The DPI cases have a
prefix of their own, so that the DPI one of them sets is never what another case starts with.

The DPI: Wine 8 reads it when a process starts, from HKCU\Control Panel\Desktop\LogPixels,
else from HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts\LogPixels
(the one winecfg's screen resolution sets, 96 in a new prefix); the server needs no restart. It
has one DPI for every monitor, and treats every program as DPI aware.
"""
import os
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
# The server stays up between cases, and ends by itself this long after its last client if the
# cleanup never runs (a killed test run).
SERVER_IDLE_S = 600
BOOT_TIMEOUT_S = 120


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

    def command(self, exe, env):
        return [WINE64, exe], wine_env(self.prefix, env)

    def end_session(self, env):
        """Ends the Windows session as logging off does: every window is asked
        (WM_QUERYENDSESSION), then told (WM_ENDSESSION). Returns wineboot's exit code, which is
        not 0 when a window refused."""
        return subprocess.run([WINE64, "wineboot", "--end-session"], env=wine_env(self.prefix, env),
                              timeout=60, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode

    def set_colours(self, window, window_text):
        """Sets the desktop's window and window-text colours (r, g, b) for programs started
        from now on, in the prefix's registry, as the Windows display settings keep them."""
        for name, rgb in (("Window", window), ("WindowText", window_text)):
            subprocess.run([WINE64, "reg", "add", r"HKCU\Control Panel\Colors", "/v", name,
                            "/t", "REG_SZ", "/d", " ".join(map(str, rgb)), "/f"],
                           env=_no_display_env(self.prefix), check=True, timeout=60,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def set_dpi(self, dpi):
        """Sets the desktop's DPI for programs started from now on (Wine 8 takes the user's
        LogPixels first)."""
        subprocess.run([WINE64, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                       env=_no_display_env(self.prefix), check=True, timeout=60,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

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


def start_server(env):
    # The server outlives this command: it must not hold the test runner's output pipe open.
    # Exit code 2: a server of this prefix runs already (one a killed run left, until its idle
    # time ends), which serves as well.
    rc = subprocess.run([WINESERVER, f"-p{SERVER_IDLE_S}"], env=env, timeout=60,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode
    if rc not in (0, 2):
        raise subprocess.CalledProcessError(rc, [WINESERVER, f"-p{SERVER_IDLE_S}"])


def up(prefix):
    """Starts the persistent wineserver for `prefix` and boots the prefix if it is new."""
    os.makedirs(prefix, exist_ok=True)
    env = _no_display_env(prefix)
    start_server(env)
    # Booting again an already booted prefix would only make the next start slower.
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        t0 = time.monotonic()
        subprocess.run([WINE64, "wineboot", "--init"], env=env, check=True,
                       timeout=BOOT_TIMEOUT_S, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print(f"booted the Wine prefix {prefix} in {time.monotonic() - t0:.1f} s")
        # The classic look, without the visual theme a new prefix turns on when its first
        # window opens: applying the theme sets the theme's own system colours over those set
        # in the registry (as the display settings keep them), which the colour cases set.
        subprocess.run([WINE64, "reg", "add",
                        r"HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager",
                        "/v", "ThemeActive", "/t", "REG_SZ", "/d", "0", "/f"],
                       env=env, check=True, timeout=60, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Booting without a display leaves a desktop process that cannot make windows; end it
        # (and save the registry), so the first game starts one on its own display.
        down(prefix)
        start_server(env)
    print(f"wineserver up for {prefix}")
    return 0


def down(prefix):
    """Ends the prefix's wineserver and every Wine process in it (the registry is saved)."""
    subprocess.run([WINESERVER, "-k"], env=_no_display_env(prefix), timeout=60,
                   stdin=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], env=_no_display_env(prefix), timeout=60,
                   stdin=subprocess.DEVNULL)
    print(f"wineserver for {prefix} ended")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("up", "down"):
        sys.exit("usage: backend_wine.py up|down PREFIX")
    missing = [t for t in (WINE64, WINESERVER) if not os.access(t, os.X_OK)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not found (Debian: wine64)")
        sys.exit(77)  # CTest's SKIP_RETURN_CODE for the fixture, as for the cases
    sys.exit((up if sys.argv[1] == "up" else down)(os.path.abspath(sys.argv[2])))
