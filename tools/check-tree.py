#!/usr/bin/python3
"""Checks the source tree's shape (run by tools/test.sh; exits 1 with one line per fault):

- no tracked path holds a space;
- no CMakeLists.txt or .cmake file globs (the build graph is the listed files, nothing else);
- a header that defines classes is named after one of them;
- no file or class keeps a misspelled name the game once had;
- no two units include each other in a loop, where a unit is a header with the source file of
  the same name beside it (so A.cpp including B.h while B.cpp includes A.h is a loop too).
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIRS = ("platform/", "game/", "app/", "docstore/", "tools/", "tests/", "bench/", "fuzz/")
# Names the game's files and classes once had; the texts the game shows, logs and stores may still
# say them (inside string literals), the code may not.
OLD_NAMES = ["LaneHIghlighter", "EnviormentBuilder", "PlatformEnvoriment", "SheildExplosion", "TasksUIHandeler",
             "ProgressBarUIHandeler", "UiMange", "LeaderBoardEnry", "CollectableUIAnimator", "Collectiblebehaviour",
             "Collectiblemanager", "MainMenuMover", "AudioInt", "ButtonAnimate", "CollectibleDestroyer",
             "FirebaseAnalyticsManager", "LogFirebaseEvent"]

CLASS_RE = re.compile(r"^(?:template\s*<[^>]*>\s*)?class\s+(?:\[\[\w+\]\]\s+)?(\w+)(?:\s+final)?\s*[:{]", re.M)
INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LITERAL_RE = re.compile(r'R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)


def tracked_files():
    out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True, check=True).stdout
    return [p for p in out.decode().split("\0") if p and os.path.exists(os.path.join(ROOT, p))]


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def code_only(text):
    """The text without string literals and comments (so quoted texts and remarks are not names)."""
    return LITERAL_RE.sub(" ", text)


def check_paths(files, faults):
    for p in files:
        if " " in p:
            faults.append(f"{p}: the path holds a space")


def check_cmake(files, faults):
    for p in files:
        if os.path.basename(p) == "CMakeLists.txt" or p.endswith(".cmake"):
            for n, line in enumerate(read(p).splitlines(), 1):
                if re.search(r"\bfile\s*\(\s*GLOB", line.split("#", 1)[0]):
                    faults.append(f"{p}:{n}: a GLOB (list the files instead)")


def check_names(sources, faults):
    old = re.compile(r"\b(" + "|".join(OLD_NAMES) + r")\b")
    for p in sources:
        stem = os.path.splitext(os.path.basename(p))[0]
        if stem in OLD_NAMES:
            faults.append(f"{p}: a misspelled or stale file name")
        code = code_only(read(p))
        for m in old.finditer(code):
            faults.append(f"{p}: the stale name {m.group(1)} in code")
        if p.endswith(".h"):
            classes = CLASS_RE.findall(code)
            if classes and stem not in classes:
                faults.append(f"{p}: holds {', '.join(classes)}, so its name should be one of them")


def resolve(include, path, headers, search):
    here = os.path.normpath(os.path.join(os.path.dirname(path), include))
    if here in headers:
        return here
    for base in search:
        cand = os.path.normpath(os.path.join(base, include))
        if cand in headers:
            return cand
    return None


def check_cycles(sources, faults):
    headers = {p for p in sources if p.endswith(".h")}
    search = ["", "docstore/include", "docstore/src"]
    unit = lambda p: os.path.splitext(p)[0]
    edges = {}
    for p in sources:
        for inc in INCLUDE_RE.findall(read(p)):
            target = resolve(inc, p, headers, search)
            if target and unit(target) != unit(p):
                edges.setdefault(unit(p), set()).add(unit(target))
    # Tarjan's strongly connected components; every component of more than one unit is a loop.
    index, low, stack, on, comps = {}, {}, [], set(), []
    sys.setrecursionlimit(10000)

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                comps.append(sorted(comp))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    for comp in comps:
        faults.append("an include loop: " + " <-> ".join(comp))


def main():
    files = tracked_files()
    sources = [p for p in files if p.startswith(SOURCE_DIRS) and p.endswith((".h", ".cpp"))]
    faults = []
    check_paths(files, faults)
    check_cmake(files, faults)
    check_names(sources, faults)
    check_cycles(sources, faults)
    for f in faults:
        print(f)
    if faults:
        print(f"check-tree: {len(faults)} faults", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
