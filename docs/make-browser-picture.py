#!/usr/bin/python3
"""Makes docs/browser.png: the page of scripts/web.sh (served as it serves it) in headless
Chromium, after a walk and a glide. Build the page first (cmake --preset web && cmake --build --preset web) and the replay
driver (build/bin/zozu-replay); run from anywhere: docs/make-browser-picture.py"""
import base64
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.dont_write_bytecode = True

import tempfile  # noqa: E402

from backend_web import WebSession  # noqa: E402
from cases_web import _walk_ticks  # noqa: E402
from harness_x11 import Session  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as work, \
            Session(None, os.path.join(ROOT, "build", "bin", "zozu-replay"), work) as session:
        session.web_dir, session.browser = os.path.join(ROOT, "build-web", "web"), "chromium"
        web = WebSession(session)
        try:
            tab = web.browser.new_tab(560, 440)
            tab.view(560, 440, 1.0)
            tab.open(web.server.url)
            for keys in ("6" * 14, " "):
                tab.type(keys)
                _walk_ticks(tab, tab.evaluate("performance.now()"))
            shot = tab.call("Page.captureScreenshot", {"format": "png"})
            with open(os.path.join(ROOT, "docs", "browser.png"), "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        finally:
            web.close()


if __name__ == "__main__":
    main()
