#!/usr/bin/env python3
"""Checks that the includes of src/ only point down the floors of the code.

Every folder of src/ sits on one floor of FLOORS (bottom first). A file may include files of its
own floor and of the floors below it; an include of a floor above is an error, and so is a file in
a folder that no floor names (a new folder gets its line here first). Subfolders belong to the
floor of the nearest folder listed (plugin/commands is part of plugin).

  check_layers.py [--src DIR]     check; non-zero exit with one line per upward include
  check_layers.py --matrix        print the folder-to-folder include counts
  check_layers.py --self-test     plant upward includes in a copy of the tree and expect failures
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Bottom to top. One line per folder.
FLOORS = [
    "dsp/foundation",      # DSP building blocks: filters, resamplers, FFT, envelopes, mix kernels
    "dsp/processors",      # the wrapped effects' own DSP, one folder per effect
    "resources",           # generated data: built-in waves, wave-shape archive, presets, structure
    "platform",            # the user's folder tree and the preference files
    "shapes",              # shape stores, fast curves and the shape-generator nodes
    "messages",            # command records, their ids, payloads, outboxes and rings
    "wrappers",            # the wrapped effects as slot modules
    "modules/common",      # small types shared by the own modules
    "modules/wavebank",    # the warp wave bank and its curve maths
    "modules/capture",     # capture, analysis and export modules
    "modules/classic",     # the classic effect modules
    "modules/distortion",  # the distortion module and its curve bank
    "modules/multifx",     # the multi-effect modules
    "modules/ringmod",     # the ring/amp-mod oscillator engine
    "randomizer",          # random shape generator, patch rules, seeds, level estimate
    "engine/texts",        # unit codes and value texts
    "engine/catalogue",    # effect types and the catalogue of slot parameters
    "engine/slot",         # one effect slot and its module families
    "engine/chain",        # the effect chain: structure, presets, display, processing
    "plugin",              # the host-facing processor and the command handlers
    "gui/kit",             # the interface's shared look, popup style, prompts, clock and small widgets
    "gui/keyboard",        # the on-screen keyboard
    "gui/surface",         # the main control surface
    "gui/topbar",          # the top bar, preset bar, settings and meters
    "gui/shapeeditor",     # the shape-editor window and its panels
    "gui/main",            # the main component: layout, veil, engine records, component messages
    "gui",                 # the editor: rings, drive, window size
]

# The one upward include the design keeps: the processor creates its editor.
ALLOWED_UPWARD = {
    ("plugin/PluginProcessor.cpp", "gui/PluginEditor.h"),
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl", ".ipp")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def floor_of(path, floors):
    """Index and name of the floor a src-relative path belongs to, or (None, None)."""
    folder = os.path.dirname(path)
    best = None
    for index, name in enumerate(floors):
        if folder == name or folder.startswith(name + "/"):
            if best is None or len(name) > len(floors[best]):
                best = index
    return (best, floors[best]) if best is not None else (None, None)


def includes_of(src, floors):
    """(file, line number, included path) for every quoted include that names a file of src."""
    for directory, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(directory, name)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE_LINE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if os.path.isfile(os.path.join(src, target)):
                        yield rel, number, target
                        continue
                    local = os.path.normpath(os.path.join(directory, target))
                    if os.path.isfile(local) and local.startswith(os.path.abspath(src) + os.sep):
                        yield rel, number, os.path.relpath(local, src).replace(os.sep, "/")


def source_files(src):
    for directory, _, names in os.walk(src):
        for name in names:
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), src).replace(os.sep, "/")


def check(src, floors=FLOORS, allowed=ALLOWED_UPWARD):
    """The problems found, one text line each; empty when every include points down."""
    problems = []
    unplaced = set()
    for rel in source_files(src):
        if floor_of(rel, floors)[0] is None:
            unplaced.add(os.path.dirname(rel) or ".")
    for folder in sorted(unplaced):
        problems.append(f"src/{folder}/: folder has no floor in tools/layers/check_layers.py")

    for rel, number, target in includes_of(src, floors):
        own, own_name = floor_of(rel, floors)
        other, other_name = floor_of(target, floors)
        if own is None or other is None or other <= own:
            continue
        if (rel, target) in allowed:
            continue
        problems.append(f"src/{rel}:{number}: includes \"{target}\", which points up "
                        f"from {own_name} to {other_name}")
    return problems


def matrix(src, floors=FLOORS):
    counts = collections.Counter()
    for rel, _, target in includes_of(src, floors):
        a = floor_of(rel, floors)[1] or os.path.dirname(rel) or "."
        b = floor_of(target, floors)[1] or os.path.dirname(target) or "."
        if a != b:
            counts[(a, b)] += 1
    order = {name: i for i, name in enumerate(floors)}
    lines = []
    for (a, b), n in sorted(counts.items(), key=lambda kv: (order.get(kv[0][0], -1), kv[0])):
        up = order.get(b, len(floors)) > order.get(a, len(floors))
        lines.append(f"{a:20s} -> {b:20s} {n:4d}{'  UP' if up else ''}")
    return lines


def self_test(src):
    """Plants upward includes in copies of the tree; each must be reported, the clean copy not."""
    script = os.path.abspath(__file__)
    failures = []

    def run(tree):
        return subprocess.run([sys.executable, script, "--src", tree], capture_output=True, text=True)

    def plant(tree, rel, include):
        path = os.path.join(tree, rel)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(f'#include "{include}"\n' + text)

    cases = [
        # A low floor reaching the top one.
        ("shapes/SG.h", "plugin/PluginProcessor.h"),
        # One floor up inside the engine.
        ("engine/slot/Engine_FX.h", "engine/chain/Engine_FX_Chain.h"),
        # The processor's editor include is allowed in its own file only.
        ("plugin/BlockRoad.cpp", "gui/PluginEditor.h"),
    ]
    with tempfile.TemporaryDirectory() as temp:
        clean = os.path.join(temp, "clean")
        shutil.copytree(src, clean)
        result = run(clean)
        if result.returncode != 0:
            failures.append("the unchanged copy fails:\n" + result.stdout + result.stderr)

        for n, (rel, include) in enumerate(cases):
            tree = os.path.join(temp, f"planted{n}")
            shutil.copytree(src, tree)
            plant(tree, rel, include)
            result = run(tree)
            expected = f'src/{rel}:1: includes "{include}"'
            if result.returncode == 0:
                failures.append(f"planted {rel} -> {include}: the check passed")
            elif expected not in result.stdout or result.stdout.count("\n") != 2:
                failures.append(f"planted {rel} -> {include}: unexpected report:\n{result.stdout}")

        tree = os.path.join(temp, "newfolder")
        shutil.copytree(src, tree)
        os.makedirs(os.path.join(tree, "unplaced"))
        with open(os.path.join(tree, "unplaced", "Thing.h"), "w", encoding="utf-8") as f:
            f.write("#pragma once\n")
        result = run(tree)
        if result.returncode == 0 or "src/unplaced/: folder has no floor" not in result.stdout:
            failures.append("a folder without a floor was not reported:\n" + result.stdout)

    for failure in failures:
        print("self-test:", failure)
    print("self-test:", "failed" if failures else f"{len(cases) + 2} cases passed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--src", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src"))
    parser.add_argument("--matrix", action="store_true")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    src = os.path.abspath(args.src)

    if args.self_test:
        return self_test(src)
    if args.matrix:
        print("\n".join(matrix(src)))
        return 0

    problems = check(src)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s) with the floor order (tools/layers/check_layers.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
