"""Keyboard cases of the own X11 backend: keys pressed through XTEST by key code, as a keyboard
sends them, in the layout `setxkbmap` gives the X server while the game runs. A dead key or a
compose sequence types the composed character, which the game ignores; the layout decides which
key types a command.

Each case first walks the figure one pixel right under the server's start layout (US), so the
game has read that keymap before the layout changes: the later stages then also prove that it
read the new one. Every stage ends with a command whose outcome depends on what the keys before
it typed: a wrong "e" (stop) or " " (jump) would leave the figure elsewhere or in another picture.
"""
import time

from harness import SETTLE_TIMEOUT_S, X11, X_TOOLS, Case, CaseFailure, log, needs

# Key codes of the X server (evdev + 8), by the key's place on a PC keyboard.
AE02, AE04, AE06 = 11, 13, 15  # the keys of "2", "4" and "6" on a US keyboard
AE12 = 21  # "=" on US; dead acute on German
AD03 = 26  # "e"
AC11 = 48  # "'" on US; dead acute on US international
TLDE = 49  # "`" on US; dead circumflex on German
LFSH = 50  # left shift
SPCE = 65
NMLK = 77  # Num Lock
KP6 = 85  # keypad 6 (KP_Right without Num Lock)
RALT = 108  # Multi_key with the option compose:ralt
LWIN = 133  # the next layout group with the option grp:lwin_toggle

# A stage: the keys pressed (key codes or chords), and what the characters they type do, as
# zozu-replay lines; the frame after them and 100 ticks must show.
START_STAGE = ("US: the 6 key walks right", [AE06], ["type 6"])

# name | setxkbmap arguments | stages
KEYBOARD_CASES = {
    "keyboard.de_dead_keys": (["de"], [
        ("dead acute then e types an e acute, no stop: the space after the curl does not jump",
         [AE02, AE12, AD03, SPCE, AE06], ["type 2", "type  ", "type 6"]),
        ("dead circumflex then space types ^, no jump", [TLDE, SPCE, AE06], ["type 6"]),
    ]),
    "keyboard.us_intl_dead_keys": (["us", "-variant", "intl"], [
        ("dead acute then e types an e acute, no stop", [AE02, AC11, AD03, SPCE, AE06],
         ["type 2", "type  ", "type 6"]),
        ("shift+6 (dead circumflex) then space types ^, no jump", [(LFSH, AE06), SPCE, AE06],
         ["type 6"]),
    ]),
    "keyboard.compose": (["us", "-option", "compose:ralt"], [
        ("compose e ' types an e acute, no stop", [AE02, RALT, AD03, AC11, SPCE, AE06],
         ["type 2", "type  ", "type 6"]),
    ]),
    "keyboard.azerty": (["fr"], [
        ("the 6 key types a minus, shift+4 a 4: the figure turns left", [AE06, (LFSH, AE04)],
         ["type 4"]),
        ("shift+6 types a 6: the figure walks right", [(LFSH, AE06)], ["type 6"]),
    ]),
    "keyboard.second_group": (["-layout", "us,de", "-option", "grp:lwin_toggle"], [
        ("left Win switches to the German group: its dead acute then e types an e acute",
         [LWIN, AE02, AE12, AD03, SPCE, AE06], ["type 2", "type  ", "type 6"]),
    ]),
    "keyboard.keypad": (None, [
        ("Num Lock on: keypad 6 types a 6", [NMLK, KP6], ["type 6"]),
        ("Num Lock off: keypad 6 types nothing, so the 4 turns the figure left",
         [NMLK, KP6, AE04], ["type 4"]),
    ]),
}

TICKS_SHOWN = 12  # frames of the ticks after a stage's last key that may show on the way


def _stage_frames(replay, script, lines):
    """Every frame the stage may show on its way (after each typed character and each of the
    first ticks), and the frame it ends at."""
    probe = []
    for i, line in enumerate(lines):
        probe += [line, f"shot k{i}"]
    for i in range(TICKS_SHOWN):
        probe += ["tick", f"shot t{i}"]
    shots, _ = replay.run(script + probe)
    end = replay.shot(script + lines + ["tick 100"])
    return list(shots.values()), end


def run_keyboard_case(session, layout, stages):
    x = session.xserver()
    game = x.start_game()
    game.find_window()
    script = []
    shown = session.replay.shot([])
    game.wait_for(shown, what="the start frame")
    # On a bare server the keyboard goes where the focus is: on the game, as a player's would.
    x.tool("xdotool", "windowfocus", "--sync", str(game.wid))
    for number, (name, chords, lines) in enumerate([START_STAGE] + stages):
        if number == 1 and layout:
            x.tool("setxkbmap", *layout)
            log(f"setxkbmap {' '.join(layout)}")
        way, end = _stage_frames(session.replay, script, lines)
        x.press(*chords)
        game.wait_for(end, allowed=[shown] + way, what=f"the end of '{name}'")
        log(f"{name}: as zozu-replay {lines}")
        script += lines + ["tick 100"]
        shown = end


def _case(name):
    layout, stages = KEYBOARD_CASES[name]
    return needs(*X_TOOLS, "setxkbmap")(lambda session: run_keyboard_case(session, layout, stages))


WALK_PRESSES = 8  # "6" pressed so often at once: a walk of 8 to 36 px, over 8 ticks or more


@needs(*X_TOOLS, "setxkbmap")
def case_layout_mid_walk(session):
    """The layout switched to AZERTY while the figure walks: the next keys type AZERTY's
    characters, each once. Where the walk comes to rest depends on how the ticks fell between
    the presses, so every rest it may reach is a candidate; from there on all is exact."""
    x = session.xserver()
    game = x.start_game()
    game.find_window()
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame")
    x.tool("xdotool", "windowfocus", "--sync", str(game.wid))
    # The figure at rest d px right of the start, for each d the walk can reach: "6" and a tick,
    # d times, leaves it standing there.
    longest = WALK_PRESSES * (WALK_PRESSES + 1) // 2
    shots, _ = session.replay.run([line for d in range(1, longest + 1)
                                   for line in ("type 6", "tick 100", f"shot {d}")])
    rests = {shots[str(d)]: d for d in range(WALK_PRESSES, longest + 1)}
    x.press(*[AE06] * WALK_PRESSES)
    x.tool("setxkbmap", "fr")
    walking = game.screenshot() not in rests
    log(f"setxkbmap fr returned {'while the figure walked' if walking else 'after the walk'}")
    deadline, shown = time.monotonic() + SETTLE_TIMEOUT_S, None
    while shown not in rests:
        if time.monotonic() > deadline:
            saved = session.save(shown, "not-at-rest") if shown else "no picture"
            raise CaseFailure(f"the walk of {WALK_PRESSES} presses of the 6 key did not come to "
                              f"rest {WALK_PRESSES} to {longest} px right ({saved})")
        shown = game.screenshot()
        time.sleep(0.02)
    script = ["type 6", "tick 100"] * rests[shown]
    log(f"US: the walk came to rest {rests[shown]} px right")
    for name, chord, line in [("AZERTY: shift+6 types a 6, a step right", (LFSH, AE06), "type 6"),
                              ("AZERTY: shift+4 types a 4, a turn and a step left",
                               (LFSH, AE04), "type 4")]:
        way, end = _stage_frames(session.replay, script, [line])
        x.press(chord)
        game.wait_for(end, allowed=[shown] + way, what=f"the end of '{name}'")
        log(f"{name}: as zozu-replay")
        script += [line, "tick 100"]
        shown = end


CASES = {name: Case(_case(name), 60, X11) for name in KEYBOARD_CASES}
CASES["keyboard.layout_mid_walk"] = Case(case_layout_mid_walk, 60, X11)
