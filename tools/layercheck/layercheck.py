#!/usr/bin/env python3
"""Fails on an include that climbs the engine's layer order.

The layers, lowest first (a file may include its own layer and those below):

  0 Platform/          the platform layer (its headers are included as "win32/...")
  1 Lib/               the application library
  2 Game/CdReader/     the data readers the common code uses
  3 Common/            the engine's common code, with the texture lists,
                       square renderers and 3D helpers of Game/hobotanutility/
                       and Game/ovantaUtility/ that the common effects use
  4 Game/              the game parts
  5 Common/main/, Common/Initial/   the composition root

Folders outside these (tests, tools, fuzz, bench, the program) are not
layered. Includes listed in known_climbs.txt (file and included path) are
reported but tolerated until they are untied; a listed include that is gone
is reported so that its line can be dropped.

Usage: layercheck.py [--root DIR] [--known FILE]
Exit status: 0 when nothing climbs, 1 when an include climbs, 2 on bad usage.
"""
import argparse
import os
import re
import sys

LAYER_NAMES = ["Platform/", "Lib/", "Game/CdReader/", "Common/", "Game/",
               "the composition root (Common/main/, Common/Initial/)"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The layer of a path relative to the source root, or None outside them."""
    path = path.replace(os.sep, "/")
    if path.startswith(("Common/main/", "Common/Initial/")):
        return 5
    if path.startswith("Game/CdReader/"):
        return 2
    if path.startswith(("Game/hobotanutility/", "Game/ovantaUtility/")):
        return 3
    if path.startswith("Game/"):
        return 4
    if path.startswith("Common/"):
        return 3
    if path.startswith("Lib/"):
        return 1
    if path.startswith("Platform/"):
        return 0
    return None


def resolve(root, including, included):
    """The source-root path an include names, or None for a system or outside header."""
    local = os.path.normpath(os.path.join(os.path.dirname(including), included))
    if os.path.isfile(os.path.join(root, local)):
        return local.replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, included)):
        return included
    first = included.split("/", 1)[0]
    if "/" in included and os.path.isdir(os.path.join(root, "Platform", first)):
        return "Platform/" + included
    if layer_of(included) is not None:
        return included  # a layered path whose file is missing still names its layer
    return None


def climbing_includes(root):
    """(file, line, included, from layer, to layer) for every include that climbs."""
    found = []
    for top in ("Platform", "Lib", "Game", "Common"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                own = layer_of(path)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, text in enumerate(f, 1):
                        m = INCLUDE.match(text)
                        if not m:
                            continue
                        target = resolve(root, path, m.group(1))
                        if target is None:
                            continue
                        other = layer_of(target)
                        if other is not None and other > own:
                            found.append((path, number, target, own, other))
    return found


def read_known(path):
    known = set()
    if path and os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for text in f:
                text = text.split("#", 1)[0].split()
                if len(text) == 2:
                    known.add((text[0], text[1]))
    return known


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Fails on an include that climbs the layer order.")
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--known", default=os.path.join(here, "known_climbs.txt"),
                        help="includes tolerated until they are untied ('' for none)")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.root):
        print(f"layercheck: no source folder {args.root}", file=sys.stderr)
        return 2
    known = read_known(args.known)
    climbing = climbing_includes(args.root)
    failed = False
    seen = set()
    for path, number, target, own, other in climbing:
        seen.add((path, target))
        tolerated = (path, target) in known
        print(f"{path}:{number}: {'known, to untie: ' if tolerated else ''}includes {target}, "
              f"which climbs from {LAYER_NAMES[own]} to {LAYER_NAMES[other]}")
        failed = failed or not tolerated
    for path, target in sorted(known - seen):
        print(f"layercheck: {path} no longer includes {target}: drop its line from the known list")
    if failed:
        print("layercheck: an include climbs the layer order (see CONTRIBUTING.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
