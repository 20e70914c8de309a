"""End-to-end harness, the replay: zozu-replay driven headless, the scene model that finds the
character in a frame, and what the replay expects of a window as keys are typed (the exact
sequences, a key's frames, a glide's steps), with the checks of a window against them that
every backend shares."""
import os
import subprocess
import tempfile
import time

from harness import CLIENT_W, CaseFailure, log
from harness_pictures import locate, parse_bmp


class Replay:
    """Runs zozu-replay scripts; `shot NAME` lines come back as Images, `state` lines as dicts."""

    def __init__(self, exe, workdir):
        self.exe = exe
        self.dir = tempfile.mkdtemp(prefix="replay-", dir=workdir)
        self._n = 0

    def run(self, lines):
        import json
        self._n += 1
        names, script = [], []
        for line in lines:
            if line.startswith("shot "):
                name = line[5:]
                names.append(name)
                script.append(f"shot {self.dir}/{self._n}-{len(names)}.bmp")
            else:
                script.append(line)
        p = subprocess.run([self.exe], input="\n".join(script) + "\n", capture_output=True,
                           text=True, timeout=60)
        if p.returncode != 0:
            raise CaseFailure(f"zozu-replay failed ({p.returncode}): {p.stderr.strip()}\nscript: {script}")
        shots = {}
        for i, name in enumerate(names, 1):
            path = f"{self.dir}/{self._n}-{i}.bmp"
            with open(path, "rb") as f:
                shots[name] = parse_bmp(f.read())
            os.unlink(path)
        states = [json.loads(s) for s in p.stdout.splitlines() if s.strip()]
        return shots, states

    def shot(self, lines):
        return self.run(list(lines) + ["shot final"])[0]["final"]

    def shot_and_state(self, lines):
        shots, states = self.run(list(lines) + ["shot final", "state"])
        return shots["final"], states[-1]


def settled_script(keys):
    """Replay lines for typing each key and letting its motion come to rest."""
    lines = []
    for k in keys:
        lines += [f"type {k}", "tick 100"]
    return lines


class SceneModel:
    """What the replay says the character and the window look like, for locating U in screenshots."""

    # Key sequences that leave U showing each picture it can show (index 2 is never shown).
    PICTURE_SCRIPTS = {
        "picR3": [], "picR5": ["type 6"], "picR1": ["type 66", "tick"], "picR0": ["type 2"],
        "picR4": ["type e"], "picL5": ["type 4"], "picL1": ["type 44", "tick"],
        "picL3": ["type 4", "tick 100"], "picL0": ["type 4", "tick 100", "type 2"],
        "picL4": ["type 4", "tick 100", "type e"],
    }

    def __init__(self, replay):
        self.replay = replay
        self.start, self.start_state = replay.shot_and_state([])
        # Three full-speed walks take U past the right edge: the window without the character.
        self.background, far = replay.shot_and_state(["type " + "6" * 21, "tick 100"] * 3)
        if far["left"] < CLIENT_W:
            raise CaseFailure(f"replay: U should have left the window, state {far}")
        self.sprites = {}
        for name, lines in self.PICTURE_SCRIPTS.items():
            shot, st = replay.shot_and_state(lines)
            if st["picture"] != name:
                raise CaseFailure(f"replay: script {lines} shows {st['picture']}, not {name}")
            self.sprites[name] = shot.crop(st["left"], st["top"], st["width"], st["height"])

    def find_u(self, frame, wildcard=None, names=None):
        """[(picture, x, y)] for every picture and place that explains `frame` exactly."""
        hits = []
        for name in names or self.sprites:
            for x, y in locate(frame, self.background, self.sprites[name], wildcard):
                hits.append((name, x, y))
        return hits

    def consistent(self, frame):
        """(picture, x, y) when `frame` is the background with U drawn once (maybe clipped), else None."""
        hits = self.find_u(frame)
        places = {(x, y) for _, x, y in hits}
        if len(places) != 1:
            return None
        return hits[0]

    def standing(self, frame):
        """(picture, x, y) when `frame` is the scene with U standing (facing right) once, else None."""
        hit = self.consistent(frame)
        return hit if hit is not None and hit[0] == "picR3" else None


# Key sequences typed one key at a time, each key's motion left to come to rest before the
# next. After every key the window must equal the replay of the same keys, bit for bit.
EXACT_SEQUENCES = {
    "start": [],
    "walk_right": ["6"],
    "walk_left": ["4"],
    "turn_after_rest": ["6", "4"],
    "glide_up": [" "],
    "glide_down": ["g"],
    "curl": ["2"],
    "stance": ["e"],
    # 'e' last: seeing it proves the jump key, typed before it, reached the game.
    "jump_in_ball": ["2", " ", "e"],
    "jump_picture_quirk": [" ", "6"],
}


def _guard_jump_in_ball(steps):
    # The jump key in the ball must leave ySpeed at 0 and change nothing on screen.
    after_jump = steps[1]["after_key"]
    if after_jump["ySpeed"] != 0 or after_jump["top"] != steps[0]["settled"]["top"]:
        raise CaseFailure(f"replay: a jump in the ball moved or set ySpeed: {after_jump}")


def _guard_jump_quirk(steps):
    # A jump while standing shows the ball picture while the tag keeps the standing pose;
    # the walk key then shows a stride picture at once.
    glided, walk = steps[0]["settled"], steps[1]["after_key"]
    if glided["picture"] != "picR0" or glided["tag"] != "03":
        raise CaseFailure(f"replay: after a jump from standing expected picR0 with tag 03: {glided}")
    if walk["tag"][1] != "5":
        raise CaseFailure(f"replay: the walk key after the jump shows no stride: {walk}")


SCENARIO_GUARDS = {"jump_in_ball": _guard_jump_in_ball, "jump_picture_quirk": _guard_jump_quirk}


def step_expectations(replay, prior_keys, key):
    """Replay frames of one key: right after it and after each of 30 ticks, and the settled one."""
    lines = settled_script(prior_keys) + [f"type {key}", "state", "shot s0"]
    for i in range(1, 31):
        lines += ["tick", f"shot s{i}"]
    lines.append("state")
    shots, states = replay.run(lines)
    stages = [shots[f"s{i}"] for i in range(31)]
    final, final_state = replay.shot_and_state(settled_script(prior_keys + [key]))
    if stages[-1] != final or states[-1] != final_state:
        raise CaseFailure(f"replay: 30 single ticks after {key!r} differ from 'tick 100'")
    if final_state["xSpeed"] or final_state["ySpeed"]:
        raise CaseFailure(f"replay: still moving 30 ticks after {key!r}: {final_state}")
    return {"stages": stages, "final": final, "after_key": states[0], "settled": final_state}


def key_steps(replay, keys, typed=()):
    """The replay's expectations (step_expectations) of typing `keys` one at a time, each left
    to come to rest, after the settled keys `typed`."""
    typed = list(typed)
    return [step_expectations(replay, typed + list(keys[:i]), key) for i, key in enumerate(keys)]


def sequence_expectations(replay, name):
    """The keys of one exact sequence and the replay's expectations for each of them."""
    keys = EXACT_SEQUENCES[name]
    steps = key_steps(replay, keys)
    if name in SCENARIO_GUARDS:
        SCENARIO_GUARDS[name](steps)
    return keys, steps


def check_sequence(game, keys, steps, start, typed=(), type_key=None, where=""):
    """Types `keys` one at a time into `game`, which shows `start` after the settled keys
    `typed`, with `type_key(key)` (the game's own type() unless given); after each key the frame
    must go through the replay frames of its step only, settle on the replay's and stay there.
    `where` ends each failure's description. Returns the last settled frame. Shared by every
    backend's window."""
    type_key = type_key or game.type
    previous, typed = start, list(typed)
    for i, (key, step) in enumerate(zip(keys, steps)):
        log(f"typing {key!r} (step {i + 1} of {len(keys)}), settled replay state {step['settled']}")
        typed.append(key)
        type_key(key)
        if all(s == previous for s in step["stages"]):
            # The key changes nothing: not a single frame may differ, for over ten ticks.
            game.assert_stays(previous, 1.0,
                              f"the frame after {key!r} (which changes nothing){where}")
        else:
            game.wait_for(step["final"], allowed=[previous] + step["stages"],
                          what=f"the settled frame after {''.join(typed)!r}{where}")
            game.assert_stays(step["final"], 0.5, f"the settled frame after {key!r}{where}")
        previous = step["final"]
    log(f"window equals the replay after every key of {keys}{where}")
    return previous


def check_keys(replay, game, keys, start, typed=(), scale=1, type_key=None, where=""):
    """Types `keys` one at a time into `game`, which shows `start` after the settled keys
    `typed`, and holds the window to the replay's frames of each key at the whole scale `scale`
    (check_sequence). Returns the settled frame after the last key."""
    steps = upscaled(key_steps(replay, keys, typed), scale)
    return check_sequence(game, keys, steps, start, typed, type_key, where)


def glide_stages(replay):
    """Replay frames of a glide up from the start: right after the key and after each of 8 ticks."""
    stages = stages_after(replay, [], " ")
    if stages[-1] != replay.shot(settled_script([" "])) or len(set(stages)) != 9:
        raise CaseFailure("replay: a glide should be 8 distinct steps and then rest")
    return stages


def upscaled(steps, s):
    """The expectations `steps` of sequence_expectations at the whole scale s."""
    return [dict(step, stages=[i.upscale(s) for i in step["stages"]],
                 final=step["final"].upscale(s)) for step in steps]


def stages_after(replay, history, key):
    """Replay frames of typing `key` after the settled keys `history`: right after the key and
    after each of 8 ticks (the whole of a glide)."""
    lines = settled_script(history) + [f"type {key}", "shot s0"]
    for i in range(1, 9):
        lines += ["tick", f"shot s{i}"]
    shots, _ = replay.run(lines)
    return [shots[f"s{i}"] for i in range(9)]


def watch_glide(game, stages, what):
    """Follows the window through a glide just typed until its end, every frame one of `stages`
    (the frame before the key first). Returns the numbers of the stages seen, in order."""
    seen, deadline = [], time.monotonic() + 15
    while True:
        img = game.screenshot()
        if img is not None:
            if img not in stages:
                saved = game.x.session.save(img, "unexpected-frame")
                raise CaseFailure(f"{what}: the window showed a frame that is no step of the glide "
                                  f"({saved})")
            seen.append(stages.index(img))
            if seen[-1] == len(stages) - 1:
                return seen
        if time.monotonic() > deadline:
            raise CaseFailure(f"{what}: the glide did not end within 15 s (steps seen {seen})")
        time.sleep(0.01)


def check_mid_glide(session, game, history, s, label):
    """From the settled keys `history`, glides down: the window goes through the glide's steps
    at scale s one by one, and one in its middle is seen. Polling may miss the middle ones on a
    loaded machine, so glides down and up take turns until one is seen."""
    replay, history = session.replay, list(history)
    for attempt, key in enumerate("g g ", 1):
        stages = [replay.shot(settled_script(history)).upscale(s)]
        stages += [i.upscale(s) for i in stages_after(replay, history, key)]
        game.type(key)
        seen = watch_glide(game, stages, f"the glide {key!r} at scale {s}")
        history.append(key)
        log(f"glide {key!r}: steps seen {seen} (0 is the frame before the key)")
        # stages[1] is the key's picture, [2] to [8] the first 7 ticks, [9] the glide's end.
        middle = [n for n in seen if 2 <= n <= 8]
        if middle:
            session.save(stages[middle[0]], f"mid-glide-{label}")
            return
        log(f"attempt {attempt}: no step in the middle of the glide was seen; another glide")
    raise CaseFailure(f"at scale {s}, no frame in the middle of a glide was seen in 4 glides")
