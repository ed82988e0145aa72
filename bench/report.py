#!/usr/bin/env python3
"""Turns the benchmark JSON of bench/run.sh into a Markdown report and a plot.

usage: report.py RESULTS_DIR OUT.md OUT.png

Each figure is the fastest of the repetitions in one run, in ns per
operation; ratios compare tables measured in that same run.
"""
import json
import os
import platform
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

OPS = ["build", "hit", "miss", "stream"]
KEYSETS = ["short", "long"]
MODULE = "hashtab"
STD = "std::unordered_map"


def fastest(path):
    """{(op, keys, table, n): (ns per op, extra counters)} over repetitions."""
    runs = json.load(open(path))
    best = {}
    for b in runs["benchmarks"]:
        if b.get("run_type") != "iteration" or "items_per_second" not in b:
            continue
        op, keys, table, n = b["run_name"].split("/")
        ns = 1e9 / b["items_per_second"]
        key = (op, keys, table, int(n))
        if key not in best or ns < best[key][0]:
            best[key] = (ns, (b.get("heap_bytes_per_entry"), b.get("peak_heap_bytes_per_entry")))
    return runs["context"], best


def machine_notes(context):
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
            f"{compiler}; Release build (-O3); Google Benchmark, fastest of 3 repetitions")


def maps_section(best):
    tables = sorted({k[2] for k in best}, key=lambda t: (t != MODULE, t))
    peers = [t for t in tables if t != MODULE]
    sizes = sorted({k[3] for k in best})
    lines = ["## ns per operation", "",
             "Ratio: hashtab / fastest peer in the same run (below 1.00 means hashtab is faster).", ""]
    lines.append("| op | keys | N | " + " | ".join(tables) + " | ratio to best peer | ratio to std |")
    lines.append("|" + "---|" * (len(tables) + 5))
    for op in OPS:
        for keys in KEYSETS:
            for n in sizes:
                row = {t: best.get((op, keys, t, n), (None, None))[0] for t in tables}
                if row[MODULE] is None:
                    continue
                peer_best = min(row[t] for t in peers)
                cells = " | ".join(f"{row[t]:.1f}" for t in tables)
                lines.append(f"| {op} | {keys} | {n:,} | {cells} | {row[MODULE] / peer_best:.2f} | "
                             f"{row[MODULE] / row[STD]:.2f} |")
    lines += ["", "## Heap bytes per entry: after the build / peak during it (keys excluded)", ""]
    lines.append("| keys | N | " + " | ".join(tables) + " |")
    lines.append("|" + "---|" * (len(tables) + 2))
    for keys in KEYSETS:
        for n in sizes:
            cells = " | ".join("{:.0f} / {:.0f}".format(*best[("build", keys, t, n)][1]) for t in tables)
            lines.append(f"| {keys} | {n:,} | {cells} |")
    return lines, tables, sizes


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


def unique_section(path):
    results = json.load(open(path))["results"]
    lines = ["## internstat --unique on 10^6 lines", "",
             "| command | mean ms | min ms |", "|---|---|---|"]
    for r in results:
        command = r["command"].replace("build/bench/tools/", "").replace("build/bench/results/", "")
        lines.append(f"| `{command}` | {r['mean'] * 1e3:.0f} | {r['min'] * 1e3:.0f} |")
    return lines


def plot(best, tables, sizes, path):
    fig, axes = plt.subplots(len(KEYSETS), len(OPS), figsize=(16, 7.5), sharex=True)
    for row, keys in enumerate(KEYSETS):
        for col, op in enumerate(OPS):
            ax = axes[row][col]
            for t in tables:
                ys = [best[(op, keys, t, n)][0] for n in sizes]
                ax.plot(sizes, ys, marker="o", linewidth=2.5 if t == MODULE else 1.2, label=t)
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


def main():
    results, out_md, out_png = sys.argv[1:4]
    context, best = fastest(os.path.join(results, "maps.json"))
    lines = ["# Benchmark results", "", "Machine: " + machine_notes(context), "",
             "Regenerate with `make bench` (runs `bench/run.sh`).", ""]
    section, tables, sizes = maps_section(best)
    lines += section + [""] + collisions_section(os.path.join(results, "collisions.json"))
    lines += [""] + unique_section(os.path.join(results, "unique.json")) + [""]
    with open(out_md, "w") as f:
        f.write("\n".join(lines))
    plot(best, tables, sizes, out_png)


if __name__ == "__main__":
    main()
