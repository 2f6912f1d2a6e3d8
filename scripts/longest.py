#!/usr/bin/env python3
"""Lists the longest functions of QRN's own sources, body lines counted from
the line that opens the definition to its closing brace.

   scripts/longest.py [N]        the N longest (20)

A definition is found as the code is formatted: a line at the left margin
that ends with "{" and is not a namespace, class, struct, enum or
initialiser, closed by a "}" at the left margin."""
import os
import re
import sys

LAYERS = ["base", "datafile", "btree", "jobs", "appcore", "cli", "skin",
          "foldertree", "picker", "app", "exports"]
NOT_FUNCTION = re.compile(r"^(namespace|class|struct|enum|union|extern|static\s+const|const|constexpr)\b|=\s*\{$")


def functions(path):
    lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
    head = None  # the lines of a declaration begun at the left margin
    inside = None
    for i, line in enumerate(lines):
        if inside is not None:
            if line.startswith("}"):
                yield inside[0], inside[1] + 1, i - inside[1] + 1
                inside = None
            continue
        if head is None:
            if not line or line[0].isspace() or line.startswith(("//", "#", "}")):
                continue
            head = (i, [])
        head[1].append(line.strip())
        text = " ".join(head[1])
        if text.endswith(";") or text.endswith("}"):
            head = None
        elif text.endswith("{"):
            if "(" in text and not NOT_FUNCTION.search(text):
                name = re.sub(r"\(.*", "", text).split()[-1]
                inside = (name, head[0])
            head = None


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    found = []
    for layer in LAYERS:
        for root, _, files in os.walk(layer):
            for f in files:
                if f.endswith(".cc"):
                    p = os.path.join(root, f)
                    for name, line, length in functions(p):
                        found.append((length, f"{p}:{line}", name))
    found.sort(reverse=True)
    for length, where, name in found[:n]:
        print(f"{length:5d}  {name:40s} {where}")


if __name__ == "__main__":
    main()
