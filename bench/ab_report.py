#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns a run of bench/ab.sh into a Markdown before/after table.

usage: ab_report.py SETTINGS RUN.json

Each figure is the fastest of a side's rounds, in ns per operation; the
speed-up of a case is before / after (above 1.00 means the current module
is faster).  The noise column is how far each side's fastest figure from
the odd rounds and from the even rounds disagree (the larger of the two
sides): a speed-up within that of 1.00 is not shown to be one.  SETTINGS is
a line that says how the run was made; it goes under the heading.
"""
import json
import sys

from report import GROUPS, cases, fmt_case, geomean


def rounds(path):
    """Context, and {(op, keys, table, n): [ns per op of each round, in order]}."""
    run = json.load(open(path))
    samples = {}
    for b in run["benchmarks"]:
        if b.get("run_type") == "iteration" and "items_per_second" in b:
            op, keys, table, n = b["run_name"].split("/")
            samples.setdefault((op, keys, table, int(n)), []).append(1e9 / b["items_per_second"])
    return run["context"], samples


def noise(ns):
    """How far the fastest of the odd and of the even rounds disagree, or None."""
    if len(ns) < 2:
        return None
    odd, even = min(ns[0::2]), min(ns[1::2])
    return max(odd, even) / min(odd, even) - 1


def main():
    settings, path = sys.argv[1:3]
    context, samples = rounds(path)
    speedups, noises = {}, {}
    lines = [f"Before: the module at {context.get('baseline', '?')[:12]}; after: the module of this tree.",
             settings, "",
             "| op | keys | N | before ns | after ns | speed-up (before / after) | noise |",
             "|---|---|---|---|---|---|---|"]
    for case in cases(samples, "after"):
        op, keys, n = case
        before, after = samples[(op, keys, "before", n)], samples[(op, keys, "after", n)]
        speedups[case] = min(before) / min(after)
        sides = [noise(before), noise(after)]
        noises[case] = None if None in sides else max(sides)
        noise_cell = "—" if noises[case] is None else f"±{noises[case]:.0%}"
        lines.append(f"| {op} | {keys} | {n:,} | {min(before):.1f} | {min(after):.1f} | "
                     f"{speedups[case]:.2f} | {noise_cell} |")
    lines += ["", "| group | cases | geomean speed-up | slowest case | fastest case | median noise |",
              "|---|---|---|---|---|---|"]
    for name, member, _ in GROUPS:
        group = [c for c in speedups if member(c[0], c[2])]
        if not group:
            continue
        low, high = min(group, key=speedups.get), max(group, key=speedups.get)
        measured = sorted(noises[c] for c in group if noises[c] is not None)
        median = f"±{measured[len(measured) // 2]:.0%}" if measured else "—"
        lines.append(f"| {name} | {len(group)} | {geomean([speedups[c] for c in group]):.2f} | "
                     f"{speedups[low]:.2f} ({fmt_case(low)}) | {speedups[high]:.2f} ({fmt_case(high)}) | "
                     f"{median} |")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
