#!/usr/bin/env python3
"""Checks the folders against docs/architecture.md.

Derives the arrows between folders from the #include lines of the program's
sources and fails on an arrow the layers do not allow and on a circle. Then
names every file outside db/ that includes SQLite, names its handles or
writes SQL.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FREE = {"tests", "bench", "fuzz"}  # may include any folder
SOURCE = (".h", ".cpp")
SQLITE = re.compile(r"\bsqlite3(_\w+)?\b|\bSqlite::")
INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([^">]+)[">]')
SQL = re.compile(r'"\s*(SELECT\s.+\sFROM\b|SELECT\s+(count|max|min)\(|INSERT\s+(OR\s+\w+\s+)?INTO\b|UPDATE\s+\S+\s+SET\b|'
                 r'DELETE\s+FROM\b|CREATE\s+(TABLE|INDEX|UNIQUE|TRIGGER|VIEW|TEMP)\b|DROP\s+(TABLE|INDEX|TRIGGER|VIEW)\b|'
                 r'ALTER\s+TABLE\b|PRAGMA\s+\w|(BEGIN(\s+(DEFERRED|IMMEDIATE|EXCLUSIVE))?|COMMIT|ROLLBACK|END)\s*"|'
                 r'SAVEPOINT\s|RELEASE\s+\w)', re.I)


def layers():
    text = open(os.path.join(ROOT, "docs", "architecture.md"), encoding="utf-8").read()
    block = re.search(r"```layers\n(.*?)```", text, re.S)
    if not block:
        sys.exit("docs/architecture.md: no block of layers")
    lines = [l.split() for l in block.group(1).strip().splitlines() if l.strip()]
    rank = {}
    for i, folders in enumerate(reversed(lines)):
        for f in folders:
            rank[f] = i
    return rank


def sources(folder):
    for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
        for name in sorted(files):
            if name.endswith(SOURCE):
                path = os.path.join(dirpath, name)
                yield os.path.relpath(path, ROOT), open(path, encoding="utf-8", errors="replace").read()


def main():
    rank = layers()
    folders = sorted(d for d in os.listdir(ROOT)
                     if os.path.isfile(os.path.join(ROOT, d, "CMakeLists.txt")) and d not in FREE)
    failures = []
    for f in folders:
        if f not in rank and f != "resources":
            failures.append(f"{f}/: not in the layers of docs/architecture.md")
    arrows = {}
    sqlFiles = set()
    for f in folders:
        for path, text in sources(f):
            for line in text.splitlines():
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if target in ("sqlite3.h", "db/Sqlite.h") and f != "db":
                    sqlFiles.add(path)
                top = target.split("/")[0] if "/" in target else None
                if top and top != f and top in rank:
                    arrows.setdefault((f, top), path)
            if f != "db" and (SQL.search(text) or SQLITE.search(text)):
                sqlFiles.add(path)
    for (a, b), path in sorted(arrows.items()):
        if a in rank and rank[b] >= rank[a]:
            failures.append(f"{path}: {a}/ may not include from {b}/")
    # A circle, should the layers ever allow one.
    graph = {}
    for a, b in arrows:
        graph.setdefault(a, set()).add(b)
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                failures.append("circle: " + " -> ".join(trail[trail.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    for path in sorted(sqlFiles):
        failures.append(f"{path}: SQLite or SQL outside db/")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
