"""Keyboard cases under openbox: a held key repeats, and every repeat is a key of its own."""
from harness import FAR_PX, WINE, WM_TOOLS, X11, Case, CaseFailure, log, needs
from harness_replay import SceneModel
from harness_wm import start_wm_game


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
    settled = game.wait_for_frame(lambda img: model.standing(img) is not None,
                                  what="the figure at rest after letting '6' go")
    _, left, top = model.standing(settled)
    log(f"held '6': the figure rests at ({left},{top}), {left - start_x} px to the right")
    game.assert_stays(settled, 0.5, "the rest after holding '6'")
    if left - start_x < FAR_PX or top != model.start_state["top"]:
        raise CaseFailure(f"holding '6' took the figure from ({start_x},{model.start_state['top']}) "
                          f"to ({left},{top}); the repeats should take it at least {FAR_PX} px right")
    expected = model.background.paste(model.sprites["picR3"], left, top)
    if settled != expected:
        raise CaseFailure("the rest after holding '6' is not the scene with the standing figure: "
                          + settled.describe_diff(expected, "window", "scene"))


CASES = {"input.key_repeat": Case(case_key_repeat, 60, X11, WINE)}
