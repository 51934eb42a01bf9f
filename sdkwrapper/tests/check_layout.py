#!/usr/bin/env python3
"""Checks the library's layers (sdkwrapper/README.md, "Layers").

  check_layout.py SDKWRAPPER_DIR

The library is built in layers, each of which includes only from the layers
below it and from the platform beneath the library:

    include  <-  core  <-  multicast, instances, params  <-  exports

- include/ (the public C header) includes nothing of the library.
- core/ includes from include/ only: no instance class, parameter page,
  discovery code or export.
- multicast/, instances/ and params/ include from include/ and core/, not
  from each other and not from exports/.
- exports/ (the vl_* functions and the start-up) may include any layer.
- Beneath the library, no file of platform/ includes a header of the
  library.
- Neither the library nor the platform includes a header of tools/ (the
  device simulator stands above both), benches included: what both sides
  of a protocol share lives in platform/.

tests/ and bench/ folders are left out of the layers: they may reach any
layer; tests/ folders may reach tools/ too (the lab tests drive the
simulator). Prints every fault found and exits 1 when there is one.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from layout_graph import strip_comments  # noqa: E402

LAYERS = {
    "include": set(),
    "core": {"include"},
    "multicast": {"include", "core"},
    "instances": {"include", "core"},
    "params": {"include", "core"},
    "exports": {"include", "core", "multicast", "instances", "params"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = (".h", ".cpp", ".c")


def is_left_out(rel_path):
    return any(part in ("tests", "bench") for part in rel_path.split("/")[:-1])


def sources(root):
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if name.endswith(SOURCES):
                path = os.path.join(folder, name)
                yield path, os.path.relpath(path, root).replace(os.sep, "/")


def includes(path):
    with open(path, encoding="utf-8") as f:
        return INCLUDE.findall(strip_comments(f.read()))


def layer_of_include(wrapper, target):
    """The layer a quoted include of a library file names, or None for a
    header from outside the library (the platform, the build's own)."""
    first = target.split("/")[0]
    if "/" in target and first in LAYERS:
        return first
    if os.path.isfile(os.path.join(wrapper, "include", target)):
        return "include"
    return None


def check_wrapper(wrapper, faults):
    for path, rel in sources(wrapper):
        if is_left_out(rel) or "/" not in rel:
            continue
        layer = rel.split("/")[0]
        if layer not in LAYERS:
            continue
        for target in includes(path):
            beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
            if os.path.isfile(beside) and beside.startswith(wrapper + os.sep):
                # A header named from the file's own folder ("x.h", "../core/x.h").
                named = os.path.relpath(beside, wrapper).replace(os.sep, "/").split("/")[0]
                named = named if named in LAYERS else None
            else:
                named = layer_of_include(wrapper, target)
            if named is None or named == layer or named in LAYERS[layer]:
                continue
            faults.append(f"sdkwrapper/{rel}: {layer}/ includes {target} ({named}/), "
                          f"which {layer}/ may not reach")


def is_generated(root, target):
    """A header the build generates beside its source in `root` (protoc's
    "x.pb.h" from "x.proto")."""
    return target.endswith(".pb.h") and os.path.isfile(os.path.join(root, target[: -len(".pb.h")] + ".proto"))


def platform_roots(platform):
    """Where a platform file's quoted includes are found: platform/ itself
    and every folder that one of its libraries puts on the include path (a
    folder of headers, or the folder above it: a library in rooms names its
    headers by room, as "session/runtime.h")."""
    roots = [platform]
    for folder, _, files in os.walk(platform):
        rel = os.path.relpath(folder, platform).replace(os.sep, "/")
        if "tests" in rel.split("/"):
            continue
        if any(name.endswith(".h") for name in files):
            roots.append(folder)
            roots.append(os.path.dirname(folder))
    return roots


def check_platform(wrapper, platform, faults):
    if not os.path.isdir(platform):
        return
    roots = platform_roots(platform)
    for path, rel in sources(platform):
        if is_left_out(rel):
            continue
        for target in includes(path):
            candidates = [os.path.dirname(path)] + roots
            if any(os.path.isfile(os.path.join(root, target)) for root in candidates):
                continue
            if any(is_generated(root, target) for root in candidates):
                continue
            named = layer_of_include(wrapper, target)
            if named is not None:
                faults.append(f"platform/{rel}: the platform includes {target}, a header of the "
                              f"library ({named}/), which stands above it")


def check_tools(wrapper, platform, faults):
    tools = os.path.join(os.path.dirname(wrapper), "tools")
    if not os.path.isdir(tools):
        return
    tool_roots = [os.path.join(tools, name) for name in sorted(os.listdir(tools))
                  if os.path.isdir(os.path.join(tools, name))]
    own_roots = [wrapper, os.path.join(wrapper, "include")] + platform_roots(platform)
    for base, label in ((wrapper, "sdkwrapper"), (platform, "platform")):
        if not os.path.isdir(base):
            continue
        for path, rel in sources(base):
            if "tests" in rel.split("/")[:-1]:
                continue
            for target in includes(path):
                if any(os.path.isfile(os.path.join(root, target)) for root in [os.path.dirname(path)] + own_roots):
                    continue
                tool = next((root for root in tool_roots if os.path.isfile(os.path.join(root, target))), None)
                if target.startswith("tools/") or tool is not None:
                    where = os.path.relpath(tool, os.path.dirname(tools)) if tool else "tools"
                    faults.append(f"{label}/{rel}: includes {target}, a header of {where}/, which stands "
                                  f"above the library")


def main():
    wrapper = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(__file__)))
    faults = []
    check_wrapper(wrapper, faults)
    check_platform(wrapper, os.path.join(os.path.dirname(wrapper), "platform"), faults)
    check_tools(wrapper, os.path.join(os.path.dirname(wrapper), "platform"), faults)
    for fault in faults:
        print(fault)
    if not faults:
        print(f"layers of {wrapper}: no fault")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
