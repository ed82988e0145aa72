#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a real key set to standard output, one key a line.

  keysets.py identifiers            every C identifier in the headers under
                                    /usr/include, each occurrence, in file order
  keysets.py identifiers --distinct each identifier once, in a random order
  keysets.py paths                  every path under /usr, once, in a random order

--limit N keeps the first N lines; --seed S fixes the random order (default 1);
--out FILE writes FILE (whole or not at all) instead of standard output.
The sets are what a library that interns names sees: short identifiers that
share prefixes and suffixes, and long paths that share directories.  Both
depend on what the machine has installed, so figures from different machines
are not comparable; ratios within one run are.
"""
import argparse
import os
import random
import re
import sys

IDENTIFIER = re.compile(rb"[A-Za-z_][A-Za-z0-9_]*")


def header_files(root):
    for directory, subdirs, files in os.walk(root):
        subdirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".hpp", ".hh", ".hxx")) or "." not in name:
                path = os.path.join(directory, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    yield path


def identifiers(root):
    for path in header_files(root):
        with open(path, "rb") as f:
            yield from IDENTIFIER.findall(f.read())


def paths(root):
    for directory, subdirs, files in os.walk(root):
        subdirs.sort()
        yield os.fsencode(directory)
        for name in sorted(files):
            yield os.fsencode(os.path.join(directory, name))


def distinct(keys):
    seen = set()
    for key in keys:
        if key not in seen:
            seen.add(key)
            yield key


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("set", choices=["identifiers", "paths"])
    parser.add_argument("--distinct", action="store_true",
                        help="each key once, in a random order (always so for paths)")
    parser.add_argument("--limit", type=int, default=None)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", default=None)
    args = parser.parse_args()

    if args.set == "identifiers":
        keys = identifiers("/usr/include")
    else:
        keys = paths("/usr")
        args.distinct = True
    if args.distinct:
        keys = list(distinct(keys))
        random.Random(args.seed).shuffle(keys)
    if args.out is None:
        write(keys, args.limit, sys.stdout.buffer)
        return
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    partial = args.out + ".partial"
    with open(partial, "wb") as out:
        write(keys, args.limit, out)
    os.replace(partial, args.out)


def write(keys, limit, out):
    for count, key in enumerate(keys):
        if limit is not None and count >= limit:
            break
        out.write(key + b"\n")


if __name__ == "__main__":
    main()
