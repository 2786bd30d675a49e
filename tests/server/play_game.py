#!/usr/bin/env python3
"""Plays the demo game in WebKit with what the Windows web control's engine lacks taken away first.

The functions, methods and globals that check_pages.py refuses are deleted before the page runs, key
events carry only their key number, random numbers are seeded and frames are stepped by hand, so a
page that leans on any of them stops with a script error here as it would in that engine.
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_pages  # noqa: E402

SERVER = Path(__file__).resolve().parents[2] / "server" / "local_server.py"
ES2015_GLOBALS = ["Promise", "Map", "Set", "WeakMap", "Symbol", "Proxy", "Reflect"]

ENGINE_GAPS = r"""
(function (gaps) {
  Object.keys(gaps.statics).forEach(function (owner) {
    gaps.statics[owner].forEach(function (name) { delete window[owner][name]; });
  });
  [Array.prototype, String.prototype, CanvasRenderingContext2D.prototype, Element.prototype].forEach(function (p) {
    gaps.methods.forEach(function (name) { delete p[name]; });
  });
  gaps.globals.forEach(function (name) { delete window[name]; });
  Object.defineProperty(KeyboardEvent.prototype, "code", { get: function () { return undefined; } });
})(GAPS);
"""
# Seeded random numbers, frames stepped by step(n), keys by number (and code, where given), the pointer
# by aim(x, y), and every script error kept in errors.
STEPPED_FRAMES = r"""
window.errors = [];
window.addEventListener("error", function (e) { window.errors.push(e.message + " at line " + e.lineno); });
(function () {
  var seed = 12345, now = 1000, callbacks = [];
  Math.random = function () { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
  performance.now = function () { return now; };
  window.requestAnimationFrame = function (f) { callbacks.push(f); return callbacks.length; };
  window.step = function (frames) {
    for (var i = 0; i < frames; i++) {
      now += 16;
      var due = callbacks; callbacks = [];
      due.forEach(function (f) { f(now); });
    }
  };
  window.press = function (keyCode, type, code) {
    var e = code ? new KeyboardEvent(type || "keydown", { code: code, bubbles: true }) : document.createEvent("Event");
    if (!code) e.initEvent(type || "keydown", true, true);
    Object.defineProperty(e, "keyCode", { value: keyCode });
    window.dispatchEvent(e);
  };
  window.aim = function (x, y) {
    document.getElementById("game").dispatchEvent(new MouseEvent("mousemove", { clientX: x, clientY: y, bubbles: true }));
  };
})();
"""


class ServerProcess:
    """The bundled local server (or the one in server_dir) on a free port."""

    def __init__(self, server_dir=SERVER.parent):
        self.server = Path(server_dir) / "local_server.py"

    def __enter__(self):
        self.directory = tempfile.TemporaryDirectory()
        ready = Path(self.directory.name) / "ready"
        self.process = subprocess.Popen([sys.executable, str(self.server), "--port", "0", "--ready-file", str(ready)],
                                        stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not ready.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the local server did not start")
            time.sleep(0.05)
        self.base = f"http://127.0.0.1:{int(ready.read_text())}"
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()
        self.directory.cleanup()


class PageView:
    """A WebKit view of the game's size in an off-screen window, with scripts run before each page's own."""

    def __init__(self, *scripts):
        content = WebKit2.UserContentManager()
        for script in scripts:
            content.add_script(WebKit2.UserScript(script, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                                  WebKit2.UserScriptInjectionTime.START, None, None))
        self.view = WebKit2.WebView.new_with_user_content_manager(content)
        self.window = Gtk.OffscreenWindow()
        self.window.set_default_size(936, 576)
        self.window.add(self.view)
        self.window.show_all()

    def close(self):
        self.window.destroy()

    def pump_until(self, done, seconds=120):
        deadline = time.monotonic() + seconds
        while not done():
            if time.monotonic() > deadline:
                raise TimeoutError("the web view did not answer")
            Gtk.main_iteration_do(False)
            time.sleep(0.002)

    def pump_for(self, seconds):
        end = time.monotonic() + seconds
        self.pump_until(lambda: time.monotonic() > end)

    def load(self, address):
        finished = []
        handler = self.view.connect("load-changed", lambda _, event: finished.append(event == WebKit2.LoadEvent.FINISHED))
        self.view.load_uri(address)
        self.pump_until(lambda: any(finished))
        self.view.disconnect(handler)

    def js(self, code):
        """Runs code in the page and answers its value as JSON."""
        answers = []
        self.view.evaluate_javascript(f"JSON.stringify((function () {{ {code} }})())", -1, None, None, None,
                                      lambda view, result: answers.append(view.evaluate_javascript_finish(result)))
        self.pump_until(lambda: answers)
        return json.loads(answers[0].to_string())


class GameInTheEngineTest(unittest.TestCase):
    def setUp(self):
        gaps = {"statics": check_pages.MISSING_STATICS, "methods": check_pages.MISSING_METHODS,
                "globals": check_pages.MISSING_GLOBALS + ES2015_GLOBALS}
        self.page = PageView(ENGINE_GAPS.replace("GAPS", json.dumps(gaps)), STEPPED_FRAMES)
        self.addCleanup(self.page.close)
        self.load, self.js = self.page.load, self.page.js

    def test_the_game_plays_by_key_numbers_without_what_the_engine_lacks(self):
        with ServerProcess() as server:
            self.load(server.base + "/flash/130342.htm")
            self.page.pump_until(lambda: self.js("return emblemReady;"), seconds=30)
            title = self.js("step(30); return [errors, Array.prototype.slice.call("
                            "document.getElementById('game').getContext('2d').getImageData(388, 398, 1, 1).data)];")
            self.assertEqual(title[0], [])
            self.assertEqual(title[1], [0xc9, 0x8f, 0x24, 255], "the start button is not drawn")

            self.assertEqual(self.js("press(13); step(2); return state;"), "play")
            moved = self.js("var x = hero.x; press(68); step(40); press(68, 'keyup'); step(2); return hero.x - x;")
            self.assertGreater(moved, 100)
            # Aim at an enemy and strike until one falls, its coins dropped.
            fight = self.js("""
                for (var i = 0; i < 150 && score === 0; i++) {
                  if (enemies.length) aim(enemies[0].x, enemies[0].y);
                  press(74); step(8);
                }
                return [score, coins.length + gold, wave];""")
            self.assertGreater(fight[0], 0, fight)
            self.assertGreater(fight[1], 0, fight)
            self.assertEqual(self.js("press(80); step(2); var paused = state; press(80); step(2); return [paused, state];"),
                             ["pause", "play"])
            self.assertEqual(self.js("press(32); press(72); step(1200); return state;"), "over")
            self.assertEqual(self.js("press(13); step(2); return [state, errors];"), ["play", []])

            self.load(server.base + "/flash/about.htm")
            self.assertEqual(self.js("return [errors, document.getElementById('visits').textContent];"),
                             [[], "你已进入游戏 1 次。"])


if __name__ == "__main__":
    sys.exit(unittest.main())
