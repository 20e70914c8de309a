"""The program icon the window manager gets (_NET_WM_ICON), against the committed icon file that
the Windows exe holds as its resource; both are drawn by zozu-art from one shape."""
from harness import WINE, WM_TOOLS, X11, Case, CaseFailure, log, needs
from harness_pictures import ico_images
from harness_wm import ICO, start_wm_game, window_icons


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


CASES = {"wm.icon": Case(case_icon, 60, X11, WINE)}
