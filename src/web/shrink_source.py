#!/usr/bin/env python3
"""Copies one of the page's own scripts or its stylesheet as the page serves it: without its
comments and indentation, which the source keeps for its readers (src/web/) and a visitor need
not download. What is left of each line is unchanged, so the code runs exactly as written; only
the file's opening line stays, saying where its source is.

  shrink_source.py SOURCE OUTPUT

A script's comment is a line that starts with //, a stylesheet's anything between /* and */;
a script must hold no /* comment or template string (`), which line-wise shrinking could break.
Standard library only; the output depends on the input bytes alone."""
import os
import re
import sys


def fail(message):
    sys.exit(f"shrink_source.py: {message}")


def shrink(name, text):
    if name.endswith(".css"):
        first = re.match(r"/\*.*?\*/", text, re.DOTALL)
        head = "/* " + os.path.basename(name) + " of Zozu Velko!: the source is src/web/" + \
            os.path.basename(name) + " */\n"
        body = re.sub(r"/\*.*?\*/", "", text[first.end() if first else 0:], flags=re.DOTALL)
    else:
        if "/*" in text or "`" in text:
            fail(f"{name} holds a /* comment or a template string: write // comments, "
                 "and strings with quotes")
        head = "// " + os.path.basename(name) + " of Zozu Velko!: the source is src/web/" + \
            os.path.basename(name) + "\n"
        body = "\n".join(line for line in text.split("\n") if not line.strip().startswith("//"))
    lines = [line.strip() for line in body.split("\n")]
    return head + "\n".join(line for line in lines if line) + "\n"


def main():
    if len(sys.argv) != 3:
        fail("usage: shrink_source.py SOURCE OUTPUT")
    source, output = sys.argv[1:]
    try:
        with open(source, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        fail(f"cannot read {source}: {e.strerror}")
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(shrink(source, text))
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
