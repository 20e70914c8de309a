#!/usr/bin/python3
"""Makes docs/browser.png and docs/browser-phone.png: the page of scripts/web.sh (served as it
serves it) in headless Chromium, after a walk and a glide; the first in a desktop window, the
second on an emulated phone (390 x 844 CSS pixels at a pixel ratio of 3, touch only), where the
on-screen controls show and the taps on them play. Build the page first (cmake --preset web &&
cmake --build --preset web) and the replay driver (build/bin/zozu-replay); run from anywhere:
docs/make-browser-picture.py"""
import base64
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.dont_write_bytecode = True

import tempfile  # noqa: E402

from backend_web import WebSession  # noqa: E402
from cases_web import _BUTTON_AT, _walk_ticks  # noqa: E402
from harness_x11 import Session  # noqa: E402

# The phone picture: the top of its screen, the game and the controls under it and the start of
# how to play.
PHONE = (390, 844, 3.0)
PHONE_SHOWN_H = 620


def save(tab, name, clip=None):
    params = {"format": "png"}
    if clip:
        params["clip"] = clip
    shot = tab.call("Page.captureScreenshot", params)
    with open(os.path.join(ROOT, "docs", name), "wb") as f:
        f.write(base64.b64decode(shot["data"]))


def main():
    with tempfile.TemporaryDirectory() as work, \
            Session(None, os.path.join(ROOT, "build", "bin", "zozu-replay"), work) as session:
        session.web_dir, session.browser = os.path.join(ROOT, "build-web", "web"), "chromium"
        web = WebSession(session)
        try:
            tab = web.browser.new_tab(900, 440)
            tab.view(900, 440, 1.0)
            tab.open(web.server.url)
            for keys in ("6" * 14, " "):
                tab.type(keys)
                _walk_ticks(tab, tab.evaluate("performance.now()"))
            save(tab, "browser.png")

            tab = web.browser.new_tab()
            tab.emulate_phone(*PHONE)
            tab.open(web.server.url)
            for key, times in (("6", 12), (" ", 1)):
                for _ in range(times):
                    tab.tap(*tab.evaluate(_BUTTON_AT.format(key=key)))
                _walk_ticks(tab, tab.evaluate("performance.now()"))
            save(tab, "browser-phone.png", {"x": 0, "y": 0, "width": PHONE[0],
                                            "height": PHONE_SHOWN_H, "scale": 1})
        finally:
            web.close()


if __name__ == "__main__":
    main()
