#!/usr/bin/env python3
"""First movie frame: the program on the demo game's Flash edition against the same page loading the player itself.

Under a private Xvfb and the bundled local server (with the built Flash edition), each round starts the program
(later start, the player beside it) on the game page, and the minimal web view window on a copy of that page which
loads the player's own files from the server in its <head>, with the player's default settings. The clock stops
when the movie's first frame shows: the shaded ground of the game's title screen at a point of the watched
grid.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_startup import PORT, ROOT, TITLE, Runner, log, start_waiting, start_xvfb, stop  # noqa: E402

# The scene's ground under the title screen's shade (server/flash_edition/Game.hx), at the grid's lower points in
# every contender; neither the page nor the player's splash shows it.
MOVIE_COLOUR = "4F5D6F"
EAGER_PAGE = f"http://127.0.0.1:{PORT}/flash/eager.htm"
TARGET = 1.00
BASE = "page loading the player, minimal in software"


def eager_page(scratch):
    """A folder for the server: the game page with the player loaded in its <head>, and the player's files."""
    www = os.path.join(scratch, "www-eager")
    os.makedirs(os.path.join(www, "flash"))
    with open(os.path.join(ROOT, "server", "www", "flash", "130342.htm"), encoding="utf-8") as page:
        text = page.read()
    # Its defaults but for sound: where a page may not start sound by itself they wait for a click to play, and
    # then shade the movie under a button that unmutes it.
    text = text.replace("<head>", '<head>\n<script>window.RufflePlayer = { config: { autoplay: "on", '
                                  'unmuteOverlay: "hidden" } };</script>\n<script src="/player/ruffle.js"></script>',
                        1)
    with open(os.path.join(www, "flash", "eager.htm"), "w", encoding="utf-8") as page:
        page.write(text)
    return www


class FirstFrameRunner(Runner):
    def __init__(self, build, scratch, display, settle_ms):
        super().__init__(build, scratch, display, settle_ms)
        self.watch_options = ["--colour", MOVIE_COLOUR]
        # A user's language for every contender: under C the player stops at the page's language tag ("C"), which
        # the program replaces with its own list and a bare page cannot.
        self.env["LANG"] = "zh_CN.UTF-8"

    def add_other_build(self, other):
        """A run folder with another build's program and player beside it, to compare two builds in one run."""
        parent = os.path.join(self.scratch, "other")
        os.makedirs(os.path.join(parent, "share", "qingyou"))
        os.symlink(os.path.join(os.path.abspath(other), "share", "qingyou", "flash_player"),
                   os.path.join(parent, "share", "qingyou", "flash_player"))
        self.other_folder = tempfile.mkdtemp(prefix="run-", dir=parent)
        shutil.copy2(os.path.join(other, "bin", "qingyou"), self.other_folder)

    def later_start_other(self):
        return self.later_start(self.other_folder)

    def measure(self, name, command, env, title_args):
        return super().measure(name, command, env, [*title_args, *self.watch_options])

    def eager_software(self):
        sandbox = ["--sandbox"] if self.sandbox else []
        return super().measure("minimal", [os.path.join(self.build, "bench", "bench_minimal_view"), TITLE,
                                           EAGER_PAGE, "--software", *sandbox],
                               self.env, ["--title", TITLE, *self.watch_options])


def colour_ms(result):
    return result["colour_ms"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build folder (default build/)")
    parser.add_argument("--runs", type=int, default=5, help="measured rounds (default 5)")
    parser.add_argument("--timeout-ms", type=int, default=60000, help="longest wait for the first frame (default 60000)")
    parser.add_argument("--other-build", help="also the program of this build folder (before and after a change)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    movie_folder = os.path.join(build, "www")
    if not os.path.exists(os.path.join(movie_folder, "flash", "130342.swf")):
        sys.exit(f"bench_first_frame: no Flash edition in {movie_folder} (build the target qy_flash_edition)")

    contenders = [("program, movie page", "later_start"),
                  (BASE, "eager_software")]
    if args.other_build:
        contenders.append((f"program of {os.path.basename(os.path.abspath(args.other_build))}", "later_start_other"))
    scratch = tempfile.mkdtemp(prefix="bench-first-frame-")
    xvfb, server = None, None
    try:
        www = eager_page(scratch)
        # The player's files by their own names under /player/, served as any site would serve them.
        shutil.copytree(os.path.join(build, "share", "qingyou", "flash_player"), os.path.join(www, "player"))
        xvfb, display = start_xvfb()
        ready = os.path.join(scratch, "server.ready")
        server = start_waiting("local server", [sys.executable, os.path.join(ROOT, "server", "local_server.py"),
                                                "--port", str(PORT), "--www", movie_folder, "--www", www,
                                                "--ready-file", ready], ready)
        runner = FirstFrameRunner(build, scratch, display, args.timeout_ms)
        if args.other_build:
            runner.add_other_build(args.other_build)
        log("web sandbox: " + ("on, as in the program" if runner.sandbox else "cannot start here, off in every contender"))
        log(f"display {display}; one warm-up round, then {args.runs} rounds")
        results = {name: [] for name, _ in contenders}
        for round_number in range(args.runs + 1):
            # Interleaved, so drift in the machine's load touches every contender alike.
            for name, method in contenders:
                result = getattr(runner, method)()
                if result["colour_ms"] is None or result["colour_ms"] < 0:
                    sys.exit(f"bench_first_frame: {name}: the movie's first frame never showed")
                if round_number:
                    results[name].append(result)
            log(f"round {round_number} done" if round_number else "warm-up done")
    finally:
        stop((server, xvfb))
        shutil.rmtree(scratch, ignore_errors=True)

    base = statistics.median(colour_ms(r) for r in results[BASE])
    print(f"Start-up to the movie's first frame; medians of {args.runs} runs")
    print(f"{'':46} {'frame ms':>9} {'min..max':>17} {'ratio':>7}   {'window ms':>9}")
    for name, runs in results.items():
        times = [colour_ms(r) for r in runs]
        median = statistics.median(times)
        window = statistics.median(r["ms"] for r in runs)
        print(f"{name:46} {median:9.1f} {min(times):8.1f}..{max(times):<8.1f} {median / base:6.2f}x   {window:9.1f}")
    program = statistics.median(colour_ms(r) for r in results["program, movie page"])
    held = program <= TARGET * base
    print(f"target program, first movie frame <= {TARGET:.2f}x {BASE}: "
          f"{'holds' if held else 'MISSED'} ({program / base:.2f}x)")
    return 0 if held else 1


if __name__ == "__main__":
    sys.exit(main())
