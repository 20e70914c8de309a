"""End-to-end harness, the real shells: what GNOME Shell and Plasma need beyond a bare compositor,
and the means of seeing what their launchers do.

- GNOME Shell's settings go to a private dconf (its dconf-service on the case's session bus) before
  it starts; a small extension of the harness's own turns on the shell's unsafe mode, so that
  org.gnome.Shell.Eval answers what the shell knows (the overview, its search, the focused
  window, the launcher's startup sequences). Xwayland starts on demand as in a real session:
  mutter chooses that only when it runs in a systemd user unit, so the shell is started in a
  mount namespace of its own where /proc/self/cgroup names one (nothing outside changes).
- The desktop entry the package installs (packaging/linux/) is written into a private
  XDG_DATA_DIRS with the built game in Exec, as the install writes it; the shells' launchers
  find it there, and beside it the entry of a GTK 3 program, the reference a launch of the game
  is compared with.
- A game a launcher started is not the harness's child: `LaunchedProcess` knows it by its pid.
- `fake_systemd` answers what GNOME Shell asks of systemd in a user unit.
- `backend_args` tells how to have the game take one backend in a session with both displays.
"""
import ctypes
import json
import os
import re
import signal
import shutil
import subprocess
import sys
import time

from harness import WINDOW_TIMEOUT_S, CaseFailure, read_text

SHELL_EXTENSION = "zv-probe@zozuvelko.org"
SHELL_EXTENSION_FILES = {
    "metadata.json": json.dumps({"uuid": SHELL_EXTENSION, "name": "Zozu Velko test probe",
                                 "description": "Lets the end-to-end harness ask the shell",
                                 "shell-version": ["43"]}),
    "extension.js": "function init() {\n"
                    "    return {\n"
                    "        enable() { global.context.unsafe_mode = true; },\n"
                    "        disable() { global.context.unsafe_mode = false; },\n"
                    "    };\n"
                    "}\n",
}
# (schema, key, value): GNOME Shell's settings, set before it starts. No notification banners
# (one says the screen lock needs GDM) and no animations: a window shows as drawn.
GNOME_SETTINGS = (
    ("org.gnome.shell", "enabled-extensions", f"['{SHELL_EXTENSION}']"),
    ("org.gnome.shell", "welcome-dialog-last-shown-version", "'99'"),
    ("org.gnome.desktop.notifications", "show-banners", "false"),
    ("org.gnome.desktop.interface", "enable-animations", "false"),
    ("org.gnome.mutter", "experimental-features", "@as []"),
)
# What /proc/self/cgroup says inside the shell's mount namespace: a systemd user unit, so that
# mutter starts Xwayland once an X client connects, not at its own start.
USER_UNIT = "/user.slice/user-{uid}.slice/user@{uid}.service/app.slice/zv-shell.service"
USER_UNIT_CGROUP = f"1:name=systemd:{USER_UNIT}\n0::{USER_UNIT}\n"
DESKTOP_ENTRY_ID = "org.zozuvelko.ZozuVelko"  # the desktop entry's name, the game's app_id
ENTRY_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                            "linux", f"{DESKTOP_ENTRY_ID}.desktop.in")
ICONS_SOURCE = os.path.join(os.path.dirname(ENTRY_SOURCE), "icons")


def install_shell_extension(data_home):
    folder = os.path.join(data_home, "gnome-shell", "extensions", SHELL_EXTENSION)
    os.makedirs(folder, exist_ok=True)
    for name, text in SHELL_EXTENSION_FILES.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)


def as_user_unit(home, argv):
    """`argv` run in a mount namespace of its own where /proc/self/cgroup names a systemd user
    unit (a normal user gets a user namespace for it); None where the system refuses one."""
    fake = os.path.join(home, "cgroup")
    with open(fake, "w") as f:
        f.write(USER_UNIT_CGROUP.format(uid=os.getuid()))
    unshare = ["unshare", "--mount"] if os.geteuid() == 0 else \
        ["unshare", "--user", "--map-current-user", "--mount"]
    try:
        ok = subprocess.run(unshare + ["sh", "-c", f'mount --bind "{fake}" /proc/$$/cgroup'],
                            capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        ok = False
    if not ok:
        return None
    # The shell execs in place of sh, so that /proc/self is still the process bound over.
    return unshare + ["sh", "-c", f'mount --bind "{fake}" /proc/$$/cgroup && exec "$@"', "sh",
                      *argv]


def shell_eval(env, code, timeout=20):
    """Runs JavaScript in GNOME Shell (org.gnome.Shell.Eval) and returns the value, decoded from
    the JSON the shell answers; raises CaseFailure where the shell refuses or the code throws."""
    p = subprocess.run(["busctl", "--json=short", f"--address={env['DBUS_SESSION_BUS_ADDRESS']}",
                        "call", "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                        "s", code], env=env, capture_output=True, text=True, timeout=timeout,
                       stdin=subprocess.DEVNULL)
    if p.returncode != 0:
        raise CaseFailure(f"org.gnome.Shell.Eval failed: {p.stderr.strip()}")
    ok, value = json.loads(p.stdout)["data"]
    if not ok:
        raise CaseFailure(f"GNOME Shell refused {code!r}: {value or 'no unsafe mode'}")
    return json.loads(value) if value else None


# --------------------------------------------------------------------------------------------
# The desktop entry, and how the game is told which backend to take.
# --------------------------------------------------------------------------------------------


def backend_args(backend):
    """The game's arguments that make it take `backend` ("x11" or "wayland") in a session that
    has both displays: --backend=x11 for the X11 window; none for the native one, the game's own
    choice there."""
    return ["--backend=x11"] if backend == "x11" else []


def write_desktop_entry(share, game_exe, backend=None):
    """The package's desktop entry with `game_exe` in Exec and TryExec, as the install writes it,
    in `share`/applications, and its hicolor icons beside it, which a Wayland shell shows for the
    window (its task bar finds them by the entry's Icon); with `backend`, Exec makes the game
    take it (backend_args)."""
    for size in os.listdir(ICONS_SOURCE):
        folder = os.path.join(share, "icons", "hicolor", size, "apps")
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(os.path.join(ICONS_SOURCE, size, "zozu-velko.png"),
                        os.path.join(folder, "zozu-velko.png"))
    with open(ENTRY_SOURCE) as f:
        text = f.read().replace("@ZV_GAME_PATH@", game_exe)
    if backend:
        command = " ".join([game_exe, *backend_args(backend)])
        text = re.sub(r"^Exec=.*$", f"Exec={command}", text, flags=re.M)
    folder = os.path.join(share, "applications")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{DESKTOP_ENTRY_ID}.desktop")
    with open(path, "w") as f:
        f.write(text)
    return path


# The reference a Plasma case compares the game's launch with: a GTK 3 program (zenity's
# message window, titled REFERENCE_TITLE) launched from its own desktop entry by the same
# launcher, beside the game's. What KWin's focus stealing prevention does with a GTK 3
# program's new window is what a player expects of every program's.
REFERENCE_PROGRAM = "/usr/bin/zenity"
REFERENCE_TITLE = "Gtkreference"
REFERENCE_TYPED = "Gtkreference"  # what the launcher's query is; it finds the entry's Name
REFERENCE_ENTRY = f"""[Desktop Entry]
Type=Application
Name=Gtkreference Window
Exec=env GDK_BACKEND=x11 {REFERENCE_PROGRAM} --info --title={REFERENCE_TITLE} --text=reference
Terminal=false
StartupNotify=true
"""


def write_reference_entry(share):
    """The GTK 3 reference's desktop entry in `share`/applications (X11: GDK_BACKEND=x11, as
    the game is told --backend=x11 through Xwayland)."""
    folder = os.path.join(share, "applications")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "org.zozuvelko.GtkReference.desktop")
    with open(path, "w") as f:
        f.write(REFERENCE_ENTRY)
    return path


def entry_starts_notify(path):
    return re.search(r"^StartupNotify=true\s*$", read_text(path), re.M) is not None


# --------------------------------------------------------------------------------------------
# A game started by a launcher.
# --------------------------------------------------------------------------------------------
def process_environment(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            items = f.read().split(b"\0")
    except OSError:
        return {}
    return dict(i.decode(errors="replace").split("=", 1) for i in items if b"=" in i)


def find_launched(game_exe, runtime, known=(), timeout=WINDOW_TIMEOUT_S):
    """The pid of a game process started since (not in `known`) in the desktop of runtime folder
    `runtime`, found by its executable and its XDG_RUNTIME_DIR; with `timeout` 0, one look,
    and None where there is none."""
    exe = os.path.realpath(game_exe)
    deadline = time.monotonic() + timeout
    while True:
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) in known:
                continue
            try:
                if os.readlink(f"/proc/{name}/exe") != exe:
                    continue
            except OSError:
                continue
            if process_environment(int(name)).get("XDG_RUNTIME_DIR") == runtime:
                return int(name)
        if time.monotonic() >= deadline:
            if timeout == 0:
                return None
            raise CaseFailure(f"no game process started within {timeout:.0f} s")
        time.sleep(0.05)


class LaunchedProcess:
    """The subprocess.Popen interface the harness's Game needs, for a process it did not start:
    `poll` tells whether it still runs (its exit code where the harness could reap it, as the
    subreaper of a launcher that exited, else 0 once it is gone). Its stderr went where the
    launcher's goes: `err_path` where the harness holds that file, else an empty one."""

    def __init__(self, pid, workdir, name="zozu-velko (launched)", err_path=None):
        self.pid, self.name, self.returncode = pid, name, None
        self.err_path = err_path
        if err_path is None:
            self.err_path = os.path.join(workdir, f"launched-{pid}.err")
            open(self.err_path, "w").close()

    def poll(self):
        if self.returncode is not None:
            return self.returncode
        try:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.returncode = os.waitstatus_to_exitcode(status)
            return self.returncode
        except ChildProcessError:
            pass
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                    return None
        except (OSError, IndexError):
            pass
        self.returncode = 0
        return self.returncode

    def wait(self, timeout=None):
        deadline = time.monotonic() + (timeout if timeout is not None else 1e9)
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(self.name, timeout)
            time.sleep(0.05)
        return self.returncode

    def send_signal(self, sig):
        try:
            os.kill(self.pid, sig)
        except ProcessLookupError:
            pass

    def terminate(self):
        self.send_signal(signal.SIGTERM)

    def kill(self):
        self.send_signal(signal.SIGKILL)


def process_start(pid):
    """When process `pid` began, in time.monotonic() seconds (to a clock tick, 10 ms)."""
    with open(f"/proc/{pid}/stat") as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    return time.monotonic() - uptime + ticks / os.sysconf("SC_CLK_TCK")


def become_subreaper():
    """Orphans of the harness's descendants (a game whose launcher exited) become its children,
    so that their exit codes can be read."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER


# --------------------------------------------------------------------------------------------
# systemd's user manager, as far as GNOME Shell asks it: in a user unit, the shell has systemd
# start the X11 services of the session (a target) before mutter lets X clients in, and takes
# a failed call for a failed X display. This answers every StartUnit or StopUnit on the case's
# session bus with a job that is done, at once or, where the file SERVICES exists, once
# `sh SERVICES` has ended (a measurement starts gsd-xsettings so, as a session does). Run as its
# own process:
#   python3 harness_shells.py systemd unix:path=BUS [SERVICES]
# --------------------------------------------------------------------------------------------
def _pad(data, n):
    return data + b"\0" * (-len(data) % n)


def _marshal(signature, values, start=0):
    """D-Bus little-endian marshalling of the basic types y, u, s, o, g and of v holding one."""
    out = b""
    for code, value in zip(signature, values):
        if code == "y":
            out += bytes((value,))
        elif code == "u":
            out += b"\0" * (-(start + len(out)) % 4)
            out += value.to_bytes(4, "little")
        elif code in "so":
            out += b"\0" * (-(start + len(out)) % 4)
            raw = value.encode()
            out += len(raw).to_bytes(4, "little") + raw + b"\0"
        elif code == "g":
            out += bytes((len(value),)) + value.encode() + b"\0"
        elif code == "v":
            inner, inner_value = value
            out += bytes((len(inner),)) + inner.encode() + b"\0"
            out += _marshal(inner, [inner_value], start + len(out))
    return out


def _message(kind, serial, fields, signature="", body_values=()):
    """A whole message: `fields` are (code, type, value) header fields."""
    body = _marshal(signature, body_values) if signature else b""
    if signature:
        fields = [*fields, (8, "g", signature)]
    array = b""
    for code, typ, value in fields:
        array += b"\0" * (-(16 + len(array)) % 8)
        array += _marshal("yv", [code, (typ, value)], 16 + len(array))
    head = b"l" + bytes((kind, 0, 1)) + len(body).to_bytes(4, "little") + \
        serial.to_bytes(4, "little") + len(array).to_bytes(4, "little") + array
    return _pad(head, 8) + body


def _header_fields(data):
    """{code: value} of a message's header fields (only those of types s, o, g, u)."""
    length = int.from_bytes(data[12:16], "little")
    fields, i, end = {}, 16, 16 + length
    while i < end:
        i += -i % 8
        code, n = data[i], data[i + 1]
        typ = data[i + 2:i + 2 + n].decode()
        i += 3 + n
        if typ in ("s", "o"):
            i += -i % 4
            size = int.from_bytes(data[i:i + 4], "little")
            fields[code] = data[i + 4:i + 4 + size].decode()
            i += 5 + size
        elif typ == "g":
            fields[code] = data[i + 1:i + 1 + data[i]].decode()
            i += 2 + data[i]
        elif typ == "u":
            i += -i % 4
            fields[code] = int.from_bytes(data[i:i + 4], "little")
            i += 4
        else:
            break
    return fields


def fake_systemd(address, services=None):
    import socket
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(address.split("=", 1)[1])
    sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
    if not sock.recv(4096).startswith(b"OK"):
        sys.exit("harness_shells: the session bus refused the fake systemd")
    sock.sendall(b"BEGIN\r\n")
    bus = [(1, "o", "/org/freedesktop/DBus"), (6, "s", "org.freedesktop.DBus"),
           (2, "s", "org.freedesktop.DBus")]
    sock.sendall(_message(1, 1, bus + [(3, "s", "Hello")]))
    sock.sendall(_message(1, 2, bus + [(3, "s", "RequestName")], "su",
                          ["org.freedesktop.systemd1", 4]))
    serial, jobs, buf = 3, 0, b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return
        buf += chunk
        while len(buf) >= 16:
            fields_len = int.from_bytes(buf[12:16], "little")
            total = 16 + fields_len + (-(16 + fields_len) % 8) + int.from_bytes(buf[4:8], "little")
            if len(buf) < total:
                break
            data, buf = buf[:total], buf[total:]
            if data[1] != 1 or data[2] & 1:  # only method calls that want a reply
                continue
            fields = _header_fields(data)
            call = int.from_bytes(data[8:12], "little")
            reply = [(5, "u", call), (6, "s", fields.get(7, ""))]
            serial += 1
            if fields.get(3) in ("StartUnit", "StopUnit", "RestartUnit", "ReloadUnit"):
                if fields.get(3) == "StartUnit" and services and os.path.exists(services):
                    subprocess.run(["sh", services], timeout=60, stdin=subprocess.DEVNULL)
                jobs += 1
                job = f"/org/freedesktop/systemd1/job/{jobs}"
                sock.sendall(_message(2, serial, reply, "o", [job]))
                serial += 1
                sock.sendall(_message(4, serial, [(1, "o", "/org/freedesktop/systemd1"),
                                                  (2, "s", "org.freedesktop.systemd1.Manager"),
                                                  (3, "s", "JobRemoved")],
                                      "uoss", [jobs, job, "unit", "done"]))
            else:
                sock.sendall(_message(3, serial, reply + [(4, "s", "org.freedesktop.DBus.Error."
                                                                   "UnknownMethod")],
                                      "s", [f"the harness's systemd has no {fields.get(3)}"]))


if __name__ == "__main__":
    if sys.argv[1:2] == ["systemd"] and len(sys.argv) in (3, 4):
        fake_systemd(*sys.argv[2:])
    else:
        sys.exit(f"usage: {sys.argv[0]} systemd unix:path=BUS [SERVICES]")
