#!/usr/bin/env python3
"""Every resource the program's code reads comes with a build of the program's target alone.

Reads the build graph of the `lumora-pro` target (`ninja -t graph`): its sources are the code
scanned, and what it builds is what `scripts/run` (which builds that target only) provides. In
that code every look-up of the resources folder (`resourcesDirectory()`, `pathForResource(`) is
found and the names it asks for are read from the code itself; a look-up whose names cannot be
read fails the test, unless its file only passes on names given by code scanned elsewhere.
Each name must be in the program's resources folder, and be either a file of the checkout or
made by the program's target; every file that the build draws into the resources folder must
be made by that target too.

Usage: bundled_resources_test.py SOURCE_DIR BUILD_DIR NINJA PROGRAM_DIR
"""
import os
import re
import subprocess
import sys

TARGET = "lumora-pro"

# Files whose look-ups take a name given by their callers.
PASS_THROUGH = {
    "platform/foundation/FileUtilities.h": "the resources folder itself",
    "platform/foundation/FileUtilities.cpp": "the resources folder itself",
    "ZUDLib/Common/ZUDAppHelper.h": "pathForResource: the callers' names",
    "ZUDLib/Common/ZUDAppHelper.cpp": "pathForResource: the callers' names",
    "ZUDLib/Common/ZUDStringExtension.cpp": "readResource: the callers' names",
    "PDFEngines/ZELPDFDocumentPages.cpp": "the paper chosen on the insert sheet",
    "PDFEngines/ZELPDFPageRender.cpp": "the paper an inserted page names",
    "components/glyphs/ZELNamedImage.cpp": "pictures by name, drawn when the file is missing",
}

# Names read whose absence the code is made for.
OPTIONAL = {
    "Localizable.json": "without a table the keys are the texts",
    "images/UI/nav_bg.png": "the bars draw no picture without it",
}

LOOKUP = re.compile(r"\bresourcesDirectory\(\)|\bpathForResource\(")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
FILE_NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_ ./-]*\.(?:pdf|png|json|plist|html)$")
JOINED_NAME = re.compile(r'resourcesDirectory\(\)\s*\+\s*"/([^"]+)"')
NAMED = re.compile(r'pathForResource\(\s*(?:"([^"]*)"|(\w+))\s*,\s*"(\w+)"\s*\)')
NAMED_BY_FUNCTION = re.compile(r'resourcesDirectory\(\)\s*\+\s*"/"\s*\+\s*(\w+)\([^()]*\)\s*\+\s*"(\.\w+)"')
CONSTANT = re.compile(r'\b(k\w+)\s*=\s*"([^"]*)"')


def without_comments(text):
    """The text with comments blanked, lines kept, string literals left whole."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            j = i + 1
            while j < n and text[j] != '"' and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def function_literals(text, name):
    """The string literals of the body of the function `name` defined in `text`."""
    for m in re.finditer(r"\b" + re.escape(name) + r"\([^()]*\)[^;{]*\{", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        return LITERAL.findall(text[m.end():i])
    return []


def graph(ninja, build):
    """Every file the target's build reaches (sources, made files), as real paths."""
    dot = subprocess.run([ninja, "-C", build, "-t", "graph", TARGET], capture_output=True, text=True, check=True).stdout
    nodes = set()
    for label, shape in re.findall(r'\[label="([^"]*)"(, shape=ellipse)?\]', dot):
        if not shape:
            nodes.add(os.path.realpath(os.path.join(build, label)))
    return nodes


def made_files(ninja, build):
    """Every file some edge of the build makes, as real paths."""
    listing = subprocess.run([ninja, "-C", build, "-t", "targets", "all"], capture_output=True, text=True, check=True).stdout
    made = set()
    for line in listing.splitlines():
        path, _, rule = line.rpartition(": ")
        if path and rule != "phony":
            made.add(os.path.realpath(os.path.join(build, path)))
    return made


def read_names(source, files):
    """(names, problems): {name: where first read}, and the look-ups whose names are not known."""
    texts = {}
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            texts[os.path.relpath(path, source)] = without_comments(f.read())
    constants = {}
    for text in texts.values():
        for name, value in CONSTANT.findall(text):
            constants.setdefault(name, value)
    names, problems = {}, []
    for rel, text in sorted(texts.items()):
        sites = [m.start() for m in LOOKUP.finditer(text)]
        if not sites or rel in PASS_THROUGH:
            continue
        listed = [s for s in LITERAL.findall(text) if FILE_NAME.match(s)]
        for at in sites:
            line = text.count("\n", 0, at) + 1
            where = f"{rel}:{line}"
            tail = text[at:at + 300]
            found = []
            if m := JOINED_NAME.match(tail):
                found = [m.group(1)]
            elif m := NAMED.match(tail):
                stem = m.group(1) if m.group(1) is not None else constants.get(m.group(2))
                found = [stem + "." + m.group(3)] if stem else []
            elif m := NAMED_BY_FUNCTION.match(tail):
                found = [s + m.group(2) for s in function_literals(text, m.group(1))]
            else:
                # A name held elsewhere in the file: its file-name literals.
                found = listed
            if not found:
                problems.append(f"{where}: a look-up whose names this test cannot read")
            for name in found:
                names.setdefault(name, where)
    return names, problems


def tracked(source, rel):
    """Whether git knows the path (a folder: a file in it); None outside a git checkout."""
    probe = subprocess.run(["git", "-C", source, "rev-parse", "--is-inside-work-tree"], capture_output=True, text=True)
    if probe.returncode != 0:
        return None
    listed = subprocess.run(["git", "-C", source, "ls-files", "--", rel], capture_output=True, text=True)
    return bool(listed.stdout.strip())


def main(argv):
    source, build, ninja, program = (os.path.realpath(a) for a in argv[1:5])
    reached = graph(ninja, build)
    made = made_files(ninja, build)
    code = sorted(p for p in reached if p.startswith(source + os.sep) and not p.startswith(build + os.sep)
                  and p.endswith(".cpp"))
    folders = {os.path.dirname(p) for p in code}
    headers = [os.path.join(d, f) for d in sorted(folders) for f in sorted(os.listdir(d)) if f.endswith(".h")]
    names, problems = read_names(source, code + headers)
    if len(names) < 10:
        problems.append(f"only {len(names)} names read from {len(code)} sources: the scan is broken")

    resources = os.path.join(program, "resources")
    real_resources = os.path.realpath(resources)
    for name, where in sorted(names.items()):
        if name in OPTIONAL:
            continue
        path = os.path.realpath(os.path.join(resources, name))
        if not os.path.exists(os.path.join(resources, name)):
            problems.append(f"{name} (read at {where}) is not in {resources}")
        elif path in made:
            if path not in reached:
                problems.append(f"{name} (read at {where}) is made by the build, but not by the target {TARGET}")
        elif path.startswith(source + os.sep) and tracked(source, os.path.relpath(path, source)) is False:
            problems.append(f"{name} (read at {where}) is neither made by {TARGET} nor a file of the checkout")
    for path in sorted(made):
        if path.startswith(real_resources + os.sep) and path not in reached:
            problems.append(f"{os.path.relpath(path, real_resources)} is drawn into the resources folder by the build, "
                            f"but not by the target {TARGET}")

    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{len(names)} resource names read by {len(code)} sources of {TARGET}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
