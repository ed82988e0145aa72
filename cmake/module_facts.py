# SPDX-License-Identifier: MIT
"""Reads cmake/module_facts.sh: each line NAME=(WORD...) there is the list
read()["NAME"] here.  For the Python checks (tests/platform/kernel_blocks.py,
tests/fact_copies.py), which import it from this folder."""
import pathlib
import re

FACTS = pathlib.Path(__file__).resolve().with_name("module_facts.sh")


def read(path=FACTS):
    """{name: [word, ...]} of every NAME=(WORD...) line of the file."""
    facts = {}
    for line in pathlib.Path(path).read_text().splitlines():
        if not re.match(r"[a-z_0-9]+=\(", line):
            continue
        match = re.fullmatch(r"([a-z_0-9]+)=\(([^)]*)\)", line)
        if match is None:
            raise ValueError(f"{path}: not NAME=(WORD...): {line}")
        facts[match.group(1)] = match.group(2).split()
    return facts


def export_names(facts):
    """The exported functions' names, without their version nodes."""
    return [export.split("@")[0] for export in facts["module_exports"]]
