#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Doxygen input filter for include/qxtools.h, so the header's plain comments stay the only source.

  - "==== family ====" / "---- subsection ----" markers open a group (one page per family),
    their "end" markers close it;
  - the comment block right above a declaration documents it; argument lines ("  name: ...")
    become a list, "Returns ..." the return section, "Typical usage: ..." a paragraph of its own;
  - a block followed by a blank line introduces its family and goes to the family's page;
  - a comment after code on the same line documents that line (macros, fields);
  - the file's first comment becomes the main page.
"""
import re
import sys

MARKER = re.compile(r"^/\* (====|----) (.*?) (?:====|----) \*/\s*$")
ARG = re.compile(r"^(\s{2,})([A-Za-z_][\w\[\]]*(?:\s*(?:,|\.\.)\s*[A-Za-z_][\w\[\]]*)*)\s*:\s+(.*)$")


def group_id(title):
    return "qx_" + re.sub(r"[^a-z0-9]+", "_", title.lower()).strip("_")


def body_lines(block):
    """The text lines of a comment block without the comment syntax."""
    text = "\n".join(block)
    text = re.sub(r"^\s*/\*+", "", text)
    text = re.sub(r"\*/\s*$", "", text)
    out = []
    for line in text.split("\n"):
        out.append(re.sub(r"^\s?\* ?", "", line) if line.lstrip().startswith("*") else line.strip())
    while out and not out[0].strip():
        out.pop(0)
    while out and not out[-1].strip():
        out.pop()
    return out


def document(lines):
    """Turns the header's conventions into Doxygen commands."""
    out, in_arg = [], False
    for line in lines:
        m = ARG.match(line)
        if line.startswith("Returns ") or line.startswith("Returns:"):
            out.append("@return " + line[len("Returns"):].lstrip(": "))
            in_arg = False
        elif line.startswith("Typical usage:"):
            out.append("@par Typical usage:")
            out.append("  " + line[len("Typical usage:"):].strip())
            in_arg = False
        elif m:
            out.append(f"- <b>{m.group(2)}</b>: {m.group(3)}")
            in_arg = True
        elif in_arg and line.startswith("   "):
            out.append("  " + line.strip())
        else:
            if in_arg and line.strip():
                out.append("")  # ends the list
            out.append(line)
            in_arg = False
    return out


def emit(head, lines):
    return ["/** " + head] + [" * " + l if l else " *" for l in lines] + [" */"]


def convert(src, intros):
    """One pass over the header; intros collects (first pass) or supplies (second pass) the text
    that introduces each family."""
    out, groups, i, first = [], [], 0, True
    last_doc = None  # the function the latest documentation block belongs to
    while i < len(src):
        line = src[i]
        m = MARKER.match(line)
        if m:
            title = m.group(2)
            if title.startswith("end ") and groups and groups[-1] == title[4:]:
                out.append("/** @} */")
                groups.pop()
            elif title.startswith("end "):
                out.append(line)
            else:
                groups.append(title)
                head = [f"@defgroup {group_id(title)} {title}"]
                if len(groups) > 1:
                    head.append(f"@ingroup {group_id(groups[-2])}")
                text = intros.get(title, [])
                out += emit(head[0], head[1:] + ([""] + text if text else []) + ["@{"])
            last_doc = None
            i += 1
            continue
        stripped = line.strip()
        if stripped.startswith("/*") and not stripped.startswith("/**"):
            j = i
            while "*/" not in src[j]:
                j += 1
            block = src[i:j + 1]
            nxt = src[j + 1] if j + 1 < len(src) else ""
            text = body_lines(block)
            if first:
                title = text[0].split(":")[0] if text else "qxtools"
                out += emit("@mainpage " + title + " C interface", text)
                first = False
            elif nxt.strip() and not nxt.strip().startswith("/*") and not nxt.startswith("#if") \
                    and not nxt.startswith("#endif") and not nxt.startswith("#include"):
                out += emit("", document(text))
                name = re.search(r"\b(Qx\w+)\s*\(", nxt)
                last_doc = name.group(1) if name else None
            elif groups:
                # Goes to the family's page, at the group's definition.
                if groups[-1] not in intros or intros.get("_collecting"):
                    intros.setdefault(groups[-1], [])
                    if intros[groups[-1]]:
                        intros[groups[-1]].append("")
                    intros[groups[-1]] += document(text)
                out += [""] * len(block)
            else:
                out += block
            i = j + 1
            continue
        first = first and not stripped.startswith("#")
        # A declaration right after another one without a comment of its own shares its text.
        if line.startswith("QX_API") and last_doc and out and out[-1].strip() and \
                not out[-1].strip().endswith("*/"):
            out.append(f"/** @copydoc {last_doc} */")
        if not stripped:
            last_doc = None
        # A comment after code documents that line.
        out.append(re.sub(r"(\S.*?\s)/\*(?!\*)(.*\*/)\s*$", r"\1/**<\2", line)
                   if "/*" in line and not stripped.startswith("/*") else line)
        i += 1
    return out


def main(path):
    src = open(path, encoding="utf-8").read().split("\n")
    intros = {"_collecting": True}
    convert(src, intros)
    del intros["_collecting"]
    sys.stdout.write("\n".join(convert(src, intros)))


if __name__ == "__main__":
    main(sys.argv[1])
