#!/usr/bin/env python3
"""The program and both libraries it loads by name as the build leaves them: built with the
distribution's hardening (stack protector, fortified calls, full RELRO with immediate binding, PIE,
control-flow protection), and with no library search path that leads to the folder the program is
started from, in the build tree or installed. The sanitizer build brings its own checks instead."""

import os
import tempfile
import unittest

import desktop_session as session

BINARIES = ["bin/qingyou", "lib/wininet.dll", "lib/SkinH_EL.dll"]


class HardeningTest(unittest.TestCase):
    def test_binaries_are_hardened(self):
        if os.environ.get("QY_SANITIZE", "OFF").upper() in ("ON", "1", "TRUE", "YES"):
            self.skipTest("the sanitizer build is not hardened")
        session.require_tools(self, "hardening-check", "objdump")
        # glibc can fortify only optimised code.
        fortified = os.environ.get("QY_BUILD_TYPE", "") != "Debug"
        for binary in BINARIES:
            with self.subTest(binary=binary):
                path = os.path.join(session.BUILD_DIR, binary)
                self.assertTrue(os.path.isfile(path), path)
                self.assertEqual(session.hardening_faults(path, fortified), [])

    def test_no_library_is_searched_for_in_the_current_folder(self):
        session.require_tools(self, "readelf")
        with tempfile.TemporaryDirectory(prefix="qy-runpath-") as scratch:
            result = session.run(["cmake", "--install", session.BUILD_DIR, "--prefix", scratch])
            self.assertEqual(result.returncode, 0, "cmake --install failed:\n" + result.stdout)
            trees = {"build": [os.path.join(session.BUILD_DIR, folder) for folder in ("bin", "lib")],
                     "installed": [scratch]}
            for tree, folders in trees.items():
                binaries = [path for folder in folders for path in session.elf_files(folder)]
                self.assertGreaterEqual(len(binaries), len(BINARIES), f"{tree}: {binaries}")
                for path in binaries:
                    with self.subTest(binary=path):
                        self.assertEqual(session.search_path_faults(path), [])
            self.assertIn(("RUNPATH", "Library runpath: [$ORIGIN/../lib]"),
                          session.dynamic_entries(os.path.join(session.BUILD_DIR, "bin/qingyou")))
            self.assertIn(("RUNPATH", "Library runpath: [$ORIGIN/../lib/qingyou]"),
                          session.dynamic_entries(os.path.join(scratch, "bin/qingyou")))


if __name__ == "__main__":
    session.main()
