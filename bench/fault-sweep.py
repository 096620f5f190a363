#!/usr/bin/env python3
"""A random sweep of mirelka-cli under injected faults of the system, run by hand.

    bench/fault-sweep.py [BUILD_DIR] [--calcs 300] [--readings 100] [--seed 1] [--memory-only]

Writes the demo day into a temporary folder, runs every command once without faults (the
clean result), then runs `calc` CALCS times and the readings (`scan`, `history`, `verify`
of the HTML and of the ODT report) READINGS times, each with 1 to 3 faults: a random
failure point of libfiu's POSIX library (reads, opens, folder listings, writes, syncs,
renames, allocations) failing at a random call, with a random error number of the
function's own (libfiu's choice) or EIO; with --memory-only, allocations alone (malloc,
realloc, calloc). The faults are made by libmirelka_faultatcall
(tools/faultinject), so that a run is repeated exactly: every finding is run again with
the same faults, and only a finding seen again counts (the rest are reported as not
repeated: thread timing).

A run is a finding when it breaks the rule the fault test (tests/faults) checks:
- success (exit 0) only with the clean run's result, and reports equal to the clean ones;
- otherwise a failure with a message naming a path, every report either the earlier one
  or the clean one, whole; no result printed but the clean one;
- out of memory: never a signal or a hang, the command's error status (2 for verify, 1 for
  the others) and a word of memory;
- verify never says changed, missing, differs or "no Mirelka report" (nothing changed);
- history may succeed otherwise only by naming more skipped paths, with a reason.
Prints the counts and every finding; exit status 1 when a finding was confirmed.
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

READ_POINTS = ["posix/io/rw/read", "posix/io/rw/pread", "posix/io/oc/open", "posix/io/dir/opendir", "posix/io/dir/fdopendir",
               "posix/io/dir/readdir"]
WRITE_POINTS = ["posix/io/rw/write", "posix/io/sync/fsync", "posix/io/oc/close", "posix/io/dir/rename",
                "posix/io/dir/unlink"]
MEMORY_POINTS = ["libc/mm/malloc", "libc/mm/realloc", "libc/mm/calloc"]
ALL_POINTS = READ_POINTS + WRITE_POINTS + MEMORY_POINTS
REPORTS = [("--html", "report.html"), ("--odt", "report.odt"), ("--report-xml", "report.xml"),
           ("--odt-xml", "report-odt.xml")]
EARLIER = b"the earlier report, kept"


def find_posix_preload():
    for d in ("/usr/lib/fiu", "/usr/lib/x86_64-linux-gnu/fiu", "/usr/local/lib/fiu"):
        p = os.path.join(d, "fiu_posix_preload.so")
        if os.path.exists(p):
            return p
    return None


class Sweep:
    memory_only = False

    def __init__(self, build, seed):
        self.build = os.path.abspath(build)
        self.cli = os.path.join(self.build, "bin", "mirelka-cli")
        self.library = os.path.join(self.build, "tools", "libmirelka_faultatcall.so")
        self.posix = find_posix_preload()
        for path, what in ((self.cli, "mirelka-cli"), (self.library, "libmirelka_faultatcall (libfiu-dev)"),
                           (self.posix, "libfiu's fiu_posix_preload.so (fiu-utils)")):
            if not path or not os.path.exists(path):
                sys.exit(f"fault-sweep: {what} not found")
        self.random = random.Random(seed)
        self.tmp = tempfile.mkdtemp(prefix="mirelka-fault-sweep-")
        self.root = os.path.join(self.tmp, "demo")
        subprocess.run([os.path.join(self.build, "bin", "mirelka-demodata"), self.root], check=True,
                       stdout=subprocess.DEVNULL)
        self.day = os.path.join(self.root, "Chromatograms", "2026-12-14")
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)
        self.counts = {}
        self.findings = []
        self.unrepeated = []
        self.runs = {"calc": 0, "scan": 0, "history": 0, "verify": 0}

    # ---- running ----------------------------------------------------------------------
    def env(self, faults=None, counts_file=None):
        env = dict(os.environ, PUBLIC=self.root, XDG_CONFIG_HOME=os.path.join(self.root, "config"), LC_ALL="C.UTF-8")
        env.pop("LD_PRELOAD", None)
        if faults is not None:
            # The project's library first: libfiu's, listed after it, is set up first.
            env["LD_PRELOAD"] = self.library + " " + self.posix
            env["MIRELKA_FAULTS"] = " ".join(faults)
        if counts_file:
            env["MIRELKA_FAULT_COUNTS"] = counts_file
        return env

    def run(self, args, faults=None, counts_file=None):
        try:
            p = subprocess.run([self.cli] + args, env=self.env(faults, counts_file), capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            return None, b"", "(no end within 60 seconds)"
        return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")

    def calc_args(self):
        args = ["calc"]
        for name in ("cal_01", "cal_02", "cal_03"):
            args += ["--calibration", os.path.join(self.day, name + ".stg")]
        for name in ("sample1_without", "sample2_without"):
            args += ["--without", os.path.join(self.day, name + ".stg")]
        for name in ("sample1_with", "sample2_with"):
            args += ["--with", os.path.join(self.day, name + ".stg")]
        args += ["--pressure-grad", "748,5", "--pressure-an", "752", "--mode", "1", "--now", "2026-12-14T16:30:00"]
        for option, name in REPORTS:
            args += [option, os.path.join(self.out, name)]
        return args

    def commands(self):
        return {
            "calc": self.calc_args(),
            "scan": ["scan", self.day, "--json"],
            "history": ["history", os.path.join(self.root, "Chromatograms"), "--json"],
            "verify-html": ["verify", os.path.join(self.tmp, "signed-report.html")],
            "verify-odt": ["verify", os.path.join(self.tmp, "signed-report.odt")],
        }

    @staticmethod
    def content(path):
        if not os.path.exists(path):
            return None
        if path.endswith(".odt"):
            try:
                with zipfile.ZipFile(path) as z:
                    return [(i.filename, z.read(i)) for i in z.infolist()]
            except zipfile.BadZipFile:
                pass
        with open(path, "rb") as f:
            return f.read()

    def prepare(self):
        commands = self.commands()
        self.clean = {}
        code, out, err = self.run(commands["calc"])
        if code != 0:
            sys.exit("fault-sweep: the clean calculation failed: " + err)
        self.clean["calc"] = out
        self.clean_reports = {name: self.content(os.path.join(self.out, name)) for _, name in REPORTS}
        for name in ("report.html", "report.odt"):
            shutil.copy(os.path.join(self.out, name), os.path.join(self.tmp, "signed-" + name))
        for key in ("scan", "history", "verify-html", "verify-odt"):
            code, out, err = self.run(commands[key])
            if code != 0:
                sys.exit(f"fault-sweep: the clean {key} failed: {err}")
            self.clean[key] = out
        # How many calls pass each point in a clean run of each command.
        for key, args in commands.items():
            counts_file = os.path.join(self.tmp, "counts")
            if os.path.exists(counts_file):
                os.remove(counts_file)
            self.run(args, faults=ALL_POINTS, counts_file=counts_file)
            counts = {}
            with open(counts_file) as f:
                for line in f:
                    name, n = line.split()
                    counts[name] = int(n)
            self.counts[key] = counts

    # ---- one run and its rule ---------------------------------------------------------
    def random_faults(self, key):
        counts = self.counts[key]
        usable = [p for p in (MEMORY_POINTS if self.memory_only else ALL_POINTS) if counts.get(p, 0) > 0]
        chosen = self.random.sample(usable, self.random.randint(1, min(3, len(usable))))
        faults = []
        for p in chosen:
            call = self.random.randint(1, counts[p])
            # An allocation fails only with ENOMEM (libfiu's choice); other calls with theirs or EIO.
            error = "" if p in MEMORY_POINTS or self.random.random() < 0.5 else ":5"
            faults.append(f"{p}@{call}{error}")
        return faults

    def judge(self, key, faults):
        """Runs the command under the faults; the breach of the rule, or None."""
        memory = any(f.startswith("libc/mm/") for f in faults)
        only_memory = all(f.startswith("libc/mm/") for f in faults)
        args = self.commands()[key]
        if key == "calc":
            for _, name in REPORTS:
                with open(os.path.join(self.out, name), "wb") as f:
                    f.write(EARLIER)
        code, out, err = self.run(args, faults)
        if code is None:
            return "no end within 60 seconds"
        crashed = code < 0
        # Out of memory, wherever it struck: never a signal; with allocations alone failing,
        # the command's documented error status (2 for verify, 1 for the others) and a word
        # of memory (with other faults besides, theirs may be told first).
        if memory and code != 0:
            if crashed:
                return f"ended by signal {-code} out of memory"
        if only_memory and code != 0:
            wanted = 2 if key.startswith("verify") else 1
            if code != wanted:
                return f"exit {code} out of memory, not {wanted}"
            if not re.search(r"out of memory|Cannot allocate memory|недостаточно памяти", err, re.I):
                return "out of memory without a word of it: " + err.strip()[-200:]
        names_a_path = self.root in err or self.tmp in err or os.path.join(self.build, "bin") in err
        if key == "calc":
            for _, name in REPORTS:
                now = self.content(os.path.join(self.out, name))
                if code == 0 and now != self.clean_reports[name]:
                    return f"success with {name} unlike the clean one"
                if code != 0 and now not in (EARLIER, self.clean_reports[name]):
                    return f"after a failure {name} is neither the earlier report nor a whole one"
            if code == 0:
                return None if out == self.clean["calc"] else "success with another result"
            if out and out != self.clean["calc"]:
                return "another result printed with a failure"
        elif key == "scan":
            if code == 0:
                return None if out == self.clean["scan"] else "success with another listing"
            if out:
                return "a listing printed with a failure"
        elif key == "history":
            if code == 0:
                if out == self.clean["history"]:
                    return None
                now, before = json.loads(out), json.loads(self.clean["history"])
                skipped = lambda h: {s["path"] + ": " + s["reason"] for s in h["skipped"]}
                added = skipped(now) - skipped(before)
                if not added:
                    return "success with another history, nothing more skipped"
                if not all(re.search(r"не читается: .+", s) for s in added):
                    return "skipped without the system's reason: " + "; ".join(sorted(added))
                return None
            if out:
                return "a history printed with a failure"
        else:  # verify
            text = out.decode("utf-8", "replace")
            if re.search(r"(^|\n)(changed|missing|differs)\t", text) or "no Mirelka report" in err:
                return "verify blamed what it could not read"
            if code == 0:
                strip = lambda t: [l for l in t.split("\n") if "\tcomponent table " not in l]
                if strip(text) != strip(self.clean[key].decode()):
                    return "verified with another output"
                return None
            if code == 2:
                return None if "cannot read" in err or memory else "exit 2 without 'cannot read'"
            if code == 1 and re.search(r"unreadable\t[^\n]*: cannot read: ", text):
                return None
            if memory and code == 1:
                return None  # another fault besides, told as its own
            return f"exit {code} without an unreadable file named"
        # A failure of calc, scan or history.
        if memory:
            return None  # judged above
        if crashed:
            return f"crashed (signal {-code})"
        if code != 1:
            return f"exit {code}"
        if not names_a_path:
            return "no path named: " + err.strip()[:200]
        return None

    def one(self, key):
        faults = self.random_faults(key)
        breach = self.judge(key, faults)
        self.runs[key.split("-")[0]] += 1
        if breach:
            again = self.judge(key, faults)
            record = (key, " ".join(faults), breach)
            (self.findings if again else self.unrepeated).append(record)

    def sweep(self, calcs, readings):
        for _ in range(calcs):
            self.one("calc")
        for _ in range(readings):
            self.one(self.random.choice(["scan", "history", "verify-html", "verify-odt"]))

    def report(self):
        print(f"runs: {self.runs['calc']} calculations, "
              f"{self.runs['scan'] + self.runs['history'] + self.runs['verify']} readings "
              f"({self.runs['scan']} scan, {self.runs['history']} history, {self.runs['verify']} verify)")
        print("calls in a clean run: " + "; ".join(
            f"{key}: " + ", ".join(f"{p.split('/')[-1]} {n}" for p, n in sorted(c.items()) if n)
            for key, c in self.counts.items()))
        print(f"findings confirmed by a second run: {len(self.findings)}")
        for key, faults, breach in self.findings:
            print(f"  {key}: {faults}: {breach}")
        print(f"findings not seen again: {len(self.unrepeated)}")
        for key, faults, breach in self.unrepeated:
            print(f"  {key}: {faults}: {breach}")
        shutil.rmtree(self.tmp, ignore_errors=True)
        return 1 if self.findings else 0


def main():
    parser = argparse.ArgumentParser(description="A random sweep of mirelka-cli under injected faults.")
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--calcs", type=int, default=300)
    parser.add_argument("--readings", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--memory-only", action="store_true", help="fail allocations only")
    a = parser.parse_args()
    sweep = Sweep(a.build, a.seed)
    sweep.memory_only = a.memory_only
    sweep.prepare()
    sweep.sweep(a.calcs, a.readings)
    sys.exit(sweep.report())


if __name__ == "__main__":
    main()
