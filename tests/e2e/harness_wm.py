"""End-to-end harness, the window manager: the game under openbox, and what a case reads of a
managed window (its frame, geometry, size hints, icons) or checks in an enlarged one."""
import os
import re
import time

from harness import WHITE, WINDOW_TIMEOUT_S, CaseFailure

# The committed icon file, which the Windows exe holds as its resource.
ICO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "windows",
                   "zozu-velko.ico")


def start_wm_game(session):
    x = session.xserver()
    x.start_openbox()
    game = x.start_game()
    game.find_window()
    wait_framed(x, game.wid)
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame under openbox")
    return x, game, start


def wait_framed(x, wid, timeout=WINDOW_TIMEOUT_S):
    """Waits until the window manager has framed the window; returns its frame extents."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ext = frame_extents(x, wid)
        if ext and "Normal" in x.xprop(wid, "WM_STATE"):
            return ext
        time.sleep(0.1)
    raise CaseFailure("openbox did not frame the window")


def frame_extents(x, wid):
    m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", x.xprop(wid, "_NET_FRAME_EXTENTS"))
    return tuple(int(v) for v in m.groups()) if m else None


def wait_geometry(game, pred, what, timeout=10.0):
    deadline, geo = time.monotonic() + timeout, None
    while time.monotonic() < deadline:
        geo = game.geometry()
        if pred(geo):
            return geo
        time.sleep(0.1)
    raise CaseFailure(f"{what}: the window is {geo[2]}x{geo[3]} at ({geo[0]},{geo[1]}), {geo[4]}")


def size_limits(x, wid):
    """(minimum, maximum) of WM_NORMAL_HINTS as (w, h) pairs, None where a limit is not set."""
    out = x.xprop(wid, "WM_NORMAL_HINTS")
    def limit(kind):
        m = re.search(kind + r" size: (\d+) by (\d+)", out)
        return (int(m.group(1)), int(m.group(2))) if m else None
    return limit("minimum"), limit("maximum")


def window_fits(img, expected):
    """None when `img` holds `expected` at its top-left and pure white elsewhere; else what differs."""
    if img is None:
        return "no screenshot"
    if img.width < expected.width or img.height < expected.height:
        return f"window is only {img.width}x{img.height}"
    top_left = img.crop(0, 0, expected.width, expected.height)
    if top_left != expected:
        return "top-left part: " + top_left.describe_diff(expected)
    if not img.is_uniform(WHITE, expected.width, 0, img.width, expected.height):
        return "the area right of the original client area is not all white"
    if not img.is_uniform(WHITE, 0, expected.height, img.width, img.height):
        return "the area below the original client area is not all white"
    return None


def window_icons(x, wid):
    """{size: pixels} of the window's _NET_WM_ICON property."""
    out = x.tool("xprop", "-id", str(wid), "-notype", "-f", "_NET_WM_ICON", "32c",
                 "_NET_WM_ICON", check=False).stdout
    if "=" not in out:
        return {}
    nums = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])]
    icons, i = {}, 0
    while i + 2 <= len(nums):
        w, h = nums[i], nums[i + 1]
        if w != h or i + 2 + w * h > len(nums):
            raise CaseFailure(f"_NET_WM_ICON holds a malformed {w}x{h} image")
        icons[w] = nums[i + 2:i + 2 + w * h]
        i += 2 + w * h
    return icons
