#!/usr/bin/env python3
"""The documents hold together: every relative link of README.md and of docs/
points at a file that exists and, for a link with "#anchor", at a heading of
that file (anchors made from headings as GitHub makes them); and the README's
options table names every option that the program's "uci" declares, and no
option it does not (the Syzygy options aside in a build without tables).

Usage: tests/docs_links.py SOURCE_DIR KESTREL
KESTREL is the program to ask, or a Windows build's kestrel-wine launcher."""
import os
import re
import subprocess
import sys
import tempfile

LINK = re.compile(r"\[([^\]]*)\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`[^`]*`")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
OPTION_ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|")
DECLARED = re.compile(r"^option name (.+?) type ")
# Options that a build without Fathom does not declare.
TABLE_OPTIONS = {"SyzygyPath", "SyzygyProbeDepth", "Syzygy50MoveRule", "SyzygyProbeLimit"}


def prose_lines(text):
    """The lines of a Markdown text outside fenced and indented code blocks
    (a code block's lines are left empty, so line numbers stay)."""
    out = []
    fenced = False
    previous_blank = True
    in_indented = False
    for line in text.split("\n"):
        stripped = line.strip()
        if stripped.startswith("```") or stripped.startswith("~~~"):
            fenced = not fenced
            out.append("")
            previous_blank = False
            continue
        if fenced:
            out.append("")
            continue
        indented = line.startswith("    ") or line.startswith("\t")
        if indented and (previous_blank or in_indented) and stripped:
            in_indented = True
            out.append("")
            continue
        if stripped:
            in_indented = False
        previous_blank = not stripped
        out.append(line)
    return out


def slug(heading):
    """The anchor GitHub gives a heading: its text without Markdown marks,
    lower case, every character but letters, digits, spaces, '-' and '_'
    dropped, spaces made '-'."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").replace("*", "")
    text = text.strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path):
    """Every anchor of a Markdown file's headings, repeated ones numbered."""
    with open(path, encoding="utf-8") as f:
        lines = prose_lines(f.read())
    seen = {}
    result = set()
    for line in lines:
        m = HEADING.match(line)
        if not m:
            continue
        base = slug(m.group(2))
        n = seen.get(base, 0)
        seen[base] = n + 1
        result.add(base if n == 0 else f"{base}-{n}")
    return result


def links(path):
    """(line number, target) of every link in a Markdown file's prose; a link
    whose text runs over a line break counts too."""
    with open(path, encoding="utf-8") as f:
        lines = prose_lines(f.read())
    text = "\n".join(lines)
    # Code spans hold no links; keep their line breaks for the line numbers.
    text = CODE_SPAN.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    for m in LINK.finditer(text):
        yield text.count("\n", 0, m.start()) + 1, m.group(2)


def check_links(root, documents):
    faults = []
    cache = {}
    for document in documents:
        for number, target in links(document):
            where = f"{os.path.relpath(document, root)}:{number}: {target}"
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # http:, https:, mailto:
                continue
            path, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
            if not os.path.exists(file):
                faults.append(f"{where}: no file {os.path.relpath(file, root)}")
                continue
            if not anchor:
                continue
            if not file.endswith(".md"):
                faults.append(f"{where}: an anchor into a file that is not Markdown")
                continue
            if file not in cache:
                cache[file] = anchors(file)
            if anchor not in cache[file]:
                faults.append(f"{where}: no heading #{anchor} in {os.path.relpath(file, root)}")
    return faults


def readme_options(readme):
    """The option names of the first column of the README's options table: the
    table after the heading "Options"."""
    with open(readme, encoding="utf-8") as f:
        lines = prose_lines(f.read())
    names = []
    in_section = False
    for line in lines:
        m = HEADING.match(line)
        if m:
            in_section = slug(m.group(2)) == "options"
            continue
        if in_section:
            row = OPTION_ROW.match(line)
            if row:
                names.append(row.group(1))
    return names


def declared_options(kestrel):
    work = tempfile.mkdtemp()
    # A configuration file that does not exist: the defaults, and nothing read
    # from the working directory.
    try:
        result = subprocess.run([kestrel, os.path.join(work, "none.ini")], input="uci\nquit\n",
                                capture_output=True, text=True, cwd=work, timeout=300)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, f"{kestrel}: {e}"
    finally:
        os.rmdir(work)
    lines = result.stdout.replace("\r", "").split("\n")
    if "uciok" not in lines:
        return None, f"no uciok from {kestrel} (status {result.returncode}): {result.stdout[-500:]!r}"
    return [m.group(1) for m in map(DECLARED.match, lines) if m], None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    root = os.path.abspath(sys.argv[1])
    kestrel = os.path.abspath(sys.argv[2])
    docs = os.path.join(root, "docs")
    documents = [os.path.join(root, "README.md")] + sorted(
        os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    faults = check_links(root, documents)

    table = readme_options(documents[0])
    declared, fault = declared_options(kestrel)
    if fault:
        faults.append(fault)
    elif len(declared) < 8:
        faults.append(f"too few options declared: {declared}")
    else:
        for name in declared:
            if name not in table:
                faults.append(f"README.md: option {name!r} is declared by uci but not in the options table")
        tables_built = any(name in TABLE_OPTIONS for name in declared)
        for name in table:
            if name not in declared and (tables_built or name not in TABLE_OPTIONS):
                faults.append(f"README.md: the options table names {name!r}, which uci does not declare")
        if len(set(table)) != len(table):
            faults.append(f"README.md: an option twice in the options table: {table}")

    for fault in faults:
        print("FAIL:", fault)
    if faults:
        return 1
    links_seen = sum(1 for d in documents for _ in links(d))
    print(f"{len(documents)} documents, {links_seen} links, {len(declared)} options: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
