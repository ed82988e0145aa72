#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes N keys built from B blocks of "Aa" or "BB" after PREFIX, each
REPEAT times over, to standard output:
    flood_keys.py N B [PREFIX [REPEAT]]
"Aa" and "BB" hash alike under h * 31 + byte, so every key shares the
module's hash with every other one of its length."""
import sys

n, blocks = int(sys.argv[1]), int(sys.argv[2])
prefix = sys.argv[3].encode() if len(sys.argv) > 3 else b""
repeat = int(sys.argv[4]) if len(sys.argv) > 4 else 1
keys = b"".join(prefix + b"".join(b"Aa" if i >> b & 1 else b"BB" for b in range(blocks)) + b"\n"
                for i in range(n))
sys.stdout.buffer.write(keys * repeat)
