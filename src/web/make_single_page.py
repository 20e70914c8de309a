#!/usr/bin/env python3
"""Makes the one-file page zozu-velko.html from the built page in a folder (index.html, its
stylesheet and scripts, zozu-velko.wasm, favicon.png): the same page with every file it loads
inside it, so that it plays opened straight from the disk. The .wasm goes in as a base64 data
block that page.js reads; the favicon as a data: address. The page carries its own
Content-Security-Policy, which allows exactly its inline scripts and stylesheet (by their SHA-256
hashes), WebAssembly, the data: favicon and the tick worker made from a blob of tick.js. What only
a hosted page has goes: the manifest (a page from the disk cannot be installed, and needs no
service worker to play offline) and the links to the folder's other files (the download of this
very page, the licence files), whose place takes a line saying where the licences are.

  make_single_page.py FOLDER OUTPUT [LICENCE...]

Each LICENCE file's text goes into a comment at the top of the page, so that a copy of the one
file carries the notices its licences ask for.

The output depends on the input bytes alone (no time, no path), so that builds of one commit
give the same file. Standard library only."""
import base64
import hashlib
import os
import re
import sys


def fail(message):
    sys.exit(f"make_single_page.py: {message}")


def read(folder, name):
    try:
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()
    except OSError as e:
        fail(f"cannot read {name}: {e.strerror}")


def inline_text(name, text):
    # An inline script or style ends at the first "</script" or "</style"; "<!--" in a script
    # changes how the rest is parsed.
    if re.search(r"</(script|style)|<!--", text, re.IGNORECASE):
        fail(f"{name} holds a sequence that would end or change its inline element")
    return text


def source_hash(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def licence_comment(paths):
    texts = []
    for path in paths:
        text = read(os.path.dirname(path) or ".", os.path.basename(path)).decode()
        if "-->" in text or "--!>" in text:
            fail(f"{path} holds a sequence that would end the comment it goes in")
        texts.append(text.strip("\n"))
    return "<!--\n" + "\n\n".join(texts) + "\n-->\n" if texts else ""


def make(folder, licences=()):
    page = read(folder, "index.html").decode()
    # The hosted page is served under a policy that allows no inline script or style.
    if re.search(r"<script(?![^>]*\ssrc=)|<style|\son[a-z]+=|\sstyle=", page, re.IGNORECASE):
        fail("index.html has an inline script, style or event handler")
    scripts, styles = [], []

    def stylesheet(m):
        css = inline_text(m.group(1), read(folder, m.group(1)).decode())
        styles.append(css)
        return f"<style>{css}</style>"

    def icon(m):
        data = base64.b64encode(read(folder, m.group(2))).decode()
        return f'{m.group(1)}"data:image/png;base64,{data}">'

    wasm = base64.b64encode(read(folder, "zozu-velko.wasm")).decode()

    def script(m):
        js = inline_text(m.group(1), read(folder, m.group(1)).decode())
        scripts.append(js)
        # The .wasm's bytes come just before the script that asks page.js for them.
        if m.group(1) == "zozu-velko.js":
            return f'<script type="application/wasm" id="zv-wasm">{wasm}</script>\n<script>{js}</script>'
        return f"<script>{js}</script>"

    page, n_manifest = re.subn(r'<link rel="manifest" href="[^"]+">\n', "", page)
    page, n_links = re.subn(r'<p id="zv-links">.*?</p>',
                            '<p id="zv-links">The licences and notices of this page are at the top '
                            'of its source.</p>', page, flags=re.DOTALL)
    page, n_css = re.subn(r'<link rel="stylesheet" href="([^"]+)">', stylesheet, page)
    page, n_icon = re.subn(r'(<link rel="icon" type="image/png" href=)"([^"]+)">', icon, page)
    page, n_js = re.subn(r'<script src="([^"]+)"></script>', script, page)
    if (n_css, n_icon, n_manifest, n_links) != (1, 1, 1, 1) or 'id="zv-wasm"' not in page:
        fail(f"index.html has {n_css} stylesheet(s), {n_icon} icon(s), {n_manifest} manifest(s), "
             f"{n_links} paragraph(s) of links and {n_js} script(s) where one stylesheet, one "
             "icon, one manifest, one zv-links paragraph and zozu-velko.js among the scripts were "
             "expected")
    policy = "; ".join([
        "default-src 'none'",
        "script-src " + " ".join(source_hash(js) for js in scripts) + " 'wasm-unsafe-eval'",
        "style-src " + " ".join(source_hash(css) for css in styles),
        "img-src data:",
        "worker-src blob:",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    meta = f'<meta http-equiv="Content-Security-Policy" content="{policy}">'
    page, n_meta = re.subn(r'(<meta charset="utf-8">\n)', lambda m: m.group(1) + meta + "\n", page)
    if n_meta != 1:
        fail('index.html does not open its head with <meta charset="utf-8">')
    page, n_doctype = re.subn(r"^(<!doctype html>\n)", lambda m: m.group(1) + licence_comment(licences),
                              page, flags=re.IGNORECASE)
    if n_doctype != 1:
        fail("index.html does not start with <!doctype html>")
    return page.encode()


def main():
    if len(sys.argv) < 3:
        fail("usage: make_single_page.py FOLDER OUTPUT [LICENCE...]")
    folder, output = sys.argv[1:3]
    data = make(folder, sys.argv[3:])
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
