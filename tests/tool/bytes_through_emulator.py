#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end cases of a cross-built internstat, run through the target's
emulator (Wine for Windows): bytes go through as they are, whatever the
platform's text conventions, and the report's figures come from the
platform's own calls.  The full end-to-end suite (test_internstat.py) needs
a pty and POSIX resource limits, so it runs on native builds only.

Usage: bytes_through_emulator.py CASE EMULATOR... TOOL
"""
import json
import os
import subprocess
import sys
import tempfile


def run(command, *args, stdin=b""):
    result = subprocess.run([*command, *args], input=stdin, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"{args} exit {result.returncode}: {result.stderr!r}")
    return result.stdout


def expect(got, want, what):
    if got != want:
        raise AssertionError(f"{what}: got {got!r}, want {want!r}")


# A CR before the LF, a Ctrl-Z byte (the end of a text stream on Windows)
# and a byte above 0x7F: all part of the keys; the output keeps LF endings.
RAW = b"a\r\nb\x1ab\n\xff\na\r\nlast"


def case_unique_keeps_cr_and_ctrl_z_from_stdin(tool):
    expect(run(tool, "--unique", stdin=RAW), b"a\r\nb\x1ab\n\xff\nlast\n", "stdin")


def case_unique_keeps_cr_and_ctrl_z_from_a_file(tool):
    with tempfile.NamedTemporaryFile(delete=False, dir=os.getcwd()) as f:
        f.write(RAW)
    try:
        # Wine maps the build tree into the Windows file system, so a
        # relative name reaches the same file.
        expect(run(tool, "--unique", os.path.basename(f.name)), b"a\r\nb\x1ab\n\xff\nlast\n", "file")
    finally:
        os.unlink(f.name)


def case_zero_terminated_count(tool):
    expect(run(tool, "-z", "--count", stdin=b"x\ny\0z\0x\ny\0"), b"2\tx\ny\x001\tz\x00", "-z")


def case_report_has_peak_memory(tool):
    report = json.loads(run(tool, "--json", stdin=b"k1\nk2\nk1\n"))
    expect((report["lines"], report["distinct"]), (3, 2), "counts")
    if report["memory"]["peakProcessBytes"] <= 0:
        raise AssertionError(f"no peak memory: {report['memory']}")


CASES = {name[5:]: func for name, func in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        sys.exit(0)
    case, command = sys.argv[1], sys.argv[2:]
    try:
        CASES[case](command)
    except AssertionError as failure:
        print(f"FAIL {case}: {failure}")
        sys.exit(1)
    print(f"ok {case}")
