#!/usr/bin/env python3
"""The installed program in a Wayland session: a headless sway compositor with GDK_BACKEND=wayland
and no DISPLAY. What the program shows is read through the compositor (swaymsg, grim), never
through the toolkit. Sway refuses to run as root, so as root both run as the user nobody."""

import json
import os
import pwd
import shutil
import subprocess
import tempfile
import time
import unittest

import desktop_session as session

WINDOW_SIZE = (942, 705)
OUTPUT_SIZE = (1280, 1024)
BOX_CAPTION = "信息："
# The page within the window: below the 26-pixel caption, inside the 3-pixel frame.
PAGE_AREA = (3, 26, 936, 576)
UNPRIVILEGED_USER = "nobody"
SOCKET_LIMIT_SECONDS = 20
RESIZE_SETTLE_SECONDS = 1.5
PAGE_LIMIT_SECONDS = 60


class CompositorUnavailable(Exception):
    pass


def in_ci():
    return os.environ.get("CI") == "true"


class Sway:
    """A headless sway for one user with a runtime folder of its own; stopped on the way out."""

    def __init__(self, folder, account):
        self.folder = folder
        self.account = account
        self.runtime = os.path.join(folder, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        config = os.path.join(folder, "sway.config")
        with open(config, "w", encoding="utf-8") as file:
            file.write("xwayland disable\noutput HEADLESS-1 resolution %dx%d position 0 0\n" % OUTPUT_SIZE)
        self.log_path = os.path.join(folder, "sway.log")
        self.give(self.runtime, folder)
        env = self.environment()
        env.update({"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"})
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(self.as_user(["sway", "--config", config]), env=env, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        self.wayland_display, self.ipc_socket = self.wait_for_sockets()

    def give(self, *paths):
        """The user owns these folders; a folder of another user is no runtime folder for sway."""
        if self.account is not None:
            for path in paths:
                os.chown(path, self.account.pw_uid, self.account.pw_gid)

    def as_user(self, argv):
        if self.account is None:
            return argv
        return ["setpriv", f"--reuid={self.account.pw_uid}", f"--regid={self.account.pw_gid}", "--clear-groups",
                "--"] + argv

    def environment(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.folder, "XDG_RUNTIME_DIR": self.runtime,
               "LANG": "C.UTF-8"}
        if getattr(self, "wayland_display", None):
            env.update({"WAYLAND_DISPLAY": self.wayland_display, "SWAYSOCK": self.ipc_socket})
        return env

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as file:
            return file.read()

    def wait_for_sockets(self):
        deadline = time.monotonic() + SOCKET_LIMIT_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise CompositorUnavailable(f"sway ended with {self.process.returncode}:\n" + self.log()[-3000:])
            names = os.listdir(self.runtime)
            display = [name for name in names if name.startswith("wayland-") and not name.endswith(".lock")]
            ipc = [name for name in names if name.startswith("sway-ipc.")]
            if display and ipc:
                return display[0], os.path.join(self.runtime, ipc[0])
            time.sleep(0.05)
        self.stop()
        raise CompositorUnavailable("sway made no sockets in %d s:\n%s" % (SOCKET_LIMIT_SECONDS, self.log()[-3000:]))

    def message(self, *arguments):
        result = session.run(self.as_user(["swaymsg", "--raw"] + list(arguments)), env=self.environment())
        if result.returncode != 0:
            raise AssertionError(f"swaymsg {' '.join(arguments)} failed:\n{result.stdout}")
        return json.loads(result.stdout)

    def command(self, command):
        replies = self.message(command)
        if not all(reply.get("success") for reply in replies):
            raise AssertionError(f"sway refused {command!r}: {replies}")

    def views(self):
        """Every window of a client on the compositor, as the tree's nodes."""
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.message("-t", "get_tree"))
        return found

    def screenshot(self, x, y, width, height):
        """The pixels of a rectangle of the layout, as (width, height, rgb bytes)."""
        result = subprocess.run(self.as_user(["grim", "-t", "ppm", "-g", f"{x},{y} {width}x{height}", "-"]),
                                env=self.environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise AssertionError("grim failed: " + result.stderr.decode(errors="replace"))
        return parse_ppm(result.stdout)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def parse_ppm(data):
    """A binary PPM (P6, 8 bits) as (width, height, rgb bytes)."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"not an 8-bit binary PPM: {fields}")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position + 1:position + 1 + width * height * 3]
    return width, height, pixels


def colour_count(pixels, limit=16):
    colours = set()
    for offset in range(0, len(pixels), 3):
        colours.add(pixels[offset:offset + 3])
        if len(colours) >= limit:
            break
    return len(colours)


def geometry(view):
    """The window's own size as the client declared it to the compositor, and as sway shows it."""
    return {"declared": (view["geometry"]["width"], view["geometry"]["height"]),
            "shown": (view["window_rect"]["width"], view["window_rect"]["height"])}


class WaylandSessionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in ("sway", "swaymsg", "grim", "setpriv") if shutil.which(tool) is None]
        if missing:
            message = "missing " + ", ".join(missing) + " (scripts/install-deps.sh --test installs them)"
            if in_ci():
                raise AssertionError(message)
            raise unittest.SkipTest(message)
        cls.account = pwd.getpwnam(UNPRIVILEGED_USER) if os.geteuid() == 0 else None
        # Readable by the user the session runs as, all the way down; the build folder may not be.
        cls.scratch = tempfile.TemporaryDirectory(prefix="qy-wayland-")
        os.chmod(cls.scratch.name, 0o755)
        cls.prefix = os.path.join(cls.scratch.name, "prefix")
        result = session.run(["cmake", "--install", session.BUILD_DIR, "--prefix", cls.prefix])
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout)
        # Whatever the umask was, the installed tree is readable to the user the program runs as.
        for folder, _, files in os.walk(cls.prefix):
            for path in [folder] + [os.path.join(folder, name) for name in files]:
                mode = os.stat(path).st_mode
                os.chmod(path, mode | 0o444 | (0o111 if mode & 0o100 else 0))
        cls.program = os.path.join(cls.prefix, "bin", "qingyou")
        # Its own folder is writable to it, as a user's own installation is: the engine goes beside it.
        if cls.account is not None:
            os.chown(os.path.dirname(cls.program), cls.account.pw_uid, cls.account.pw_gid)
        try:
            cls.sway = Sway(os.path.join(cls.scratch.name, "session"), cls.account)
        except CompositorUnavailable as reason:
            cls.scratch.cleanup()
            if in_ci():
                raise AssertionError(f"the compositor cannot run: {reason}")
            raise unittest.SkipTest(f"the compositor cannot run here: {reason}")

    @classmethod
    def tearDownClass(cls):
        cls.sway.stop()
        cls.scratch.cleanup()

    def start(self, home_name):
        """The program in the session, with a recording xdg-open first on its PATH."""
        home = os.path.join(self.scratch.name, home_name)
        tools = os.path.join(home, "tools")
        os.makedirs(tools)
        self.opened = os.path.join(home, "opened")
        opener = os.path.join(tools, "xdg-open")
        with open(opener, "w", encoding="utf-8") as file:
            file.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{self.opened}"\n')
        os.chmod(opener, 0o755)
        self.sway.give(home, tools)
        env = self.sway.environment()
        env.update({"HOME": home, "PATH": tools + ":" + env["PATH"], "GDK_BACKEND": "wayland", "NO_AT_BRIDGE": "1",
                    "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                    "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                    "XDG_CONFIG_HOME": os.path.join(home, ".config")})
        env.pop("DISPLAY", None)
        user = UNPRIVILEGED_USER if self.account is not None else None
        return session.ProgramRun([self.program], cwd=home, env=env, user=user)

    def wait_for_view(self, program, title):
        deadline = time.monotonic() + session.WINDOW_LIMIT_SECONDS
        while time.monotonic() < deadline:
            if program.process.poll() is not None:
                break
            for view in self.sway.views():
                if view["pid"] == program.process.pid and view["name"] == title:
                    return view
            time.sleep(0.25)
        self.fail("no window titled %r; exit code %s, views %s, output:\n%s" % (
            title, program.process.poll(), [(v["name"], v["pid"]) for v in self.sway.views()], program.log()))

    def view_by_id(self, view_id):
        return next((view for view in self.sway.views() if view["id"] == view_id), None)

    def page_colours(self, view):
        rect = view["rect"]
        x, y, width, height = PAGE_AREA
        _, _, pixels = self.sway.screenshot(rect["x"] + view["window_rect"]["x"] + x,
                                            rect["y"] + view["window_rect"]["y"] + y, width, height)
        return colour_count(pixels)

    def drawn_height(self, view):
        """How far down the window's left frame goes on the screen, in pixels from its top."""
        x = view["rect"]["x"] + view["window_rect"]["x"]
        top = view["rect"]["y"] + view["window_rect"]["y"]
        height = min(WINDOW_SIZE[1] + 20, OUTPUT_SIZE[1] - top)
        _, _, column = self.sway.screenshot(x + 1, top, 1, height)
        frame = column[3 * (WINDOW_SIZE[1] // 2):3 * (WINDOW_SIZE[1] // 2) + 3]
        drawn = WINDOW_SIZE[1] // 2
        while drawn < height and column[3 * drawn:3 * drawn + 3] == frame:
            drawn += 1
        return drawn

    def test_window_page_resize_and_close(self):
        entry = session.read_desktop_entry(os.path.join(self.prefix, f"share/applications/{session.APP_ID}.desktop"))
        with session.LocalServer(), self.start("home-window") as program:
            view = self.wait_for_view(program, session.WINDOW_TITLE)
            self.assertEqual(view["app_id"], entry["StartupWMClass"])
            self.assertEqual(geometry(view), {"declared": WINDOW_SIZE, "shown": WINDOW_SIZE})

            self.sway.command(f"[con_id={view['id']}] resize set width 600 px height 400 px")
            time.sleep(RESIZE_SETTLE_SECONDS)
            view = self.view_by_id(view["id"])
            self.assertIsNotNone(view, "the window went away after the resize request:\n" + program.log())
            # Sway 1.7 keeps its own frame at the asked size, whatever the window's size limits say;
            # what counts is the size the window declares and the size it is drawn at.
            self.assertEqual(geometry(view)["declared"], WINDOW_SIZE, "after a resize request")
            self.assertEqual(self.drawn_height(view), WINDOW_SIZE[1], "after a resize request")

            deadline = time.monotonic() + PAGE_LIMIT_SECONDS
            while self.page_colours(view) < 2 and time.monotonic() < deadline:
                time.sleep(0.5)
            self.assertGreaterEqual(self.page_colours(view), 2, "the page area is one colour: nothing drawn")

            self.sway.command(f"[con_id={view['id']}] kill")
            self.assertEqual(program.wait_for_exit(), 0, program.log())

    def test_new_release_box_then_end(self):
        with session.LocalServer(["--flag", "0"]), self.start("home-release") as program:
            box = self.wait_for_view(program, BOX_CAPTION)
            shown = [view["name"] for view in self.sway.views() if view["pid"] == program.process.pid]
            self.assertEqual(shown, [BOX_CAPTION], "the main window shows before the update check ended")
            self.sway.command(f"[con_id={box['id']}] kill")
            self.assertEqual(program.wait_for_exit(), 0, program.log())
        opened = ""
        if os.path.exists(self.opened):
            with open(self.opened, encoding="utf-8") as file:
                opened = file.read()
        self.assertEqual(opened, f"http://127.0.0.1:{session.PORT}/download.html\n")


if __name__ == "__main__":
    session.main()
