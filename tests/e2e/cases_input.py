"""Keyboard cases under openbox: a held key repeats, and every repeat is a key of its own."""
from cases_wm import start_wm_game
from harness import WM_TOOLS, CaseFailure, SceneModel, log, needs

# One press of "6" walks the figure 1 px in all; held, the X server repeats it (after its repeat
# delay, about 25 times a second) and each repeat adds 1 px per tick to the speed, so the figure
# runs on. It is let go soon after it is FAR_PX away, so that it comes to rest in the window.
FAR_PX = 10


@needs(*WM_TOOLS)
def case_key_repeat(session):
    model = SceneModel(session.replay)
    start_x = model.start_state["left"]
    x, game, _ = start_wm_game(session)
    x.tool("xdotool", "windowactivate", "--sync", str(game.wid), check=False)
    x.tool("xdotool", "keydown", "6")
    try:
        game.wait_for_frame(lambda img: any(hx - start_x >= FAR_PX for _, hx, _ in model.find_u(img)),
                            what=f"the figure {FAR_PX} px to the right while '6' is held")
    finally:
        x.tool("xdotool", "keyup", "6")
    settled = game.wait_for_frame(lambda img: _standing(model, img) is not None,
                                  what="the figure at rest after letting '6' go")
    _, left, top = _standing(model, settled)
    log(f"held '6': the figure rests at ({left},{top}), {left - start_x} px to the right")
    game.assert_stays(settled, 0.5, "the rest after holding '6'")
    if left - start_x < FAR_PX or top != model.start_state["top"]:
        raise CaseFailure(f"holding '6' took the figure from ({start_x},{model.start_state['top']}) "
                          f"to ({left},{top}); the repeats should take it at least {FAR_PX} px right")
    expected = model.background.paste(model.sprites["picR3"], left, top)
    if settled != expected:
        raise CaseFailure("the rest after holding '6' is not the scene with the standing figure: "
                          + settled.describe_diff(expected, "window", "scene"))


def _standing(model, img):
    """(picture, x, y) when `img` is the scene with the figure standing once, else None."""
    hit = model.consistent(img)
    return hit if hit is not None and hit[0] == "picR3" else None


CASES = {"input.key_repeat": case_key_repeat}
