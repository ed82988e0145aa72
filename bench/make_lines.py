#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes N lines of identifier-like keys, about a quarter of them distinct,
to standard output: the input of the --unique timing."""
import random
import sys

n = int(sys.argv[1])
rng = random.Random(7)
syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "ti", "po", "ve", "xi", "ar", "en", "ol",
             "ur", "ist", "ent", "ion", "get", "set", "buf"]
pool = []
for _ in range(n * 2 // 5):
    word = "".join(rng.choice(syllables) for _ in range(rng.randint(2, 5)))
    prefix = rng.choice(["", word[:3] + "_", "k", "m_", "src/"])
    pool.append(prefix + word + rng.choice(["", "Count", "_t", ".c", "Ptr"]))
sys.stdout.write("\n".join(rng.choice(pool) for _ in range(n)) + "\n")
