"""The measured figures' blocks in the documentation: each measuring script replaces its own block
of a docs/ page, so that the page holds only figures that script measured, never figures typed
in by hand. Also the one line that names the machine a figure was measured on (`machine()`;
`python3 bench/figures.py machine` prints it for scripts/bench.sh).

A block runs from the line "<!-- figures: bench/NAME.py -->" to the next "<!-- end of figures -->";
the text around the blocks is written by hand and holds no figure. Used by measure_game.py,
measure_wine.py, core_figures.py, measure_web.py and measure_shells.py (run by scripts/bench.sh).
"""
import datetime
import os
import platform
import sys

END = "<!-- end of figures -->"


def begin(script):
    """The first line of the block that `script` (a path under bench/, e.g. bench/x.py) writes."""
    return f"<!-- figures: {script} -->"


def cpu_name():
    """The processor's model name, as /proc/cpuinfo gives it."""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine()


def machine():
    """The machine a figure was measured on: "15 cores (AMD EPYC)". Every measuring script and
    scripts/bench.sh name it so."""
    return f"{os.cpu_count()} cores ({cpu_name()})"


def measured_line(script, load, what=""):
    """The block's last line: which script measured it, when, on what machine, under what load
    (the load average when the measurement started)."""
    today = datetime.date.today().isoformat()
    return (f"Measured by `{script}`{what} on {today}, {machine()}, load average {load:.1f} at "
            f"the start.")


def read_block(path, script):
    """`path`'s text split around the block of `script`: (what comes before the block's first
    line, what the block holds, what follows its end line), or None where `path` has no such
    block."""
    start = begin(script)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if start not in text or END not in text.split(start, 1)[1]:
        return None
    head, rest = text.split(start, 1)
    body, tail = rest.split(END, 1)
    return head, body, tail


def write_block(path, script, figures):
    """Puts `figures` (markdown text) into `path` as the block of `script`, replacing what the
    block held; exits with a message where `path` has no such block."""
    parts = read_block(path, script)
    if parts is None:
        sys.exit(f"{script}: {path} has no {begin(script)} ... {END} block")
    head, _, tail = parts
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"{head}{begin(script)}\n{figures.rstrip()}\n{END}{tail}")


if __name__ == "__main__":
    if sys.argv[1:] != ["machine"]:
        sys.exit("usage: figures.py machine")
    print(machine())
