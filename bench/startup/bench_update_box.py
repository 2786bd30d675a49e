#!/usr/bin/env python3
"""Exec to the update box on a flag other than 1: the program against other builds of it, side by side.

The same private Xvfb, local server (flag 0) and optional delaying relay as bench_startup.py. The box is
closed as soon as it is mapped; the download address goes to a stand-in xdg-open that opens nothing.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

import bench_startup as startup

BOX_TITLE = "信息："
# A flag other than 1 ends the program as fast as the build before a change.
BOX_TARGET = 1.05


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(startup.ROOT, "build"), help="build folder (default build/)")
    parser.add_argument("--runs", type=int, default=9, help="measured rounds (default 9)")
    parser.add_argument("--rtt-ms", type=float, default=0,
                        help="a round trip of this many ms on the way to the server (delay_relay.py)")
    parser.add_argument("--other-program", action="append", default=[], metavar="FILE",
                        help="another build's qingyou executable to compare with; repeatable")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="bench-update-box-")
    xvfb, servers = None, []
    try:
        xvfb, display = startup.start_xvfb()
        servers = startup.start_server(scratch, args.rtt_ms, ["--flag", "0"])
        runner = startup.Runner(args.build, scratch, display, settle_ms=0)
        opener = os.path.join(scratch, "opener")
        os.makedirs(opener)
        with open(os.path.join(opener, "xdg-open"), "w") as stand_in:
            stand_in.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(opener, "xdg-open"), 0o755)
        runner.env["PATH"] = opener + os.pathsep + runner.env.get("PATH", "")
        contenders = [("program", runner.later_folder)]
        for name, program in zip(startup.other_names(args.other_program), args.other_program):
            folder = tempfile.mkdtemp(prefix="run-", dir=scratch)
            shutil.copy2(program, os.path.join(folder, "qingyou"))
            contenders.append((name, folder))
        results = {name: [] for name, _ in contenders}
        startup.log(f"display {display}, flag 0; one warm-up round, then {args.runs} rounds")
        for round_number in range(args.runs + 1):
            for name, folder in contenders:
                result = runner.program(folder, BOX_TITLE)
                if round_number:
                    results[name].append(result["ms"])
    finally:
        startup.stop((*servers, xvfb))
        shutil.rmtree(scratch, ignore_errors=True)

    medians = {name: statistics.median(times) for name, times in results.items()}
    print(f"Exec to the update box mapped; medians of {args.runs} runs")
    print(f"{'':22} {'box ms':>8} {'min..max':>15} {'ratio':>7}")
    base = medians["program"]
    for name, times in results.items():
        print(f"{name:22} {medians[name]:8.1f} {min(times):7.1f}..{max(times):<7.1f} "
              f"{startup.ratio_text(medians[name], base):>7}")
    held = True
    for name, _ in contenders[1:]:
        ok = base <= BOX_TARGET * medians[name]
        held &= ok
        print(f"target program, box <= {BOX_TARGET:.2f}x {name}: {'holds' if ok else 'MISSED'} "
              f"({base / medians[name]:.2f}x)")
    return 0 if held else 1


if __name__ == "__main__":
    sys.exit(main())
