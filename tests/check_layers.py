"""Checks that every #include between the folders of src/ follows a link edge of the build.

Each library is one folder under src/. A source file may include the headers of its own folder
and of the libraries its target links, directly or through the libraries those link; a header
may include what one of its folder's targets can reach. The link lines of the CMake files are the
one statement of the direction of dependence: the build writes them with each target's folder
and sources (cmake/layers.cmake), and this script holds every quoted include to them, so the core
including a backend, a backend including another, or anything including the programs' folder
fails the test command.

  check_layers.py GRAPH_FILE SRC_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"/]+)/[^"]+"', re.M)
ANY_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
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


def included_headers(sources, src_root):
    """The headers under src_root that the compiled `sources` include, directly or through other
    headers: "folder/name.h" from src_root, "name.h" from the including file's own folder."""
    used, todo = set(), list(sources)
    while todo:
        path = todo.pop()
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except OSError:
            continue  # a generated source of the build tree that is not there yet
        for m in ANY_INCLUDE.finditer(text):
            name = m.group(1)
            base = src_root if "/" in name else os.path.dirname(path)
            header = os.path.realpath(os.path.join(base, name))
            if header not in used and os.path.isfile(header):
                used.add(header)
                todo.append(header)
    return used


def main():
    graph_file, src_root = sys.argv[1], os.path.realpath(sys.argv[2])
    graph = read_graph(graph_file)

    def folder_of(path):
        rel = os.path.relpath(os.path.realpath(path), src_root)
        return None if rel.startswith("..") else rel.split(os.sep)[0]

    # What each file may include: its target's reach for a compiled file, the union of its
    # folder's targets for the others (headers).
    reach_of_folder, reach_of_file = {}, {}
    for target, (folder, _, sources) in graph.items():
        name = folder_of(folder)
        if name is None:
            continue
        folders = {folder_of(graph[t][0]) for t in reachable(graph, target)} - {None}
        reach_of_folder.setdefault(name, set()).update(folders)
        for source in sources:
            path = source if os.path.isabs(source) else os.path.join(folder, source)
            reach_of_file[os.path.realpath(path)] = folders
    used = included_headers(reach_of_file, src_root)
    problems, checked = [], 0
    for name in sorted(reach_of_folder):
        base = os.path.join(src_root, name)
        for file in sorted(os.listdir(base)):
            path = os.path.realpath(os.path.join(base, file))
            if file.endswith(".cpp") and path not in reach_of_file:
                continue  # built for another platform only (the Windows or browser main)
            if file.endswith(".h") and path not in used:
                continue  # included by nothing this build compiles (the game's own headers in
                          # a build without the game, as the sanitizer preset's)
            if not file.endswith((".h", ".cpp")):
                continue
            allowed = reach_of_file.get(path, reach_of_folder[name]) | {name}
            checked += 1
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                other = m.group(1)
                if os.path.isdir(os.path.join(src_root, other)) and other not in allowed:
                    line = text.count("\n", 0, m.start()) + 1
                    problems.append(f"src/{name}/{file}:{line}: includes {other}/, a library "
                                    f"its target does not link")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the direction of the link lines")
        return 1
    print(f"{checked} files of {len(reach_of_folder)} folders include only what they link")
    return 0


if __name__ == "__main__":
    sys.exit(main())
