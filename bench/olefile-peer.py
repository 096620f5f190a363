#!/usr/bin/python3
"""The interpreted peer the folder scan is compared with: every .stg file of FOLDER opened
with olefile (a pure-Python reader of compound files) and its Passport stream read, one
file after the other. Prints how many passports were read.

    bench/olefile-peer.py FOLDER

Needs Debian's python3-olefile (not installed by run.sh). Time it beside the scan, e.g.
    hyperfine -N "bench/olefile-peer.py FOLDER" "build/bin/mirelka-cli scan FOLDER" \\
                 "build/bin/mirelka-cli --version"
"""

import os
import sys

import olefile


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    read = 0
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(".stg"):
            continue
        with olefile.OleFileIO(os.path.join(folder, name)) as ole:
            read += len(ole.openstream("Passport").read()) > 0
    print(read)


if __name__ == "__main__":
    main()
