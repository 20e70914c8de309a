#!/usr/bin/env python3
"""The sizes of the build outputs the documents give: the page's files as built and gzipped at
level 9, as a server would send them (docs/browser.md), and the Windows exe as built and
stripped, as the ZIP holds it (docs/performance.md). The build is reproducible, so each size is
a fact of the commit, not a measurement: the figures carry no date.

Each page holds them between "<!-- figures: bench/sizes.py -->" and "<!-- end of figures -->"
(bench/figures.py). --write puts them there (scripts/bench.sh runs it first, and alone with
--sizes); --check compares the blocks with the builds and fails, showing the difference, where
a page gives other sizes (the test docs_sizes_are_the_builds).

  sizes.py WEB_DIR WINDOWS_EXE (--write | --check) [--root DIR]
"""
import argparse
import difflib
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
import figures  # noqa: E402

SCRIPT = "bench/sizes.py"
# The files of the hosted page, in the table's order, and the one-file page; the folder's
# licences and notices (its .txt files) no browser fetches. Any other file of the folder fails
# --check, so that the table names every file the page has.
HOSTED = ["index.html", "page.css", "page.js", "tick.js", "controls.js", "zozu-velko.js",
          "zozu-velko.wasm", "favicon.png", "manifest.webmanifest", "icon-192.png", "icon-512.png",
          "sw.js"]
SINGLE = "zozu-velko.html"
WEB_PAGE = os.path.join("docs", "browser.md")
WINDOWS_PAGE = os.path.join("docs", "performance.md")
STRIP = "x86_64-w64-mingw32-strip"


def kb(n):
    return f"{n / 1000:.1f} KB"


def web_block(folder):
    """The table of the page's files: each as built and gzipped, and two sums."""
    sizes = {}
    for name in HOSTED + [SINGLE]:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        sizes[name] = (len(data), len(gzip.compress(data, 9, mtime=0)))
    lines = ["| File | As built | Gzipped |", "|---|---|---|"]
    lines += [f"| `{name}` | {kb(sizes[name][0])} | {kb(sizes[name][1])} |"
              for name in HOSTED + [SINGLE]]
    js_wasm = [sizes["zozu-velko.js"], sizes["zozu-velko.wasm"]]
    hosted = [sizes[n] for n in HOSTED]
    lines += [
        f"| `.js` + `.wasm` (goal: under 40 KB gzipped) | {kb(sum(r for r, _ in js_wasm))} | "
        f"{kb(sum(g for _, g in js_wasm))} |",
        f"| every file of the hosted page (goal: under 48 KB gzipped) | "
        f"{kb(sum(r for r, _ in hosted))} | {kb(sum(g for _, g in hosted))} |",
    ]
    return "\n".join(lines)


def windows_block(exe):
    """The exe's size as built and stripped, as cpack strips it for the ZIP."""
    strip = shutil.which(STRIP)
    with tempfile.TemporaryDirectory() as tmp:
        stripped = os.path.join(tmp, "zozu-velko.exe")
        subprocess.run([strip, "-o", stripped, exe], check=True)
        small = os.path.getsize(stripped)
    return (f"`zozu-velko.exe`: {os.path.getsize(exe) / 1024:.0f} KiB as built, "
            f"{small / 1024:.0f} KiB stripped, as the ZIP holds it")


def block_of(path):
    """The text of the sizes block in `path`, or None where it has none."""
    parts = figures.read_block(path, SCRIPT)
    return None if parts is None else parts[1].strip("\n")


# The pages a size may be stated in, and its units: a figure in KB or KiB outside a sizes block
# is a size someone typed, which no test would keep true.
PAGES = ["README.md", "docs", os.path.join("tests", "e2e", "README.md"),
         os.path.join("packaging", "windows", "README.txt"), os.path.join("packaging", "linux")]
TYPED_SIZE = re.compile(r"\b\d+(?:\.\d+)? ?(?:KB|KiB|kB)\b")


def typed_sizes(root):
    """(page, line number, line) of every size in KB or KiB outside a sizes block."""
    found = []
    for entry in PAGES:
        path = os.path.join(root, entry)
        names = ([os.path.join(path, n) for n in sorted(os.listdir(path))]
                 if os.path.isdir(path) else [path])
        for name in names:
            if not name.endswith((".md", ".txt", ".in")):
                continue
            inside = False
            with open(name, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if line.strip() == figures.begin(SCRIPT):
                        inside = True
                    elif line.strip() == figures.END:
                        inside = False
                    elif not inside and TYPED_SIZE.search(line):
                        found.append((os.path.relpath(name, root), number, line.strip()))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("web_dir")
    ap.add_argument("windows_exe")
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = ap.parse_args()
    for what, path in (("the page", os.path.join(args.web_dir, "index.html")),
                       ("the Windows exe", args.windows_exe)):
        if not os.path.exists(path):
            print(f"{SCRIPT}: {path} is missing: build {what} first (scripts/bench.sh does)")
            return 77
    if shutil.which(STRIP) is None:
        print(f"{SCRIPT}: {STRIP} is missing (Debian: binutils-mingw-w64-x86-64)")
        return 77
    blocks = [(WEB_PAGE, web_block(args.web_dir)), (WINDOWS_PAGE, windows_block(args.windows_exe))]
    failed = False
    for page, text in blocks:
        path = os.path.join(args.root, page)
        if args.write:
            figures.write_block(path, SCRIPT, text)
            print(f"written into {page}:\n{text}")
            continue
        given = block_of(path)
        if given is None:
            print(f"FAIL: {page} has no {figures.begin(SCRIPT)} ... {figures.END} block")
            failed = True
        elif given != text:
            print(f"FAIL: {page} gives other sizes than this build's; `scripts/bench.sh --sizes` "
                  "writes them (- page, + build):")
            print("\n".join(difflib.unified_diff(given.splitlines(), text.splitlines(), page,
                                                 "build", lineterm="")))
            failed = True
        else:
            print(f"{page}: the sizes are the build's")
    if args.check:
        unlisted = sorted(n for n in set(os.listdir(args.web_dir)) - set(HOSTED + [SINGLE])
                          if not n.endswith(".txt"))
        if unlisted:
            print(f"FAIL: the page has files the sizes table lacks: {', '.join(unlisted)} (add "
                  f"them to HOSTED in {SCRIPT})")
            failed = True
        for page, number, line in typed_sizes(args.root):
            print(f"FAIL: {page}:{number} gives a size outside a {SCRIPT} block, which nothing "
                  f"keeps true: {line}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
