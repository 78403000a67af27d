#!/usr/bin/python3
"""Doxygen input filter for the public headers: a block of // comment lines
directly followed by a declaration (or trailing a declaration on its line)
becomes a documentation comment; the block at the top of a file becomes the
file's description. Everything else passes unchanged."""
import re
import sys

lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
out = []
i = 0
first_block = True
while i < len(lines):
    line = lines[i]
    group = re.match(r"^(\s*)//@([{}])\s*$", line)
    if group:
        # A member group: the comment before it documents every member.
        out.append(f"{group.group(1)}///@{group.group(2)}")
        i += 1
        continue
    m = re.match(r"^(\s*)//(?!/)\s?(.*)$", line)
    if m:
        block = []
        while i < len(lines):
            m = re.match(r"^(\s*)//(?!/)\s?(.*)$", lines[i])
            if not m or re.match(r"^\s*//@[{}]", lines[i]):
                break
            block.append((m.group(1), m.group(2)))
            i += 1
        indent = block[0][0]
        if first_block and not indent:
            out.append("/** @file")
            out.extend(" * " + text for _, text in block)
            out.append(" */")
        else:
            out.extend(f"{ind}/// {text}" for ind, text in block)
        first_block = False
        continue
    if line.strip() and not line.startswith("#"):
        first_block = False
    # A trailing comment after a declaration documents that declaration.
    line = re.sub(r"(;|,|\{)\s*//(?!/)\s?(.*)$", r"\1  ///< \2", line)
    out.append(line)
    i += 1
sys.stdout.write("\n".join(out))
