"""The program icon the window manager gets (_NET_WM_ICON), against the committed icon file that
the Windows exe holds as its resource; both are drawn by zozu-art from one shape."""
import os
import re
import struct

from cases_wm import start_wm_game
from harness import WM_TOOLS, CaseFailure, log, needs

ICO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "windows",
                   "zozu-velko.ico")


def ico_images(path):
    """{size: [0xAARRGGBB, rows from the top]} of a .ico holding 32-bit images."""
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise CaseFailure(f"{path} is no icon file")
    images = {}
    for k in range(count):
        w, h, _, _, _, bpp, _, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * k)
        w, h = w or 256, h or 256
        header, bmp_w, bmp_h = struct.unpack_from("<Iii", data, offset)
        if bpp != 32 or (bmp_w, bmp_h) != (w, 2 * h):
            raise CaseFailure(f"{path}: image {k} is not a {w}x{h} 32-bit bitmap")
        at = offset + header
        rows = [struct.unpack_from(f"<{w}I", data, at + (h - 1 - y) * w * 4) for y in range(h)]
        images[w] = [p for row in rows for p in row]
    return images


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


@needs(*WM_TOOLS)
def case_icon(session):
    expected = ico_images(ICO)
    x, game, _ = start_wm_game(session)
    icons = window_icons(x, game.wid)
    log(f"_NET_WM_ICON sizes {sorted(icons)}; the icon file holds {sorted(expected)}")
    if 32 not in icons:
        raise CaseFailure(f"the window has no 32 x 32 icon (sizes {sorted(icons)})")
    for size, pixels in icons.items():
        if size not in expected:
            raise CaseFailure(f"the window has a {size} px icon the program does not draw")
        bad = [i for i, (a, b) in enumerate(zip(pixels, expected[size])) if a != b]
        if bad:
            i = bad[0]
            raise CaseFailure(f"the {size} px window icon differs from the program's at {len(bad)} "
                              f"pixels, e.g. ({i % size},{i // size}): {pixels[i]:#010x} vs "
                              f"{expected[size][i]:#010x}")


CASES = {"wm.icon": case_icon}
