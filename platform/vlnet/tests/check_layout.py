#!/usr/bin/env python3
"""Checks the VLNet stand-in's rooms (README.md, "Rooms").

  check_layout.py VLNET_DIR

- Every source of the library is in a room (session, search, params, media,
  web, transfer, tunnel); none is left at the top.
- session/ is the ground floor: it includes no other room.
- The rooms include each other without a circle.
- wire/ (shared with the device simulator) and include/ (the interface)
  include no room.

An include that still runs against these rules stands in BACK_EDGES with the
seam that will end it; the check fails on any other, and on a listed one
that is gone (the list only shrinks). tests/ and bench/ are left out. Prints
every fault found and exits 1 when there is one.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from layout_graph import strip_comments, report  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ROOMS = {"session", "search", "params", "media", "web", "transfer", "tunnel"}
GROUND = "session"
BENEATH = {"wire", "include"}
LEFT_OUT = {"tests", "bench"}

# Includes against the rules that the stand-in still has, by file and
# target, each with the seam that will end it. None is left: the rooms'
# kinds of live work stop through the runtime's StopPlace list, their work
# on a media session comes in as session parts (SessionPartPlace), the
# exports stand one file per room, and the web room adds the making of its
# connections.
BACK_EDGES = set()


def main():
    vlnet = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(__file__)))
    faults = []
    graph = {}
    seen_back = set()
    for folder, _, files in os.walk(vlnet):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".c")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, vlnet).replace(os.sep, "/")
            top = rel.split("/")[0]
            if top in LEFT_OUT:
                continue
            if "/" not in rel:
                faults.append(f"{rel}: outside every room ({', '.join(sorted(ROOMS))})")
                continue
            if top not in ROOMS and top not in BENEATH:
                faults.append(f"{rel}: {top}/ is no room of the stand-in")
                continue
            with open(path, encoding="utf-8") as f:
                targets = INCLUDE.findall(strip_comments(f.read()))
            for target in targets:
                if not os.path.isfile(os.path.join(vlnet, target)):
                    continue  # the interface, the wire library, a header of the platform or the build
                other = target.split("/")[0]
                if other == top or other not in ROOMS:
                    continue
                if (rel, target) in BACK_EDGES:
                    seen_back.add((rel, target))
                    continue
                if top in BENEATH:
                    faults.append(f"{rel}: {top}/ stands beneath the rooms and includes {target}")
                elif top == GROUND:
                    faults.append(f"{rel}: {GROUND}/ is the ground floor and includes {target}")
                graph.setdefault(top, set()).add(other)
    for rel, target in sorted(BACK_EDGES - seen_back):
        faults.append(f"{rel} no longer includes {target}: strike it from BACK_EDGES")
    return report(faults, graph, "rooms",
                  f"rooms of {vlnet}: {len(ROOMS)} rooms, {len(BACK_EDGES)} includes "
                  "still against the floor, no fault")


if __name__ == "__main__":
    sys.exit(main())
