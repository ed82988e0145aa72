#!/usr/bin/env python3
"""End-to-end tests of the internstat binary: run it, check what it prints.

Usage: test_internstat.py BINARY CASE   (CTest runs one case per test)
"""
import json
import os
import pty
import resource
import select
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixture.txt")
CHUNK = 1 << 18  # the reader's chunk size


def run(binary, *args, stdin=b"", limit=None):
    def set_limit():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return subprocess.run([binary, *args], input=stdin, capture_output=True,
                          preexec_fn=set_limit, timeout=120)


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

def case_fixture_figures(binary):
    r = report(binary, FIXTURE)
    want = {"inputs": [FIXTURE], "lines": 7, "distinct": 6, "duplicates": 1, "skipped": 0,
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
    for line in [f"input\n  {FIXTURE}\n", "lines read                 7", "distinct keys              6",
                 "slotCount                256", "0x00000840  2 keys: Aa BB"]:
        check(line in text, f"{line!r} missing from report:\n{text}")


def case_json_is_consistent(binary):
    r = report(binary, "--sample")
    check(r["inputs"] == ["built-in sample"], r["inputs"])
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
    title = ("probe length, successful search, one per line read "
             "(mean 1.60, max 2 slots inspected; 0.0% of lines above 8)")
    check(title in text, text)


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
    check(r["inputs"] == [{"utf8": False, "hex": name.hex()}], r["inputs"])
    examples = sorted((g["examples"] for g in r["largestHashGroups"]), key=str)
    want = sorted([[k.decode() for k in keys[:2]],
                   [{"utf8": False, "hex": k.hex()} for k in keys[2:]]], key=str)
    check(examples == want, examples)


def case_text_report_cuts_long_keys(binary):
    tail = b"x" * 1_000_000
    result = run(binary, stdin=b"Aa" + tail + b"\nBB" + tail + b"\n")
    text = result.stdout.decode()
    check(result.returncode == 0 and max(len(line) for line in text.splitlines()) < 200, text[:300])
    check("Aa" + "x" * 38 + "...(1000002 bytes)" in text, text)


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
        check(r["inputs"] == [first, "standard input", second], r["inputs"])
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
            ready, _, _ = select.select([process.stdout], [], [], 10)
            check(ready, f"{line!r} not written while the input is open")
            check(os.read(process.stdout.fileno(), 100) == line, "wrong line written")
        process.stdin.close()
        check(process.wait(timeout=10) == 0 and process.stdout.read() == b"", "wrong end")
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
    for args in (["--top"], ["--top", "0"], ["--top", "-3"], ["--top", "x"],
                 ["--top", "3", "--count"], ["--json", "--unique"]):
        expect_error(run(binary, *args, stdin=b"a\n"), status=2)


def case_top_refuses_what_is_not_a_whole_number(binary):
    # Spelt apart or joined, long or short: each is one usage error.
    for args in (["--top", "3x"], ["--top", "3 "], ["--top", "3.0"], ["--top", "-3"],
                 ["--top", ""], ["--top", "x"], ["--top=3x"], ["--top="], ["-t", "3x"],
                 ["-t", "-1"]):
        expect_error(run(binary, *args, stdin=b"a\nb\na\n"), status=2)


def case_error_missing_file(binary):
    expect_error(run(binary, FIXTURE, "/no/such/file"), "/no/such/file", "No such file")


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


def case_error_unknown_option(binary):
    expect_error(run(binary, "--frobnicate", FIXTURE), "unknown option '--frobnicate'", status=2)


def case_help_and_version(binary):
    help_text = run(binary, "--help")
    check(help_text.returncode == 0 and b"usage: internstat" in help_text.stdout, help_text)
    for topic in [b"probe length", b"unsuccessful search", b"growLimit", b"longest run",
                  b"Exit status: 0", b"NUL byte", b"--unique writes each new line at once",
                  b"process's peak", b"--count", b"--top N"]:
        check(topic in help_text.stdout, f"--help does not explain {topic!r}")
    version = run(binary, "--version")
    check(version.returncode == 0 and version.stdout.startswith(b"internstat "), version)


def case_terminal_input_says_sample(binary):
    leader, follower = pty.openpty()
    try:
        result = subprocess.run([binary], stdin=follower, capture_output=True, timeout=60)
    finally:
        os.close(leader)
        os.close(follower)
    check(result.returncode == 0, result.stderr)
    check(b"built-in sample" in result.stderr, result.stderr)
    check(result.stdout.startswith(b"input\n  built-in sample\n"), result.stdout[:100])


def case_empty_input(binary):
    r = report(binary, stdin=b"")
    check((r["lines"], r["distinct"], r["slotCount"]) == (0, 0, 256), r)
    lines = run(binary, stdin=b"").stdout.decode().splitlines()
    title = [i for i, line in enumerate(lines) if line.startswith("probe length, successful")]
    check(len(title) == 2 and title[1] == title[0] + 1, f"empty histogram shows rows: {lines}")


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
