#!/usr/bin/env python3
"""The command line's start and its scan, against a QtCore program's start.

    bench/cli-start.py [BUILD_DIR] [--runs 21] [--other OTHER_CLI]

Times, in alternating runs (medians of RUNS each): `qtpaths6 --version` (a Qt program
that links only QtCore), `mirelka-cli --version`, `mirelka-cli dump` of a small
chromatogram, and `mirelka-cli scan` of 1,000 chromatograms of about 100 kB (written once
by bench_make_chromatograms, read from the page cache); with --other, the same commands of
another build's mirelka-cli in the same rounds (a before-and-after in one run). The scan's
time net of the start is compared with its floor, opening and reading 8 KiB of each file one
after the other, measured in the same rounds by bench_scan_floor (in its own process, the
median of five passes, so that a machine slower for a while slows both), and, for
comparison, by bench_browser's ScanAgainstFloor in process (run when the build has it).
Then the dynamic loader's cost at start (LD_DEBUG=statistics) and the libraries loaded.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
parser.add_argument("--runs", type=int, default=21)
parser.add_argument("--other", default=None)
args = parser.parse_args()
build = os.path.abspath(args.build)
cli = os.path.join(build, "bin", "mirelka-cli")
qtpaths = shutil.which("qtpaths6") or "/usr/lib/qt6/bin/qtpaths"
scan_floor = os.path.join(build, "bin", "bench_scan_floor")
for tool in (cli, os.path.join(build, "bin", "bench_make_chromatograms"), scan_floor):
    if not os.access(tool, os.X_OK):
        sys.exit(f"cli-start: {tool} is missing; build it first")

work = tempfile.mkdtemp()
try:
    folder = os.path.join(work, "scan")
    subprocess.run([os.path.join(build, "bin", "bench_make_chromatograms"), folder, "1000"], check=True,
                   stdout=subprocess.DEVNULL)
    small = os.path.join(work, "small")
    subprocess.run([os.path.join(build, "bin", "bench_make_chromatograms"), small, "1", "1000"], check=True,
                   stdout=subprocess.DEVNULL)
    small_file = os.path.join(small, sorted(os.listdir(small))[0])

    programs = [("this build", cli)] + ([("other", os.path.abspath(args.other))] if args.other else [])
    commands = [("qtpaths6 --version", [qtpaths, "--version"])]
    for name, program in programs:
        commands += [(f"{name}: --version", [program, "--version"]),
                     (f"{name}: dump (1,000 samples)", [program, "dump", small_file]),
                     (f"{name}: scan (1,000 files)", [program, "scan", folder])]
    times = {label: [] for label, _ in commands}
    floors = []
    for command in commands:  # once each, to warm the page cache
        subprocess.run(command[1], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(args.runs):
        floors.append(float(subprocess.run([scan_floor, folder], check=True, capture_output=True,
                                           text=True).stdout))
        for label, command in commands:
            start = time.perf_counter()
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            elapsed = (time.perf_counter() - start) * 1000
            if done.returncode != 0:
                sys.exit(f"cli-start: {' '.join(command)} failed ({done.returncode})")
            times[label].append(elapsed)
    median = {label: statistics.median(values) for label, values in times.items()}
    base = median["qtpaths6 --version"]
    print(f"cli-start: medians of {args.runs} alternating runs")
    for label, _ in commands:
        print(f"  {label:40s} {median[label]:7.1f} ms  ({median[label] / base:.2f}x qtpaths6 --version)")

    floor_in_rounds = statistics.median(floors)
    print(f"  scan floor (bench_scan_floor, in the same rounds)  {floor_in_rounds:7.1f} ms")
    floor = None
    bench = os.path.join(build, "bin", "bench_browser")
    if os.access(bench, os.X_OK):
        out = subprocess.run([bench, "--benchmark_filter=ScanAgainstFloor", "--benchmark_format=console"],
                             capture_output=True, text=True).stdout
        m = re.search(r"floor_ms=([0-9.]+)", out)
        if m:
            floor = float(m.group(1))
    for name, _ in programs:
        net = median[f"{name}: scan (1,000 files)"] - median[f"{name}: --version"]
        text = f"  {name}: scan net of the start {net:.1f} ms: {net / floor_in_rounds:.2f}x the floor of the same rounds"
        if floor:
            text += f"; {net / floor:.2f}x bench_browser's ScanAgainstFloor floor ({floor:.1f} ms)"
        print(text)

    for name, program in programs:
        run = subprocess.run([program, "--version"], env=dict(os.environ, LD_DEBUG="statistics,libs"),
                             capture_output=True, text=True)
        loaded = sorted({os.path.basename(m) for m in re.findall(r"calling init: (\S+)", run.stderr)})
        total = re.search(r"total startup time in dynamic loader: ([0-9,]+) cycles", run.stderr)
        relocation = re.search(r"time needed for relocation: ([0-9,]+) cycles", run.stderr)
        relocations = re.search(r"final number of relocations: ([0-9]+)", run.stderr)
        print(f"  {name}: --version loads {len(loaded)} libraries; the loader's start "
              f"{total.group(1) if total else '?'} cycles, relocation {relocation.group(1) if relocation else '?'} "
              f"cycles ({relocations.group(1) if relocations else '?'} relocations)")
        print("    " + " ".join(loaded))
finally:
    shutil.rmtree(work)
