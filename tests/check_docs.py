#!/usr/bin/env python3
"""Test script: the documents' commands run, and every path they name exists.

The documents: README.md, docs/*.md, tests/e2e/README.md and the manual pages
(packaging/linux/*.6.in).

Commands. Every fenced block of a Markdown page says what it holds: ```sh (or ```bash) for
commands, ```text (or another word) for anything else; an indented code block, which says
nothing, fails. The example blocks of a manual page (.EX ... .EE) are commands. A command block
is run by this test unless the line before it says otherwise:

    <!-- commands: not run (WHY) -->           too costly or changing the machine, and why
    <!-- commands: run by TEST[, TEST][ and TEST] -->   another test runs them (each TEST is a
                                                ctest test of this build; a note in brackets
                                                after a name is allowed)

(a manual page writes these as a roff comment, `.\\" commands: ...`, before its .EX). A block
this test runs runs as one bash script (errexit, pipefail), in a copy of the source tree whose
build/, build-ci/ and build-play/ are the build tree under test, with /usr/games/ and
/usr/local/ of its commands taken from an install of that build into a scratch DESTDIR (prefix
/usr), `sudo` dropped, and HOME a scratch folder. It must exit 0 and change no file of the
tree (a regeneration command must make the committed bytes); new files are fine.

Paths. In every command block (run or not), inline code span, link and manual page, each word
that names a path is looked up: a path of the source tree (its first part is an entry of the
tree's top folder) in the source tree; a path of build/, build-ci/ or build-play/ in the build
tree, except what only a command makes (a package, a ZIP, an install record, a failing case's
folder: OUTPUTS); an absolute path on this machine, or, for the files the game installs, in the
scratch install; a link relative to its page. `*` matches, `{a,b}` is either, and <name> and
the upper-case words NAME, DIR, FILE, SCRIPT, SIZE, PREFIX, TREE, CASE, PAGE, PROGRAM, VERSION and ARCH,
and shell variables, stand for any name. Paths under /tmp, ~ and other build
trees (build-windows/, build-web/, build-release*/, dist/) are not looked up, nor, in a build
made without a part (ZV_BUILD_BENCHMARKS=OFF, say), a build-tree path it lacks: each such path
is named as not looked up.

Usage: check_docs.py SOURCE_DIR BUILD_DIR WORK_DIR
"""
import fnmatch
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys

MARKER = re.compile(r"^(?:<!--|\.\\\")\s*commands:\s*(.*?)\s*(?:-->)?\s*$")
FENCE = re.compile(r"^```\s*(\S*)\s*$")
COMMAND_LANGUAGES = {"sh", "bash"}
BUILD_NAMES = ("build", "build-ci", "build-play")
UNCHECKED_TREES = ("build-windows", "build-web", "build-web-play", "build-release",
                   "build-release-windows", "build-release-web", "build-release-logs", "dist",
                   "build-asan", "build-fuzz")
# Build-tree files only a command makes: (pattern, which command).
OUTPUTS = [("*.deb", "cpack -G DEB"), ("*.zip", "cpack -G ZIP"),
           ("*/zozu-velko-install-record.txt", "an install"),
           ("*/install_manifest.txt", "an install"), ("*/package/*", "scripts/install.sh --deb"),
           ("*/tests/e2e/*/*", "a failing case"), ("*/tests/e2e/wine-prefix*", "the Wine cases"),
           ("*/bench-logs*", "scripts/bench.sh"),
           ("*/apt.log", "the scripts' apt-get")]
# Where the game's own files lie once installed (looked up in the scratch install).
INSTALLED = ("/usr/games/", "/usr/local/", "/usr/share/applications/org.zozuvelko",
             "/usr/share/metainfo/org.zozuvelko", "/usr/share/man/man6/zozu",
             "/usr/share/doc/zozu-velko", "/usr/share/icons/hicolor/")
PLACEHOLDER = re.compile(r"<[^<>/]+>|\$\{?\w+\}?|(?<![A-Za-z])(?:NAME|DIR|FILE|SCRIPT|SIZE|PREFIX|"
                         r"TREE|CASE|PAGE|PROGRAM|VERSION|ARCH)(?![a-z])")
RUN_TIMEOUT_S = 300


class Block:
    def __init__(self, page, line, language, text, marker):
        self.page, self.line, self.language, self.text, self.marker = (page, line, language, text,
                                                                      marker)

    def where(self):
        return f"{self.page}:{self.line}"


def documents(source):
    pages = ["README.md", os.path.join("tests", "e2e", "README.md")]
    pages += sorted(os.path.relpath(p, source) for p in glob.glob(os.path.join(source, "docs", "*.md")))
    pages += sorted(os.path.relpath(p, source)
                    for p in glob.glob(os.path.join(source, "packaging", "linux", "*.6.in")))
    return pages


def roff_text(line):
    """A roff line as it reads: the request dropped, the escapes this tree uses undone."""
    for escape, char in ((r"\(aq", "'"), (r"\(lq", '"'), (r"\(rq", '"'), (r"\en", "\\n"),
                         (r"\-", "-"), (r"\e", "\\"), (r"\&", ""), (r"\fB", ""), (r"\fI", ""),
                         (r"\fR", ""), (r"\fP", "")):
        line = line.replace(escape, char)
    return line


def markdown_blocks(page, lines, faults):
    blocks, spans, links = [], [], []
    marker, in_fence, start, language, body = None, False, 0, "", []
    previous = ""
    for number, line in enumerate(lines, 1):
        fence = FENCE.match(line)
        if in_fence:
            if line.strip() == "```":
                blocks.append(Block(page, start, language, "\n".join(body), marker))
                in_fence, marker, body = False, None, []
            else:
                body.append(line)
            continue
        if fence:
            in_fence, start, language = True, number, fence.group(1)
            if not language:
                faults.append(f"{page}:{number}: a fence without a word: ```sh for commands, "
                              "```text for anything else")
            continue
        m = MARKER.match(line.strip())
        if m:
            marker = m.group(1)
            continue
        if (line.startswith("    ") and line.strip() and previous.strip() == ""
                and not re.match(r"^\s*(?:[-*]|\d+\.)\s", line)):
            faults.append(f"{page}:{number}: an indented code block: fence it (```sh for "
                          f"commands, ```text otherwise): {line.strip()!r}")
        if line.strip():
            marker = marker if line.strip().startswith("<!--") else None
        for span in re.findall(r"`([^`]+)`", line):
            spans.append((number, span))
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            links.append((number, target))
        previous = line
    return blocks, spans, links


def manual_blocks(page, lines):
    blocks, words = [], []
    marker, in_example, start, body = None, False, 0, []
    for number, line in enumerate(lines, 1):
        if line.startswith(".EX"):
            in_example, start, body = True, number, []
            continue
        if line.startswith(".EE"):
            blocks.append(Block(page, start, "sh", "\n".join(body), marker))
            in_example, marker = False, None
            continue
        if in_example:
            body.append(roff_text(line))
            continue
        m = MARKER.match(line.strip())
        if m:
            marker = m.group(1)
            continue
        if line.startswith(".\\\""):
            continue
        text = roff_text(re.sub(r"^\.[A-Za-z]+\s*", "", line)).replace('"', " ")
        # .IR /usr/games/zozu-velko ; and .BI $XDG_CONFIG_HOME /XCompose: the parts are joined.
        if re.match(r"^\.(IR|RI|BI|IB|BR|RB)\s", line):
            text = text.replace(" ", "")
        words.append((number, text))
    return blocks, words


def path_words(text):
    """The words of `text` that may name a path."""
    for word in re.split(r"[\s`]+", text):
        word = word.strip(",;:()\"'[]").rstrip(".")
        word = re.sub(r"^[A-Z_]+=", "", word)  # ZV_JOBS=4 ...
        if word.startswith("./"):
            word = word[2:]
        if "/" in word and "://" not in word and not word.startswith(("$", "-")):
            yield word


def expand(pattern):
    """Brace alternatives of a pattern, and its placeholders made wildcards."""
    m = re.search(r"\{([^{}]*)\}", pattern)
    if m:
        for choice in m.group(1).split(","):
            yield from expand(pattern[:m.start()] + choice + pattern[m.end():])
        return
    yield PLACEHOLDER.sub("*", pattern)


def exists(pattern):
    pattern = pattern.rstrip("/") or "/"
    if any(c in pattern for c in "*?["):
        return bool(glob.glob(pattern))
    return os.path.lexists(pattern)


class Checker:
    def __init__(self, source, build, work):
        self.source, self.build, self.work = source, os.path.realpath(build), work
        self.install = os.path.join(work, "install")
        self.top = set(os.listdir(source)) - {".git"}
        self.failures, self.notes = [], []
        # The pages' build/ is the default preset's, which builds every part; a build without
        # some (a distribution's, without the benchmarks) cannot show those parts' files.
        cache = {}
        with open(os.path.join(self.build, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                m = re.match(r"^(ZV_BUILD_\w+):BOOL=(\w+)$", line.strip())
                if m:
                    cache[m.group(1)] = m.group(2)
        self.left_out = sorted(name for name, value in cache.items() if value == "OFF")

    # ---- paths -------------------------------------------------------------------------------
    def check_path(self, where, word, base=None):
        if word.startswith(("~", "/tmp/", "/run/user/", "/dev/", "/proc/", "./-")):
            return
        first = word.split("/", 1)[0]
        if first in UNCHECKED_TREES or first.startswith("build-release"):
            return
        if word.startswith("/"):
            root, rel = None, word
            if word.startswith(INSTALLED):
                rel = re.sub(r"^/usr/local/", "/usr/", word)
                root = self.install
            candidates = [(root or "") + p for p in expand(rel)]
        elif first in BUILD_NAMES:
            rel = word.split("/", 1)[1] if "/" in word else ""
            for pattern, made_by in OUTPUTS:
                if fnmatch.fnmatch("x/" + rel, pattern):
                    return
            candidates = [os.path.join(self.build, p) for p in expand(rel)]
        elif base is not None:
            candidates = [os.path.normpath(os.path.join(base, p)) for p in expand(word)]
        elif first in self.top:
            candidates = [os.path.join(self.source, p) for p in expand(word)]
        else:
            return
        if any(exists(c) for c in candidates):
            return
        if first in BUILD_NAMES and self.left_out:
            self.notes.append(f"{where}: {word} is not looked up: this build is made with "
                              f"{', '.join(n + '=OFF' for n in self.left_out)}")
            return
        self.failures.append(f"{where}: {word} does not exist ({candidates[0]})")

    # ---- commands ----------------------------------------------------------------------------
    def known_tests(self):
        p = subprocess.run(["ctest", "--test-dir", self.build, "-N"], capture_output=True,
                           text=True)
        return set(re.findall(r"Test\s+#\d+: (\S+)", p.stdout))

    def prepare(self):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        p = subprocess.run(["cmake", "--install", self.build, "--prefix", "/usr"],
                           env=dict(os.environ, DESTDIR=self.install), capture_output=True,
                           text=True)
        if p.returncode != 0:
            sys.exit(f"the scratch install failed:\n{p.stdout}{p.stderr}")
        self.tree = os.path.join(self.work, "tree")
        shutil.copytree(self.source, self.tree, symlinks=True, ignore=self.not_copied)
        for name in BUILD_NAMES:
            os.symlink(self.build, os.path.join(self.tree, name))
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.committed = self.digests()

    def not_copied(self, folder, names):
        """What the copy of the tree leaves out: git's folder and every build tree, by its name
        or by its CMakeCache.txt (a distribution's build folder, this test's own folder, may lie
        inside the tree)."""
        skipped = set(shutil.ignore_patterns(".git", "build", "build-*", "dist", "__pycache__")(
            folder, names))
        return skipped | {n for n in names
                          if os.path.exists(os.path.join(folder, n, "CMakeCache.txt"))
                          or os.path.realpath(os.path.join(folder, n)) == os.path.realpath(self.work)}

    def digests(self):
        out = {}
        for root, dirs, files in os.walk(self.tree):
            dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(root, d))]
            for name in files:
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    with open(path, "rb") as f:
                        out[os.path.relpath(path, self.tree)] = hashlib.sha256(f.read()).hexdigest()
        return out

    def run(self, block):
        script = block.text
        script = re.sub(r"(^|[;&|(]\s*|\s)sudo\s+", r"\1", script, flags=re.M)
        script = script.replace("/usr/local/", f"{self.install}/usr/")
        script = re.sub(r"(?<![\w/])/usr/games/", f"{self.install}/usr/games/", script)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR")}
        env.update(HOME=self.home, MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8",
                   MANPATH=os.path.join(self.install, "usr", "share", "man"))
        try:
            p = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=self.tree,
                               env=env, capture_output=True, text=True, timeout=RUN_TIMEOUT_S,
                               stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            self.failures.append(f"{block.where()}: the commands ran over {RUN_TIMEOUT_S} s; mark "
                                 "them <!-- commands: not run (...) --> if they are meant to")
            return
        if p.returncode != 0:
            self.failures.append(f"{block.where()}: the commands failed (exit code {p.returncode}):"
                                 f"\n{block.text}\n--- output:\n{(p.stdout + p.stderr)[-2000:]}")
            return
        after = self.digests()
        changed = sorted(f for f, d in self.committed.items() if after.get(f) != d)
        if changed:
            self.failures.append(f"{block.where()}: the commands changed files of the tree: "
                                 f"{', '.join(changed)}")
            for f in changed:  # put them back for the next block
                target = os.path.join(self.tree, f)
                if os.path.exists(os.path.join(self.source, f)):
                    shutil.copy2(os.path.join(self.source, f), target)
        print(f"ran {block.where()}: {block.text.splitlines()[0][:70]}"
              + (" ..." if len(block.text.splitlines()) > 1 else ""))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    source, build, work = (os.path.abspath(a) for a in sys.argv[1:])
    checker = Checker(source, build, work)
    checker.prepare()
    tests = checker.known_tests()
    faults, blocks = [], []
    for page in documents(source):
        with open(os.path.join(source, page), encoding="utf-8") as f:
            lines = f.read().splitlines()
        if page.endswith(".md"):
            page_blocks, spans, links = markdown_blocks(page, lines, faults)
            for number, span in spans:
                for word in path_words(span):
                    checker.check_path(f"{page}:{number}", word)
            for number, target in links:
                target = target.split("#", 1)[0]
                if target and "://" not in target and not target.startswith("mailto:"):
                    checker.check_path(f"{page}:{number}", target,
                                       base=os.path.dirname(os.path.join(source, page)))
        else:
            page_blocks, words = manual_blocks(page, lines)
            for number, text in words:
                for word in path_words(text):
                    if word.startswith("/"):
                        checker.check_path(f"{page}:{number}", word)
        for block in page_blocks:
            if block.language in COMMAND_LANGUAGES:
                for offset, line in enumerate(block.text.splitlines(), 1):
                    for word in path_words(line.split(" # ")[0] if " # " in line else line):
                        checker.check_path(f"{block.page}:{block.line + offset}", word)
            blocks.append(block)
    checker.failures += faults

    ran = not_run = by_others = 0
    for block in blocks:
        if block.language not in COMMAND_LANGUAGES:
            continue
        marker = block.marker or ""
        if marker.startswith("not run"):
            if not re.match(r"not run \(.+\)$", marker):
                checker.failures.append(f"{block.where()}: 'not run' without the reason in "
                                        "brackets")
            not_run += 1
            print(f"not run {block.where()}: {marker[len('not run '):]}")
        elif marker.startswith("run by "):
            names = [n.strip() for n in re.split(r",|\band\b", re.sub(r"\([^)]*\)", "",
                                                                   marker[len("run by "):]))]
            unknown = [n for n in names if n and n not in tests]
            if unknown or not any(names):
                checker.failures.append(f"{block.where()}: run by {', '.join(unknown) or '?'}, "
                                        "which is no test of this build")
            by_others += 1
            print(f"run by {', '.join(n for n in names if n)}: {block.where()}")
        elif marker:
            checker.failures.append(f"{block.where()}: an unknown marker: commands: {marker}")
        else:
            checker.run(block)
            ran += 1
    for note in checker.notes:
        print("note: " + note)
    print(f"{ran} command blocks run here, {by_others} run by other tests, {not_run} not run")
    for failure in checker.failures:
        print("FAIL: " + failure)
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
