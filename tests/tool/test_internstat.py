#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of the internstat binary: run it, check what it prints.

Usage: test_internstat.py BINARY CASE   (CTest runs one case per test)
"""
import json
import os
import pty
import re
import random
import resource
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixture.txt")
CHUNK = 1 << 18  # the reader's chunk size


def run(binary, *args, stdin=b"", limit=None, cwd=None):
    # With a limit, the tool runs as a child of a shell that sets it: the
    # peak memory a process reports counts what its process held before the
    # exec, a copy of this one that holds the tests' inputs, but a fresh
    # child of the shell starts from the shell's few pages.
    command = [binary, *args]
    if limit is not None:
        command = ["sh", "-c", 'ulimit -v "$0" && "$@"; exit $?', str(limit >> 10), *command]
    return subprocess.run(command, input=stdin, capture_output=True, timeout=120, cwd=cwd)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


SKIPPED = 77  # the exit status CTest counts as a skipped test


class Skip(Exception):
    pass


def skip(reason):
    raise Skip(reason)


def expect_error(result, *fragments, status=1):
    """One line on stderr holding every fragment, nothing on stdout."""
    err = result.stderr.decode("latin-1")
    check(result.returncode == status, f"exit {result.returncode}, want {status}; stderr {err!r}")
    check(result.stdout == b"", f"stdout not empty: {result.stdout[:200]!r}")
    check(err.count("\n") == 1 and err.startswith("internstat: "), f"not one line: {err!r}")
    for fragment in fragments:
        check(fragment in err, f"{fragment!r} missing from {err!r}")


def split_lines(data):
    """Records split at LF; a last record without LF counts too."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def awk_unique(data):
    """What awk '!seen[$0]++' prints: each distinct record once, with LF."""
    return b"".join(line + b"\n" for line in dict.fromkeys(split_lines(data)))


def counted(data):
    """What --count prints: COUNT<TAB>LINE in order of first occurrence."""
    counts = {}
    for line in split_lines(data):
        counts[line] = counts.get(line, 0) + 1
    return b"".join(b"%d\t%s\n" % (n, line) for line, n in counts.items())


def temp_file(data):
    handle = tempfile.NamedTemporaryFile(delete=False)
    handle.write(data)
    handle.close()
    return handle.name


def report(binary, *args, stdin=b""):
    result = run(binary, "--json", *args, stdin=stdin)
    check(result.returncode == 0, result.stderr)
    return json.loads(result.stdout)


# --- cases -----------------------------------------------------------------

def flood(bits):
    """2^bits keys of Aa/BB blocks: all of them share one hash."""
    return [b"".join(b"BB" if i >> bit & 1 else b"Aa" for bit in range(bits)) for i in range(1 << bits)]


def lines_of(keys):
    return b"".join(k + b"\n" for k in keys)


def case_report_judges_the_key_set(binary):
    # A verdict first; an ideal hash's figures beside the table's, its means
    # the linear-probing estimates at the table's load; lines in 80 columns.
    rng = random.Random(7)
    mixed = lines_of(bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(12)) for _ in range(3000))
    for data, verdict in [(mixed, "well mixed"), (lines_of(flood(9)), "poorly mixed"), (b"", "no keys")]:
        text = run(binary, stdin=data).stdout.decode()
        check(text.startswith(f"verdict: {verdict}"), text[:300])
        check(max(len(line) for line in text.splitlines()) <= 80, text)
        r = report(binary, stdin=data)
        check(r["verdict"].startswith(verdict) and (r["problems"] == []) == (verdict != "poorly mixed"), r)
        load, ideal = r["loadFactor"], r["ideal"]
        check(abs(ideal["probeHitMean"] - (0.5 * (1 + 1 / (1 - load)) if r["distinct"] else 0)) < 1e-3, ideal)
        check(abs(ideal["probeMissMean"] - 0.5 * (1 + 1 / (1 - load) ** 2)) < 1e-3, ideal)
        n = r["distinct"]
        check(abs(ideal["sharedHashGroups"] - n * (n - 1) / 2 ** 33) <= 1e-3 * n * n / 2 ** 33, ideal)
        check(sum(b["count"] for b in ideal["probeHit"]["buckets"]) == n, ideal)
    check("\n  1 group of keys shares a hash, where a random hash would give <0.001\n"
          in run(binary, stdin=b"Aa\nBB\nx\n").stdout.decode(), "the shared hash of Aa and BB is not named")


def case_report_shows_the_tail_runs_and_costliest_keys(binary):
    # 512 keys of one hash: the last ones' searches pass 257 slots.
    keys = flood(9)
    data = lines_of(keys) + lines_of([keys[-1]] * 3)
    r = report(binary, stdin=data)
    buckets = r["probeHit"]["buckets"]
    check([(b["from"], b["to"]) for b in buckets[-3:]] == [(65, 128), (129, 256), (257, None)], buckets)
    check(buckets[-1]["count"] == 512 - 256 and buckets[-2]["count"] == 128, buckets)
    text = run(binary, stdin=data).stdout.decode()
    check("\n     257+          256  50.0%   0.0%  " in text, text)
    runs = r["longestRuns"]
    check(runs[0]["length"] == r["longestRun"] >= 512 and len(runs[0]["keys"]) == 3, runs)
    # The costliest key: the last one, 4 lines of 512 slots each.
    costliest = r["costliestKeys"][0]
    check(costliest == {"key": keys[-1].decode(), "lines": 4, "slots": 512}, r["costliestKeys"])
    check(f"        2048 =          4 x 512    {keys[-1].decode()}\n" in text, text)
    check(f"  slots {runs[0]['firstSlot']}-" in text and "longest runs" in text, text)


def case_lists_tell_keys_and_inputs_apart(binary):
    text = run(binary, stdin=b"Aa BB\nBB Aa\n").stdout.decode()
    check("2 keys: 'Aa BB' 'BB Aa'\n" in text, text)
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "standard input"), "wb") as f:
            f.write(b"a\n")
        args = ["standard input", "-"]
        text = run(os.path.abspath(binary), *args, stdin=b"b\n", cwd=directory).stdout.decode()
        check("input\n  file 'standard input'\n  standard input\nkeys\n" in text, text)
        result = run(os.path.abspath(binary), "--json", *args, stdin=b"b\n", cwd=directory)
        check(json.loads(result.stdout)["inputs"] == [{"kind": "file", "name": "standard input"},
                                                       {"kind": "stdin"}], result)


def case_json_complete_when_inputs_fail(binary):
    # Valid JSON when nothing could be read, the failed inputs with why.
    result = run(binary, "--json", "/no/such")
    check(result.returncode == 1 and result.stderr.count(b"\n") == 1, result)
    r = json.loads(result.stdout)
    check(r["inputs"] == [{"kind": "file", "name": "/no/such", "error": "No such file or directory"}], r)
    check(isinstance(r["format"], int) and r["distinct"] == 0, r)
    # Every shared-hash group up to 1000, and the count of the rest.
    keys = [b"%dAa" % i for i in range(1100)] + [b"%dBB" % i for i in range(1100)]
    r = report(binary, stdin=lines_of(keys))
    check((r["sharedHashGroups"], len(r["largestHashGroups"]), r["groupsOmitted"]) == (1100, 1000, 100), r["groupsOmitted"])
    # Where the first skipped line was.
    path = temp_file(b"a\nb\0\nc\n\0\n")
    try:
        r = report(binary, "--skip-bad", "-", path, stdin=b"x\n")
        check(r["firstSkipped"] == {"input": {"kind": "file", "name": path}, "line": 2}, r["firstSkipped"])
        check(report(binary, stdin=b"a\n")["firstSkipped"] is None, "firstSkipped without skipped lines")
        text = run(binary, "--skip-bad", path).stdout.decode()
        check(f"  skipped (NUL)              2  the first on line 2 of file {path}\n" in text, text)
    finally:
        os.unlink(path)


def case_no_timings_reports_can_be_diffed(binary):
    data = lines_of(flood(6)) + b"x\ny\nx\n"
    for args in ([], ["--json"]):
        first, second = (run(binary, "--no-timings", *args, stdin=data).stdout for _ in range(2))
        check(first == second and first, f"{args}: the reports differ")
        for word in (b"time", b" ms", b"peak"):
            check(word not in first, f"{args}: {word!r} in {first!r}")
        check(b"peak" in run(binary, *args, stdin=data).stdout, f"{args}: no peak without --no-timings")


def case_stats_file_beside_the_lines(binary):
    data = b"b\na\nb\nAa\nBB\n"
    with tempfile.TemporaryDirectory() as directory:
        stats = os.path.join(directory, "stats")
        result = run(binary, "-u", f"--stats={stats}", stdin=data)
        check(result.returncode == 0 and result.stdout == awk_unique(data), result)
        with open(stats) as f:
            text = f.read()
        check(text.startswith("verdict: ") and "  lines read                 5\n" in text, text)
        result = run(binary, "-c", "--json", f"--stats={stats}", stdin=data)
        check(result.returncode == 0 and result.stdout == counted(data), result)
        with open(stats) as f:
            check(json.load(f)["distinct"] == 4, "the JSON report")
        # A path that cannot be written is refused before any input is read.
        bad = os.path.join(directory, "no", "such")
        result = run(binary, "-u", f"--stats={bad}", stdin=data)
        check(result.returncode == 1 and result.stdout == b"", result)
        check(result.stderr == f"internstat: {bad}: No such file or directory\n".encode(), result.stderr)


def png_pixels(path):
    """The RGBA or RGB pixels of an 8-bit PNG, as rows of bytes."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    check(depth == 8 and colour in (2, 6), header)
    bpp = 4 if colour == 6 else 3
    raw, stride, rows, previous = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = previous[i], previous[i - bpp] if i >= bpp else 0
            p = a + b - c
            nearest = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
            line[i] = (line[i] + [0, a, b, (a + b) // 2, nearest][kind]) & 0xFF
        rows.append(bytes(line))
        previous = line
    return rows, bpp


def case_svg_drawn_by_rsvg_convert(binary):
    # A million slots in a few hundred KB, markup in keys escaped, and a
    # picture that a real renderer draws with more than a background.
    renderer = shutil.which("rsvg-convert")
    check(renderer is not None, "rsvg-convert is missing (Debian: librsvg2-bin)")
    big = b"".join(b"k%d\n" % i for i in range(300_000))
    marked = b"<&>'\"Aa\n<&>'\"BB\n\xef\xbf\xbeAa\n\xef\xbf\xbeBB\n\x01]]>Aa\n\x01]]>BB\n"
    with tempfile.TemporaryDirectory() as directory:
        for name, data in [("big", big), ("marked", marked)]:
            svg, png = os.path.join(directory, name + ".svg"), os.path.join(directory, name + ".png")
            result = run(binary, f"--svg={svg}", "--json", stdin=data)
            check(result.returncode == 0 and json.loads(result.stdout)["distinct"] > 0, result)
            check(os.path.getsize(svg) < 300_000, f"{name}: {os.path.getsize(svg)} bytes")
            texts = "".join(e.text or "" for e in ElementTree.parse(svg).iter())
            rendered = subprocess.run([renderer, svg, "-o", png], capture_output=True, timeout=60)
            check(rendered.returncode == 0 and rendered.stderr == b"", rendered)
            rows, bpp = png_pixels(png)
            colours = {row[i:i + 3] for row in rows for i in range(0, len(row), bpp)}
            drawn = sum(row[i:i + 3] != b"\xff\xff\xff" for row in rows for i in range(0, len(row), bpp))
            check(len(colours) > 8 and drawn > len(rows) * len(rows[0]) // bpp // 50, f"{name}: blank")
        check("'<&>\\x27\"Aa'" in texts and "\\xEF\\xBF\\xBEAa" in texts and "\\x01]]>Aa" in texts, texts)


def long_keys(count=3000, middle=b""):
    """The lists' hard case: keys that differ only in a number between 80
    x's and 40 y's, so that their ends show alike."""
    return [b"x" * 80 + b"_%d_" % i + middle + b"y" * 40 for i in range(count)]


def case_lists_tell_long_keys_apart(binary):
    # The runs' keys and the costliest keys are different keys, so their
    # names differ, and each shows its own number; with Aa and BB in the
    # middle, pairs share a hash and the picture's group rows tell them
    # apart too.
    keys = long_keys()
    data = lines_of(keys)
    text = run(binary, "--no-timings", stdin=data).stdout.decode()
    r = report(binary, stdin=data)
    name = re.compile(r"x{28}\.\.\.\S*\.\.\.y{28} \(\d+ bytes\)")
    lists = text[text.index("longest runs"):text.index("shared hashes")]
    names = name.findall(lists)
    listed = [k for run in r["longestRuns"] for k in run["keys"]] + [k["key"] for k in r["costliestKeys"]]
    check(len(names) == len(listed) == 14, names)
    for shown, key in zip(names, listed):
        check(re.search(r"_\d+_", shown).group() == re.search(r"_\d+_", key).group(), f"{shown} for {key}")
    check(len(set(names)) == len(set(listed)), names)
    with tempfile.TemporaryDirectory() as directory:
        svg = os.path.join(directory, "keys.svg")
        pairs = [k for i in range(200) for k in long_keys(1, b"Aa")[:0] + [b"x" * 80 + b"_%d_Aa" % i + b"y" * 40,
                                                                             b"x" * 80 + b"_%d_BB" % i + b"y" * 40]]
        check(run(binary, f"--svg={svg}", stdin=lines_of(pairs)).returncode == 0, "no picture")
        rows = [e.text for e in ElementTree.parse(svg).iter() if (e.text or "").startswith("0x")]
        shown = [n for row in rows for n in re.findall(r"x{12}\.\.\.\S*\.\.\.y{12} \(\d+ bytes\)", row)]
        check(len(rows) == 10 and len(shown) >= 10 and len(set(shown)) == len(shown), rows)
        check(all("_Aa" in n or "_BB" in n for n in shown), shown)


def svg_of(binary, data, directory, name, *args):
    """The picture of `data` and the report's JSON."""
    svg = os.path.join(directory, name + ".svg")
    result = run(binary, f"--svg={svg}", "--json", *args, stdin=data)
    check(result.returncode == 0, result.stderr)
    with open(svg) as f:
        return f.read(), json.loads(result.stdout)


def rendered(svg_text, directory, name, view):
    """The pixels rsvg-convert draws of `svg_text` in the box `view` (x, y,
    width, height), as png_pixels gives them."""
    svg, png = os.path.join(directory, name + ".svg"), os.path.join(directory, name + ".png")
    x, y, width, height = view
    viewed = re.sub(r'width="800" height="(\d+)" viewBox="0 0 800 \1"',
                    f'width="{width}" height="{height}" viewBox="{x} {y} {width} {height}"', svg_text, count=1)
    check(viewed != svg_text, svg_text[:300])
    with open(svg, "w") as f:
        f.write(viewed)
    done = subprocess.run(["rsvg-convert", svg, "-o", png], capture_output=True, timeout=60)
    check(done.returncode == 0 and done.stderr == b"", done)
    return png_pixels(png)


def inked(rows, bpp):
    """The pixels drawn (not transparent), as (x, y)."""
    return [(x, y) for y, row in enumerate(rows) for x in range(len(row) // bpp) if row[x * bpp + 3] != 0]


def close_runs():
    """Keys of three runs of 3 slots, 97-99, 101-103 and 105-107, in 1024
    slots: their starts lie under 9 pixels apart.  The others take every
    third slot from 200 up, two bytes whose hash is 31 b1 + b2."""
    keys, h = [b"a", b"b", b"c", b"e", b"f", b"g", b"i", b"j", b"k"], 200
    while len(keys) < 190:
        first = (h - 65) // 31
        if first != 10:
            keys.append(bytes([first, h - first * 31]))
        h += 3
    return keys


def case_svg_legible_at_any_size(binary):
    # Drawn by rsvg-convert, the 100 pixels on each side of the picture
    # stay blank, for 10 keys, a flood and 200,000 keys: no label reaches
    # outside; the run numbers, each drawn alone, never meet; the strip has
    # slot numbers; each ideal mean is one figure, the estimate; the low
    # slots are magnified where they crowd; small groups still show their
    # sizes beside a random hash's.
    check(shutil.which("rsvg-convert") is not None, "rsvg-convert is missing (Debian: librsvg2-bin)")
    ten = lines_of(b"key%d" % i for i in range(10))
    big = b"".join(b"k%d\n" % i for i in range(200_000))
    short = lines_of(bytes([c]) for c in range(33, 127)) + lines_of(b"%c%c" % (a, b) for a in range(65, 91)
                                                                     for b in range(97, 123))
    sizes = b"".join(lines_of(k + b"%d" % bits for k in flood(bits)[:size])
                     for bits, size in enumerate((2, 3, 4, 8, 16, 32, 64, 128, 256, 512), start=1))
    with tempfile.TemporaryDirectory() as directory:
        for name, data in [("ten", ten), ("flood", lines_of(flood(12))), ("big", big), ("short", short),
                           ("sizes", sizes)]:
            svg, r = svg_of(binary, data, directory, name)
            height = int(re.search(r'height="(\d+)"', svg).group(1))
            for side, x in (("left", -100), ("right", 800)):
                check(inked(*rendered(svg, directory, f"{name}-{side}", (x, 0, 100, height))) == [],
                      f"{name}: a label reaches past the {side} edge")
            texts = [e.text or "" for e in ElementTree.fromstring(svg).iter()]
            check("0" in texts and str(r["slotCount"] - 1) in texts, f"{name}: no slot numbers")
            ideal = {f"{r['ideal']['probeHitMean']:.2f}", f"{r['ideal']['probeMissMean']:.2f}"}
            said = set(re.findall(r"an ideal hash's (?:would )?(\d+\.\d+)", " ".join(texts)))
            check(said and said <= ideal, f"{name}: ideal means {said}, the estimates {ideal}")
            check(any(t.startswith("2 keys") for t in texts) and any("; a random hash " in t for t in texts),
                  f"{name}: no group sizes")
            zoom = [e for e in ElementTree.fromstring(svg).iter() if e.get("stroke") == "#7b3fa0"]
            magnified = len(zoom) == 1 and float(zoom[0].get("width")) >= 300
            check(magnified == r["lowSlots"]["crowded"], f"{name}: {zoom}")
            check(name != "short" or r["lowSlots"]["crowded"], "short keys do not crowd the low slots")
            if name == "flood":
                check(any(t.startswith("4096 keys, all of them, share one hash") for t in texts), texts[:5])
            if name == "sizes":
                check(all(f"{label} keys" in texts for label in ("2", "3", "4", "5-8", "129-256", "257+")), texts)
        svg, r = svg_of(binary, lines_of(close_runs()), directory, "runs")
        check([run["firstSlot"] for run in r["longestRuns"]] == [97, 101, 105], r["longestRuns"])
        numbers = re.findall(r'<g class="run-number">.*?</g>', svg, re.S)
        check(len(numbers) == 3, numbers)
        top = min(float(y) for y in re.findall(r'<g class="run-number"><text x="[\d.]+" y="([\d.]+)"', svg)) - 20
        boxes = []
        for i, number in enumerate(numbers):
            alone = svg[:svg.index(">", svg.index("<svg")) + 1] + number + "</svg>\n"
            ink = inked(*rendered(alone, directory, f"run{i}", (0, top, 800, 60)))
            xs, ys = [x for x, _ in ink], [y for _, y in ink]
            boxes.append((min(xs), max(xs), min(ys), max(ys)))
        for i in range(3):
            for j in range(i):
                a, b = boxes[i], boxes[j]
                check(a[1] < b[0] or b[1] < a[0] or a[3] < b[2] or b[3] < a[2],
                      f"run numbers {j + 1} and {i + 1} meet: {boxes}")


def case_verdict_names_the_cause_first(binary):
    # A flood's hash is the first reason, before what it costs; random
    # bytes, with every other byte below 64 on a line of its own, crowd the
    # low slots at no cost worth the name: well mixed.
    r = report(binary, stdin=lines_of(flood(12)))
    check(r["problems"][0] == "4096 keys, all of them, share one hash, 0xBC6A4300" and
          r["problems"][1].startswith("hits inspect"), r["problems"])
    rng = random.Random(3)
    noise = bytes(b for b in rng.randbytes(1_000_000) if b != 0) + b"\n" + lines_of(bytes([b]) for b in range(1, 64, 2))
    r = report(binary, stdin=noise)
    check(r["lowSlots"]["crowded"] and r["problems"] == [] and r["verdict"].startswith("well mixed"),
          (r["lowSlots"], r["problems"]))


def case_fixture_figures(binary):
    r = report(binary, FIXTURE)
    want = {"inputs": [{"kind": "file", "name": FIXTURE}], "lines": 7, "distinct": 6, "duplicates": 1, "skipped": 0,
            "slotCount": 256, "growLimit": 85, "entryCount": 6, "enlargements": 0,
            "keysSharingHash": 2, "sharedHashGroups": 1}
    for key, value in want.items():
        check(r[key] == value, f"{key} = {r[key]}, want {value}")
    # Aa (slot 64) and BB (slot 63) share hash 2112: BB's search inspects 2.
    check(r["largestHashGroups"][0] == {"hash": 2112, "size": 2, "examples": ["Aa", "BB"]},
          r["largestHashGroups"])
    check(r["probeHit"]["max"] == 2, r["probeHit"])
    check(r["longestRun"] == 2, r["longestRun"])
    check(r["memory"]["slotArrayBytes"] == 256 * r["memory"]["entryBytes"] // 6 // 2,
          r["memory"])
    text = run(binary, FIXTURE).stdout.decode()
    for line in [f"input\n  file {FIXTURE}\n", "lines read                 7", "distinct keys              6",
                 "slots                    256  (slotCount)", "0x00000840  2 keys: Aa BB"]:
        check(line in text, f"{line!r} missing from report:\n{text}")


def case_json_is_consistent(binary):
    r = report(binary, "--sample")
    check(r["inputs"] == [{"kind": "sample"}], r["inputs"])
    check(r["lines"] == r["distinct"] + r["duplicates"], r)
    check(r["distinct"] > 2000 and r["keysSharingHash"] > 0, r)
    hits = sum(b["count"] for b in r["probeHit"]["buckets"])
    per_line = sum(b["count"] for b in r["probeHitPerLine"]["buckets"])
    misses = sum(b["count"] for b in r["probeMiss"]["buckets"])
    check(hits == r["distinct"], f"hit histogram counts {hits} keys")
    check(per_line == r["lines"], f"per-line histogram counts {per_line} lines")
    check(misses == r["slotCount"], f"miss histogram counts {misses} home slots")
    check(r["slotCount"] == 256 << r["enlargements"], r)
    check(r["growLimit"] == r["slotCount"] // 3, r)
    check(r["memory"]["peakProcessBytes"] > r["memory"]["tableBytes"] > 0, r["memory"])


def case_search_cost_per_line_read(binary):
    # BB sits one slot below its home, taken by Aa: each of its 3 lines
    # inspects 2 slots, each line of Aa and of x inspects 1.
    r = report(binary, stdin=b"Aa\nBB\nBB\nBB\nx\n")
    per_line = r["probeHitPerLine"]
    check((per_line["max"], per_line["aboveEight"]) == (2, 0), per_line)
    check(abs(per_line["mean"] - 8 / 5) < 1e-9, per_line)
    check(abs(r["probeHit"]["mean"] - 4 / 3) < 1e-4, r["probeHit"])
    # 9 keys in one group: the last one's lines each inspect 9 slots.
    blocks = [b"".join(b"Aa" if bit == "0" else b"BB" for bit in f"{i:04b}") for i in range(9)]
    r = report(binary, stdin=b"".join(k + b"\n" for k in blocks) + blocks[-1] + b"\n")
    check(r["probeHitPerLine"]["max"] == 9 and r["probeHitPerLine"]["aboveEight"] == 2, r)
    text = run(binary, stdin=b"Aa\nBB\nBB\nBB\nx\n").stdout.decode()
    title = "hits, one per line (0.0% above 8): mean 1.60, max 2 slots\n"
    check(title in text, text)


def case_shared_hash_counted_as_any_keys(binary):
    # 4096 keys of Aa/BB blocks share the table's hash.  The counting modes
    # count them as any keys, silently; the report and --json list them in
    # themselves, with nothing on stderr.
    keys = [b"".join(b"Aa" if bit == "0" else b"BB" for bit in f"{i:012b}") for i in range(4096)]
    data = b"".join(k + b"\n" for k in keys) * 2 + keys[7] + b"\n"
    counts = [b"%d\t%s\n" % (3 if i == 7 else 2, k) for i, k in enumerate(keys)]
    for args, want in ((["--unique"], b"".join(k + b"\n" for k in keys)), (["--count"], b"".join(counts)),
                       (["--top", "1"], counts[7])):
        result = run(binary, *args, stdin=data)
        check(result.stdout == want and result.stderr == b"", f"{args}: {result.stdout[:100]!r} {result.stderr!r}")
    for args in ([], ["--json"]):
        check(run(binary, *args, stdin=data).stderr == b"", f"{args}: the report warns in itself")


def case_json_keys_keep_their_text(binary):
    # Keys that share a hash (same prefix, Aa/BB, same suffix) are listed.
    data = 'é"Aa\n\u00e9"BB\n'.encode() + b"\xe9Aa\n\xe9BB\n"
    groups = report(binary, stdin=data)["largestHashGroups"]
    examples = sorted((g["examples"] for g in groups), key=str)
    check(['é"Aa', 'é"BB'] in examples, examples)
    invalid = [{"utf8": False, "hex": "e94161"}, {"utf8": False, "hex": "e94242"}]
    check(invalid in examples, examples)


def case_json_round_trip_keeps_every_byte(binary):
    # Every byte but LF in keys and every byte but "/" in a file name come
    # back from Python's parser as they went in: the text bytes 0x01-0x7F
    # (controls, quote and backslash escaped) in strings, the rest in hex.
    text = bytes(b for b in range(1, 0x80) if b != 0x0A)
    high = bytes(range(0x80, 0x100))
    keys = [text + b"Aa", text + b"BB", high + b"Aa", high + b"BB"]
    with tempfile.TemporaryDirectory() as directory:
        name = os.path.join(directory.encode(), bytes(b for b in range(1, 0x100) if b != 0x2F))
        with open(name, "wb") as f:
            f.write(b"".join(k + b"\n" for k in keys))
        result = run(binary, "--json", name)
    check(result.returncode == 0, result.stderr)
    r = json.loads(result.stdout)
    check(r["inputs"] == [{"kind": "file", "name": {"utf8": False, "hex": name.hex()}}], r["inputs"])
    examples = sorted((g["examples"] for g in r["largestHashGroups"]), key=str)
    want = sorted([[k.decode() for k in keys[:2]],
                   [{"utf8": False, "hex": k.hex()} for k in keys[2:]]], key=str)
    check(examples == want, examples)


def case_text_report_cuts_long_keys(binary):
    tail = b"x" * 1_000_000
    result = run(binary, stdin=b"Aa" + tail + b"\nBB" + tail + b"\n")
    text = result.stdout.decode()
    check(result.returncode == 0 and max(len(line) for line in text.splitlines()) < 200, text[:300])
    check("Aa" + "x" * 26 + "..." + "x" * 28 + " (1000002 bytes)" in text, text)
    # Long keys that differ only at their end can be told apart.
    head = b"/usr/lib/google-cloud-sdk/platform/bundledpythonunix/lib/python3/"
    text = run(binary, stdin=head + b"Aa\n" + head + b"BB\n").stdout.decode()
    check("python3/Aa (67 bytes)" in text and "python3/BB (67 bytes)" in text, text)
    # A key of 64 bytes shows whole, one of 65 is cut.
    for length in (64, 65):
        head = "k" * (length - 2)
        text = run(binary, stdin=f"{head}Aa\n{head}BB\n".encode()).stdout.decode()
        whole = f"{head}Aa" in text.split() and f"{head}BB" in text.split()
        check(whole == (length == 64) and (f" ({length} bytes)" in text) == (length == 65), text)


def case_unique_matches_awk(binary):
    data = (b"beta\nalpha\nbeta\n\n\nwin\r\nwin\nwin\r\n\xe9t\xe9\n\xff\xfe\n"
            b"alpha\n\xe9t\xe9\nlast-without-newline")
    path = temp_file(data)
    try:
        result = run(binary, "--unique", path)
        check(result.returncode == 0, result.stderr)
        check(result.stdout == awk_unique(data), f"{result.stdout!r} != {awk_unique(data)!r}")
        mawk = "/usr/bin/mawk"
        if os.path.exists(mawk):
            ref = subprocess.run([mawk, "!seen[$0]++", path], capture_output=True).stdout
            check(result.stdout == ref, f"differs from mawk: {ref!r}")
        # Standard input gives the same.
        check(run(binary, "--unique", stdin=data).stdout == result.stdout, "stdin differs")
    finally:
        os.unlink(path)


def case_unique_crlf(binary):
    result = run(binary, "--unique", "--crlf", stdin=b"a\r\nb\na\r\nb\r\n\r\n\n")
    check(result.stdout == b"a\nb\n\n", result.stdout)


def case_crlf_inputs_starting_with_an_empty_line(binary):
    # A first line that is empty has no byte before it to test for a CR (the
    # sanitizer run reports a read before the buffer).  "a" and "\x01B" share
    # a hash: a CR dropped from the length but left in the bytes makes the
    # third line a new key.
    for args, data, want in [
            (["--unique"], b"\n", b"\n"),
            (["--unique"], b"\na\r\n\x01B\na\r\n", b"\na\n\x01B\n"),
            (["--unique"], b"\n\r\n\r\r\n\r", b"\n\r\n"),
            (["--unique"], b"\nlast\r", b"\nlast\n"),
            (["--count"], b"\na\r\n\x01B\na\r\na\n\r\n", b"2\t\n3\ta\n1\t\x01B\n")]:
        result = run(binary, *args, "--crlf", stdin=data)
        check(result.returncode == 0 and result.stdout == want,
              f"{args} {data!r}: {result.stdout!r}, want {want!r}; {result.stderr!r}")


def case_several_files(binary):
    first, second = temp_file(b"one\ntwo\n"), temp_file(b"two\nthree")
    try:
        result = run(binary, "--unique", first, "-", second, stdin=b"zero\none\n")
        check(result.stdout == b"one\ntwo\nzero\nthree\n", result.stdout)
        r = report(binary, first, "-", second, stdin=b"zero\n")
        check(r["inputs"] == [{"kind": "file", "name": first}, {"kind": "stdin"},
                              {"kind": "file", "name": second}], r["inputs"])
    finally:
        os.unlink(first)
        os.unlink(second)


def case_size_zero_proc_file_read_in_full(binary):
    path = "/proc/self/status"
    if not os.path.exists(path):
        skip(f"{path} does not exist here")
    check(os.stat(path).st_size == 0, "/proc/self/status reports a size")
    result = run(binary, "--unique", path)
    check(result.returncode == 0, result.stderr)
    fields = [line.split(b":")[0] for line in result.stdout.splitlines()]
    with open(path, "rb") as f:
        want = [line.split(b":")[0] for line in f.read().splitlines()]
    check(fields == want and len(want) > 10, f"{fields} != {want}")


def case_fifo_read_in_full(binary):
    data = b"".join(b"key%d\n" % (i % 5000) for i in range(300_000))
    with tempfile.TemporaryDirectory() as directory:
        fifo = os.path.join(directory, "fifo")
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as f:
                f.write(data)

        writer = threading.Thread(target=feed)
        writer.start()
        result = run(binary, "--count", fifo)
        writer.join()
    check(result.returncode == 0 and result.stdout == counted(data), result.stderr)


def case_line_longer_than_a_chunk(binary):
    long_line = bytes(range(1, 256)) * (3 * CHUNK // 255)
    data = b"a\n" + long_line + b"\nb\n" + long_line + b"\n" + long_line[:-1] + b"\na"
    result = run(binary, "--count", stdin=data)
    check(result.returncode == 0 and result.stdout == counted(data), result.stderr)
    path = temp_file(data)
    try:
        check(run(binary, "--unique", path).stdout == awk_unique(data), "file differs")
    finally:
        os.unlink(path)


def case_line_cut_at_chunk_boundary(binary):
    # Lines end just before, at and just after each of the first chunk
    # boundaries, and one line straddles each.
    for shift in (-2, -1, 0, 1, 2):
        head = b"k" * (CHUNK + shift - 1) + b"\n"
        data = head + b"straddle\n" + b"x" * (CHUNK - 5) + b"\nstraddle\n" + head + b"\n"
        path = temp_file(data)
        try:
            result = run(binary, "--count", path)
            check(result.returncode == 0 and result.stdout == counted(data), f"shift {shift}")
        finally:
            os.unlink(path)


def case_unique_streams_before_input_ends(binary):
    process = subprocess.Popen([binary, "--unique"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        for line in (b"a\n", b"b\n"):
            process.stdin.write(line + line)  # the repeat is not printed
            process.stdin.flush()
            ready, _, _ = select.select([process.stdout], [], [], 30)
            check(ready, f"{line!r} not written while the input is open")
            check(os.read(process.stdout.fileno(), 100) == line, "wrong line written")
        process.stdin.close()
        check(process.wait(timeout=30) == 0 and process.stdout.read() == b"", "wrong end")
    finally:
        process.kill()
        process.wait()


def case_count_and_top(binary):
    data = b"b\na\nc\na\nb\nd\nc\na\n\n"
    result = run(binary, "--count", stdin=data)
    check(result.stdout == b"2\tb\n3\ta\n2\tc\n1\td\n1\t\n", result.stdout)
    # Ties in order of first occurrence: b before c, d before the empty line.
    for n, want in [(1, b"3\ta\n"), (3, b"3\ta\n2\tb\n2\tc\n"),
                    (9, b"3\ta\n2\tb\n2\tc\n1\td\n1\t\n")]:
        result = run(binary, "--top", str(n), stdin=data)
        check(result.returncode == 0 and result.stdout == want, f"--top {n}: {result.stdout!r}")


def case_error_bad_top(binary):
    for args in (["--top"], ["--top", "-3"], ["--top", "x"],
                 ["--top", "3", "--sort=first"], ["--json", "--unique"]):
        expect_error(run(binary, *args, stdin=b"a\n"), status=2)


def case_options_gnu_style(binary):
    data = b"b\na\nc\na\nb\na\n"
    top2, everything = b"3\ta\n2\tb\n", b"3\ta\n2\tb\n1\tc\n"
    with tempfile.TemporaryDirectory() as directory:
        dashed = os.path.join(directory, "-dashed")
        with open(dashed, "wb") as f:
            f.write(data)
        table = [
            (["--top=2"], top2), (["-t", "2"], top2), (["-t2"], top2), (["--top", "2"], top2),
            (["--top", "0"], b""), (["--top=3"], everything), (["--top", "9"], everything),
            (["--top", "18446744073709551615"], everything),
            (["--top", "99999999999999999999"], everything),
            (["--sort=count"], everything), (["--count", "--sort", "count"], everything),
            (["-c"], b"2\tb\n3\ta\n1\tc\n"), (["--sort=first"], b"2\tb\n3\ta\n1\tc\n"),
            (["-u"], b"b\na\nc\n"), (["--sample", "-u", "--top=0"], None),
        ]
        for args, want in table:
            result = run(binary, *args, stdin=data)
            if want is None:
                check(result.returncode == 2, f"{args}: {result}")
                continue
            check(result.returncode == 0 and result.stdout == want, f"{args}: {result}")
        result = run(os.path.abspath(binary), "-u", "--", "-dashed", cwd=directory)
        check(result.returncode == 0 and result.stdout == b"b\na\nc\n", result)
        # Without "--" it is -d, then an unknown -a.
        expect_error(run(os.path.abspath(binary), "-u", "-dashed", cwd=directory), "'-a'", status=2)
    for args in (["--top="], ["--top", ""], ["--top", "3x"], ["--unique=1"], ["--sort=size"],
                 ["-q"], ["-t"]):
        expect_error(run(binary, *args, stdin=b"a\n"), status=2)
    help_text = run(binary, "-h").stdout
    for topic in [b"-u, --unique", b"-c, --count", b"-t, --top=N", b"-z, --zero-terminated",
                  b"-h, --help", b"--sort=ORDER", b"  --  ", b"[--sample | [--] FILE...]",
                  b"-d, --repeated", b"--once", b"--min-count=N", b"-f, --field=LIST", b"-F, --delimiter=C",
                  b"-i, --ignore-case", b"-o, --only-key", b"--stats=FILE", b"--svg=FILE", b"--no-timings"]:
        check(topic in help_text, f"--help lacks {topic!r}")
    wide = [line for line in help_text.decode().splitlines() if len(line) > 80]
    check(not wide, f"--help runs past 80 columns: {wide}")


def case_zero_terminated_records(binary):
    data = b"a\nb\0c\0a\nb\0\0"
    result = run(binary, "-z", "--unique", stdin=data)
    check(result.stdout == b"a\nb\0c\0\0", result)
    result = run(binary, "--zero-terminated", "--count", stdin=data)
    check(result.stdout == b"2\ta\nb\0" b"1\tc\0" b"1\t\0", result)
    r = report(binary, "-z", stdin=b"x\0y\0x")
    check((r["lines"], r["distinct"]) == (3, 2), r)


def case_top_refuses_what_is_not_a_whole_number(binary):
    # Spelt apart or joined, long or short: each is one usage error.
    for args in (["--top", "3x"], ["--top", "3 "], ["--top", "3.0"], ["--top", "-3"],
                 ["--top", ""], ["--top", "x"], ["--top=3x"], ["--top="], ["-t", "3x"],
                 ["-t", "-1"]):
        expect_error(run(binary, *args, stdin=b"a\nb\na\n"), status=2)


def case_error_missing_file(binary):
    expect_error(run(binary, "/no/such/file"), "/no/such/file", "No such file")
    expect_error(run(binary, ""), "internstat: '': No such file")


def case_several_files_one_missing(binary):
    # As wc and grep: each unreadable file is diagnosed, the rest is read,
    # and the exit status says so at the end.
    first, second = temp_file(b"one\ntwo\n"), temp_file(b"two\nthree\n")
    try:
        with tempfile.TemporaryDirectory() as directory:
            result = run(binary, "--unique", first, "/no/such", directory, second)
            check(result.returncode == 1 and result.stdout == b"one\ntwo\nthree\n", result)
            err = result.stderr.decode().splitlines()
            check(len(err) == 2 and "/no/such: No such file" in err[0] and "Is a directory" in err[1], err)
            result = run(binary, "--json", first, "/no/such", second)
            want = [{"kind": "file", "name": first},
                    {"kind": "file", "name": "/no/such", "error": "No such file or directory"},
                    {"kind": "file", "name": second}]
            check(result.returncode == 1 and json.loads(result.stdout)["inputs"] == want, result)
    finally:
        os.unlink(first)
        os.unlink(second)


def case_names_escaped_and_utf8_keys_shown_in_utf8_locale(binary):
    with tempfile.TemporaryDirectory() as directory:
        name = os.path.join(directory, "tab\there\x1b[7m")
        with open(name, "wb") as f:
            f.write("café\nAa\nBB\n".encode())
        text = run(binary, name).stdout.decode()
        check("tab\\x09here\\x1B[7m" in text and "\x1b" not in text and "\t" not in text, text)
        result = run(binary, "/no/\x1b[7m")
        check(b"/no/\\x1B[7m:" in result.stderr, result.stderr)
        env = dict(os.environ, LC_ALL="C.UTF-8")
        utf8 = subprocess.run([binary, "--top=1"], input="café\n\u0085\n".encode(), capture_output=True,
                              env=env)
        check(utf8.stdout == "1\tcafé\n".encode(), utf8)
        keys = "café\u00e9Aa\ncafé\u00e9BB\n\u0085Aa\n\u0085BB\n".encode()
        shown = subprocess.run([binary], input=keys, capture_output=True, env=env).stdout.decode()
        check("cafééAa cafééBB" in shown and "\\xC2\\x85Aa" in shown, shown)
        plain = subprocess.run([binary], input=keys, capture_output=True,
                               env=dict(os.environ, LC_ALL="C")).stdout.decode()
        check("caf\\xC3\\xA9\\xC3\\xA9Aa" in plain, plain)


def case_json_file_name_not_utf8(binary):
    with tempfile.TemporaryDirectory() as directory:
        name = os.path.join(directory.encode(), b"\xff\xfename")
        with open(name, "wb") as f:
            f.write(b"a\n")
        result = subprocess.run([binary.encode(), b"--json", name], capture_output=True)
        check(result.returncode == 0, result)
        inputs = json.loads(result.stdout)["inputs"]
        check(inputs == [{"kind": "file", "name": {"utf8": False, "hex": name.hex()}}], inputs)


def case_error_unreadable_file(binary):
    with tempfile.TemporaryDirectory() as directory:
        expect_error(run(binary, directory), directory, "Is a directory")


def case_error_nul_line(binary):
    path = temp_file(b"ok\nbad\0line\nmore\nok\n\0\n")
    try:
        expect_error(run(binary, path), f"{path}:2:", "NUL")
        # A filter keeps what it wrote before the error.
        result = run(binary, "--unique", path)
        check(result.returncode == 1 and result.stdout == b"ok\n", result)
        check(f"{path}:2:".encode() in result.stderr, result.stderr)
        r = report(binary, "--skip-bad", path)
        check((r["lines"], r["skipped"], r["distinct"], r["duplicates"]) == (5, 2, 2, 1), r)
        result = run(binary, "--unique", "--skip-bad", path)
        check(result.stdout == b"ok\nmore\n", result.stdout)
        check(result.stderr == f"internstat: skipped 2 lines holding a NUL byte (the first at {path}:2)\n"
              .encode(), result.stderr)
    finally:
        os.unlink(path)


def case_nul_line_refused_or_skipped_in_bounded_memory(binary):
    # 400 MB of NUL bytes in one line, from a pipe, under a 64 MiB address
    # space: the line is refused after its first chunk, or skipped as it
    # arrives, and the line after it still counts.
    stream = "{ head -c 400000000 /dev/zero; printf '\\nafter\\n'; }"
    limit = 64 << 20
    for args, status, want in [("", 1, b""), ("--skip-bad", 0, b"after\n")]:
        command = f"{stream} | {binary} --unique {args}"
        result = subprocess.run(["sh", "-c", command], capture_output=True, timeout=120,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        check(result.returncode == status and result.stdout == want, f"{args}: {result}")
        if status == 1:
            expect_error(result, "standard input:1: byte 1 of the line is a NUL")


def case_error_out_of_memory(binary):
    # Two million distinct keys take 17 MB of input but about 96 MB of table;
    # with the address space capped between the two, the table's growth fails.
    path = temp_file(b"".join(b"k%07d\n" % i for i in range(2_000_000)))
    try:
        result = run(binary, path, limit=96 << 20)
        expect_error(result, path, "out of memory")
    finally:
        os.unlink(path)


def case_memory_follows_distinct_keys(binary):
    # 64 MB in 4 million lines of 1,000 keys: holding the input and a record
    # per line took over 150 MB; the stream needs the table, the keys and a
    # chunk, well inside a 48 MiB address space.
    path = temp_file(b"".join(b"some-key-%011d\n" % (i % 1000) for i in range(4_000_000)))
    try:
        result = run(binary, "--json", path, limit=48 << 20)
        check(result.returncode == 0, result.stderr)
        r = json.loads(result.stdout)
        check((r["lines"], r["distinct"]) == (4_000_000, 1000), r)
        check(r["memory"]["peakProcessBytes"] < 16 << 20, r["memory"])
    finally:
        os.unlink(path)


def case_process_peak_is_the_tools_own(binary):
    # Started by a process holding 200 MiB, the tool's peak is its own: on
    # Linux, ru_maxrss keeps the peak of the program exec replaced.
    ballast = b"x" * (200 << 20)
    r = report(binary, stdin=b"a\nb\n")
    check(0 < r["memory"]["peakProcessBytes"] < 64 << 20 and len(ballast) > 0, r["memory"])


def case_count_or_sort_by_count_with_top_prints_the_top(binary):
    data = b"b\na\nc\na\nb\na\n"
    for args in (["-c", "-t", "2"], ["--sort=count", "-t2"], ["-t", "2", "--count"], ["-ct2"]):
        result = run(binary, *args, stdin=data)
        check(result.returncode == 0 and result.stdout == b"3\ta\n2\tb\n", f"{args}: {result}")


def case_top_past_64_bits_prints_every_line(binary):
    # 2**64 wraps to 0 in a 64-bit parse that does not saturate.
    result = run(binary, "--top", "18446744073709551616", stdin=b"b\na\nc\na\nb\na\n")
    check(result.returncode == 0 and result.stdout == b"3\ta\n2\tb\n1\tc\n", result)


def case_short_options_cluster(binary):
    result = run(binary, "-uz", stdin=b"a\0b\0a\0")
    check(result.returncode == 0 and result.stdout == b"a\0b\0", result)


def case_long_options_abbreviated(binary):
    data = b"b\na\nb\n"
    for args, want in [(["--uniq"], b"b\na\n"), (["--cou"], b"2\tb\n1\ta\n"),
                       (["--zero", "--un"], b"b\na\nb\n\0"), (["--to=1"], b"2\tb\n")]:
        result = run(binary, *args, stdin=data)
        check(result.returncode == 0 and result.stdout == want, f"{args}: {result}")
    expect_error(run(binary, "--s", stdin=data), "'--s' is ambiguous", "--sort", "--skip-bad", "--sample",
                 status=2)


def case_usage_errors_name_the_options_given(binary):
    # Not a list of every mode: the options on this command line, as typed.
    for args, named in [(["-u", "-c"], "-u and -c exclude"), (["--uniq", "--top=3"], "--unique and --top"),
                        (["-t3", "--sort=first"], "-t and --sort=first"), (["-c", "--json"], "--json and -c"),
                        (["-u", "--once", "-d"], "-d and --once"), (["--field=0", "-u"], "--field takes"),
                        (["-f1", "-F", "::"], "-F takes one byte"),
                        (["-u", "--svg=x.svg", "--no-timings"], "--no-timings goes with a report, which -u")]:
        result = run(binary, *args, stdin=b"a\n")
        expect_error(result, named, status=2)
        check(b"--json" not in result.stderr or "--json" in args, result.stderr)


def case_invisible_and_bidirectional_characters_escaped(binary):
    # In a UTF-8 locale, letters show as themselves, but a format character,
    # a space other than U+0020 or a line separator would not show as what
    # it is: a right-to-left override shows the end of a name reversed.
    env = dict(os.environ, LC_ALL="C.UTF-8")
    name = "x\u202etxt.exe"
    result = subprocess.run([binary, name], capture_output=True, env=env)
    expect_error(result, "internstat: x\\xE2\\x80\\xAEtxt.exe: No such file")
    keys = "é\u200bAa\né\u200bBB\n\u00a0Aa\n\u00a0BB\n\u2028Aa\n\u2028BB\n".encode()
    text = subprocess.run([binary], input=keys, capture_output=True, env=env).stdout.decode()
    for shown in ["é\\xE2\\x80\\x8BAa é\\xE2\\x80\\x8BBB", "\\xC2\\xA0Aa \\xC2\\xA0BB",
                  "\\xE2\\x80\\xA8Aa \\xE2\\x80\\xA8BB"]:
        check(shown in text, f"{shown!r} missing from {text}")
    check(all(c not in text for c in "\u200b\u00a0\u2028"), text)
    # JSON writes them as \u escapes, which parse back to the same keys.
    raw = subprocess.run([binary, "--json"], input=keys, capture_output=True, env=env).stdout
    check(b"\\u200b" in raw and "\u200b".encode() not in raw, raw[:300])
    examples = sorted(g["examples"] for g in json.loads(raw)["largestHashGroups"])
    check(examples == sorted([k.split("\n") for k in ["é\u200bAa\né\u200bBB", "\u00a0Aa\n\u00a0BB",
                                                       "\u2028Aa\n\u2028BB"]]), examples)


def case_error_unknown_option(binary):
    expect_error(run(binary, "--frobnicate", FIXTURE), "unknown option '--frobnicate'", status=2)


def manual_examples():
    """The command lines of the manual page's EXAMPLES, roff escapes undone."""
    with open(os.path.join(HERE, "..", "..", "man", "internstat.1")) as f:
        page = f.read()
    block = page.split(".SH EXAMPLES\n.nf\n", 1)[1].split("\n.fi\n", 1)[0]
    for roff, text in [("\\-", "-"), ("\\(aq", "'"), ("\\e", "\\")]:
        block = block.replace(roff, text)
    return block.splitlines()


def case_manual_examples_work(binary):
    # Each example runs with this binary first on PATH, in a directory that
    # holds the files it names.  The tail -f pipeline never ends: a line
    # added to the log must come out while it runs.
    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(binary)) + os.pathsep + os.environ["PATH"])
    examples = manual_examples()
    check(len(examples) >= 3, examples)
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "words.txt"), "w") as f:
            f.write("the\ncat\nthe\nhat\n")
        log = os.path.join(directory, "access.log")
        with open(log, "w") as f:
            f.write("10.0.0.1 - GET /\n10.0.0.2 - GET /a\n10.0.0.1 - GET /b\n")
        for example in examples:
            if not example.startswith("tail -f"):
                result = subprocess.run(["sh", "-c", example], cwd=directory, env=env, capture_output=True,
                                        timeout=120)
                check(result.returncode == 0 and result.stdout and not result.stderr, f"{example}: {result}")
                continue
            process = subprocess.Popen(["sh", "-c", example], cwd=directory, env=env, stdout=subprocess.PIPE,
                                       start_new_session=True)
            try:
                early = read_until(process.stdout.fileno(), b"10.0.0.2\n", 30)
                with open(log, "a") as f:
                    f.write("10.0.0.3 - GET /c\n")
                late = read_until(process.stdout.fileno(), b"10.0.0.3\n", 30)
            finally:
                os.killpg(process.pid, 9)
                process.wait()
            check(early + late == b"10.0.0.1\n10.0.0.2\n10.0.0.3\n", f"{example}: {early + late!r}")


def case_help_and_version(binary):
    help_text = run(binary, "--help")
    check(help_text.returncode == 0 and b"usage: internstat" in help_text.stdout, help_text)
    for topic in [b"probe length", b"unsuccessful search", b"growLimit", b"longest run",
                  b"Exit status: 0", b"NUL byte", b"--unique writes each new line at once",
                  b"process's peak", b"--count", b"--top N"]:
        check(topic in help_text.stdout, f"--help does not explain {topic!r}")
    version = run(binary, "--version")
    with open(os.path.join(HERE, "..", "..", "src", "hashtab.h")) as header:
        parts = dict(re.findall(r"#define HASHTAB_VERSION_(MAJOR|MINOR|PATCH) (\d+)", header.read()))
    want = "internstat %s.%s.%s\n" % (parts["MAJOR"], parts["MINOR"], parts["PATCH"])
    check(version.returncode == 0 and version.stdout == want.encode(), (version, want))


def read_until(fd, want, seconds):
    """Reads from `fd` until `want` shows up or `seconds` pass; all read."""
    data = b""
    deadline = time.monotonic() + seconds
    while want not in data and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the terminal's other end is closed
                break
            if not chunk:
                break
            data += chunk
    return data


def case_terminal_input_is_read_until_end_of_input(binary):
    # No FILE means standard input in every mode, a terminal too: one line
    # on stderr says how to end it, and no built-in sample stands in.
    for args, want in [(["--unique"], b"a\nb\n"), ([], b"input\n  standard input\n")]:
        leader, follower = pty.openpty()
        try:
            process = subprocess.Popen([binary, *args], stdin=follower, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            os.write(leader, b"a\na\nb\n\x04")
            out, err = process.communicate(timeout=30)
        finally:
            os.close(leader)
            os.close(follower)
        check(process.returncode == 0 and want in out, f"{args}: {out[:200]!r} {err!r}")
        check(err == b"internstat: reading standard input from the terminal; end it with Ctrl-D\n", err)
        check(b"sample" not in out, out[:200])


def case_progress_not_mixed_with_output_on_terminal(binary):
    # Over 64 MiB shows progress on a terminal's stderr, but not when stdout
    # is the same terminal: there it ran into the lines --unique writes.
    path = temp_file(b"first\n" + b"x\n" * (36 << 20))
    leader, follower = pty.openpty()
    try:
        process = subprocess.Popen([binary, "--unique", path], stdout=follower, stderr=follower)
        os.close(follower)
        data = read_until(leader, b"never", 120)
        process.wait(timeout=30)
    finally:
        os.close(leader)
        os.unlink(path)
    check(process.returncode == 0 and data == b"first\r\nx\r\n", data[:300])


def case_terminal_output_is_line_buffered(binary):
    # Each line reaches a terminal when it is written, even while the tool
    # waits: here, for a writer to open the FIFO that is the second FILE.
    first = temp_file(b"first\n")
    with tempfile.TemporaryDirectory() as directory:
        fifo = os.path.join(directory, "fifo")
        os.mkfifo(fifo)
        leader, follower = pty.openpty()
        try:
            process = subprocess.Popen([binary, "--unique", first, fifo], stdout=follower)
            os.close(follower)
            early = read_until(leader, b"first\r\n", 30)
            with open(fifo, "wb") as f:
                f.write(b"second\n")
            rest = read_until(leader, b"second\r\n", 30)
            process.wait(timeout=30)
        finally:
            os.close(leader)
            os.unlink(first)
    check(early == b"first\r\n", f"not written while waiting: {early!r}")
    check(rest == b"second\r\n" and process.returncode == 0, rest)


def case_report_counts_in_singular(binary):
    text = run(binary, stdin=b"a\n").stdout.decode()
    for line in ["  longest run                  1", "mean 1.00, max 1 slot\n", "0 keys in 0 groups",
                 "verdict: well mixed"]:
        check(line in text, f"{line!r} missing from {text}")
    text = run(binary, stdin=b"Aa\nBB\n").stdout.decode()
    check("1 group that" in text and "1 group of keys shares a hash" in text, f"plural of one group: {text}")


def case_empty_input(binary):
    r = report(binary, stdin=b"")
    check((r["lines"], r["distinct"], r["slotCount"]) == (0, 0, 256), r)
    lines = run(binary, stdin=b"").stdout.decode().splitlines()
    check(lines[0] == "verdict: no keys", lines)
    title = [i for i, line in enumerate(lines) if line.startswith("hits, ")]
    check(len(title) == 1 and lines[title[0] + 1].startswith("misses, "), f"empty histogram shows rows: {lines}")


def case_top_beyond_64_bits_shows_every_key(binary):
    # A count past what 64 bits hold means every key; a wrapping parse
    # would show none.
    result = run(binary, "--top", "18446744073709551616", stdin=b"b\na\nc\na\nb\na\n")
    check(result.returncode == 0 and result.stdout == b"3\ta\n2\tb\n1\tc\n", result)


def case_unreadable_directory_named_escaped(binary):
    # The read fails, not the open: that message escapes the name too.
    with tempfile.TemporaryDirectory() as directory:
        os.mkdir(os.path.join(directory, "dir\x1b[7m"))
        result = run(binary, "--unique", "dir\x1b[7m", cwd=directory)
    expect_error(result, "internstat: dir\\x1B[7m: Is a directory")


def case_progress_on_stderr_terminal_apart_from_stdout(binary):
    # Over 64 MiB shows progress when stderr is a terminal other than stdout's.
    path = temp_file(b"first\n" + b"x\n" * (36 << 20))
    out_leader, out_follower = pty.openpty()
    err_leader, err_follower = pty.openpty()
    try:
        process = subprocess.Popen([binary, "--unique", path], stdout=out_follower, stderr=err_follower)
        os.close(out_follower)
        os.close(err_follower)
        progress = read_until(err_leader, b" MiB", 120)
        output = read_until(out_leader, b"x\r\n", 120)
        process.wait(timeout=120)
    finally:
        os.close(out_leader)
        os.close(err_leader)
        os.unlink(path)
    check(process.returncode == 0 and b"internstat: reading " in progress and b"/72 MiB" in progress, progress[:300])
    check(output == b"first\r\nx\r\n", output[:300])


def counted_lines(data, field=0, delimiter=b"\t", fold=False):
    """Each key's first line and count, in order of first occurrence."""
    first, counts = {}, {}
    for line in split_lines(data):
        key = line
        if field:
            parts = line.split(delimiter)
            key = parts[field - 1] if field <= len(parts) else b""
        if fold:
            key = bytes(b + 32 if 65 <= b <= 90 else b for b in key)
        first.setdefault(key, line)
        counts[key] = counts.get(key, 0) + 1
    return [(first[k], counts[k]) for k in first]


def expected_listing(keys, mode, low=1, high=None):
    """What a mode prints for (line, count) pairs kept by the count range."""
    kept = [(line, n) for line, n in keys if n >= low and (high is None or n <= high)]
    if mode in (["--sort=count"], ["--top", "2"]):
        kept = sorted(kept, key=lambda k: -k[1])[:2 if mode == ["--top", "2"] else None]
    if mode == ["--unique"]:
        return b"".join(line + b"\n" for line, _ in kept)
    return b"".join(b"%d\t%s\n" % (n, line) for line, n in kept)


MODES = (["--unique"], ["--count"], ["--top", "2"], ["--sort=count"])


def needs_options(binary, *options):
    """Skips on a build whose command line does not know the options yet."""
    for option in options:
        result = run(binary, "--unique", option, stdin=b"")
        if result.returncode == 2 and b"unknown option" in result.stderr:
            skip(f"{option} is not parsed by this build")


def case_count_filters_keep_keys_by_how_often_seen(binary):
    # -u prints the kept lines at the end, in order of first occurrence.
    needs_options(binary, "--repeated", "--once", "--min-count=3")
    data = b"b\na\nc\na\nb\na\nd\ne\ne\nf\n"
    keys = counted_lines(data)
    for option, low, high in (("--repeated", 2, None), ("--once", 1, 1), ("--min-count=3", 3, None)):
        for mode in MODES:
            result = run(binary, *mode, option, stdin=data)
            want = expected_listing(keys, mode, low, high)
            check(result.returncode == 0 and result.stdout == want, f"{mode} {option}: {result.stdout!r}, want {want!r}")


def case_field_and_case_folding_key_the_first_whole_line(binary):
    needs_options(binary, "--field=2", "--delimiter=:", "--ignore-case")
    data = (b"1\tGET\t/a\n2\tget\t/b\n3\tPUT\t/a\n4\n5\tGet\n6\t\t/c\n7 x\n"
            b"8:Get:x\n9:PUT:x\n10:put\n")
    for options, field, delimiter, fold in ((["--field=2"], 2, b"\t", False),
                                            (["--field=2", "--ignore-case"], 2, b"\t", True),
                                            (["--field=3", "--delimiter=:"], 3, b":", False),
                                            (["--ignore-case"], 0, b"\t", True)):
        keys = counted_lines(data, field, delimiter, fold)
        for mode in MODES:
            result = run(binary, *mode, *options, stdin=data)
            want = expected_listing(keys, mode)
            check(result.returncode == 0 and result.stdout == want, f"{mode} {options}: {result.stdout!r}, want {want!r}")


# --- keys and options: one meaning in every mode --------------------------

def field_ranges(text):
    """cut's list as (first, last) pairs; last is None for 'N-'."""
    ranges = []
    for item in text.split(","):
        if "-" not in item:
            ranges.append((int(item), int(item)))
        else:
            first, last = item.split("-")
            ranges.append((int(first or 1), int(last) if last else None))
    return ranges


def model_key(line, fields=None, delimiter=b"\t", fold=False):
    """The key the manual page gives a line: the chosen fields it has, in
    its order, joined by the delimiter (-F ' ' splits at runs of blanks)."""
    key = line
    if fields is not None:
        if delimiter == b" ":
            parts = [p for p in re.split(rb"[ \t\n]+", line) if p]
        else:
            parts = line.split(delimiter)
        ranges = field_ranges(fields)
        key = delimiter.join(p for n, p in enumerate(parts, 1)
                             if any(a <= n and (b is None or n <= b) for a, b in ranges))
    if fold:
        key = bytes(c + 32 if 65 <= c <= 90 else c for c in key)
    return key


def model_records(data, terminator=b"\n", crlf=False, skip_bad=False):
    """The records a run counts, and how many it skipped."""
    records = data.split(terminator)
    if records and records[-1] == b"":
        records.pop()
    if crlf:
        records = [r[:-1] if r.endswith(b"\r") else r for r in records]
    kept = [r for r in records if b"\0" not in r]
    check(skip_bad or len(kept) == len(records), "a NUL line without --skip-bad")
    return kept, len(records) - len(kept)


def model_listing(records, mode, only_key=False, low=1, high=None, **key):
    """What -u, -c, --sort=count and -t 2 print: each key's first line (or
    its key as first spelt, with -o) and count, as the mode orders them."""
    first, counts = {}, {}
    for record in records:
        k = model_key(record, **key)
        shown = model_key(record, **dict(key, fold=False)) if only_key else record
        first.setdefault(k, shown)
        counts[k] = counts.get(k, 0) + 1
    kept = [(first[k], counts[k]) for k in first if counts[k] >= low and (high is None or counts[k] <= high)]
    if mode != "-u" and mode != "-c":
        kept.sort(key=lambda item: -item[1])
        kept = kept[:2] if mode == "-t" else kept
    return [line if mode == "-u" else b"%d\t%s" % (n, line) for line, n in kept]


# Each mode as it is given, and whether it prints lines or the report.
KEY_MODES = {"report": [], "--json": ["--json"], "-u": ["-u"], "-c": ["-c"], "--sort": ["--sort=count"],
             "-t": ["-t", "2"], "-u --stats": ["-u", "--stats=STATS"],
             "-c --stats --json": ["-c", "--json", "--stats=STATS"]}
LINES = b"1:GET:/a\n2:get:/b\n3:PUT:/a\r\n4:GET\n5::/c\n2:get:/b\n6:put\n7:Get:/a\n"


def run_in_mode(binary, directory, mode, options, data):
    """Runs `options` in `mode` with `data` on stdin; returns the result and
    the stats and picture files' contents, None where not written."""
    stats, svg = os.path.join(directory, "stats"), os.path.join(directory, "picture.svg")
    for path in (stats, svg):
        if os.path.exists(path):
            os.unlink(path)
    args = [a.replace("STATS", stats).replace("SVG", svg) for a in KEY_MODES[mode] + options]
    result = run(binary, *args, stdin=data)
    read = lambda path: open(path, "rb").read() if os.path.exists(path) else None
    return result, read(stats), read(svg)


def case_every_option_in_every_mode(binary):
    # Each option in each mode is honoured, its effect seen in what the mode
    # prints or writes, or refused with a usage error that names it and the
    # mode; none is ignored.
    listing_modes = ("-u", "-c", "--sort", "-t", "-u --stats", "-c --stats --json")
    lines_given = lambda mode: mode in listing_modes
    # option: (args, how the input changes, the model's settings)
    options = {
        "-d": (["-d"], None, dict(low=2)), "--once": (["--once"], None, dict(high=1)),
        "--min-count=2": (["--min-count=2"], None, dict(low=2)),
        "-f2 -F:": (["-f2", "-F:"], None, dict(fields="2", delimiter=b":")),
        "-f 3,1 -F:": (["-f", "3,1", "-F:"], None, dict(fields="1,3", delimiter=b":")),
        "-F:": (["-F:"], None, None),
        "-i": (["-i"], None, dict(fold=True)),
        "-i -F: -f2": (["-i", "-F:", "-f2"], None, dict(fields="2", delimiter=b":", fold=True)),
        "-o -F: -f2": (["-o", "-F:", "-f2"], None, dict(only_key=True, fields="2", delimiter=b":")),
        "--stats": (["--stats=STATS"], None, {}), "--svg": (["--svg=SVG"], None, {}),
        "--no-timings": (["--no-timings"], None, {}),
        "-z": (["-z"], lambda d: d.replace(b"\n", b"\0"), dict(terminator=b"\0")),
        "--crlf": (["--crlf"], None, dict(crlf=True)),
        "--skip-bad": (["--skip-bad"], lambda d: d + b"bad\0line\n", dict(skip_bad=True)),
        "--sample": (["--sample"], None, {}),
    }
    # Refused: option -> the modes that refuse it, and what names the mode.
    refused = {"-d": "report", "--once": "report", "--min-count=2": "report", "-o -F: -f2": "report",
               "--stats": "report", "-F:": "all", "--no-timings": "lines without --stats"}
    with tempfile.TemporaryDirectory() as directory:
        for name, (args, change, model) in options.items():
            for mode in KEY_MODES:
                data = change(LINES) if change else LINES
                result, stats, svg = run_in_mode(binary, directory, mode, args, data)
                where = f"{mode} {name}"
                rule = refused.get(name)
                refuses = (rule == "all" or (rule == "report" and not lines_given(mode)) or
                           (rule == "lines without --stats" and mode in ("-u", "-c", "--sort", "-t")) or
                           (name == "--stats" and "--stats" in mode))
                if name == "--stats" and "--stats" in mode:
                    continue  # given twice: the mode's own --stats
                if refuses:
                    expect_error(result, args[0].split("=")[0] if args[0].startswith("--") else args[0][:2], status=2)
                    err = result.stderr.decode()
                    given = KEY_MODES[mode][0].split("=")[0] if KEY_MODES[mode] else "the report"
                    named = "--json" if "--json" in KEY_MODES[mode] else given
                    check(rule == "all" or named in err, f"{where}: {named} is not named in {err!r}")
                    check(stats is None and svg is None, f"{where}: a file was written")
                    continue
                check(result.returncode == 0, f"{where}: {result}")
                key = {k: v for k, v in model.items() if k in ("fields", "delimiter", "fold")}
                terminator = model.get("terminator", b"\n")
                if name == "--sample":
                    counts = [line.split(b"\t", 1) for line in split_lines(run(binary, "-c", "--sample").stdout)]
                    records, skipped = [line for n, line in counts for _ in range(int(n))], 0
                else:
                    records, skipped = model_records(data, terminator, model.get("crlf", False),
                                                     model.get("skip_bad", False))
                if lines_given(mode):
                    want = model_listing(records, mode.split()[0], model.get("only_key", False), model.get("low", 1),
                                         model.get("high"), **key)
                    check(result.stdout == b"".join(line + terminator for line in want),
                          f"{where}: {result.stdout!r}, want {want!r}")
                distinct = len({model_key(r, **key) for r in records})
                with_stats = "--stats" in mode or name == "--stats"
                report_text = stats if with_stats else result.stdout
                if mode in ("--json", "-c --stats --json"):
                    r = json.loads(report_text)
                    check((r["distinct"], r["lines"], r["skipped"]) == (distinct, len(records) + skipped, skipped),
                          f"{where}: {r['distinct']} keys, {r['lines']} lines, want {distinct}")
                    want_key = {"fields": None, "delimiter": None, "ignoreCase": bool(key.get("fold"))}
                    if "fields" in key:
                        want_key.update(fields=key["fields"], delimiter=key["delimiter"].decode())
                    check(r["key"] == want_key, f"{where}: {r['key']}")
                    check(("timeMs" in r) == (name != "--no-timings"), f"{where}: times")
                elif mode == "report" or with_stats:
                    text = report_text.decode()
                    check(f"  distinct keys   {distinct:12d}\n" in text, f"{where}: {distinct} keys wanted in {text}")
                    want_key = "field 2 of the line split at ':'" if key.get("fields") == "2" else (
                        "fields 1,3 of the line split at ':'" if "fields" in key else "the whole line")
                    if key.get("fold"):
                        want_key += ", ASCII case folded"
                    check(f"\nkeys\n  key             {want_key}\n" in text, f"{where}: no key line in {text}")
                    check(("\ntime\n" in text) == (name != "--no-timings"), f"{where}: times")
                else:
                    check(stats is None, f"{where}: a stats file without --stats")
                if name == "--svg":
                    root = ElementTree.fromstring(svg)
                    check(root.tag.endswith("svg") and f"{distinct} keys".encode() in svg, f"{where}: {svg[:300]!r}")
                else:
                    check(svg is None, f"{where}: a picture without --svg")


def case_fields_split_as_awk_splits_them(binary):
    # -f N with -F C against mawk's $N with -F C (awk's default for ' '):
    # the count of each line's key, so every line's key is held, in order.
    mawk = shutil.which("mawk")
    check(mawk is not None, "mawk is missing (Debian: mawk)")
    lines = [b"", b"a", b":", b"::", b"a:b", b":a", b"a:", b"a::b", b"  a  b  ", b"\ta\t\tb\t", b" \t ",
             b"x y\tz", b"one:two:three:four:five", b"a\\b\\\\c", b"\\", b"long field " * 6 + b":tail",
             b"12345678:9abcdefgh:ijklmnopq", b"\xe9t\xe9:caf\xe9", b"a b:c\td", b"r\r", b"a:b:c:d:e:f:g:h:i:j"]
    data = b"".join(line + b"\n" for line in lines) * 2
    for typed, awk_fs, delimiter in ((":", ":", b":"), ("\\t", "\\t", b"\t"), (" ", " ", b" "),
                                     ("\\\\", "\\\\", b"\\")):
        for n in (1, 2, 3, 5, 11):
            awk = subprocess.run([mawk, "-F", awk_fs, f"{{print ${n}}}"], input=data, capture_output=True)
            check(awk.returncode == 0, awk)
            keys = split_lines(awk.stdout)
            check(keys == [model_key(line, str(n), delimiter) for line in split_lines(data)],
                  f"the model differs from mawk -F {awk_fs!r} ${n}")
            want = b"".join(b"%d\t%s\n" % (keys.count(k), k) for k in dict.fromkeys(keys))
            for spelling in (["-F", typed, f"-f{n}"], [f"--delimiter={typed}", "--field", str(n)]):
                result = run(binary, "-c", "-o", *spelling, stdin=data)
                check(result.returncode == 0 and result.stdout == want,
                      f"{spelling}: {result.stdout!r}, want {want!r}")


def case_field_lists_as_cut_prints_them(binary):
    # -o -f LIST with -F C against cut -d C -f LIST, line by line; a line
    # without C, which cut prints whole, is field 1 here, as in awk.
    lines = [b"a:b:c:d:e", b"a::c", b":b:", b"a:b", b"a:", b":", b"::::", b"1:22:333:4444:55555:666666:7",
             b"x" * 40 + b":" + b"y" * 40 + b":z"]
    without = [b"", b"plain", b"no delimiter at all here, a longer one"]
    data = b"".join(line + b"\n" for line in lines + without)
    for fields in ("1,3", "2-4", "3-", "-2", "3,1", "1-2,4-", "2,2,3", "5", "1-"):
        cut = subprocess.run(["cut", "-d:", "-f" + fields], input=b"".join(line + b"\n" for line in lines),
                             capture_output=True)
        check(cut.returncode == 0, cut)
        keys = split_lines(cut.stdout) + [model_key(line, fields, b":") for line in without]
        check(keys == [model_key(line, fields, b":") for line in lines + without],
              f"the model differs from cut -f{fields}")
        for line in without:
            check(model_key(line, fields, b":") == (line if 1 in [a for a, _ in field_ranges(fields)] else b""),
                  f"{line!r}: a line without the delimiter is its field 1")
        want = b"".join(b"%d\t%s\n" % (keys.count(k), k) for k in dict.fromkeys(keys))
        result = run(binary, "-c", "-o", "-F:", "-f", fields, stdin=data)
        check(result.returncode == 0 and result.stdout == want, f"-f {fields}: {result.stdout!r}, want {want!r}")
        # -u -o lists the same keys once, and the report counts them.
        result = run(binary, "-u", "-o", "-F:", "-f", fields, stdin=data)
        check(result.stdout == b"".join(k + b"\n" for k in dict.fromkeys(keys)), f"-u -f {fields}: {result.stdout!r}")
        check(report(binary, "-F:", "-f", fields, stdin=data)["distinct"] == len(set(keys)), f"report -f {fields}")


def case_only_key_counts_shells_as_cut_sort_uniq(binary):
    # The example of --help and the manual page: users per login shell.
    example = "internstat -c -o -F: -f7 /etc/passwd"
    check(example in run(binary, "--help").stdout.decode().replace("\n                    ", " "), "not in --help")
    check(example in manual_examples(), "not among the manual's examples")
    with tempfile.TemporaryDirectory() as directory:
        passwd = "/etc/passwd" if os.path.exists("/etc/passwd") else os.path.join(directory, "passwd")
        if passwd != "/etc/passwd":
            with open(passwd, "wb") as f:
                f.write(b"root:x:0:0:root:/root:/bin/bash\nbin:x:1:1::/:/sbin/nologin\nu:x:9:9::/h:/bin/bash\n")
        result = run(binary, "-c", "-o", "-F:", "-f7", passwd)
        uniq = subprocess.run(["sh", "-c", f"cut -d: -f7 {passwd} | sort | uniq -c"], capture_output=True)
    got = [line.split(b"\t") for line in split_lines(result.stdout)]
    want = {shell: int(count) for count, shell in (line.split(None, 1) for line in split_lines(uniq.stdout))}
    check(result.returncode == 0 and all(len(pair) == 2 for pair in got), result)
    check({shell: int(count) for count, shell in got} == want and len(got) == len(want), f"{got} != {want}")
    # Without -o, the first whole line of each shell, as before.
    first = run(binary, "-c", "-F:", "-f7", passwd).stdout
    check(all(line.count(b":") == 6 for line in split_lines(first)), first)


def case_help_examples_run(binary):
    # Every whole command line --help shows runs, where the files it names
    # are, and prints without complaint.
    text = run(binary, "--help").stdout.decode().replace("\n                    ", " ")
    commands = sorted(set(re.findall(r"internstat -[^;)\n]*?(?=  |$)", text, re.M)))
    check(len(commands) >= 6, commands)
    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(binary)) + os.pathsep + os.environ["PATH"])
    with tempfile.TemporaryDirectory() as directory:
        for name, body in (("words", b"the\ncat\nthe\nHat\nhat\n"), ("access.log", b"10.0.0.1 - GET /\n10.0.0.1 - GET /\n")):
            with open(os.path.join(directory, name), "wb") as f:
                f.write(body)
        for command in commands:
            result = subprocess.run(["sh", "-c", command], cwd=directory, env=env, capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=60)
            check(result.returncode == 0 and not result.stderr, f"{command}: {result}")


def case_ignore_case_folds_every_capital(binary):
    # Each capital at each place of a key, beyond the first 8 bytes too,
    # meets its small letter in every mode; no other byte is folded.
    check(run(binary, "-c", "-i", stdin=b"abcdefghZ\nabcdefghz\n").stdout == b"2\tabcdefghZ\n", "Z past 8 bytes")
    upper = [(b"." * at + bytes([c]) + b"." * (20 - at)) for c in range(65, 91) for at in (0, 7, 8, 15, 16, 20)]
    others = [b"@k", b"[k", b"`k", b"{k", b"\xc1k", b"\xe1k"]
    data = b"".join(line + b"\n" for line in upper + others)
    both = data + bytes(c + 32 if 65 <= c <= 90 else c for c in data)
    result = run(binary, "-c", "-i", stdin=both)
    check(result.stdout == b"".join(b"2\t%s\n" % line for line in upper + others), f"-c -i: {result.stdout[:300]!r}")
    distinct = len(upper) + len(others)
    check(report(binary, "-i", stdin=both)["distinct"] == distinct, "the report folds as -c does")
    check(report(binary, "-i", "-f1", stdin=both)["distinct"] == distinct, "and with -f")


def case_report_without_timings_under_stats(binary):
    # --no-timings beside a listing leaves the times out of the --stats
    # report, text or JSON, as it does from the report's own modes.
    with tempfile.TemporaryDirectory() as directory:
        stats = os.path.join(directory, "s")
        for json_too in (False, True):
            args = ["-u", f"--stats={stats}", "--no-timings"] + (["--json"] if json_too else [])
            check(run(binary, *args, stdin=b"a\nb\na\n").returncode == 0, args)
            with open(stats, "rb") as f:
                text = f.read()
            check(text and all(word not in text for word in (b"time", b" ms", b"peak", b"Ms\"")), f"{args}: {text}")
            args.remove("--no-timings")
            run(binary, *args, stdin=b"a\nb\na\n")
            with open(stats, "rb") as f:
                check(b"peak" in f.read(), f"{args}: no times without --no-timings")
    expect_error(run(binary, "--unique=", stdin=b"a\n"), "--unique takes no value", status=2)


def case_output_files_opened_before_input(binary):
    # A path that cannot be written is refused before any input is read:
    # here the input never ends, and the tool stops at once.  When no input
    # could be read, or the run fails, no file is written, and one that was
    # there is left as it was.
    with tempfile.TemporaryDirectory() as directory:
        bad = os.path.join(directory, "no", "such.svg")
        for args in (["-u", f"--svg={bad}"], [f"--svg={bad}"], ["-c", f"--stats={bad}"], ["--json", f"--svg={directory}"]):
            process = subprocess.Popen([binary, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            try:
                out, err = process.communicate(timeout=30)
            finally:
                process.kill()
            check(process.returncode == 1 and out == b"" and err.count(b"\n") == 1, f"{args}: {out!r} {err!r}")
        picture, stats = os.path.join(directory, "x.svg"), os.path.join(directory, "s")
        for args, status in ((["--svg=" + picture, "/no/such"], 1), (["--json", "--svg=" + picture, "/no/such"], 1),
                             (["-u", "--stats=" + stats, "--svg=" + picture, "/no/such"], 1),
                             (["-u", "--stats=" + stats, "-"], 1)):
            stdin = b"a\nb\0\n" if args[-1] == "-" else b""
            result = run(binary, *args, stdin=stdin)
            check(result.returncode == status and not os.path.exists(picture) and not os.path.exists(stats),
                  f"{args}: {result}, {os.listdir(directory)}")
        for path in (picture, stats):
            with open(path, "wb") as f:
                f.write(b"kept")
        run(binary, "-c", "--stats=" + stats, "--svg=" + picture, "/no/such")
        for path in (picture, stats):
            with open(path, "rb") as f:
                check(f.read() == b"kept", f"{path} changed though no input was read")
        # Written, once some input was read: over the old contents, wholly.
        result = run(binary, "-c", "--stats=" + stats, "--svg=" + picture, "/no/such", "-", stdin=b"a\n")
        check(result.returncode == 1 and result.stdout == b"1\ta\n", result)
        with open(stats, "rb") as f:
            check(f.read().startswith(b"verdict: "), "the stats file")
        check(ElementTree.parse(picture).getroot().tag.endswith("svg"), "the picture")
        # A file that is not a regular one takes the report as it comes.
        result = subprocess.run(["sh", "-c", f"{binary} -u --stats=/dev/stderr 2>&1 >/dev/null"], input=b"a\n",
                                capture_output=True)
        check(result.returncode == 0 and result.stdout.startswith(b"verdict: "), result)


def case_long_line_held_once(binary):
    # A line of 40 MiB is held once, in every mode: under an address space
    # of 1.5 times the line and 28 MiB, each counts it (the tool needs 72
    # to 76).  A second copy does not fit: one beside the reader's buffer,
    # or the buffer twice while it grows, took 112 to 156; the JSON
    # report's escaped key and report string 272; beside a counting mode's
    # --stats or --svg, the key built for the module's table and the
    # listing's copy of the line 155.  The line in capitals, which -i folds
    # where it lies when one table holds it; beside a counting mode its
    # folded copy is a second one, which is left out.
    line = b"a" * (40 << 20)
    data = b"x\n" + line + b"\ny\nx\n"
    capitals = b"x\n" + line.upper() + b"\ny\nX\n"
    limit = (60 << 20) + (28 << 20)
    for args, stdin, want in (
            (["-u"], data, b"x\n" + line + b"\ny\n"), (["-c"], data, b"2\tx\n1\t" + line + b"\n1\ty\n"),
            (["-u", "-o"], data, b"x\n" + line + b"\ny\n"), (["-c", "-f1"], data, None), (["-t", "1"], data, b"2\tx\n"),
            (["-z", "-u"], data, data + b"\0"), (["--no-timings"], data, None), (["-i"], capitals, None),
            (["-f1", "-F:"], data, None), (["--json"], data, None),
            (["-c", "-i"], capitals, b"2\tx\n1\t" + line.upper() + b"\n1\ty\n"),
            (["-c", "-o", "-i"], capitals, b"2\tx\n1\t" + line.upper() + b"\n1\ty\n"),
            (["-u", "--stats=/dev/null"], data, None), (["-u", "-i", "--stats=/dev/null"], data, None),
            (["-c", "-o", "-i", "--svg=/dev/null"], data, None), (["-c", "-f1", "-F:", "--stats=/dev/null"], data, None)):
        result = run(binary, *args, stdin=stdin, limit=limit)
        check(result.returncode == 0 and result.stderr == b"", f"{args}: {result.returncode} {result.stderr!r}")
        check(want is None or result.stdout == want, f"{args}: {len(result.stdout)} bytes")
        if "--json" in args:
            check(json.loads(result.stdout)["distinct"] == 3, result.stdout[-400:])
        elif args[0] in ("--no-timings", "-i", "-f1"):
            check(b"  distinct keys              3\n" in result.stdout, result.stdout[:400])


def help_options(text):
    """(letter, name, value) of each option --help lists, in order."""
    found = []
    for line in text.split("\noptions:\n", 1)[1].split("\n  --  ", 1)[0].splitlines():
        m = re.match(r"  (?:-(\w), |    )--([\w-]+)(?:=(\w+))?", line)
        if m:
            found.append(m.groups())
    return found


def manual_options():
    """The same of each option the manual page's OPTIONS give, in order."""
    with open(os.path.join(HERE, "..", "..", "man", "internstat.1")) as f:
        page = f.read()
    section = page.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    found = []
    for head in re.findall(r"^\.TP\n(.*)$", section, re.M):
        text = re.sub(r"^\.B[IR]? ", "", head).replace("\\-", "-").replace("\\fI", "").replace("\\fP", "")
        text = re.sub(r'\s*"\s*,\s*"\s*', ", ", text).replace('"', "")
        text = re.sub(r"\s*=\s*", "=", text).strip()
        m = re.fullmatch(r"(?:-(\w), )?--([\w-]+)(?:[= ](\w+))?", text)
        check(m is not None or text == "--", f"the manual's option {head!r}")
        if m:
            found.append(m.groups())
    return found


def readme_text():
    with open(os.path.join(HERE, "..", "..", "README.md"), encoding="utf-8") as f:
        return f.read()


def case_readme_sample_is_the_head_of_what_sample_prints(binary):
    # The README shows the head of the report `make sample` prints (it runs
    # internstat --sample), cut where a line of "..." stands.
    block = re.search(r"^<!-- block: sample -->\n```\n(.*?)^\.\.\.\n```\n", readme_text(), re.M | re.S)
    check(block is not None, "README.md: no block sample ending in a line of ...")
    printed = run(binary, "--sample")
    check(printed.returncode == 0, printed)
    check(printed.stdout.decode().startswith(block.group(1)),
          f"the README's sample:\n{block.group(1)}\nis not the head of --sample's report:\n"
          f"{printed.stdout.decode()[:len(block.group(1)) + 200]}")


def readme_options():
    """The same of each row of the README's table of internstat's options."""
    section = readme_text().split("\n## internstat\n", 1)[1].split("\n## ", 1)[0]
    found = []
    for cell in re.findall(r"^\| (`-[^|]*) \|", section, re.M):
        long = re.search(r"`--([\w-]+)(?:[= ](\w+))?`", cell)
        short = re.search(r"`-(\w)(?: \w+)?`", cell)
        check(long is not None, f"the README's option {cell!r}")
        found.append((short.group(1) if short else None, long.group(1), long.group(2)))
    return found


def case_option_lists_held_to_the_parser(binary):
    # The parser's table is the one list of the options: --help prints it,
    # and the manual page's OPTIONS and the README's table name the same
    # options, in the same order, each with the same short name and value.
    listed = help_options(run(binary, "--help").stdout.decode())
    check(len(listed) >= 20 and ("o", "only-key", None) in listed and ("f", "field", "LIST") in listed, listed)
    check(manual_options() == listed, f"man/internstat.1: {manual_options()}\n!= --help: {listed}")
    readme = readme_options()
    missing = [option for option in listed if option not in readme and option[1] not in ("help", "version")]
    check(not missing and readme == [o for o in listed if o in readme], f"README: {readme}\n!= --help: {listed}")


CASES = {name[5:]: func for name, func in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        print("\n".join(CASES))
        sys.exit(0)
    binary, case = sys.argv[1], sys.argv[2]
    try:
        CASES[case](binary)
    except AssertionError as failure:
        print(f"FAIL {case}: {failure}")
        sys.exit(1)
    except Skip as reason:
        print(f"skip {case}: {reason}")
        sys.exit(SKIPPED)
    print(f"ok {case}")
