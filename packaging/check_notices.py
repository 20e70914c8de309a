#!/usr/bin/env python3
"""Test script: an artefact carries the notices of the third-party code linked into its programs.

The linker's map of each program (PROGRAM.map, written beside it by the build) lists the object
files and archive members it took in. Each one from outside the build tree is traced to the
Debian package that installed it (dpkg -S), and that package's copyright file,
/usr/share/doc/PACKAGE/copyright, must be in the artefact, word for word (line ends aside):
the Windows ZIP, which carries every notice itself, or the .deb. A package may be exempt, with
the reason, where its licence asks for no notice in a program linked with it: the startup files
every Linux program links. The shared libraries a .deb's programs load are no part of it; the
packages that provide them (its Depends) carry their own copyright files.

Usage: check_notices.py ARTEFACT PROGRAM.map... [--exempt PACKAGE=REASON]...
(ARTEFACT: a .zip, a .deb, or a folder holding one of them)
"""
import argparse
import io
import os
import re
import subprocess
import sys
import tarfile
import zipfile


def linked_files(map_path):
    """The files outside the program's own build whose code the linker took in: every object
    file it loaded and every archive it took a member from, as real paths."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    build = os.path.dirname(os.path.dirname(os.path.realpath(map_path)))
    files = set()
    # "Archive member included to satisfy reference by file (symbol)": "ARCHIVE(MEMBER)" lines.
    members = text.split("Archive member included", 1)
    if len(members) == 2:
        section = re.split(r"\n(?:Discarded input sections|Allocating common symbols|"
                           r"Memory Configuration|As-needed library included)", members[1])[0]
        files |= {m.group(1) for m in re.finditer(r"^(\S+\.a)\(", section, flags=re.M)}
    # "LOAD FILE" lines: objects are linked whole; archives count only for members taken above.
    files |= {m.group(1) for m in re.finditer(r"^LOAD (\S+\.o(?:bj)?)$", text, flags=re.M)}
    # Relative names are the build's own (the link runs in the build tree).
    return {os.path.realpath(path) for path in files
            if os.path.isabs(path) and not os.path.realpath(path).startswith(build + os.sep)}


def package_of(path):
    p = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
    if p.returncode != 0:
        return None
    return p.stdout.split(":", 1)[0].strip()


def artefact_texts(path):
    """{member name: text} of the ZIP's members, or of the .deb's data files."""
    texts = {}
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                if not info.is_dir():
                    texts[info.filename] = z.read(info).decode("utf-8", errors="replace")
        return texts
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=True)
    with tarfile.open(fileobj=io.BytesIO(data.stdout)) as tar:
        for member in tar.getmembers():
            if member.isfile():
                texts[member.name] = tar.extractfile(member).read().decode("utf-8", errors="replace")
    return texts


def normalized(text):
    return text.replace("\r\n", "\n").strip()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("artefact")
    ap.add_argument("maps", nargs="+")
    ap.add_argument("--exempt", action="append", default=[], metavar="PACKAGE=REASON")
    args = ap.parse_args()
    exempt = dict(e.split("=", 1) for e in args.exempt)
    if os.path.isdir(args.artefact):
        found = [os.path.join(args.artefact, n) for n in sorted(os.listdir(args.artefact))
                 if n.endswith((".zip", ".deb"))]
        if len(found) != 1:
            sys.exit(f"expected one .zip or .deb in {args.artefact}, found {found}")
        args.artefact = found[0]
    failures = []
    by_package = {}
    for map_path in args.maps:
        if not os.path.exists(map_path):
            failures.append(f"{map_path} is missing: build the tree again, its link writes it")
            continue
        for path in sorted(linked_files(map_path)):
            package = package_of(path)
            if package is None:
                failures.append(f"{os.path.basename(map_path)} links {path}, which no Debian "
                                "package installed: its notice cannot be found")
                continue
            by_package.setdefault(package, set()).add(os.path.basename(path))
    texts = {name: normalized(text) for name, text in artefact_texts(args.artefact).items()}
    name = os.path.basename(args.artefact)
    for package, files in sorted(by_package.items()):
        linked = ", ".join(sorted(files))
        if package in exempt:
            print(f"{package} ({linked}): no notice needed, {exempt[package]}")
            continue
        copyright_file = f"/usr/share/doc/{package}/copyright"
        if not os.path.exists(copyright_file):
            failures.append(f"{package} ({linked}) has no {copyright_file} to carry")
            continue
        with open(copyright_file, encoding="utf-8", errors="replace") as f:
            wanted = normalized(f.read())
        holders = [member for member, text in texts.items() if text == wanted]
        if holders:
            print(f"{package} ({linked}): its notice is {', '.join(holders)} in {name}")
        else:
            failures.append(f"{name} lacks the notice of {package} ({linked}): "
                            f"{copyright_file}, word for word")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
