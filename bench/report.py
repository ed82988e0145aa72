#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the benchmark JSON of bench/run.sh into a Markdown report and a plot.

usage: report.py RESULTS_DIR OUT.md OUT.png

Each figure is the fastest of the repetitions in one run, in ns per
operation; ratios compare tables measured in that same run.  The summary of
ratios against the targets is also printed on standard output, for glibc's
malloc (maps.json) and, when RESULTS_DIR has maps-mimalloc.json, for the
same run of every table under mimalloc.
"""
import json
import math
import os
import platform
import subprocess
import sys

OPS = ["build", "hit", "miss", "stream"]
KEYSETS = ["short", "long", "identifiers", "paths"]
MODULE = "hashtab"
BATCHED = "hashtab batched"  # the module's hits and misses in batches (hashtab.hpp)
STD = "std::unordered_map"

# The groups of cases that the targets speak of: (name, test on (op, n),
# target for each case's ratio to the best peer).  "all cases" has a target
# on its geometric mean only.
CACHE_RESIDENT = 10_000
GROUPS = [
    ("cache-resident hit and miss (N ≤ 10^4)",
     lambda op, n: op in ("hit", "miss") and n <= CACHE_RESIDENT, 0.90),
    ("cache-resident stream (N ≤ 10^4)", lambda op, n: op == "stream" and n <= CACHE_RESIDENT, 1.00),
    ("larger tables: hit, miss, stream (N > 10^4)", lambda op, n: op != "build" and n > CACHE_RESIDENT, 1.30),
    ("build", lambda op, n: op == "build", 1.50),
    ("all cases", lambda op, n: True, None),
]
ALL_CASES_GEOMEAN_TARGET = 1.10


def fastest(paths):
    """Context of the first file, and {(op, keys, table, n): (ns per op,
    (heap bytes per entry, peak heap bytes per entry))}, fastest over every
    repetition in every file."""
    context, best = None, {}
    for path in paths:
        runs = json.load(open(path))
        context = context or runs["context"]
        for b in runs["benchmarks"]:
            if b.get("run_type") != "iteration" or "items_per_second" not in b:
                continue
            op, keys, table, n = b["run_name"].split("/")
            ns = 1e9 / b["items_per_second"]
            key = (op, keys, table, int(n))
            if key not in best or ns < best[key][0]:
                best[key] = (ns, (b.get("heap_bytes_per_entry"), b.get("peak_heap_bytes_per_entry")))
    return context, best


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def cases(best, table):
    """[(op, keys, n)] that `table` ran, in report order."""
    ran = {(op, keys, n) for op, keys, t, n in best if t == table}
    return [(op, keys, n) for op in OPS for keys in KEYSETS
            for n in sorted(n for o, k, n in ran if (o, k) == (op, keys))]


def machine_notes(context, repetitions):
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    return (f"{cpu}, {context.get('num_cpus')} cores, {platform.system()} {platform.release()}; "
            f"{compiler}; Release build (-O3); Google Benchmark, fastest of {repetitions} repetitions")


def keyset_notes(context):
    """The real key sets' sizes on this machine, as the benchmark reported them."""
    notes = [f"- `{name[5:]}`: {value}" for name, value in sorted(context.items())
             if name.startswith("keys ")]
    if not notes:
        return []
    return ["Real key sets on this machine (larger sizes are cut to what the set holds):", ""] + notes + [""]


def ratios(best, peers):
    """{(op, keys, n): (hashtab / best peer, hashtab / std)}."""
    out = {}
    for op, keys, n in cases(best, MODULE):
        ns = best[(op, keys, MODULE, n)][0]
        peer_best = min(best[(op, keys, t, n)][0] for t in peers)
        out[(op, keys, n)] = (ns / peer_best, ns / best[(op, keys, STD, n)][0])
    return out


def fmt_case(case):
    op, keys, n = case
    return f"{op}/{keys}/{n:,}"


def summary_section(by_case, allocator):
    """The ratios against the targets, per group."""
    lines = [f"## Against the targets, under {allocator}", "",
             "Ratios of hashtab's time to the fastest peer's and to std::unordered_map's, per group of",
             "cases: geometric mean, worst case, and the cases that miss the group's target.", "",
             "| group | cases | target (each case) | geomean to best peer | worst to best peer | over target |"
             " geomean to std | worst to std |",
             "|---|---|---|---|---|---|---|---|"]
    for name, member, target in GROUPS:
        group = {c: r for c, r in by_case.items() if member(c[0], c[2])}
        if not group:
            continue
        worst_peer = max(group, key=lambda c: group[c][0])
        worst_std = max(group, key=lambda c: group[c][1])
        if target is None:
            target_cell = f"geomean ≤ {ALL_CASES_GEOMEAN_TARGET:.2f}"
            over = "—"
        else:
            target_cell = f"≤ {target:.2f}"
            over = str(sum(1 for r in group.values() if r[0] > target))
        lines.append(
            f"| {name} | {len(group)} | {target_cell} | {geomean([r[0] for r in group.values()]):.2f} | "
            f"{group[worst_peer][0]:.2f} ({fmt_case(worst_peer)}) | {over} | "
            f"{geomean([r[1] for r in group.values()]):.2f} | "
            f"{group[worst_std][1]:.2f} ({fmt_case(worst_std)}) |")
    slower = [c for c, r in by_case.items() if c[0] != "build" and r[1] > 1.0]
    lines += ["", f"Outside build, cases slower than std::unordered_map (target: no case): {len(slower)} of "
              f"{sum(1 for c in by_case if c[0] != 'build')}"
              + (": " + ", ".join(f"{fmt_case(c)} {by_case[c][1]:.2f}" for c in slower) if slower else "")]
    return lines


def batched_ratios(best, peers):
    """{(op, keys, n): (batched / best peer, batched / hashtab)} for the
    cases that ran in batches too."""
    out = {}
    for op, keys, n in cases(best, MODULE):
        if (op, keys, BATCHED, n) in best:
            ns = best[(op, keys, BATCHED, n)][0]
            peer_best = min(best[(op, keys, t, n)][0] for t in peers)
            out[(op, keys, n)] = (ns / peer_best, ns / best[(op, keys, MODULE, n)][0])
    return out


def cell(best, op, keys, table, n):
    return f"{best[(op, keys, table, n)][0]:.1f}" if (op, keys, table, n) in best else "—"


def maps_section(best, tables, by_case, batched):
    lines = ["## ns per operation", "",
             "Ratio: hashtab / fastest peer in the same run (below 1.00 means hashtab is faster);",
             f"`{BATCHED}`: its hits and misses in batches of 256 keys (`zel::findEachSlot`).", ""]
    lines.append("| op | keys | N | " + " | ".join(tables) + " | ratio to best peer | ratio to std |"
                 " batched to best peer |")
    lines.append("|" + "---|" * (len(tables) + 6))
    for case in cases(best, MODULE):
        op, keys, n = case
        cells = " | ".join(cell(best, op, keys, t, n) for t in tables)
        batched_cell = f"{batched[case][0]:.2f}" if case in batched else "—"
        lines.append(f"| {op} | {keys} | {n:,} | {cells} | {by_case[case][0]:.2f} | {by_case[case][1]:.2f} |"
                     f" {batched_cell} |")
    lines += ["", "## Heap bytes per entry: after the build / peak during it (keys excluded)", ""]
    heap_tables = [t for t in tables if t != BATCHED]
    lines.append("| keys | N | " + " | ".join(heap_tables) + " |")
    lines.append("|" + "---|" * (len(heap_tables) + 2))
    for op, keys, n in cases(best, MODULE):
        if op == "build":
            cells = " | ".join("{:.0f} / {:.0f}".format(*best[(op, keys, t, n)][1]) for t in tables
                               if t != BATCHED)
            lines.append(f"| {keys} | {n:,} | {cells} |")
    return lines


def collisions_section(path):
    runs = json.load(open(path))
    best = {}
    for b in runs["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        kind, k = b["run_name"].split("/")[1:3]
        ns = 1e9 / b["items_per_second"]
        best[(kind, int(k))] = min(best.get((kind, int(k)), ns), ns)
    lines = ["## Keys sharing one hash", "",
             "2^k keys made of k blocks `Aa`/`BB` (one hash) against 2^k keys of the same length",
             "whose hashes differ; ns per intern call into a fresh table.", "",
             "| k | keys | colliding | distinct hashes | colliding / distinct |", "|---|---|---|---|---|"]
    for k in sorted({k for _, k in best}):
        c, d = best[("colliding", k)], best[("distinct_hashes", k)]
        lines.append(f"| {k} | {1 << k:,} | {c:,.0f} | {d:,.0f} | {c / d:,.0f} |")
    return lines


def floor_section(path):
    """bench/floor.cpp's table, as it printed it."""
    return ["## The design floor", "",
            "The module against the mandatory work alone (`hashtab_bench_floor`, bench/floor_table.h),",
            "the same tables slot for slot, interleaved in one process, under glibc's malloc.", ""] + \
        open(path).read().rstrip("\n").split("\n")


def kernels_section(path):
    """bench_kernels.cpp's hash and hit figures, the SSE2 and portable kernels
    over the AVX2 one."""
    runs = json.load(open(path))
    best = {}
    for b in runs["benchmarks"]:
        if b.get("run_type") == "iteration" and "items_per_second" in b:
            kind, name, length = b["run_name"].split("/")
            ns = 1e9 / b["items_per_second"]
            best[(kind, name, int(length))] = min(best.get((kind, name, int(length)), ns), ns)
    lines = ["## The hash kernels", "",
             "ns per key: the hash alone of 20,000 keys in one arena, and hits of 1,000 keys of 256 bytes through",
             f"the module (its kernel: {runs['context'].get('module kernel', '?')}) and through a copy with the SSE2"
             " kernel fixed (`hashtab_bench_kernels`).", "",
             "| keys | portable | SSE2 | AVX2 | SSE2 ÷ AVX2 | portable ÷ AVX2 |", "|---|---|---|---|---|---|"]
    for length in sorted({n for kind, _, n in best if kind == "hash"}):
        cells = [best.get(("hash", k, length)) for k in ("portable", "sse2", "avx2")]
        avx2 = cells[2]
        ratio = (lambda v: f"{v / avx2:.2f}" if avx2 else "—")
        lines.append(f"| hash, {length} B | " + " | ".join(f"{c:.1f}" if c else "—" for c in cells) +
                     f" | {ratio(cells[1])} | {ratio(cells[0])} |")
    module, sse2 = best.get(("hit", "module", 256)), best.get(("hit", "module sse2", 256))
    if module and sse2:
        lines.append(f"| hit, 256 B | | {sse2:.1f} | {module:.1f} | {sse2 / module:.2f} | |")
    return lines


def unique_section(path):
    results = json.load(open(path))["results"]
    lines = ["## internstat --unique on 10^6 lines", "",
             "| command | mean ms | min ms |", "|---|---|---|"]
    for r in results:
        command = r["command"].replace("build/bench/tools/", "").replace("build/bench/results/", "")
        lines.append(f"| `{command}` | {r['mean'] * 1e3:.0f} | {r['min'] * 1e3:.0f} |")
    return lines


def plot(best, tables, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(len(KEYSETS), len(OPS), figsize=(16, 3.75 * len(KEYSETS)))
    for row, keys in enumerate(KEYSETS):
        for col, op in enumerate(OPS):
            ax = axes[row][col]
            sizes = sorted(n for o, k, n in cases(best, MODULE) if (o, k) == (op, keys))
            for t in tables:
                if not all((op, keys, t, n) in best for n in sizes):
                    continue
                ys = [best[(op, keys, t, n)][0] for n in sizes]
                ax.plot(sizes, ys, marker="o", linewidth=2.5 if t in (MODULE, BATCHED) else 1.2, label=t)
            ax.set_xscale("log")
            ax.set_yscale("log")
            ax.set_title(f"{op}, {keys} keys")
            ax.grid(True, which="both", alpha=0.3)
            if col == 0:
                ax.set_ylabel("ns per operation")
            if row == len(KEYSETS) - 1:
                ax.set_xlabel("N keys")
    axes[0][0].legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=90)


def with_batched(by_case, batched):
    """Each case's ratio to the best peer, the batched figure standing for
    the single one where the case ran in batches."""
    return {c: (batched[c][0] if c in batched else r[0]) for c, r in by_case.items()}


def allocators_section(runs):
    """One line per allocator: the geometric means over all cases and over
    the builds, and over all cases with the batched lookups in place of the
    single ones.  runs: [(allocator, by_case, batched)]."""
    lines = ["## Allocators", "",
             "Every table under one allocator in one process (a preloaded one serves them all);",
             "ratios of hashtab's time to the fastest peer's and to std::unordered_map's; the last column",
             "takes hashtab's hits and misses in batches of 256 keys in place of one at a time.", "",
             "| allocator | cases | geomean to best peer | build cases: geomean to best peer |"
             " geomean to std | geomean to best peer, lookups batched |",
             "|---|---|---|---|---|---|"]
    for allocator, by_case, batched in runs:
        builds = [r[0] for c, r in by_case.items() if c[0] == "build"]
        lines.append(f"| {allocator} | {len(by_case)} | {geomean([r[0] for r in by_case.values()]):.2f} | "
                     f"{geomean(builds):.2f} | {geomean([r[1] for r in by_case.values()]):.2f} | "
                     f"{geomean(list(with_batched(by_case, batched).values())):.2f} |")
    return lines


def batched_section(batched, allocator):
    """The batched lookups against the best peer and against hashtab one at
    a time, per size."""
    lines = [f"## Lookups in batches, under {allocator}", "",
             f"`{BATCHED}` (batches of 256 keys) over the fastest peer's single lookups, and over hashtab's own",
             "single lookups; geometric mean of the hit and the miss cases at each size, and the worst case.", "",
             "| N | cases | batched to best peer | worst to best peer | batched to single | worst to single |",
             "|---|---|---|---|---|---|"]
    largest = {}
    for op, keys, n in batched:
        largest[keys] = max(largest.get(keys, 0), n)
    size_groups = [("10^3", lambda keys, n: n <= 1_000), ("10^4", lambda keys, n: 1_000 < n <= 10_000),
                   ("10^5", lambda keys, n: 10_000 < n <= 100_000 and n < largest[keys]),
                   ("largest", lambda keys, n: n == largest[keys] and n > 10_000)]
    for name, member in size_groups:
        group = {c: r for c, r in batched.items() if member(c[1], c[2])}
        if not group:
            continue
        worst_peer = max(group, key=lambda c: group[c][0])
        worst_single = max(group, key=lambda c: group[c][1])
        lines.append(f"| {name} | {len(group)} | {geomean([r[0] for r in group.values()]):.2f} | "
                     f"{group[worst_peer][0]:.2f} ({fmt_case(worst_peer)}) | "
                     f"{geomean([r[1] for r in group.values()]):.2f} | "
                     f"{group[worst_single][1]:.2f} ({fmt_case(worst_single)}) |")
    return lines


def main():
    results, out_md, out_png = sys.argv[1:4]
    maps = os.path.join(results, "maps.json")
    context, best = fastest([maps])
    repetitions = max(b.get("repetitions", 1) for b in json.load(open(maps))["benchmarks"])
    tables = sorted({k[2] for k in best}, key=lambda t: (t != MODULE, t != BATCHED, t))
    peers = [t for t in tables if t not in (MODULE, BATCHED)]
    by_case = ratios(best, peers)
    batched = batched_ratios(best, peers)
    runs = [("glibc's malloc", by_case, batched)]
    mimalloc = os.path.join(results, "maps-mimalloc.json")
    if os.path.exists(mimalloc):
        best_mimalloc = fastest([mimalloc])[1]
        runs.append(("mimalloc", ratios(best_mimalloc, peers), batched_ratios(best_mimalloc, peers)))
    summary = allocators_section(runs)
    for allocator, allocator_cases, allocator_batched in runs:
        summary += [""] + summary_section(allocator_cases, allocator)
        if allocator_batched:
            summary += [""] + batched_section(allocator_batched, allocator)
    lines = ["# Benchmark results", "", "Machine: " + machine_notes(context, repetitions), "",
             "Regenerate with `make bench` (runs `bench/run.sh`).", ""]
    lines += keyset_notes(context) + summary + [""] + maps_section(best, tables, by_case, batched)
    kernels = os.path.join(results, "kernels.json")
    if os.path.exists(kernels):
        lines += [""] + kernels_section(kernels)
    floor = os.path.join(results, "floor.md")
    if os.path.exists(floor):
        lines += [""] + floor_section(floor)
    lines += [""] + collisions_section(os.path.join(results, "collisions.json"))
    lines += [""] + unique_section(os.path.join(results, "unique.json")) + [""]
    with open(out_md, "w") as f:
        f.write("\n".join(lines))
    plot(best, tables, out_png)
    print("\n".join(summary))


if __name__ == "__main__":
    main()
