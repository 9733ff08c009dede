#!/usr/bin/python3
"""Checks the source tree's shape (run by tools/test.sh; exits 1 with one line per fault):

- no tracked path holds a space;
- no CMakeLists.txt or .cmake file globs (the build graph is the listed files, nothing else);
- a header that defines classes is named after one of them (in the engine and the docstore, whose
  files name a family, also a class the name begins or ends: Texture.h holds Texture2D,
  ReplayPlayer.h holds replay::Player); the few headers that gather a set of small classes are
  listed in GATHERED with why;
- no file or class keeps a misspelled name the game once had;
- no headers include each other in a loop, and in the game no two units include each other, where a
  unit is a header with the source file of the same name beside it (A.cpp including B.h while B.cpp
  includes A.h: the two call each other).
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

# Headers that hold a set of small classes by design, with the reason.
GATHERED = {
    "game/scene/SceneBehaviours.h": "the scene's small single-purpose behaviours (spin, follow, flash)",
    "game/scene/GameAudio.h": "the process's sound set: the music library and its track loader",
    "platform/audio/Synth.h": "the synthesiser's building blocks (filter, sequencer)",
    "platform/ui/PointerEvents.h": "the pointer-event interfaces, one per event",
    "docstore/src/Sqlite.h": "the SQLite wrapper: connection, statement, statement scope",
    "docstore/src/RunVerifier.h": "the run verification of the document server",
}
# Units of the game allowed to include each other: none. A pair that appears is a fault; one that
# is listed here but no longer includes the other is a fault too, so the list stays true.
KNOWN_PAIRS = set()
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
        if p.endswith(".h") and not p.startswith("tests/") and p not in GATHERED:
            classes = CLASS_RE.findall(code)
            family = p.startswith(("platform/", "docstore/")) and any(
                c.startswith(stem) or stem.endswith(c) for c in classes)
            if classes and stem not in classes and not family:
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
    files, units = {}, {}
    for p in sources:
        for inc in INCLUDE_RE.findall(read(p)):
            target = resolve(inc, p, headers, search)
            if not target:
                continue
            if p.endswith(".h"):
                files.setdefault(p, set()).add(target)
            if p.startswith("game/") and target.startswith("game/") and unit(target) != unit(p):
                units.setdefault(unit(p), set()).add(unit(target))
    for comp in strongly_connected(files):
        faults.append("headers that include each other: " + " <-> ".join(comp))
    pairs = {(a, b) for a in units for b in units[a] if a < b and a in units.get(b, ())}
    for a, b in sorted(pairs - KNOWN_PAIRS):
        faults.append(f"{a} and {b} include each other's headers (they call each other)")
    for a, b in sorted(KNOWN_PAIRS - pairs):
        faults.append(f"{a} and {b} no longer include each other: take the pair off KNOWN_PAIRS")


def strongly_connected(edges):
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
    return comps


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
