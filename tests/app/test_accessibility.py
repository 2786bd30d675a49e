#!/usr/bin/python3
"""What a screen reader finds in the real program's window over AT-SPI: every control named (an edit
box by its page and its place there), the close button named in the program's language, and Tab
going through the strips and then the page as it reads. Runs on a session bus and display of its
own, with the accessibility bridge on."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi

SOURCE_DIR = os.environ["QY_SOURCE_DIR"]
BUILD_DIR = os.environ["QY_BUILD_DIR"]
TITLE = "霜岭群英录青柚修改器v3.6最新版"
# The edit boxes of each page, as many as the layout has there.
EDIT_BOXES = {"双浮点数修改": 4, "4字节修改": 4, "字组数节修改": 2, "文本修改": 4, "缩血1": 3, "缩血2": 3, "缩血3": 3}
# From the outer tab strip on, the first page as it reads: two lines, each left to right.
FOCUS_ORDER = ["修改功能、缩血功能", "双浮点数修改、4字节修改、字组数节修改、文本修改", "双浮点数修改 1", "修改", "双浮点数修改 2", "修改", "清理缓存", "刷新游戏",
               "双浮点数修改 3", "双浮点数修改 4"]
NAMED_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_PAGE_TAB_LIST,
               pyatspi.ROLE_PAGE_TAB}


def wait_for(probe, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    return None


def controls(node, out=None):
    """The window's accessible objects in tree order, the web page's own content left out."""
    out = [] if out is None else out
    out.append(node)
    if node.name == "游戏网页":
        return out
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            controls(child, out)
    return out


class AccessibilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="qy-a11y-")
        ready = os.path.join(cls.scratch, "ready")
        cls.server = subprocess.Popen([sys.executable, os.path.join(SOURCE_DIR, "server/local_server.py"),
                                       "--ready-file", ready], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(ready), 15):
            raise AssertionError("the local server did not start")
        env = dict(os.environ, HOME=cls.scratch, XDG_DATA_HOME=os.path.join(cls.scratch, "data"),
                   XDG_CACHE_HOME=os.path.join(cls.scratch, "cache"), XDG_CONFIG_HOME=os.path.join(cls.scratch, "config"))
        env.pop("NO_AT_BRIDGE", None)
        run_folder = os.path.join(cls.scratch, "run")
        os.makedirs(run_folder)
        shutil.copy(os.path.join(BUILD_DIR, "bin", "qingyou"), run_folder)
        env["LD_LIBRARY_PATH"] = os.path.join(BUILD_DIR, "lib")
        cls.log = open(os.path.join(cls.scratch, "program.out"), "w+")
        cls.program = subprocess.Popen([os.path.join(run_folder, "qingyou")], env=env, stdout=cls.log,
                                       stderr=subprocess.STDOUT)
        cls.frame = wait_for(cls.find_frame, 60)
        if cls.frame is None:
            cls.tearDownClass()
            raise AssertionError("no window of the program on the accessibility bus")
        cls.tree = controls(cls.frame)

    @classmethod
    def tearDownClass(cls):
        cls.program.terminate()
        cls.program.wait()
        cls.log.close()
        cls.server.terminate()
        cls.server.wait()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @staticmethod
    def find_frame():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is None or app.name != "qingyou":
                continue
            for window in range(app.childCount):
                frame = app.getChildAtIndex(window)
                if frame is not None and frame.name == TITLE and frame.childCount:
                    return frame
        return None

    def test_every_control_has_a_name(self):
        unnamed = [node.getRoleName() for node in self.tree if node.getRole() in NAMED_ROLES and not node.name]
        self.assertEqual(unnamed, [])
        views = [node for node in self.tree if node.name == "游戏网页"]
        self.assertEqual(len(views), 1)

    def test_edit_boxes_are_named_by_their_page_and_place(self):
        names = sorted(node.name for node in self.tree if node.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY))
        expected = sorted(f"{page} {place}" for page, count in EDIT_BOXES.items() for place in range(1, count + 1))
        self.assertEqual(names, expected)

    def test_close_button_speaks_the_programs_language(self):
        buttons = [node.name for node in self.tree if node.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        self.assertIn("关闭", buttons)
        self.assertNotIn("Close", buttons)

    def test_tab_follows_the_screen(self):
        strips = [node for node in self.tree if node.getRole() == pyatspi.ROLE_PAGE_TAB_LIST]
        outer = next(node for node in strips if node.name == "修改功能、缩血功能")
        window = subprocess.run(["xdotool", "search", "--name", TITLE], capture_output=True, text=True).stdout.split()
        self.assertTrue(window, "no X window of the program")
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=True)
        self.assertTrue(outer.queryComponent().grabFocus())
        seen = [self.focused()]
        for _ in FOCUS_ORDER[1:]:
            subprocess.run(["xdotool", "key", "Tab"], check=True)
            # Two controls in a row may share a name ("修改"): the focus is read once it has moved.
            time.sleep(0.3)
            seen.append(self.focused())
        self.assertEqual(seen, FOCUS_ORDER)

    def focused(self):
        """The innermost focused object's name, or None."""
        focused = [node for node in controls(self.frame) if node.getState().contains(pyatspi.STATE_FOCUSED)]
        return focused[-1].name if focused else None


if __name__ == "__main__":
    unittest.main(verbosity=2)
