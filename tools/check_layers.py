#!/usr/bin/env python3
"""Fails when a module includes a module it does not stand on.

The intended layering is written here once. A module may include its own
headers and those of the modules listed for it; everything else is a breach.
The modules split into layers (filing/, graphics/) keep one folder per
layer, each with its headers below its own include/; a layer may include its
own headers and those of the layers listed for it.
Only platform/ may include the host's system headers (POSIX, ncurses).
Tests and benchmarks may include anything.
"""
import os
import re
import sys

# module: the modules it may include (lower floors only)
LAYERS = {
    "platform":   [],
    "docformat":  ["platform"],
    "sortengine": ["platform"],
    "textwin":    ["docformat", "platform"],
    "filing":     ["docformat", "platform"],
    "dca":        ["docformat", "platform"],
    "graphics":   ["docformat", "platform"],
    "lists":      ["textwin", "sortengine", "docformat", "platform"],
    "docutil":    ["textwin", "docformat", "platform"],
    "launcher":   ["lists", "textwin", "docformat", "platform"],
}

# module: {layer: the layers of the same module it may include (lower ones only)}
SUBLAYERS = {
    "filing": {
        "engine":   [],                                  # store, page codec, page ring, undo replay, B-tree
        "net":      ["engine"],                          # sharing over the network
        "db":       ["net", "engine"],                   # entries, summary, dates, log
        "service":  ["db", "net", "engine"],             # requests, the resident service, client library
        "programs": ["db", "net", "engine"],             # Qvfile-p, fileoff
    },
    "graphics": {
        "files":    [],                                  # graph files
        "printer":  [],                                  # printer output, the ISO 6429 and PCL drivers
        "codecs":   ["printer", "files"],                # TIFF and Group 3, Lotus PIC, PCL filter
        "programs": ["codecs", "printer", "files"],      # QVBM, QVTG
    },
}

HOST_ONLY = re.compile(r'#\s*include\s*<(sys/|unistd\.h|fcntl\.h|n?cursesw?|curses|termios\.h|'
                       r'pthread\.h|signal\.h|dirent\.h|poll\.h|linux/)')
PROJECT = re.compile(r'#\s*include\s*["<]([a-z0-9_]+)/')
HEADER = re.compile(r'#\s*include\s*["<]([a-z0-9_]+/[^">]+)[">]')


def header_layers(top, module, breaches):
    """The layer of each public header of a split module, by its include spelling."""
    owner = {}
    for layer in SUBLAYERS[module]:
        inc = os.path.join(top, module, layer, "include")
        if not os.path.isdir(os.path.join(top, module, layer)):
            breaches.append(f"{module}/{layer}: layer folder missing")
            continue
        for folder, _, files in os.walk(inc):
            for name in files:
                spelling = os.path.relpath(os.path.join(folder, name), inc).replace(os.sep, "/")
                if spelling in owner:
                    breaches.append(f"{module}: {spelling} in two layers ({owner[spelling]}, {layer})")
                owner[spelling] = layer
    return owner


def main(top):
    breaches = []
    for module, allowed in LAYERS.items():
        root = os.path.join(top, module)
        if not os.path.isdir(root):
            breaches.append(f"{module}: module folder missing")
            continue
        ok = set(allowed) | {module}
        split = SUBLAYERS.get(module)
        owner = header_layers(top, module, breaches) if split else {}
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, top)
                layer = None
                if split:
                    layer = os.path.relpath(path, root).split(os.sep)[0]
                    if layer not in split:
                        breaches.append(f"{rel}: {module} source outside its layer folders")
                        layer = None
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = PROJECT.match(line.strip())
                        if m and m.group(1) in LAYERS and m.group(1) not in ok:
                            breaches.append(f"{rel}:{number}: {module} includes {m.group(1)}")
                        h = HEADER.match(line.strip())
                        if layer and h and h.group(1).startswith(module + "/"):
                            to = owner.get(h.group(1))
                            if to is None:
                                breaches.append(f"{rel}:{number}: {h.group(1)} is no header of a {module} layer")
                            elif to != layer and to not in split[layer]:
                                breaches.append(f"{rel}:{number}: {module}/{layer} includes {module}/{to}")
                        if module != "platform" and HOST_ONLY.match(line.strip()):
                            breaches.append(f"{rel}:{number}: host header outside platform/")
    for b in breaches:
        print(b)
    if breaches:
        print(f"layering: {len(breaches)} breach(es)")
        return 1
    print("layering: every include stands on a lower layer")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else
                  os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")))
