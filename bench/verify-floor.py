#!/usr/bin/env python3
"""verify of a large report against its floor, reading and hashing the recorded files.

    bench/verify-floor.py [BUILD_DIR] [--runs 9] [--files 101] [--size 1000000] [--other OTHER_CLI]

Writes FILES chromatograms of about 4 MB (SIZE samples each; bench_make_chromatograms) and
the demo's component table into a temporary folder, makes a calculation of them (the first a
calibration, the rest without the cartridge) with its HTML report, then times in alternating
rounds (medians of RUNS each, the files in the page cache): `mirelka-cli verify` of the
report, `openssl dgst -sha256` of the same files (the floor: reading and hashing every
byte once), and `mirelka-cli --version` (the program's start). verify's time net of the
start is given against the floor. With --other, another build's mirelka-cli makes its own
report and is timed in the same rounds (a before-and-after in one run).
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
parser.add_argument("--runs", type=int, default=9)
parser.add_argument("--files", type=int, default=101)
parser.add_argument("--size", type=int, default=1000000)
parser.add_argument("--other", default=None)
args = parser.parse_args()
build = os.path.abspath(args.build)
cli = os.path.join(build, "bin", "mirelka-cli")
make = os.path.join(build, "bin", "bench_make_chromatograms")
demodata = os.path.join(build, "bin", "mirelka-demodata")
for tool in (cli, make, demodata):
    if not os.access(tool, os.X_OK):
        sys.exit(f"verify-floor: {tool} is missing; build it first")
if not shutil.which("openssl"):
    sys.exit("verify-floor: openssl is missing (Debian's openssl)")

tmp = tempfile.mkdtemp(prefix="mirelka-verify-floor-")
try:
    folder = os.path.join(tmp, "files")
    subprocess.run([make, folder, str(args.files), str(args.size)], check=True, stdout=subprocess.DEVNULL)
    table = os.path.join(folder, "CompsTable.csv")
    subprocess.run([demodata, "--table", table], check=True)
    files = sorted(glob.glob(os.path.join(folder, "*.stg")))
    programs = {"this": cli}
    if args.other:
        programs["other"] = os.path.abspath(args.other)
    reports = {}
    for name, program in programs.items():
        report = os.path.join(tmp, f"{name}.html")
        calc = [program, "calc", "--components", table, "--calibration", files[0]]
        for f in files[1:]:
            calc += ["--without", f]
        calc += ["--pressure-grad", "750", "--pressure-an", "750", "--now", "2026-12-14T10:00:00", "--html", report]
        subprocess.run(calc, check=True, stdout=subprocess.DEVNULL)
        check = subprocess.run([program, "verify", report], capture_output=True, text=True)
        if check.returncode != 0:
            sys.exit(f"verify-floor: the {name} report does not verify:\n{check.stdout}{check.stderr}")
        reports[name] = report
    commands = {"openssl dgst -sha256": ["openssl", "dgst", "-sha256"] + files}
    for name, program in programs.items():
        commands[f"{name}: verify"] = [program, "verify", reports[name]]
        commands[f"{name}: --version"] = [program, "--version"]
    times = {key: [] for key in commands}
    for _ in range(args.runs):
        for key, command in commands.items():
            start = time.perf_counter()
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[key].append(time.perf_counter() - start)
    median = {key: statistics.median(v) * 1000 for key, v in times.items()}
    total = sum(os.path.getsize(f) for f in files)
    print(f"{len(files)} files, {total / 1e6:.0f} MB; medians of {args.runs} alternating rounds")
    for key, value in median.items():
        print(f"  {key:22s} {value:8.1f} ms")
    floor = median["openssl dgst -sha256"]
    for name in programs:
        net = median[f"{name}: verify"] - median[f"{name}: --version"]
        print(f"{name}: verify net of the start {net:.1f} ms, {net / floor:.2f} x openssl")
finally:
    shutil.rmtree(tmp, ignore_errors=True)
