#!/usr/bin/env python3
"""Test script: zozu-velko(6) names what the program reads and takes, no more and no less.

- ENVIRONMENT: every variable the game reads itself (each read goes through
  zv::platform::environmentValue with the name written out, found in src/), and every one of
  READ_FOR_IT, which the libraries read on the game's behalf (each checked to be in the library
  the program links);
- X RESOURCES AND SETTINGS: every XSETTINGS setting and X resource the X11 backend reads (its
  calls of xsettingsInteger and the resource query of src/platform/scale.cpp);
- OPTIONS: every option `zozu-velko --help` lists.

A read that the test cannot name (environmentValue given no string literal, or getenv called
elsewhere) fails too, so that no variable escapes the manual.

Usage: check_manual_names.py SOURCE_DIR MANUAL_PAGE_SOURCE GAME
"""
import os
import re
import subprocess
import sys

# Variables the libraries read for the game: (name, the library that reads it). Each name must
# be in that library's file, as the program loads it.
READ_FOR_IT = [
    ("XAUTHORITY", "libXau.so"),
    ("HOME", "libXau.so"),
    ("XCOMPOSEFILE", "libxkbcommon.so"),
    ("XDG_CONFIG_HOME", "libxkbcommon.so"),
    ("XLOCALEDIR", "libxkbcommon.so"),
    ("LIBDECOR_PLUGIN_DIR", "libdecor-0.so"),
    ("WAYLAND_DEBUG", "libwayland-client.so"),
]
ENVIRONMENT_HEADER = os.path.join("src", "platform", "environment.h")


def source_files(source_dir):
    for root, _, files in os.walk(os.path.join(source_dir, "src")):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(root, name)


def without_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def code_reads(source_dir):
    """({environment variable: [files]}, {X name: [files]}, [faults])."""
    variables, x_names, faults = {}, {}, []
    for path in source_files(source_dir):
        rel = os.path.relpath(path, source_dir)
        with open(path, encoding="utf-8") as f:
            code = without_comments(f.read())
        if rel != ENVIRONMENT_HEADER:
            for call in re.findall(r"\b(?:secure_)?getenv\s*\(", code):
                faults.append(f"{rel} calls {call.rstrip('(').strip()}: read the environment "
                              "through zv::platform::environmentValue, with the name written out")
            for arg in re.findall(r"\benvironmentValue\s*\(([^)]*)\)", code):
                m = re.fullmatch(r'\s*"([A-Za-z_][A-Za-z0-9_]*)"\s*', arg)
                if m:
                    variables.setdefault(m.group(1), []).append(rel)
                else:
                    faults.append(f"{rel} reads environmentValue({arg.strip()}): write the "
                                  "variable's name there, so that this test can name it")
        for name in re.findall(r'\bxsettingsInteger\s*\([^,()]+,\s*"([^"]+)"\s*\)', code):
            x_names.setdefault(name, []).append(rel)
        for parts in re.findall(r"\bkXftDpi\s*\{([^}]*)\}", code):
            name = ".".join(re.findall(r'"([^"]+)"', parts))
            x_names.setdefault(name, []).append(rel)
    return variables, x_names, faults


def roff_words(line):
    """The words of a roff request line: the macro dropped, quotes and escapes undone."""
    line = re.sub(r"^\.\w+\s*", "", line)
    line = line.replace("\\-", "-").replace('"', " ")
    line = re.sub(r"\\f[BIRP]", "", line)
    return line.split()


def manual_tags(page, section):
    """The tag words of the .TP entries of `section` in the manual page's source."""
    tags, current, previous = [], None, ""
    with open(page, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith(".SH "):
                current = line[4:].strip().strip('"')
            elif current == section and previous == ".TP":
                tags += [w.rstrip(",") for w in roff_words(line) if w not in (",",)]
            previous = line.strip()
    return tags


def linked_libraries(game):
    p = subprocess.run(["ldd", game], capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"ldd {game} failed: {p.stderr.strip()}")
    return [m.group(1) for m in re.finditer(r"=> (/\S+)", p.stdout)]


def help_options(game):
    p = subprocess.run([game, "--help"], capture_output=True, text=True, timeout=30)
    if p.returncode != 0:
        sys.exit(f"{game} --help exited with {p.returncode}: {p.stderr.strip()}")
    return re.findall(r"^  (--[a-z][-a-z0-9=]*)", p.stdout, flags=re.M)


def compare(what, in_manual, wanted, failures):
    missing = sorted(set(wanted) - set(in_manual))
    extra = sorted(set(in_manual) - set(wanted))
    for name in missing:
        failures.append(f"{what}: the manual does not name {name} ({wanted[name]})")
    for name in extra:
        failures.append(f"{what}: the manual names {name}, which nothing reads or takes")
    if not missing and not extra:
        print(f"{what}: {', '.join(sorted(wanted))}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    source_dir, page, game = sys.argv[1:]
    failures = []
    variables, x_names, faults = code_reads(source_dir)
    failures += faults

    wanted = {name: "read by " + ", ".join(sorted(set(files))) for name, files in variables.items()}
    libraries = linked_libraries(game)
    for name, library in READ_FOR_IT:
        files = [lib for lib in libraries if os.path.basename(lib).startswith(library)]
        if not files:
            failures.append(f"{name}: the program does not load {library}, which reads it")
            continue
        with open(files[0], "rb") as f:
            if name.encode() not in f.read():
                failures.append(f"{name}: {files[0]} holds no such name; it reads it no more")
                continue
        wanted.setdefault(name, f"read by {os.path.basename(files[0])}")
    compare("ENVIRONMENT", manual_tags(page, "ENVIRONMENT"), wanted, failures)

    x_wanted = {name: "read by " + ", ".join(sorted(set(files))) for name, files in x_names.items()}
    compare("X RESOURCES AND SETTINGS", manual_tags(page, "X RESOURCES AND SETTINGS"), x_wanted,
            failures)

    options = {o: "in zozu-velko --help" for o in help_options(game)}
    compare("OPTIONS", manual_tags(page, "OPTIONS"), options, failures)

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
