#!/usr/bin/env python3
"""Checks the program's layout (docs/ARCHITECTURE.md, "Where program code goes").

  check_layout.py APP_DIR
  check_layout.py --self-test

- A core file (any folder outside ui/ and main/) includes no header of a ui/
  folder or of main/, and no Qt Widgets header.
- A ui/ file includes no header of main/.
- Nothing outside main/ (and its tests) includes a header of main/.
- A file of an operation family (operations/<family>/) includes no header of
  another family.
- The include graph between the folders of app/ (tests/ folders left out) has
  no cycle.
- The shell is the ground floor: a file of shell/ (its widgets, its tools)
  includes no header of the program outside shell/; tests left out. It knows
  no device: an edit that knows a device's limits and encodings lives above
  the devices (devices/ui/PasswordEdit.h, TextLimitEdit.h), and the shell's
  widgets are given what they need of it (TitleBarFrame's password edit,
  Dialogs' edit check). A back-arrow, shell/ -> devices/ or higher, passes
  the cycle check where nothing of the floor it reaches includes the shell's
  folder back, so it is refused by its own rule.
- No code outside shell/edition compares an edition number (tests left out).
- A member of DeviceInfo is defined only in devices/, in operations/ and its
  family folders, and in upgrade/ (its core: the upgrade's members); tests
  left out.
- A device status is stored by its name (devices/DeviceStatuses.h), never as
  a bare number (setStatus(6)); tests left out.

--self-test plants the back-arrow the password edits' move took away (the
shell's widgets including the devices' text limits) in a small tree of the
program's floors, where it makes no cycle, and fails unless the check
refuses it (and passes the tree as it was).

Prints every fault found and exits 1 when there is one.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from layout_graph import find_cycle, report  # noqa: E402

CORE, GUI, MAIN = 0, 1, 2
TIER_NAMES = {CORE: "core", GUI: "ui", MAIN: "main"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
EDITION_WORD = r"\w*(?:edition|Edition|customer|Customer)\w*(?:\(\))?"
EDITION_COMPARISONS = [
    re.compile(EDITION_WORD + r"\s*(?:==|!=|<=|>=|<|>)\s*(?:\d+|k\w*Edition)"),
    re.compile(r"\b\d+\s*(?:==|!=|<=|>=|<|>)\s*" + EDITION_WORD),
    re.compile(r"\bswitch\s*\(\s*" + EDITION_WORD + r"\s*\)"),
    re.compile(r"\bisOneOf\s*\(\s*" + EDITION_WORD),
]


def folder_of(rel_path):
    return os.path.dirname(rel_path)


def without_tests(folder):
    parts = folder.split("/")
    return "/".join(parts[: parts.index("tests")]) if "tests" in parts else folder


def is_test(folder):
    return "tests" in folder.split("/")


def in_folder(folder, top):
    return folder == top or folder.startswith(top + "/")


def tier(folder):
    base = without_tests(folder)
    if in_folder(base, "main"):
        return MAIN
    if "ui" in base.split("/"):
        return GUI
    return CORE


def operation_family(folder):
    """The family folder of operations/<family>/..., or None."""
    parts = without_tests(folder).split("/")
    if len(parts) >= 2 and parts[0] == "operations" and parts[1] not in ("ui", "bench"):
        return parts[1]
    return None


# A definition of a DeviceInfo member: at the start of a line (outside any
# function), nothing but a type before the name (no "=" or "(" that would
# make it a use), and then a parameter list, a body or an initialiser.
DEVICEINFO_DEFINITION = re.compile(
    r"^(?!static_assert|using|typedef|return|friend)[A-Za-z_][^=(;\n]*?(?<![\w:])DeviceInfo::(~?\w+)\s*(?:\(|\{|=(?!=)|;)",
    re.M)


# A status stored as a number: setStatus(6), storeStatus(4),
# setFinalStatus(5), setFamilyStatus(family, 4).
BARE_STATUS = re.compile(
    r"\b(?:(?:setStatus|storeStatus|setFinalStatus)\s*\(\s*-?\d+\s*\)"
    r"|setFamilyStatus\s*\([^,()]+,\s*-?\d+\s*\))")


def in_shell(folder):
    return in_folder(without_tests(folder), "shell")


def may_define_deviceinfo(folder):
    return (
        in_folder(folder, "devices")
        or in_folder(folder, "operations")
        or (in_folder(folder, "upgrade") and tier(folder) == CORE))


def strip_comments_and_strings(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def check(app):
    """The faults of the tree at `app` and the include graph between its
    folders."""
    faults = []
    graph = {}
    for root, _, files in os.walk(app):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, app).replace(os.sep, "/")
            folder = folder_of(rel)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for kind, target in INCLUDE.findall(text):
                if kind == "<":
                    if tier(folder) == CORE and target.startswith("QtWidgets/"):
                        faults.append(f"{rel}: a core file includes the Qt Widgets header <{target}>")
                    continue
                if not os.path.isfile(os.path.join(app, target)):
                    continue  # a header of the library side or of the build
                target_folder = folder_of(target)
                if tier(target_folder) > tier(folder):
                    faults.append(
                        f"{rel}: a {TIER_NAMES[tier(folder)]} file includes {target} "
                        f"({TIER_NAMES[tier(target_folder)]})")
                elif in_folder(target_folder, "main") and not in_folder(folder, "main"):
                    faults.append(f"{rel}: includes {target}; only main/ and its tests include main/")
                if in_shell(folder) and not is_test(folder) and not in_shell(target_folder):
                    faults.append(
                        f"{rel}: the shell includes {target}; the ground floor knows no device nor anything "
                        "above it (what needs a device lives above the devices, and hands the shell what "
                        "it needs)")
                family, target_family = operation_family(folder), operation_family(target_folder)
                if target_family and family and family != target_family:
                    faults.append(
                        f"{rel}: the operation family {family} includes {target} of the family "
                        f"{target_family}; what two families share goes into operations/ or devices/")
                if target_folder != folder and not is_test(folder):
                    graph.setdefault(folder, set()).add(target_folder)
            if is_test(folder):
                continue
            code = strip_comments_and_strings(text)
            if not may_define_deviceinfo(folder):
                for match in DEVICEINFO_DEFINITION.finditer(code):
                    number = code.count("\n", 0, match.start()) + 1
                    faults.append(
                        f"{rel}:{number}: defines DeviceInfo::{match.group(1)}; members of the device record "
                        "are defined in devices/, operations/ (and its family folders) or upgrade/")
            for match in BARE_STATUS.finditer(code):
                number = code.count("\n", 0, match.start()) + 1
                faults.append(
                    f"{rel}:{number}: stores a status as a number ({match.group(0)}); "
                    "name it in devices/DeviceStatuses.h")
            if without_tests(folder).startswith("shell/edition"):
                continue
            for number, line in enumerate(code.split("\n"), 1):
                for pattern in EDITION_COMPARISONS:
                    match = pattern.search(line)
                    if match:
                        faults.append(
                            f"{rel}:{number}: compares an edition ({match.group(0).strip()}); "
                            "ask the edition profile (shell/edition) instead")
                        break
    return faults, graph


def self_test():
    """A small tree with the floors of the program, as it is and with a
    back-arrow planted from the shell's widgets to devices/."""
    import tempfile

    files = {
        "shell/GKAppSetting.h": "#pragma once\n",
        "shell/ui/TitleBarFrame.h": '#pragma once\n#include "shell/GKAppSetting.h"\n',
        "shell/ui/TitleBarFrame.cpp": '#include "shell/ui/TitleBarFrame.h"\n',
        "devices/params/TextLimits.h": '#pragma once\n#include "shell/GKAppSetting.h"\n',
        "devices/ui/PasswordEdit.h": '#pragma once\n#include "devices/params/TextLimits.h"\n'
                                     '#include "shell/ui/TitleBarFrame.h"\n',
        "shell/ui/tests/test_titlebar.cpp": '#include "devices/ui/PasswordEdit.h"\n',
    }
    with tempfile.TemporaryDirectory() as app:
        for rel, text in files.items():
            os.makedirs(os.path.join(app, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(app, rel), "w", encoding="utf-8") as f:
                f.write(text)
        clean, _ = check(app)
        if clean:
            print("the check refused the tree as it was:", clean)
            return 1
        with open(os.path.join(app, "shell/ui/TitleBarFrame.cpp"), "a", encoding="utf-8") as f:
            f.write('#include "devices/params/TextLimits.h"\n')
        planted, graph = check(app)
        expected = "shell/ui/TitleBarFrame.cpp: the shell includes devices/params/TextLimits.h"
        if len(planted) != 1 or not planted[0].startswith(expected):
            print("the check did not refuse the planted back-arrow alone:", planted)
            return 1
        if find_cycle(graph):
            print("the planted back-arrow made a cycle: the shell's own rule is what refuses it")
            return 1
    print("self-test: the planted back-arrow refused")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    app = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(__file__)))
    faults, graph = check(app)
    return report(faults, graph, "folders",
                  f"layout of {app}: {len(graph)} folders with includes, no fault")


if __name__ == "__main__":
    sys.exit(main())
