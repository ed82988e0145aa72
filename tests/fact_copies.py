#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Holds each copy of a fact that cannot read its source to that source.

Every fact of the project is written once: the module's exports, kernels
and calls in cmake/module_facts.sh, the version in src/hashtab.h, the
matrix's steps in tests/platform/run_matrix.sh's table, the package sets in
tests/platform/install_deps.sh.  What can read them does.  The rest (the
linker map, the Debian symbols file, the manual pages, a C header's macros,
the documents) is checked here: each check is a test of the suite,
Facts.<CheckName>, and fails naming the copy, what it says and what its
source says.

    tests/fact_copies.py --list        the checks, one a line, as their tests are named
    tests/fact_copies.py [CHECK...]    run these (default: all); status 1 if one fails
    tests/fact_copies.py --write       write the generated blocks again from their sources
"""
import difflib
import fnmatch
import functools
import os
import pathlib
import re
import shlex
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "cmake"))
import module_facts  # noqa: E402  (from the folder just added)

FACTS = module_facts.read()
CHECKS = {}


class Mismatch(Exception):
    """A copy that says something other than its source."""


def check(function):
    """Registers a check under its name in CamelCase, as its test is named."""
    CHECKS["".join(word.capitalize() for word in function.__name__.split("_"))] = function
    return function


@functools.lru_cache(maxsize=None)
def text_of(relative):
    """A file of the tree as text (bytes that are not UTF-8, as in the fuzz
    corpora, replaced)."""
    return (ROOT / relative).read_text(encoding="utf-8", errors="replace")


def output_of(*command):
    return subprocess.run(command, cwd=ROOT, check=True, capture_output=True, text=True).stdout


def expect(found, expected, what):
    if found != expected:
        raise Mismatch(f"{what}: {found!r}, where its source says {expected!r}")


def header_version():
    """(major, minor, patch) from src/hashtab.h's HASHTAB_VERSION_* lines."""
    text = text_of("src/hashtab.h")
    return tuple(int(re.search(rf"^#define HASHTAB_VERSION_{part} (\d+)$", text, re.M).group(1))
                 for part in ("MAJOR", "MINOR", "PATCH"))


def exports():
    """{(function, version node)} of module_exports."""
    return {tuple(export.split("@")) for export in FACTS["module_exports"]}


def matrix_steps():
    """The matrix's steps in order: (name, sets, ci, beside, what it catches)."""
    return [tuple(line.split("\t")) for line in
            output_of("bash", "tests/platform/run_matrix.sh", "--table").splitlines()]


@functools.lru_cache(maxsize=None)
def tree_files():
    """Every file of the source tree, relative to it (no build/, no .git)."""
    files = []
    for folder, subfolders, names in os.walk(ROOT):
        subfolders[:] = [name for name in subfolders
                         if name not in (".git", "build") or pathlib.Path(folder) != ROOT]
        files += [str(pathlib.Path(folder, name).relative_to(ROOT)) for name in names]
    return tuple(sorted(files))


# ---------------------------------------------------------------------------
# The exported functions and their version nodes.

@check
def linker_map_exports_the_functions_of_module_facts():
    text = re.sub(r"/\*.*?\*/", "", text_of("cmake/hashtab.map"), flags=re.S)
    found = set()
    hides_the_rest = False
    for node, body in re.findall(r"([A-Za-z_][\w.]*)\s*\{(.*?)\}[^;]*;", text, re.S):
        exported, _, local = body.partition("local:")
        exported = exported.replace("global:", "")
        found |= {(name, node) for name in re.findall(r"([A-Za-z_]\w*)\s*;", exported)}
        hides_the_rest |= re.fullmatch(r"\s*\*\s*;\s*", local) is not None
    expect(sorted(found), sorted(exports()), "cmake/hashtab.map exports")
    if not hides_the_rest:
        raise Mismatch("cmake/hashtab.map: no node ends with local: *; everything else would be exported")


@check
def debian_symbols_file_lists_the_functions_of_module_facts():
    lines = [line for line in text_of("debian/libhashtab1.symbols").splitlines()
             if not line.startswith("#")]
    major = header_version()[0]
    expect(lines[0], f"libhashtab.so.{major} libhashtab{major} #MINVER#",
           "debian/libhashtab1.symbols: the library line")
    entries = [re.fullmatch(r" (\S+)@(\S+) (\d+)\.(\d+)\.(\d+)", line)
               for line in lines[1:] if not line.startswith("* ")]
    if None in entries:
        raise Mismatch(f"debian/libhashtab1.symbols: a line not NAME@NODE X.Y.Z: {lines}")
    # Each node is also a symbol of its own, which the linker defines.
    nodes = {node for _, node in exports()}
    expect(sorted(entry.group(1, 2) for entry in entries),
           sorted(exports() | {(node, node) for node in nodes}), "debian/libhashtab1.symbols lists")
    for entry in entries:
        if tuple(map(int, entry.group(3, 4, 5))) > header_version():
            raise Mismatch(f"debian/libhashtab1.symbols: {entry.group(0).strip()} comes with a "
                           f"version after this one, {'.'.join(map(str, header_version()))}")


@check
def readme_api_table_names_the_functions_of_module_facts():
    # The C functions' table, before the C++ owner's subsection.
    section = re.split(r"\n##+ ", text_of("README.md").split("\n## API\n", 1)[1], 1)[0]
    listed = re.findall(r"^\| `[^`(]*?\b(\w+)\(", section, re.M)
    expect(sorted(listed), sorted(name for name, _ in exports()), "README.md: the API table's functions")


# ---------------------------------------------------------------------------
# The version.

@check
def manual_pages_carry_the_header_version():
    version = ".".join(map(str, header_version()))
    pages = sorted((ROOT / "man").glob("*.[1-9]"))
    if not pages:
        raise Mismatch("man/ holds no page")
    for page in pages:
        title = next(line for line in page.read_text(encoding="utf-8").splitlines()
                     if line.startswith(".TH "))
        fields = shlex.split(title)
        expect(fields[1:3], [page.stem.upper(), page.suffix[1:]], f"man/{page.name}: .TH name and section")
        expect(fields[4], f"hashtab {version}", f"man/{page.name}: .TH source")


# ---------------------------------------------------------------------------
# The kernels.

@check
def kernel_macros_are_the_values_of_module_facts():
    text = text_of("src/hash_kernels.h")
    values = FACTS["kernel_values"]
    defined = dict(re.findall(r"^#define ZEL_HASHTAB_KERNEL_([A-Z0-9_]+) (\d+)$", text, re.M))
    expect(defined, {value.upper(): str(i) for i, value in enumerate(values)},
           "src/hash_kernels.h: ZEL_HASHTAB_KERNEL_<VALUE> macros")
    # The numbers that the setting's check takes as valid.
    known = re.findall(r"^#define ZEL_HASH_KNOWN_KERNEL_(\d+) 1$", text, re.M)
    expect(known, [str(i) for i in range(len(values))], "src/hash_kernels.h: ZEL_HASH_KNOWN_KERNEL_<N>")
    expect(len(FACTS["kernel_functions"]), len(values), "cmake/module_facts.sh: kernel_functions")


@check
def kernel_value_lists_in_the_documents_are_those_of_module_facts():
    expected = "|".join(FACTS["kernel_values"])
    for document in ("README.md", "CONTRIBUTING.md", "doc/design.md", *doc_pages(), "src/hashtab.h",
                     "src/hash_kernels.h", "CMakeLists.txt"):
        for listed in re.findall(r"HASHTAB_KERNEL=((?:[a-z0-9]+\|)+[a-z0-9]+)", text_of(document)):
            expect(listed, expected, f"{document}: HASHTAB_KERNEL's values")


# ---------------------------------------------------------------------------
# The matrix.

TABLE_START = "<!-- generated by tests/fact_copies.py from tests/platform/run_matrix.sh --table -->\n"
TABLE_END = "<!-- end of the generated table -->\n"


def steps_table():
    rows = ["| step | CI | what it catches |", "|---|---|---|"]
    rows += [f"| `{name}` | {ci.replace('-', '')} | {what.replace('|', '&#124;')} |"
             for name, _, ci, _, what in matrix_steps()]
    return "\n".join(rows) + "\n"


def generated_table(text, document):
    start, end = text.find(TABLE_START), text.find(TABLE_END)
    if start < 0 or end < start:
        raise Mismatch(f"{document}: no generated table between {TABLE_START.strip()} and {TABLE_END.strip()}")
    return start + len(TABLE_START), end


@check
def design_doc_table_of_steps_is_the_matrix_table():
    text = text_of("doc/design.md")
    start, end = generated_table(text, "doc/design.md")
    if text[start:end] != steps_table():
        difference = difflib.unified_diff(text[start:end].splitlines(), steps_table().splitlines(),
                                          "doc/design.md", "run_matrix.sh --table", lineterm="")
        raise Mismatch("doc/design.md: the table of steps is not run_matrix.sh's "
                       "(tests/fact_copies.py --write makes it again):\n" + "\n".join(difference))


def code_of(text):
    """The inline code spans and the lines of the fenced blocks of Markdown."""
    spans = []
    for block in re.findall(r"^```[^\n]*\n(.*?)^```", text, re.M | re.S):
        spans += [line.split(" #")[0].strip() for line in block.splitlines()]
    outside = re.sub(r"^```[^\n]*\n.*?^```", "", text, flags=re.M | re.S)
    spans += [" ".join(span.split()) for span in re.findall(r"`([^`]+)`", outside)]
    return [span for span in spans if span]


@check
def documents_name_only_steps_of_the_matrix():
    steps = {name for name, *_ in matrix_steps()}
    for document in ("README.md", "CONTRIBUTING.md", "doc/design.md", *doc_pages()):
        text = text_of(document)
        named = []
        for span in code_of(text):
            for arguments in re.findall(r"run_matrix\.sh((?: [a-z0-9]+)+)", span):
                named += arguments.split()
        # The platform checks' headings in doc/design.md: - **`aarch64`, `riscv64`**: ...
        if document == "doc/design.md":
            for heading in re.findall(r"^- \*\*(.*?)\*\*", text, re.M):
                named += re.findall(r"`([^`]+)`", heading)
        unknown = sorted(set(named) - steps)
        if unknown:
            raise Mismatch(f"{document} names matrix steps that do not exist: {unknown}")


@check
def install_deps_sets_are_distinct_and_each_is_used():
    sets = dict(line.split("\t") for line in
                output_of("bash", "tests/platform/install_deps.sh", "--list").splitlines())
    named = {}
    for name, step_sets, *_ in matrix_steps():
        for wanted in step_sets.split(","):
            named.setdefault(wanted, f"the matrix step {name}")
    for relative in tree_files():
        if relative.endswith((".sh", "Makefile")) and relative != "tests/platform/install_deps.sh":
            for line in text_of(relative).splitlines():
                if line.strip().startswith("#"):
                    continue
                for wanted in re.findall(r"install_deps\.sh ([a-z0-9 ]+)", line):
                    for one in wanted.split():
                        named.setdefault(one, relative)
    missing = sorted(f"{wanted} (by {user})" for wanted, user in named.items() if wanted not in sets)
    if missing:
        raise Mismatch(f"install_deps.sh has no set {', '.join(missing)}")
    unused = sorted(set(sets) - set(named))
    if unused:
        raise Mismatch(f"install_deps.sh: no step or script installs the sets {unused}")
    by_packages = {}
    for name, packages in sets.items():
        by_packages.setdefault(frozenset(packages.split()), []).append(name)
    same = [sorted(names) for names in by_packages.values() if len(names) > 1]
    if same:
        raise Mismatch(f"install_deps.sh: these sets hold the same packages, so one would do: {same}")


# ---------------------------------------------------------------------------
# The documents' paths and commands.

FILE_NAME = re.compile(r"[\w.-]+\.(sh|py|mjs|h|hpp|c|cpp|cmake|in|md|json|map|symbols|txt|abi)$")
TEST_NAME = re.compile(r"[A-Z][A-Za-z]+\.[A-Z][A-Za-z0-9_-]*\*?$")
# internstat's end-to-end tests, Internstat.CASE, one per case of its script.
TOOL_TEST_NAME = re.compile(r"Internstat\.[a-z][a-z0-9_]*$")
# Programs of the system that documents name; their arguments are not the tree's.
SYSTEM_PROGRAMS = {"cmake", "ctest", "git", "sudo", "apt-get", "cc", "gcc", "g++", "clang",
                   "clang++", "valgrind", "man", "pkg-config", "taskset", "lintian", "groff",
                   "abidiff", "abidw", "objcopy", "nm", "node", "qemu-x86_64", "musl-gcc"}


def tree_paths():
    """Every file and folder of the tree, folders ending in /."""
    paths = set()
    for relative in tree_files():
        paths.add(relative)
        parts = pathlib.PurePath(relative).parts
        paths |= {"/".join(parts[:i]) + "/" for i in range(1, len(parts))}
    return paths


def path_exists(token, document, paths):
    """A path of the tree by its whole name from the top or from the
    document's folder, or by its end (`input/`, `hashtab.cpp`); a pattern
    when it has a *, or a word in capitals that stands for a name
    (`man/NAME.3`) and the path is not there as it is written."""
    if not path_exists_as_written(token, document, paths):
        placeholders = re.sub(r"(?<![A-Za-z])[A-Z][A-Z0-9_]+(?![a-z])", "*", token)
        return placeholders != token and path_exists_as_written(placeholders, document, paths)
    return True


def path_exists_as_written(token, document, paths):
    here = str(pathlib.PurePath(document).parent)
    candidates = [token, os.path.normpath(os.path.join(here, token)) + ("/" if token.endswith("/") else "")]
    for candidate in candidates:
        if "*" in candidate and any(fnmatch.fnmatch(path, candidate) for path in paths):
            return True
        if candidate in paths or candidate + "/" in paths:
            return True
    return any(path.endswith("/" + token) for path in paths)


def is_read_somewhere(variable, files):
    """Whether a file of the tree other than a document reads the variable
    from the environment: $VAR or ${VAR in shell, $(VAR) or VAR ?= in make,
    $ENV{VAR} in CMake, getenv or environ in C and Python."""
    name = re.escape(variable)
    reads = re.compile(rf"\$\{{?{name}\b|\$\({name}\)|^{name} \?=|ENV\{{{name}\}}|"
                       rf"getenv\(\"{name}\"|environ(\.get\(|\[)[\"']{name}[\"']", re.M)
    return any(reads.search(text_of(relative)) for relative in files
               if not relative.endswith(".md") and relative != "tests/fact_copies.py")


def command_faults(command, document, context):
    """What is wrong with a command a document gives, as a list of reasons."""
    paths, steps, targets, files = context
    try:
        words = shlex.split(command)
    except ValueError:
        words = command.split()
    faults = []
    while words and re.fullmatch(r"[A-Z_][A-Z0-9_]*=\S*", words[0]):
        variable = words.pop(0).split("=")[0]
        if not is_read_somewhere(variable, files):
            faults.append(f"nothing reads {variable}")
    if not words:
        return faults
    head, arguments = words[0], [word for word in words[1:] if not word.startswith("-")]
    if head not in SYSTEM_PROGRAMS and head not in ("make", "bash", "sh", "python3") and "/" not in head:
        return faults  # not a command: an expression, flags, a phrase
    if head == "make":
        for target in arguments:
            if "=" in target:
                if not is_read_somewhere(target.split("=")[0], files):
                    faults.append(f"nothing reads {target.split('=')[0]}")
            elif target not in targets:
                faults.append(f"the Makefile has no target {target}")
    elif head in ("bash", "sh", "python3"):
        if arguments and not path_exists(arguments[0], document, paths):
            faults.append(f"no file {arguments[0]}")
    elif "/" in head:
        if not (ROOT / head).is_file() or not os.access(ROOT / head, os.X_OK):
            faults.append(f"no program {head}")
        elif head.endswith("run_matrix.sh"):
            faults += [f"no matrix step {step}" for step in arguments
                       if step.islower() and step not in steps]
        else:
            script = text_of(head)
            faults += [f"{head} takes no {word}" for word in arguments
                       if re.fullmatch(r"[a-z]+", word) and not re.search(rf"\b{word}\b", script)]
    return faults


@functools.lru_cache(maxsize=None)
def tool_cases():
    """The cases of internstat's end-to-end tests, as its script lists them."""
    return set(output_of(sys.executable, "tests/tool/test_internstat.py", "--list").split())


def tests_of_loops(text):
    """The names of the tests that a CMake loop over a written list adds:
    foreach(mode a b) ... add_test(NAME Prefix_${mode} gives Prefix_a and
    Prefix_b."""
    names = []
    for variable, values, body in re.findall(r"foreach\((\w+) ([^)]*)\)(.*?)endforeach", text, re.S):
        if values.split()[0] in ("IN", "RANGE"):
            continue
        for prefix in re.findall(rf"add_test\(NAME (\S*)\$\{{{variable}\}}", body):
            names += [prefix + value for value in values.split()]
    return names


def names_only_what_exists(document, text=None):
    text = text_of(document) if text is None else text
    paths = tree_paths()
    steps = {name for name, *_ in matrix_steps()}
    targets = set(re.findall(r"^([a-z][\w-]*):", text_of("Makefile"), re.M))
    files = tree_files()
    tests = "".join(text_of(relative) for relative in files if relative.endswith("CMakeLists.txt"))
    tests += "".join(f" {name}" for name in tests_of_loops(tests))
    tests += "".join(f" Facts.{name}" for name in CHECKS)
    context = (paths, steps, targets, files)
    faults = []
    for span in code_of(text):
        if span.startswith(("build/", "$", "/")) or "$" in span:
            continue  # what a build writes, or a path of the system
        if " " in span:
            faults += [f"`{span}`: {fault}" for fault in command_faults(span, document, context)]
        elif TOOL_TEST_NAME.fullmatch(span):
            if span.split(".")[1] not in tool_cases():
                faults.append(f"`{span}`: no such case in tests/tool/test_internstat.py")
        elif TEST_NAME.fullmatch(span):
            if span.rstrip("*") not in tests:
                faults.append(f"`{span}`: no such test")
        elif re.fullmatch(r"(module|kernel)_[a-z0-9_]+", span):
            if span not in FACTS:
                faults.append(f"`{span}`: cmake/module_facts.sh has no such line")
        elif ("/" in span or FILE_NAME.fullmatch(span)) and not path_exists(span, document, paths):
            faults.append(f"`{span}`: no such file or folder")
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        target = target.split("#")[0]
        if target and not target.startswith(("http:", "https:")) and not path_exists(target, document, paths):
            faults.append(f"link to {target}: no such file")
    if faults:
        raise Mismatch(f"{document}:\n  " + "\n  ".join(faults))


@check
def contributing_names_only_paths_commands_and_tests_that_exist():
    names_only_what_exists("CONTRIBUTING.md")


@check
def design_doc_names_only_paths_commands_and_tests_that_exist():
    names_only_what_exists("doc/design.md")


def doc_pages():
    """The pages of doc/ beside doc/design.md, which the README links."""
    return sorted(relative for relative in tree_files()
                  if relative.startswith("doc/") and relative.endswith(".md") and relative != "doc/design.md")


@check
def doc_pages_name_only_paths_commands_and_tests_that_exist():
    for page in doc_pages():
        names_only_what_exists(page)


# The caller's own files, which the README's recipes make or assume beside
# the program, not files of this tree.
README_CALLER_FILES = ("app.c", "example.cpp", "hashtab/")


@check
def readme_names_only_paths_commands_and_tests_that_exist():
    # The named blocks are the recipes, which the tests run as they are
    # written; the other code that is not shell (C, C++, CMake, the report)
    # names no file of the tree.  Both are left out.
    kept, fence, named = [], None, False
    for line in text_of("README.md").splitlines(keepends=True):
        if fence is None and line.startswith("```"):
            fence = line[3:].strip()
            named = bool(kept) and kept[-1].startswith("<!-- block: ")
        elif fence is not None and line.startswith("```"):
            if fence == "sh" and not named:
                kept.append(line)
            fence = None
            continue
        if fence is None or (fence == "sh" and not named):
            kept.append(line)
    text = "".join(kept)
    for name in README_CALLER_FILES:
        text = text.replace(f"`{name}`", "")
    names_only_what_exists("README.md", text)


# ---------------------------------------------------------------------------

def write_generated():
    """doc/design.md's table of steps, made again from run_matrix.sh."""
    path = ROOT / "doc/design.md"
    text = path.read_text(encoding="utf-8")
    start, end = generated_table(text, "doc/design.md")
    path.write_text(text[:start] + steps_table() + text[end:], encoding="utf-8")
    print("doc/design.md: the table of steps written from run_matrix.sh --table")


def main(arguments):
    if arguments == ["--list"]:
        print("\n".join(CHECKS))
        return 0
    if arguments == ["--write"]:
        write_generated()
        return 0
    unknown = [name for name in arguments if name not in CHECKS]
    if unknown:
        print(f"fact_copies.py: no check {unknown} (--list names them)", file=sys.stderr)
        return 2
    failed = 0
    for name in arguments or CHECKS:
        try:
            CHECKS[name]()
            print(f"{name}: holds")
        except Mismatch as mismatch:
            print(f"{name}: FAILED\n{mismatch}")
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
