#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes N lines (default 10^7) that cycle through the same K distinct keys
(default 1,000) to standard output: an input whose size grows while its key
set does not."""
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
k = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
keys = [b"repeated-key-%06d\n" % i for i in range(k)]
block = b"".join(keys)
out = sys.stdout.buffer
for _ in range(n // k):
    out.write(block)
out.write(b"".join(keys[: n % k]))
