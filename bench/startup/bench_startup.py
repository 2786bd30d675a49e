#!/usr/bin/env python3
"""Start-up time and memory of the program against a minimal web view window, side by side.

Under a private Xvfb and the bundled local server, each round starts: the program in a fresh run
folder (it writes its skin engine), the program where the engine is already written, the minimal
window and, where installed, chromium --app. Prints medians and the ratios to the minimal window.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TITLE = "霜岭群英录青柚修改器v3.6最新版"
PORT = 8713
PAGE = f"http://127.0.0.1:{PORT}/flash/130342.htm"
# The floor: the least window showing the page, drawing it in software with the program's sandbox setting.
FLOOR = "minimal, pages in software"
TARGETS = {"time": 0.75, "memory": 1.00}
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


WITHOUT_PLAYER = "program, later, no player"
WATCHER_PSS_KB = 3 * 1024
WATCHER_PAGE_RATIO = 1.05
# The game page drawn against the floor's page: on loopback, and with a real network's round trip.
PAGE_TARGET = 0.80
PAGE_TARGET_WITH_RTT = 1.00
# The update check's two documents in one connection set-up and two requests: three round trips.
UPDATE_CHECK_CONNECTIONS = 1


def log(text):
    print(f"bench_startup: {text}", file=sys.stderr, flush=True)


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        sys.exit("bench_startup: Xvfb did not start")
    return xvfb, f":{number}"


def start_waiting(name, command, ready):
    process = subprocess.Popen(command)
    for _ in range(100):
        if os.path.exists(ready):
            return process
        if process.poll() is not None:
            break
        time.sleep(0.05)
    process.kill()
    sys.exit(f"bench_startup: the {name} did not start (is port {PORT} taken? run inside unshare -n)")


def start_server(scratch, rtt_ms, server_args=()):
    """The local server on PORT, or behind a relay on PORT that adds rtt_ms to every round trip."""
    port = PORT + 1 if rtt_ms else PORT
    ready = os.path.join(scratch, "server.ready")
    processes = [start_waiting("local server", [sys.executable, os.path.join(ROOT, "server", "local_server.py"),
                                                "--port", str(port), "--ready-file", ready, *server_args], ready)]
    if rtt_ms:
        ready = os.path.join(scratch, "relay.ready")
        processes.append(start_waiting("delaying relay", [
            sys.executable, os.path.join(ROOT, "bench", "startup", "delay_relay.py"), "--listen", f"127.0.0.1:{PORT}",
            "--upstream", f"127.0.0.1:{port}", "--rtt-ms", str(rtt_ms), "--ready-file", ready], ready))
    return processes


def stop(processes):
    for process in processes:
        if process:
            process.terminate()
            process.wait()


def other_names(programs):
    """Short names for other builds' programs, numbered where they would repeat; each is logged with its path."""
    names = [os.path.basename(program)[:16] for program in programs]
    names = [f"{name} {i + 1}" if names.count(name) > 1 else name for i, name in enumerate(names)]
    for name, program in zip(names, programs):
        log(f"{name}: {program}")
    return names


def parse(line):
    fields = {}
    for item in line.split():
        key, _, value = item.partition("=")
        fields[key] = value
    return fields


class Runner:
    def __init__(self, build, scratch, display, settle_ms):
        self.build = os.path.abspath(build)
        self.scratch = scratch
        self.watch = os.path.join(self.build, "bench", "bench_launch_and_watch")
        self.settle_ms = settle_ms
        home = os.path.join(scratch, "home")
        # One user for every contender, so caches and fonts are equally warm after the first round.
        self.env = dict(os.environ, DISPLAY=display, HOME=home,
                        XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
                        XDG_CONFIG_HOME=os.path.join(home, ".config"), NO_AT_BRIDGE="1")
        self.env.pop("http_proxy", None)
        self.env.pop("HTTP_PROXY", None)
        os.makedirs(home, exist_ok=True)
        # The Flash player where the program looks for it, share/ beside its run folders, as installed; run folders
        # one level further down have none, so the program there injects no watcher into its pages.
        os.makedirs(os.path.join(scratch, "share", "qingyou"))
        os.symlink(os.path.join(self.build, "share", "qingyou", "flash_player"),
                   os.path.join(scratch, "share", "qingyou", "flash_player"))
        os.makedirs(os.path.join(scratch, "without-player"))
        self.later_folder = self.new_run_folder()
        self.later_folder_without_player = self.new_run_folder(os.path.join(scratch, "without-player"))
        self.counter = 0
        # As the program asks bubblewrap before it turns WebKit's sandbox on.
        probe = ["/usr/bin/bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc",
                 "--dev", "/dev", "true"]
        self.sandbox = (os.access("/usr/bin/xdg-dbus-proxy", os.X_OK) and os.access(probe[0], os.X_OK)
                        and subprocess.run(probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0)
        self.marks = None
        self.other_folders = []

    def new_run_folder(self, parent=None):
        folder = tempfile.mkdtemp(prefix="run-", dir=parent or self.scratch)
        shutil.copy2(os.path.join(self.build, "bin", "qingyou"), folder)
        return folder

    def measure(self, name, command, env, title_args):
        # The contenders' own chatter (chromium's D-Bus complaints) goes to a file, not the table.
        chatter_path = os.path.join(self.scratch, "contenders.log")
        with open(chatter_path, "a") as chatter:
            watch = subprocess.run([self.watch, *title_args, "--settle-ms", str(self.settle_ms), "--", *command],
                                   env=env, stdout=subprocess.PIPE, stderr=chatter, text=True, check=False)
        output = watch.stdout.strip()
        fields = parse(output.splitlines()[-1] if output else "result=nothing")
        if fields.get("result") != "ok":
            with open(chatter_path, errors="replace") as chatter:
                last_lines = "".join(chatter.readlines()[-20:])
            sys.exit(f"bench_startup: {name}: {output or 'no output'} (watcher exit {watch.returncode}); "
                     f"the contenders' last lines:\n{last_lines}")
        # colour_ms: only when the watch looked for a colour (bench_first_frame.py).
        drawn = {key: float(fields.get(key, -1)) for key in ("drawn_ms", "page_ms", "colour_ms")}
        result = {"ms": float(fields["window_ms"]), "kb": int(fields["pss_kb"]), "detail": fields.get("detail", ""),
                  **{key: value if value >= 0 else None for key, value in drawn.items()}}
        if self.marks:
            result["phases"] = read_phases(self.marks, result["ms"])
            os.remove(self.marks)
        return result

    def with_marks(self, env):
        if not self.marks:
            return env
        return dict(env, LD_PRELOAD=os.path.join(self.build, "bench", "bench_phase_marks.so"), QY_PHASE_LOG=self.marks)

    def program(self, folder, title=TITLE):
        env = self.with_marks(dict(self.env, LD_LIBRARY_PATH=os.path.join(self.build, "lib")))
        return self.measure("program", [os.path.join(folder, "qingyou")], env, ["--title", title])

    def first_start(self):
        folder = self.new_run_folder()
        result = self.program(folder)
        if not os.path.exists(os.path.join(folder, "SkinH_EL.dll")):
            sys.exit("bench_startup: the program did not write its skin engine on a first start")
        shutil.rmtree(folder)
        return result

    def later_start(self, folder=None):
        folder = folder or self.later_folder
        if not os.path.exists(os.path.join(folder, "SkinH_EL.dll")):
            self.program(folder)
        return self.program(folder)

    def later_start_without_player(self):
        return self.later_start(self.later_folder_without_player)

    def add_other_program(self, program):
        """A later start of another build's program beside the Flash player, with this build's libraries."""
        folder = tempfile.mkdtemp(prefix="run-", dir=self.scratch)
        shutil.copy2(program, os.path.join(folder, "qingyou"))
        method = f"later_start_other_{len(self.other_folders)}"
        self.other_folders.append(folder)
        setattr(self, method, lambda: self.later_start(folder))
        return method

    def minimal(self, *options):
        # The program's sandbox setting: on wherever bubblewrap can start here.
        sandbox = ["--sandbox"] if self.sandbox and "--no-sandbox" not in options else []
        options = [option for option in options if option != "--no-sandbox"]
        return self.measure("minimal",
                            [os.path.join(self.build, "bench", "bench_minimal_view"), TITLE, PAGE, *options, *sandbox],
                            self.with_marks(self.env), ["--title", TITLE])

    def minimal_software(self):
        return self.minimal("--software")

    def minimal_software_unconfined(self):
        return self.minimal("--software", "--no-sandbox")

    def later_start_unconfined(self):
        self.env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        try:
            return self.later_start()
        finally:
            del self.env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"]

    def later_start_unskinned(self):
        self.env["QY_PHASE_SKIP_ATTACH"] = "1"
        try:
            return self.later_start()
        finally:
            del self.env["QY_PHASE_SKIP_ATTACH"]

    def chromium(self):
        self.counter += 1
        profile = os.path.join(self.scratch, f"chromium-{self.counter}")
        command = ["chromium", f"--app={PAGE}", f"--user-data-dir={profile}", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--window-size=942,705"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        result = self.measure("chromium", command, self.env, ["--any-title"])
        shutil.rmtree(profile, ignore_errors=True)
        return result


def read_phases(path, mapped_ms):
    """Landmarks of the launched process itself, in order, each with the time since the one before."""
    marks, seen, pid = [], set(), None
    with open(path) as lines:
        for line in lines:
            owner, ms, label = line.rstrip("\n").split(" ", 2)
            pid = pid or owner
            if owner != pid:
                continue
            key = label
            if label == "connect":
                key = f"connect {sum(1 for m in marks if m[0].startswith('connect')) + 1}"
            if key in seen:
                continue
            seen.add(key)
            marks.append((key, float(ms)))
    marks.append(("window mapped", mapped_ms))
    phases, before = [], ("exec", 0.0)
    for key, ms in marks:
        phases.append((f"{before[0]} -> {key}", ms - before[1]))
        before = (key, ms)
    return phases


def print_phases(results, runs):
    print(f"\nWhere the time goes (with the phase marker preloaded; medians of {runs} runs, ms)")
    for name, measured in results.items():
        print(f"  {name}")
        steps = [step for step, _ in measured[0]["phases"]]
        for index, step in enumerate(steps):
            values = [r["phases"][index][1] for r in measured
                      if index < len(r["phases"]) and r["phases"][index][0] == step]
            if values:
                print(f"    {step:48} {statistics.median(values):8.1f}")


def drawn_median(runs, key):
    """The median of a drawn time, or None when some run never got there."""
    times = [r[key] for r in runs]
    return statistics.median(times) if all(time is not None for time in times) else None


def ratio_text(value, base):
    return f"{value / base:.2f}x"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build folder (default build/)")
    parser.add_argument("--runs", type=int, default=5, help="measured rounds (default 5)")
    parser.add_argument("--settle-ms", type=int, default=3000, help="wait after the window shows (default 3000)")
    parser.add_argument("--no-chromium", action="store_true", help="leave chromium out even where installed")
    parser.add_argument("--detail", action="store_true", help="print each run's Pss per process")
    parser.add_argument("--sandbox-cost", action="store_true",
                        help="also the program and the minimal window in software with the web sandbox off")
    parser.add_argument("--rtt-ms", type=float, default=0,
                        help="a round trip of this many ms on the way to the server (delay_relay.py)")
    parser.add_argument("--phases", action="store_true",
                        help="afterwards, as many rounds again with landmarks marked, and the time between them")
    parser.add_argument("--other-program", action="append", default=[], metavar="FILE",
                        help="also a later start of this qingyou executable (before and after a change); repeatable")
    args = parser.parse_args()

    contenders = [("program, first start", "first_start"), ("program, later start", "later_start"),
                  (WITHOUT_PLAYER, "later_start_without_player"),
                  ("minimal web view window", "minimal"),
                  ("minimal, pages in software", "minimal_software")]
    if args.sandbox_cost:
        contenders += [("program, later, no sandbox", "later_start_unconfined"),
                       ("minimal, software, no sandbox", "minimal_software_unconfined")]
    if not args.no_chromium and shutil.which("chromium"):
        contenders.append(("chromium --app", "chromium"))

    scratch = tempfile.mkdtemp(prefix="bench-startup-")
    xvfb, servers = None, []
    try:
        xvfb, display = start_xvfb()
        servers = start_server(scratch, args.rtt_ms)
        runner = Runner(args.build, scratch, display, args.settle_ms)
        for name, program in zip(other_names(args.other_program), args.other_program):
            contenders.append((f"{name}, later", runner.add_other_program(program)))
        results = {name: [] for name, _ in contenders}
        log("web sandbox: " + ("on, as in the program" if runner.sandbox else "cannot start here, off in every contender"))
        link = f", {args.rtt_ms:g} ms round trip" if args.rtt_ms else ""
        log(f"display {display}, server on 127.0.0.1:{PORT}{link}; one warm-up round, then {args.runs} rounds")
        for round_number in range(args.runs + 1):
            # Interleaved, so drift in the machine's load touches every contender alike.
            for name, method in contenders:
                result = getattr(runner, method)()
                if round_number == 0:
                    continue
                results[name].append(result)
                if args.detail:
                    log(f"{name}: {result['ms']:.1f} ms, {result['kb']} kB [{result['detail']}]")
            log(f"round {round_number} done" if round_number else "warm-up done")
        marked = [(name, method) for name, method in contenders if method != "chromium"]
        marked.insert(2, ("program, later start, skin left out", "later_start_unskinned"))
        phases = {name: [] for name, _ in marked}
        if args.phases:
            runner.marks = os.path.join(scratch, "phases.log")
            for round_number in range(args.runs):
                for name, method in marked:
                    phases[name].append(getattr(runner, method)())
            runner.marks = None
    finally:
        stop((*servers, xvfb))
        shutil.rmtree(scratch, ignore_errors=True)

    medians = {name: (statistics.median(r["ms"] for r in runs), statistics.median(r["kb"] for r in runs))
               for name, runs in results.items()}
    base_ms, base_kb = medians["minimal web view window"]
    print(f"Start-up to a visible window and Pss {args.settle_ms} ms later; medians of {args.runs} runs")
    print(f"{'':26} {'window ms':>10} {'min..max':>15} {'ratio':>7}   {'Pss MiB':>8} {'min..max':>15} {'ratio':>7}")
    for name, runs in results.items():
        ms, kb = medians[name]
        times = [r["ms"] for r in runs]
        sizes = [r["kb"] / 1024 for r in runs]
        print(f"{name:26} {ms:10.1f} {min(times):7.1f}..{max(times):<7.1f} {ratio_text(ms, base_ms):>7}   "
              f"{kb / 1024:8.1f} {min(sizes):7.1f}..{max(sizes):<7.1f} {ratio_text(kb, base_kb):>7}")
    # Mapped is not yet drawn, and a window can show before its page: both times, alongside.
    print(f"\nStart-up to the window drawn and to the page drawn in it; medians of {args.runs} runs")
    print(f"{'':26} {'drawn ms':>10} {'min..max':>15} {'ratio':>7}   {'page ms':>8} {'min..max':>15} {'ratio':>7}")
    drawn_base = {key: drawn_median(results["minimal web view window"], key) for key in ("drawn_ms", "page_ms")}
    for name, runs in results.items():
        cells = []
        for key, width in (("drawn_ms", 10), ("page_ms", 8)):
            value, base = drawn_median(runs, key), drawn_base[key]
            if value is None:
                cells.append(f"{'not in every run':>{width + 24}}")
                continue
            times = [r[key] for r in runs]
            ratio = ratio_text(value, base) if base else "-"
            cells.append(f"{value:{width}.1f} {min(times):7.1f}..{max(times):<7.1f} {ratio:>7}")
        print(f"{name:26} {cells[0]}   {cells[1]}")
    held = True
    floor_ms, floor_kb = medians[FLOOR]
    for name in ("program, first start", "program, later start"):
        ms, kb = medians[name]
        for what, value, base in (("time", ms, floor_ms), ("memory", kb, floor_kb)):
            ok = value <= TARGETS[what] * base
            held &= ok
            print(f"target {name}, {what} <= {TARGETS[what]:.2f}x {FLOOR}: "
                  f"{'holds' if ok else 'MISSED'} ({value / base:.2f}x)")
    # The Flash watcher every page gets, on a page without a movie: its memory and its page's time.
    with_kb, without_kb = medians["program, later start"][1], medians[WITHOUT_PLAYER][1]
    with_page = drawn_median(results["program, later start"], "page_ms")
    without_page = drawn_median(results[WITHOUT_PLAYER], "page_ms")
    ok = with_kb - without_kb <= WATCHER_PSS_KB
    held &= ok
    print(f"target the Flash watcher, Pss <= +{WATCHER_PSS_KB // 1024} MiB on a page without a movie: "
          f"{'holds' if ok else 'MISSED'} ({(with_kb - without_kb) / 1024:+.1f} MiB)")
    if with_page is None or without_page is None:
        print("target the Flash watcher, page time <= 1.05x: not measured (the page was not drawn in every run)")
    else:
        ok = with_page <= WATCHER_PAGE_RATIO * without_page
        held &= ok
        print(f"target the Flash watcher, page time <= {WATCHER_PAGE_RATIO:.2f}x: "
              f"{'holds' if ok else 'MISSED'} ({with_page / without_page:.2f}x)")
    # What a user waits for is the game: its page drawn, against the floor's page.
    page_target = PAGE_TARGET_WITH_RTT if args.rtt_ms else PAGE_TARGET
    floor_page = drawn_median(results[FLOOR], "page_ms")
    for name in ("program, first start", "program, later start"):
        page = drawn_median(results[name], "page_ms")
        if page is None or floor_page is None:
            print(f"target {name}, page drawn <= {page_target:.2f}x {FLOOR}: not measured (not drawn in every run)")
            held = False
            continue
        ok = page <= page_target * floor_page
        held &= ok
        print(f"target {name}, page drawn <= {page_target:.2f}x {FLOOR}: "
              f"{'holds' if ok else 'MISSED'} ({page / floor_page:.2f}x)")
    if args.phases:
        # The program's own connections are its update check's (the page's are the network process's).
        for name in ("program, first start", "program, later start"):
            counts = [sum(1 for step, _ in r["phases"] if step.split(" -> ")[1].startswith("connect "))
                      for r in phases[name]]
            count = statistics.median(counts)
            ok = count <= UPDATE_CHECK_CONNECTIONS
            held &= ok
            print(f"target {name}, update check in <= {UPDATE_CHECK_CONNECTIONS} connection (3 round trips): "
                  f"{'holds' if ok else 'MISSED'} ({count:g}, {min(counts)}..{max(counts)})")
        print_phases(phases, args.runs)
    return 0 if held else 1


if __name__ == "__main__":
    sys.exit(main())
