#!/usr/bin/env python3
"""Writes the page's service worker: the worker's source (src/web/sw.js) under one first line,

  var ZV_BUILD = {"hash": "...", "files": {"index.html": "(its SHA-256)", ...}};

naming every file of FOLDER that the worker keeps for playing offline, with its SHA-256 (the first
128 bits, in hex), and a hash of them all that names the build's cache; the source goes without
its comments, as the page's other scripts (shrink_source.py). The output depends on the files' bytes alone (no
time, no path), so builds of one commit give the same worker, and any change of a file gives
another, which the browser then installs.

  make_service_worker.py FOLDER SOURCE OUTPUT FILE...

Standard library only."""
import hashlib
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
import shrink_source  # noqa: E402


def fail(message):
    sys.exit(f"make_service_worker.py: {message}")


def main():
    if len(sys.argv) < 5:
        fail("usage: make_service_worker.py FOLDER SOURCE OUTPUT FILE...")
    folder, source, output, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    files = {}
    for name in sorted(names):
        try:
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = hashlib.sha256(f.read()).hexdigest()[:32]
        except OSError as e:
            fail(f"cannot read {name}: {e.strerror}")
    build = hashlib.sha256(json.dumps(files, sort_keys=True).encode()).hexdigest()[:16]
    try:
        with open(source, encoding="utf-8") as f:
            body = f.read()
    except OSError as e:
        fail(f"cannot read {source}: {e.strerror}")
    body = shrink_source.shrink("sw.js", body)
    head = "var ZV_BUILD = " + json.dumps({"hash": build, "files": files}, sort_keys=True) + ";\n"
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(head + body)
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
