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
- Inside params/, the floors only go down: the parameter pages' base
  (CParamBase.h, CParamBase.cpp) and the request primitives beneath it
  (param_requests.h, param_requests.cpp) include, of params/, only each
  other, never a header built on the base (CParamRecords.h,
  param_structs.h, a page): the base reaching up to the helpers built on it
  for their requests would make them one floor.

tests/ and bench/ folders are left out of the layers: they may reach any
layer; tests/ folders may reach tools/ too (the lab tests drive the
simulator). Prints every fault found and exits 1 when there is one.

  check_layout.py --self-test SDKWRAPPER_DIR

plants a back-arrow of the base's floor in a copy of params/ (CParamBase.cpp
and param_requests.h each including a header built on CParamBase) and fails
unless the check finds both, and finds nothing in the copy as it was.
"""
import os
import re
import shutil
import sys
import tempfile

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


# The lowest floor of params/, by file stem: the base and the request
# primitives beneath it.
PARAMS_FLOOR = ("CParamBase", "param_requests")


def in_params_floor(name):
    return os.path.splitext(name)[0] in PARAMS_FLOOR


def check_params_floors(wrapper, faults):
    params = os.path.join(wrapper, "params")
    if not os.path.isdir(params):
        return
    for name in sorted(os.listdir(params)):
        path = os.path.join(params, name)
        if not os.path.isfile(path) or not name.endswith(SOURCES) or not in_params_floor(name):
            continue
        for target in includes(path):
            named = target[len("params/"):] if target.startswith("params/") else target
            if (target.startswith("params/") or os.path.isfile(os.path.join(params, target))) \
                    and not in_params_floor(named):
                faults.append(f"sdkwrapper/params/{name}: includes {target}, above the floor of CParamBase and "
                              f"the request primitives beneath it, which include nothing above them")


def self_test(wrapper):
    """Plants each back-arrow of the base's floor in a copy of params/ and
    sees the check find it; the copy as it was passes."""
    plants = [("CParamBase.cpp", "params/CParamRecords.h"), ("param_requests.h", "params/param_structs.h")]
    with tempfile.TemporaryDirectory() as copy:
        shutil.copytree(os.path.join(wrapper, "params"), os.path.join(copy, "params"),
                        ignore=shutil.ignore_patterns("tests", "bench"))
        clean = []
        check_params_floors(copy, clean)
        if clean:
            print("the check found faults in the copy as it was:", clean)
            return 1
        for name, target in plants:
            with open(os.path.join(copy, "params", name), "a", encoding="utf-8") as f:
                f.write(f'\n#include "{target}"\n')
        found = []
        check_params_floors(copy, found)
    missing = [f"{name}: includes {target}" for name, target in plants
               if not any(f"params/{name}: includes {target}," in fault for fault in found)]
    if missing or len(found) != len(plants):
        print("the check did not find what was planted:", missing or found)
        return 1
    print("self-test: both planted back-arrows found")
    return 0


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
    if len(sys.argv) == 3 and sys.argv[1] == "--self-test":
        return self_test(os.path.abspath(sys.argv[2]))
    wrapper = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(__file__)))
    faults = []
    check_wrapper(wrapper, faults)
    check_params_floors(wrapper, faults)
    check_platform(wrapper, os.path.join(os.path.dirname(wrapper), "platform"), faults)
    check_tools(wrapper, os.path.join(os.path.dirname(wrapper), "platform"), faults)
    for fault in faults:
        print(fault)
    if not faults:
        print(f"layers of {wrapper}: no fault")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
