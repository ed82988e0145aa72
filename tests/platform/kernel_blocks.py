#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Counts which hash kernel a program ran, from qemu-user's -d in_asm log.

    kernel_blocks.py [--kernel-functions] PROGRAM LOG

qemu translates each block of guest code once and logs it ("IN: symbol",
then its instructions, the first one at the block's start).  The module's
kernel entry points are the functions its load-time choice binds
zelHashSlot and zelHashIntern to, and what they alone call:

    avx2  slotAvx2, internAvx2 and the templates instantiated for hashAvx2
    sse2  the templates instantiated for hashSse2

With --kernel-functions the kernels' own functions, zel_hash::hashAvx2 and
zel_hash::hashSse2, count too: for a program that calls a kernel only as
zel_hash::chosenKernel gives it (internstat), not for the tests that call
every kernel.  The names are read from cmake/module_facts.sh
(kernel_functions, kernel_avx2_calls).

Their address ranges come from `nm -S` of PROGRAM; qemu loads a PIE program
at a base of its own, found from the first block of main.  Prints one line,
"avx2 N sse2 M": the number of translated blocks that start in each group.
Fails (status 1) when the log or the symbols are not what it expects.
"""
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "cmake"))
import module_facts  # noqa: E402  (from the folder just added)

FACTS = module_facts.read()
FUNCTION = dict(zip(FACTS["kernel_values"], FACTS["kernel_functions"]))
AVX2_CALLS = "|".join(FACTS["kernel_avx2_calls"])
ENTRY_POINTS = {
    "avx2": rf"::({AVX2_CALLS})\(|<&zel_hash::{FUNCTION['avx2']}>",
    "sse2": rf"<&zel_hash::{FUNCTION['sse2']}>",
}
KERNEL_FUNCTIONS = {group: rf"|^zel_hash::{FUNCTION[group]}\(" for group in ENTRY_POINTS}


def symbol_ranges(program, groups):
    """{group: [(start, end)]} of the kernel entry points, and main's address."""
    listing = subprocess.run(["nm", "-S", "-C", "--defined-only", program],
                             check=True, capture_output=True, text=True).stdout
    ranges = {group: [] for group in groups}
    main = None
    for line in listing.splitlines():
        fields = line.split(" ", 3)
        if len(fields) < 4:
            continue  # no size: not a function body
        start, size, name = int(fields[0], 16), int(fields[1], 16), fields[3]
        if name == "main":
            main = start
        for group, pattern in groups.items():
            if pattern.search(name):
                ranges[group].append((start, start + size))
    if main is None or not all(ranges.values()):
        sys.exit(f"{program}: main or a kernel's entry points are missing: {ranges}")
    return ranges, main


def block_starts(log):
    """(symbol, start address) of every translated block in the log."""
    blocks = []
    symbol = None
    with open(log, errors="replace") as lines:
        for line in lines:
            if line.startswith("IN:"):
                symbol = line[3:].strip()
            elif symbol is not None and line.startswith("0x"):
                blocks.append((symbol, int(line.split(":", 1)[0], 16)))
                symbol = None
    return blocks


def main():
    args = sys.argv[1:]
    with_kernels = args[0] == "--kernel-functions"
    program, log = args[1:3] if with_kernels else args[0:2]
    groups = {group: re.compile(pattern + (KERNEL_FUNCTIONS[group] if with_kernels else ""))
              for group, pattern in ENTRY_POINTS.items()}
    ranges, main_address = symbol_ranges(program, groups)
    blocks = block_starts(log)
    main_blocks = [start for symbol, start in blocks if symbol == "main"]
    if not main_blocks:
        sys.exit(f"{log}: no block of main; was it logged with -d in_asm?")
    base = min(main_blocks) - main_address
    counts = {group: 0 for group in groups}
    for _, start in blocks:
        for group, spans in ranges.items():
            if any(low <= start - base < high for low, high in spans):
                counts[group] += 1
    print(" ".join(f"{group} {count}" for group, count in counts.items()))


if __name__ == "__main__":
    main()
