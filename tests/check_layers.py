"""Checks that every #include between the folders of src/ follows a link edge of the build.

Each library is one folder under src/. A file a target compiles, and every header it includes,
may include the headers of the target's own folder and of the libraries the target links,
directly or through the libraries those link. The link lines of the CMake files are the
one statement of the direction of dependence: each build writes them with each target's folder
and sources (cmake/layers.cmake), and this script holds every quoted include to them, so the core
including a backend, a backend including another, or anything including the programs' folder
fails the test command.

A build compiles only its platform's backend (the Windows build src/win32/, the browser build
src/web/), so the graphs of the other builds are read too where they have been written: the
native build's test checks the Windows and browser trees beside it. A graph not written yet (that
tree not configured) or written for another source tree is skipped, and the output says so.

  check_layers.py SRC_DIR GRAPH_FILE [NAME=GRAPH_FILE...]

GRAPH_FILE is this build's own graph; each NAME=GRAPH_FILE another build's (windows=..., web=...).
The last line counts the C++ files of src/ that the builds checked, and names those none compiles.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"/]+)/[^"]+"', re.M)
TARGET_NAME = re.compile(r"([A-Za-z0-9_.+-]+(?:::[A-Za-z0-9_.+-]+)?)>*$")


def read_graph(path):
    """target -> (folder, [linked names], [source files])."""
    graph = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                target, folder, links, sources = line.split("|", 3)
                linked = []
                for item in links.split(";"):
                    m = TARGET_NAME.search(item)  # $<LINK_ONLY:x> names x inside
                    if m:
                        linked.append(m.group(1))
                graph[target] = (folder, linked, [s for s in sources.split(";") if s])
    return graph


def reachable(graph, target):
    seen, todo = {target}, [target]
    while todo:
        for linked in graph[todo.pop()][1]:
            if linked in graph and linked not in seen:
                seen.add(linked)
                todo.append(linked)
    return seen


def check_graph(graph, src_root, texts):
    """(problems, files checked) of one build's graph: the files of src/ it compiles, followed
    through their includes, each held to what its target links."""

    def folder_of(path):
        rel = os.path.relpath(os.path.realpath(path), src_root)
        return None if rel.startswith("..") else rel.split(os.sep)[0]

    def includes(path):
        """(line, folder, header path) of each quoted include of src/ in the file."""
        if path not in texts:
            with open(path, encoding="utf-8") as f:
                texts[path] = f.read()
        text = texts[path]
        for m in INCLUDE.finditer(text):
            header = os.path.join(src_root, m.group(0).split('"')[1])
            if os.path.isdir(os.path.join(src_root, m.group(1))):
                yield text.count("\n", 0, m.start()) + 1, m.group(1), header

    # Each source a target compiles, and every header of src/ it reaches through its includes,
    # may include only what that target links: the check follows the includes as the compiler
    # does, so a header is held to the targets that use it in this build.
    problems, seen = set(), set()
    for target, (folder, _, sources) in graph.items():
        if folder_of(folder) is None:
            continue
        allowed = {folder_of(graph[t][0]) for t in reachable(graph, target)} - {None}
        todo = []
        for source in sources:
            path = os.path.realpath(source if os.path.isabs(source) else os.path.join(folder, source))
            if path.endswith((".cpp", ".h")) and folder_of(path) is not None:
                todo.append(path)
        visited = set()
        while todo:
            path = todo.pop()
            if path in visited or not os.path.exists(path):
                continue
            visited.add(path)
            seen.add(path)
            for line, other, header in includes(path):
                if other in allowed:
                    todo.append(os.path.realpath(header))
                else:  # named once, not again for what the wrong header includes
                    problems.add(f"{os.path.relpath(path, os.path.dirname(src_root))}:{line}: "
                                 f"includes {other}/, which {target} does not link")
    return problems, seen


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: check_layers.py SRC_DIR GRAPH_FILE [NAME=GRAPH_FILE...]")
    src_root = os.path.realpath(sys.argv[1])
    builds = [("this", sys.argv[2])] + [tuple(a.split("=", 1)) for a in sys.argv[3:]]
    texts, problems, checked = {}, set(), set()
    for number, (name, graph_file) in enumerate(builds):
        if not os.path.exists(graph_file):
            if number == 0:
                print(f"this build's link graph {graph_file} is missing: configure the build again")
                return 2
            print(f"{name} build: skipped, its tree is not configured ({graph_file} is missing)")
            continue
        graph = read_graph(graph_file)
        if not any(os.path.realpath(folder).startswith(src_root + os.sep)
                   for folder, _, _ in graph.values()):
            print(f"{name} build: skipped, {graph_file} was written for another source tree")
            continue
        found, seen = check_graph(graph, src_root, texts)
        problems |= {f"{p} (the {name} build)" for p in found}
        checked |= seen
        print(f"{name} build: the {len(seen)} files of src/ it compiles"
              + (", with the includes below against the link lines" if found else
                 " include only what their targets link") + f" ({graph_file})")
    for p in sorted(problems):
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the direction of the link lines")
        return 1
    everything = {os.path.realpath(os.path.join(d, f)) for d, _, files in os.walk(src_root)
                  for f in files if f.endswith((".cpp", ".h"))}
    unchecked = sorted(os.path.relpath(p, os.path.dirname(src_root)) for p in everything - checked)
    print(f"{len(everything & checked)} of the {len(everything)} C++ files of src/ checked"
          + (f"; compiled by none of these builds: {' '.join(unchecked)}" if unchecked else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
