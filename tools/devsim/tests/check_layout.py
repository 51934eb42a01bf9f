#!/usr/bin/env python3
"""Checks the simulator's rooms (tools/devsim/README.md, "Rooms and modules").

  check_layout.py DEVSIM_DIR

- The rooms (the folders) and the files beside them (module.h, options,
  simulator, main) include each other without a circle.
- model/ and net/ are the ground floor: they include no other room.
- Nothing but main.cpp includes simulator.h: the list of modules stands
  above every room.
- No file includes a header of the library (sdkwrapper/): what both sides
  of a protocol share lives beneath both, in platform/.
- session/ includes no media/ or settings/ header: the session room keeps
  the session and its seams; the streams and the settings plug into it
  through them (SessionServer::addCommand, addStreamKind).

tests/ is left out. Prints every fault found and exits 1 when there is one.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from layout_graph import strip_comments, report  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
GROUND = {"model", "net"}
# Rooms that plug into the session room's seams, never included by it.
ABOVE_SESSION = {"media", "settings"}


def node_of(rel):
    """A room for a file in a folder, the file's own name beside them."""
    if "/" in rel:
        return rel.split("/")[0]
    return os.path.splitext(rel)[0]


def library_header(devsim, target):
    """The library's file a quoted include names, or None: one that is not
    also found beneath it, in platform/ (the folders its libraries put on the
    include path)."""
    top = os.path.dirname(os.path.dirname(devsim))
    library = os.path.join(top, "sdkwrapper")
    platform = os.path.join(top, "platform")
    if target.startswith("sdkwrapper/"):
        return target
    found = next((os.path.join(root, target) for root in (library, os.path.join(library, "include"))
                  if os.path.isfile(os.path.join(root, target))), None)
    if found is None:
        return None
    for folder, _, files in os.walk(platform):
        if os.path.isfile(os.path.join(folder, target)):
            return None
    return os.path.relpath(found, top).replace(os.sep, "/")


def main():
    devsim = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(__file__)))
    rooms = {name for name in os.listdir(devsim) if os.path.isdir(os.path.join(devsim, name)) and name != "tests"}
    faults = []
    graph = {}
    for folder, _, files in os.walk(devsim):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, devsim).replace(os.sep, "/")
            if rel.split("/")[0] == "tests":
                continue
            node = node_of(rel)
            with open(path, encoding="utf-8") as f:
                targets = INCLUDE.findall(strip_comments(f.read()))
            for target in targets:
                if not os.path.isfile(os.path.join(devsim, target)):
                    # A header of the platform or the build; never the library's.
                    named = library_header(devsim, target)
                    if named:
                        faults.append(f"{rel}: includes {target} ({named}), a header of the library, "
                                      f"which stands beside the simulator, not beneath it")
                    continue
                other = node_of(target)
                if other == node:
                    continue
                if node in GROUND:
                    faults.append(f"{rel}: {node}/ is the ground floor and includes {target}")
                if node == "session" and other in ABOVE_SESSION:
                    faults.append(f"{rel}: the session room includes {target}; {other}/ plugs into its seams")
                if other == "simulator" and node != "main":
                    faults.append(f"{rel}: includes simulator.h, which stands above every room")
                graph.setdefault(node, set()).add(other)
    return report(faults, graph, "rooms", f"rooms of {devsim}: {len(rooms)} rooms, no fault")


if __name__ == "__main__":
    sys.exit(main())
