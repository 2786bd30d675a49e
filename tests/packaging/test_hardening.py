#!/usr/bin/env python3
"""The program and both libraries it loads by name as the build leaves them: built with the
distribution's hardening (stack protector, fortified calls, full RELRO with immediate binding, PIE,
control-flow protection). The sanitizer build brings its own checks instead."""

import os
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


if __name__ == "__main__":
    session.main()
