"""The Windows program end to end under Wine, against the bundled local server on 127.0.0.1:8713.

Run by CTest with: PROGRAM (qingyou.exe), PROBE (window_probe.exe), WINE_RUN (the Wine wrapper), SERVER
(local_server.py), WORK (a folder for run directories) in the environment, and for the release's download
DOWNLOAD (the zip) and SOURCE (the source tree). Needs port 8713 and a display, but for the zip's own checks.
QY_WAIT_FACTOR (1) stretches every deadline, for a slow machine (the 32-bit test machine sets it).
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

PROGRAM = os.environ["PROGRAM"]
PROBE = os.environ["PROBE"]
WINE_RUN = os.environ["WINE_RUN"]
SERVER = os.environ["SERVER"]
WORK = os.environ["WORK"]
DOWNLOAD = os.environ.get("DOWNLOAD")
SOURCE = os.environ.get("SOURCE")
SERVER_URL = "http://127.0.0.1:8713"
WAIT_FACTOR = float(os.environ.get("QY_WAIT_FACTOR") or 1)

AGENT_LINE = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"
ACCEPT_LINE = (
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*"
)
EMULATION_KEY = r"HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION"
NEW_RELEASE_TEXT = "发现最新版本"
# What window_probe's keys command reports for the focus: the web view, the outer and the inner tab strip.
WEB_VIEW, OUTER_TABS = "QingyouWebHost 0 0 ", "SysTabControl32 0 576 "
# Tab from the window itself: the web view, the strips, then the shown page in two lines, each left to right.
FIRST_PAGE_ORDER = [WEB_VIEW, OUTER_TABS, "SysTabControl32 -7 19 ", "Edit 15 25 ", "Button 143 32 修改", "Edit 249 26 ",
                    "Button 376 32 修改", "Button 519 24 清理缓存", "Button 624 24 刷新游戏", "Edit 16 48 ", "Edit 248 48 "]
# The outer control's second page; the nested pages of its first, hidden now, are skipped.
SECOND_PAGE_ORDER = [WEB_VIEW, OUTER_TABS, "SysTabControl32 8 22 ", "Edit 16 27 ", "Button 133 23 搜索目前血量",
                     "Edit 272 26 ", "Button 384 24 修改", "Edit 16 48 ", "Button 132 48 再次搜索", "Button 264 48 锁定",
                     "Button 352 48 解除"]


def deadline(seconds):
    """The time by which something that takes a fast machine up to SECONDS is given up on, on this machine."""
    return time.monotonic() + seconds * WAIT_FACTOR


def wait_for(condition, seconds, step=0.1):
    """Calls CONDITION until it answers true or its deadline passes; its last answer."""
    until = deadline(seconds)
    while not (answer := condition()) and time.monotonic() < until:
        time.sleep(step)
    return answer


def dos_attributes(path):
    try:
        return int(os.getxattr(path, "user.DOSATTRIB").split(b"\0")[0].decode(), 16)
    except OSError:
        return 0


class Server:
    def __init__(self, folder, *arguments):
        self.log = os.path.join(folder, "requests.log")
        ready = os.path.join(folder, "ready")
        self.process = subprocess.Popen(
            [sys.executable, SERVER, "--log", self.log, "--ready-file", ready, *arguments])
        if not wait_for(lambda: os.path.exists(ready), 5, 0.05):
            raise RuntimeError("the local server did not start")

    def requests(self):
        """Each request head as a list of lines."""
        try:
            with open(self.log, encoding="latin-1") as log:
                blocks = log.read().replace("\r\n", "\n").split("\n\n")
        except FileNotFoundError:
            return []
        return [block.split("\n") for block in blocks if block.strip()]

    def paths(self):
        return [head[0].split(" ")[1] for head in self.requests()]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class ProgramTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.folder = tempfile.mkdtemp(dir=WORK, prefix=self._testMethodName + ".")
        self.run_directory = os.path.join(self.folder, "run")
        os.mkdir(self.run_directory)
        shutil.copy(PROGRAM, self.run_directory)
        self.engine = os.path.join(self.run_directory, "SkinH_EL.dll")
        # winebrowser hands an address to xdg-open: this one writes it down instead.
        self.opened = os.path.join(self.folder, "opened.txt")
        bin_folder = os.path.join(self.folder, "bin")
        os.mkdir(bin_folder)
        opener = os.path.join(bin_folder, "xdg-open")
        with open(opener, "w") as script:
            script.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.opened)
        os.chmod(opener, 0o755)
        # QY_TEST_RUN marks the processes this test starts, the ones Wine starts for the program included.
        self.environment = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"], QY_TEST_RUN=self.folder)
        self.server = None
        self.program = None
        self.mounted = False

    def tearDown(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait(10)
        if self.server:
            self.server.stop()
        if self.mounted:
            subprocess.run(["umount", "-l", self.run_directory], check=False)

    def mount(self, *arguments):
        """Mounts over the run directory (as root, skipped otherwise): Wine running as root ignores permissions."""
        if os.geteuid() != 0:
            self.skipTest("a full or read-only run directory needs a mount, and mounting needs root")
        result = subprocess.run(["mount", *arguments, self.run_directory], capture_output=True, text=True)
        if result.returncode != 0:
            self.skipTest("cannot mount over the run directory: " + result.stderr.strip())
        self.mounted = True

    def start_server(self, *arguments):
        self.server = Server(self.folder, *arguments)

    def start_program(self):
        self.program = subprocess.Popen(
            [WINE_RUN, os.path.join(self.run_directory, "qingyou.exe")], env=self.environment)

    def probe(self, command, timeout_ms, *arguments, expect=0):
        """window_probe COMMAND with its time stretched for this machine; its own waits follow from that time."""
        timeout_ms = str(int(int(timeout_ms) * WAIT_FACTOR))
        result = subprocess.run([WINE_RUN, PROBE, command, timeout_ms, *arguments], capture_output=True,
                                timeout=int(timeout_ms) / 1000 + 120 * WAIT_FACTOR)
        lines = result.stdout.decode("utf-8", "replace").replace("\r", "").splitlines()
        self.assertEqual(result.returncode, expect,
                         "window_probe %s: %s" % (" ".join([command, timeout_ms, *arguments]), lines))
        return lines

    def wait_exit(self):
        return self.program.wait(60 * WAIT_FACTOR)

    def opener_running(self):
        """Whether a winebrowser or xdg-open started for this test (or a process on its way to one) is running."""
        marker = b"\0QY_TEST_RUN=" + self.folder.encode() + b"\0"
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                    command = cmdline.read()
                # A program's child between fork and exec still bears the program's name.
                if not any(name in command.lower() for name in (b"winebrowser", b"xdg-open", b"qingyou.exe")):
                    continue
                with open("/proc/%s/environ" % pid, "rb") as environ:
                    if marker in b"\0" + environ.read():
                        return True
            except OSError:
                continue
        return False

    def opened_addresses(self):
        # winebrowser runs apart from the program and hands the address on after its end: it has done so once no
        # opener of this test is left.
        self.assertTrue(wait_for(lambda: not self.opener_running(), 30), "winebrowser did not end")
        try:
            with open(self.opened) as opened:
                return opened.read().splitlines()
        except FileNotFoundError:
            return []

    def assert_update_requests(self):
        heads = [head for head in self.server.requests() if head[0].split(" ")[1].startswith("/kestu/")]
        self.assertEqual([head[0] for head in heads],
                         ["GET /kestu/713.txt HTTP/1.1", "GET /kestu/dizhi.txt HTTP/1.1"])
        for head, path in zip(heads, ["/kestu/713.txt", "/kestu/dizhi.txt"]):
            self.assertIn(AGENT_LINE, head)
            self.assertIn(ACCEPT_LINE, head)
            self.assertIn("Referer: " + SERVER_URL + path, head)
            self.assertIn("Accept-Language: zh-cn", head)

    def test_flag_one_shows_the_window_writes_the_hidden_engine_once_and_closes_with_zero(self):
        self.start_server()
        self.start_program()
        x, y, width, height = map(int, self.probe("main", "60000")[0].split())
        self.assertEqual((width, height), (942, 705))
        # Centred on the 1280 x 1024 screen of the test display.
        self.assertEqual((x, y), ((1280 - 942) // 2, (1024 - 705) // 2))
        self.assert_update_requests()
        self.assertTrue(os.path.exists(self.engine))
        self.assertTrue(dos_attributes(self.engine) & 0x02, "the engine is hidden")
        self.assertEqual([name for name in os.listdir(self.run_directory) if name.startswith(".")], [])
        first = os.stat(self.engine)
        self.probe("close", "10000")
        self.assertEqual(self.wait_exit(), 0)

        # The web control is asked for its newest rendering mode, for this program's file name.
        query = subprocess.run(
            [WINE_RUN, "reg", "query", EMULATION_KEY, "/v", "qingyou.exe"], capture_output=True,
            timeout=60 * WAIT_FACTOR)
        self.assertIn("0x2af9", query.stdout.decode("utf-8", "replace"))

        # A second start finds the engine and leaves it as it is; Alt+F4 closes the window as well.
        self.start_program()
        self.probe("main", "60000")
        self.probe("altf4", "10000")
        self.assertEqual(self.wait_exit(), 0)
        second = os.stat(self.engine)
        self.assertEqual((first.st_ino, first.st_mtime_ns), (second.st_ino, second.st_mtime_ns))

    def test_a_run_directory_named_outside_code_page_936_gets_its_engine_and_the_window(self):
        # Hangul has no form in code page 936: the program reaches its folder by the folder's short name.
        named = os.path.join(self.folder, "存档-한글")
        os.rename(self.run_directory, named)
        self.run_directory, self.engine = named, os.path.join(named, "SkinH_EL.dll")
        self.start_server()
        self.start_program()
        self.probe("main", "60000")
        self.assertTrue(os.path.exists(self.engine))
        self.assertEqual(sorted(os.listdir(self.run_directory)), ["SkinH_EL.dll", "qingyou.exe"])
        self.probe("close", "10000")
        self.assertEqual(self.wait_exit(), 0)

    def test_the_web_control_navigates_reports_its_address_and_the_two_handlers_work(self):
        self.start_server()
        self.start_program()
        self.probe("main", "60000")
        game = "/flash/130342.htm"
        wait_for(lambda: self.server.paths().count(game) >= 1, 30, 0.2)
        self.assertEqual(self.server.paths().count(game), 1)
        # 刷新游戏 navigates again to the address the control reports.
        self.probe("click", "10000", "刷新游戏")
        wait_for(lambda: self.server.paths().count(game) >= 2, 30, 0.2)
        self.assertEqual(self.server.paths().count(game), 2)
        # 清理缓存 says so once the cache is cleared.
        self.probe("click", "10000", "清理缓存")
        caption, text, main_visible = self.probe("box", "20000")
        self.assertEqual(text, "清理成功")
        self.probe("close", "10000")
        self.assertEqual(self.wait_exit(), 0)

    def test_the_tab_pages_switch_with_their_nested_pages(self):
        self.start_server()
        self.start_program()
        self.probe("main", "60000")
        # Only the first page of each tab control shows at start, nested pages included.
        self.assertEqual(self.probe("visible", "10000", "刷新游戏"), ["1"])
        self.assertEqual(self.probe("visible", "10000", "搜索目前血量"), ["0"])
        # The second tab of the outer control ("缩血功能") lies right of the first on its tab strip.
        self.probe("tab", "10000", "90", "10")
        wait_for(lambda: self.probe("visible", "10000", "搜索目前血量") == ["1"], 10, 0.2)
        self.assertEqual(self.probe("visible", "10000", "搜索目前血量"), ["1"])
        self.assertEqual(self.probe("visible", "10000", "刷新游戏"), ["0"])
        self.probe("close", "10000")
        self.assertEqual(self.wait_exit(), 0)

    def test_tab_and_shift_tab_go_through_the_shown_controls_as_they_read(self):
        self.start_server()
        self.start_program()
        self.probe("main", "60000")
        order = FIRST_PAGE_ORDER
        seen = self.probe("keys", "10000", *["tab"] * (len(order) + 1), "shift+tab", "shift+tab", "shift+tab")
        # Round again past the last; Shift+Tab goes back, round past the first.
        self.assertEqual(seen, ["main"] + order + [order[0], order[-1], order[-2], order[-3]])
        self.probe("tab", "10000", "90", "10")
        wait_for(lambda: self.probe("visible", "10000", "搜索目前血量") == ["1"], 10, 0.2)
        # The click leaves the focus on the outer strip, as a tab control takes it.
        order = SECOND_PAGE_ORDER
        seen = self.probe("keys", "10000", *["tab"] * (len(order) - 1), "shift+tab", "shift+tab")
        self.assertEqual(seen, order[1:] + [order[0], order[-1], order[-2]])
        self.probe("close", "10000")
        self.assertEqual(self.wait_exit(), 0)

    def test_the_focus_comes_back_to_its_control_after_a_message_box(self):
        self.start_server()
        self.start_program()
        self.probe("main", "60000")
        clear_cache = FIRST_PAGE_ORDER.index("Button 519 24 清理缓存")
        self.assertEqual(self.probe("keys", "10000", *["tab"] * (clear_cache + 1))[-1], "Button 519 24 清理缓存")
        self.probe("click", "10000", "清理缓存")
        caption, text, main_visible = self.probe("box", "20000")
        self.assertEqual(text, "清理成功")
        # Back in the main window, Tab goes on from where it was.
        self.assertEqual(self.probe("keys", "10000", "tab"), ["Button 519 24 清理缓存", "Button 624 24 刷新游戏"])
        self.probe("close", "10000")
        self.assertEqual(self.wait_exit(), 0)

    def check_new_release_path(self, expected_opened):
        caption, text, main_visible = self.probe("box", "60000")
        self.assertIn(NEW_RELEASE_TEXT, text)
        self.assertEqual(main_visible, "main visible: 0")
        self.assertEqual(self.wait_exit(), 0)
        self.assertFalse(os.path.exists(self.engine), "no engine is written on this path")
        self.assertEqual(self.opened_addresses(), expected_opened)

    def test_flag_zero_says_so_opens_the_download_address_and_ends_with_zero(self):
        self.start_server("--flag", "0")
        self.start_program()
        self.check_new_release_path([SERVER_URL + "/download.html"])
        self.assert_update_requests()

    def test_an_unsafe_download_address_is_not_opened(self):
        self.start_server("--flag", "0", "--address", "file:///etc/passwd")
        self.start_program()
        self.check_new_release_path([])

    def test_a_damaged_engine_in_the_run_directory_ends_in_the_fatal_box_and_255(self):
        self.start_server()
        with open(self.engine, "wb") as damaged:
            damaged.write(b"MZ" + bytes(100))
        self.start_program()
        caption, text, main_visible = self.probe("box", "60000")
        self.assertEqual(caption, "错误")
        self.assertIn("SkinH_EL.dll", text)
        self.assertIn("SkinH_AttachRes", text)
        self.assertEqual(self.wait_exit(), 255)
        with open(self.engine, "rb") as left:
            self.assertEqual(left.read(), b"MZ" + bytes(100), "the file found is left as it is")

    def check_unwritable_run_directory_ends_in_the_fatal_box_and_255(self):
        self.start_server()
        self.start_program()
        caption, text, main_visible = self.probe("box", "60000")
        self.assertEqual(caption, "错误")
        self.assertIn("SkinH_EL.dll", text)
        self.assertEqual(self.wait_exit(), 255)
        self.assertEqual(os.listdir(self.run_directory), ["qingyou.exe"], "a part of the engine was left")

    def test_no_room_for_the_engine_ends_in_the_fatal_box_and_255_with_nothing_left(self):
        program_size = os.path.getsize(PROGRAM)
        # Room for the program and a little more, not for the engine it carries.
        pages = (program_size + 4095) // 4096 + 8
        os.remove(os.path.join(self.run_directory, "qingyou.exe"))
        self.mount("-t", "tmpfs", "-o", "size=%d,mode=0755" % (pages * 4096), "tmpfs")
        shutil.copy(PROGRAM, self.run_directory)
        space = os.statvfs(self.run_directory)
        self.assertGreater(space.f_bavail * space.f_frsize, 0)
        self.assertLess(space.f_bavail * space.f_frsize, 200 * 1024, "the engine would fit")
        self.check_unwritable_run_directory_ends_in_the_fatal_box_and_255()

    def test_a_read_only_run_directory_ends_in_the_fatal_box_and_255_with_nothing_left(self):
        self.mount("--bind", self.run_directory)
        result = subprocess.run(["mount", "-o", "remount,bind,ro", self.run_directory], capture_output=True, text=True)
        if result.returncode != 0:
            self.skipTest("cannot make the mount read-only: " + result.stderr.strip())
        self.check_unwritable_run_directory_ends_in_the_fatal_box_and_255()

    def test_server_down_says_so_and_opens_nothing(self):
        self.start_program()
        self.check_new_release_path([])

    def test_the_download_is_the_same_bytes_from_the_same_commit_and_its_read_me_reads_right_in_notepad(self):
        with zipfile.ZipFile(DOWNLOAD) as archive:
            self.assertEqual(archive.namelist(), ["qingyou.exe", "README.txt"])
            self.assertEqual(len({entry.date_time for entry in archive.infolist()}), 1, "one time for every entry")
            with open(PROGRAM, "rb") as program:
                self.assertEqual(archive.read("qingyou.exe"), program.read())
            readme = archive.read("README.txt")
        # Notepad reads it right on any Windows, whatever its code page: UTF-8 with its mark, lines ended by CR LF.
        self.assertTrue(readme.startswith(b"\xef\xbb\xbf"))
        self.assertNotIn(b"\n", readme.replace(b"\r\n", b""))
        text = readme.decode("utf-8")
        for named in ("qingyou.exe", "SkinH_EL.dll", "del /a:h SkinH_EL.dll"):
            self.assertIn(named, text)
        # The same inputs elsewhere, written at another time and with a read-me in the other line ends, give the
        # same bytes.
        inputs = os.path.join(self.folder, "inputs")
        os.mkdir(inputs)
        shutil.copy(PROGRAM, inputs)
        with open(os.path.join(SOURCE, "packaging", "windows", "README.txt"), "rb") as source:
            with open(os.path.join(inputs, "README.txt"), "wb") as copy:
                copy.write(source.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        for name in os.listdir(inputs):
            os.utime(os.path.join(inputs, name), (1000000000, 1000000000))
        again = os.path.join(self.folder, "again.zip")
        subprocess.run([sys.executable, os.path.join(SOURCE, "packaging", "windows", "make_zip.py"), again, SOURCE,
                        os.path.join(inputs, "qingyou.exe"), os.path.join(inputs, "README.txt")], check=True)
        with open(DOWNLOAD, "rb") as made, open(again, "rb") as remade:
            self.assertEqual(made.read(), remade.read())

    def test_the_download_unpacked_into_a_fresh_folder_shows_the_window_writes_the_engine_and_closes_with_zero(self):
        unpacked = os.path.join(self.folder, "unpacked")
        with zipfile.ZipFile(DOWNLOAD) as archive:
            archive.extractall(unpacked)
        self.run_directory, self.engine = unpacked, os.path.join(unpacked, "SkinH_EL.dll")
        self.start_server()
        self.start_program()
        self.probe("main", "60000")
        self.assertTrue(os.path.exists(self.engine))
        self.assertTrue(dos_attributes(self.engine) & 0x02, "the engine is hidden")
        self.probe("close", "10000")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(sorted(os.listdir(unpacked)), ["README.txt", "SkinH_EL.dll", "qingyou.exe"])


if __name__ == "__main__":
    unittest.main()
