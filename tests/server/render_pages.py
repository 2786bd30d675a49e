#!/usr/bin/env python3
"""Renders the bundled pages in WebKit to PNG files: the game in fixed states (seeded, stepped frames,
read from its canvas), the instructions and download pages as shown. Rendering two versions of
server/ and comparing file by file shows what a change to the pages does to their look:

    /usr/bin/python3 tests/server/render_pages.py /tmp/after
    git archive HEAD~1 server | tar -x -C /tmp/old && /usr/bin/python3 tests/server/render_pages.py /tmp/before /tmp/old/server
    for f in /tmp/before/*.png; do echo "$f $(compare -metric AE "$f" /tmp/after/${f##*/} null: 2>&1)"; done

It needs a display and a session bus: tests/support/private_display.sh dbus-run-session -- /usr/bin/python3 ...
"""

import base64
import sys
from pathlib import Path

from play_game import STEPPED_FRAMES, PageView, ServerProcess

# Each key with its number and code, so that pages from before the key-number fallback play too.
ENTER, D, W, J, SPACE, H, P = "13, 'keydown', 'Enter'", "68, 'keydown', 'KeyD'", "87, 'keydown', 'KeyW'", \
    "74, 'keydown', 'KeyJ'", "32, 'keydown', 'Space'", "72, 'keydown', 'KeyH'", "80, 'keydown', 'KeyP'"
GAME_STATES = [
    ("1-title", "step(30);"),
    ("2-play", f"press({ENTER}); step(20); aim(700, 300); press({D}); step(40); press(68, 'keyup', 'KeyD');"
               f"press({W}); step(30); press(87, 'keyup', 'KeyW'); step(40);"
               f"for (var i = 0; i < 12; i++) {{ aim(400 + i * 20, 300); press({J}); step(25); }}"
               f"press({SPACE}); step(5);"),
    ("3-play-later", "aim(500, 200); step(300);"),
    ("4-pause", f"press({H}); press({P}); step(3);"),
    ("5-over", f"press({P}); step(2500);"),
]


def main(out, server_dir):
    out.mkdir(parents=True, exist_ok=True)
    page = PageView(STEPPED_FRAMES)
    with ServerProcess(server_dir) as server:
        page.load(server.base + "/flash/130342.htm")
        page.pump_until(lambda: page.js("return emblemReady;"), seconds=30)
        for name, steps in GAME_STATES:
            picture = page.js(steps + " return document.getElementById('game').toDataURL('image/png');")
            (out / f"{name}.png").write_bytes(base64.b64decode(picture.split(",", 1)[1]))
        print("game:", page.js("return [state, wave, score, errors];"))
        for name, path in [("6-about", "/flash/about.htm"), ("7-download", "/download.html")]:
            page.load(server.base + path)
            # The off-screen window keeps its last picture until it is drawn again.
            page.pump_for(1)
            page.window.queue_draw()
            page.pump_for(1)
            page.window.get_pixbuf().savev(str(out / f"{name}.png"), "png", [], [])
    page.close()


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    main(Path(sys.argv[1]), Path(sys.argv[2]) if len(sys.argv) == 3 else Path(__file__).resolve().parents[2] / "server")
