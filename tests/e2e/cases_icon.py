"""The program icon the window manager gets (_NET_WM_ICON), against the committed icon file that
the Windows exe holds as its resource; both are drawn by zozu-art from one shape."""
from harness import WINE, WM_TOOLS, X11, Case, log, needs
from harness_wm import check_icons, start_wm_game, x11_icon_sizes


@needs(*WM_TOOLS)
def case_icon(session):
    """The window's icons are of the sizes its backend offers at 96 DPI (the own X11 backend 32
    px; Wine the window's small and big icons) and each is in the icon file, pixel for pixel."""
    x, game, _ = start_wm_game(session)
    sizes = x11_icon_sizes(1) if session.launcher is None else session.launcher.icon_sizes(96)
    icons = check_icons(x, game, sizes, "under openbox")
    log(f"_NET_WM_ICON sizes {sorted(icons)}, each the program's")


CASES = {"wm.icon": Case(case_icon, 60, X11, WINE)}
