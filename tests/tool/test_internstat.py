#!/usr/bin/env python3
"""End-to-end tests of the internstat binary: run it, check what it prints.

Usage: test_internstat.py BINARY CASE   (CTest runs one case per test)
"""
import json
import os
import resource
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixture.txt")


def run(binary, *args, stdin=b"", limit=None):
    def set_limit():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return subprocess.run([binary, *args], input=stdin, capture_output=True,
                          preexec_fn=set_limit, timeout=120)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def expect_error(result, *fragments, status=1):
    """One line on stderr holding every fragment, nothing on stdout."""
    err = result.stderr.decode("latin-1")
    check(result.returncode == status, f"exit {result.returncode}, want {status}; stderr {err!r}")
    check(result.stdout == b"", f"stdout not empty: {result.stdout[:200]!r}")
    check(err.count("\n") == 1 and err.startswith("internstat: "), f"not one line: {err!r}")
    for fragment in fragments:
        check(fragment in err, f"{fragment!r} missing from {err!r}")


def awk_unique(data):
    """What awk '!seen[$0]++' prints: records split at LF, each with LF."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    seen, out = set(), []
    for line in lines:
        if line not in seen:
            seen.add(line)
            out.append(line + b"\n")
    return b"".join(out)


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
    want = {"lines": 7, "distinct": 6, "duplicates": 1, "skipped": 0, "slotCount": 256,
            "growLimit": 85, "entryCount": 6, "enlargements": 0, "keysSharingHash": 2,
            "sharedHashGroups": 1}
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
    for line in ["lines read                 7", "distinct keys              6",
                 "slotCount                256", "0x00000840  2 keys: Aa BB"]:
        check(line in text, f"{line!r} missing from report:\n{text}")


def case_json_is_consistent(binary):
    r = report(binary, "--sample")
    check(r["lines"] == r["distinct"] + r["duplicates"], r)
    check(r["distinct"] > 2000 and r["keysSharingHash"] > 0, r)
    hits = sum(b["count"] for b in r["probeHit"]["buckets"])
    misses = sum(b["count"] for b in r["probeMiss"]["buckets"])
    check(hits == r["distinct"], f"hit histogram counts {hits} keys")
    check(misses == r["slotCount"], f"miss histogram counts {misses} home slots")
    check(r["slotCount"] == 256 << r["enlargements"], r)
    check(r["growLimit"] == r["slotCount"] // 3, r)


def case_json_escapes_any_bytes(binary):
    # A high byte and a quote in keys that share a hash still give valid JSON.
    data = b'x\xe9"Aa\nx\xe9"BB\n'
    r = report(binary, stdin=data)
    check(r["largestHashGroups"][0]["examples"] == ['x\u00e9"Aa', 'x\u00e9"BB'], r)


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


def case_several_files(binary):
    first, second = temp_file(b"one\ntwo\n"), temp_file(b"two\nthree")
    try:
        result = run(binary, "--unique", first, "-", second, stdin=b"zero\none\n")
        check(result.stdout == b"one\ntwo\nzero\nthree\n", result.stdout)
    finally:
        os.unlink(first)
        os.unlink(second)


def case_error_missing_file(binary):
    expect_error(run(binary, FIXTURE, "/no/such/file"), "/no/such/file", "No such file")


def case_error_unreadable_file(binary):
    with tempfile.TemporaryDirectory() as directory:
        expect_error(run(binary, directory), directory, "Is a directory")


def case_error_nul_line(binary):
    path = temp_file(b"ok\nbad\0line\nmore\n")
    try:
        expect_error(run(binary, path), f"{path}:2:", "NUL")
        expect_error(run(binary, "--unique", path), f"{path}:2:", "NUL")
        r = report(binary, "--skip-bad", path)
        check((r["lines"], r["skipped"], r["distinct"]) == (2, 1, 2), r)
        out = run(binary, "--unique", "--skip-bad", path).stdout
        check(out == b"ok\nmore\n", out)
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


def case_error_unknown_option(binary):
    expect_error(run(binary, "--frobnicate", FIXTURE), "unknown option '--frobnicate'", status=2)


def case_help_and_version(binary):
    help_text = run(binary, "--help")
    check(help_text.returncode == 0 and b"usage: internstat" in help_text.stdout, help_text)
    version = run(binary, "--version")
    check(version.returncode == 0 and version.stdout.startswith(b"internstat "), version)


def case_empty_input(binary):
    r = report(binary, stdin=b"")
    check((r["lines"], r["distinct"], r["slotCount"]) == (0, 0, 256), r)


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
    print(f"ok {case}")
