#!/usr/bin/env python3
"""Checks that every call of the device libraries a program makes has its
row in app/devices/TransportEntries.h, and its wrapper where the row has one
(app/devices/DeviceIo.h).

  check_transport_calls.py TRANSPORT_ENTRIES_H PROGRAM...
  check_transport_calls.py --self-test TRANSPORT_ENTRIES_H

The link hands every call of a wrapped entry to its wrapper, which checks
the thread; this is the second line behind it:
- every function of VLNet, VLOnvifs or VLSDKWrapper the program imports
  (nm -D) is on a row: one that waits on a device (VL_WAITS), a
  connection's start or stop (VL_CONNECTS), or one that returns at once
  (VL_RETURNS). The build holds VLNet's and VLOnvifs' headers to the rows;
  a call of the library's on no row is found here;
- every wrapped function the program imports has its wrapper linked in
  (`__wrap_<name>` defined in the program), so no call of it passes by.

--self-test plants a call on no row and a wrapper left out in a symbol
table of its own and fails unless the check finds both.

Prints every fault found and exits 1 when there is one.
"""
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree

LIBRARY_CALL = re.compile(r"^(VLNet|VLOnvif|vl_)\w+$")


def lists(path):
    """The rows of TransportEntries.h: the calls that wait, the connections'
    starts and stops, and the calls that return at once."""
    rows = re.findall(r"^VL_(RETURNS|WAITS|CONNECTS)\((\w+),", open(path, encoding="utf-8").read(), re.M)
    waits = {name for kind, name in rows if kind == "WAITS"}
    wrapped = {name for kind, name in rows if kind == "CONNECTS"}
    starts = {name for kind, name in rows if kind == "RETURNS"}
    return waits, wrapped, starts


def faults(imports, defined, waits, wrapped, starts):
    found = []
    for name in sorted(imports):
        if not LIBRARY_CALL.match(name):
            continue
        if name in waits or name in wrapped:
            if "__wrap_" + name not in defined:
                found.append(f"{name}: called without its wrapper (__wrap_{name} is not linked in)")
        elif name not in starts:
            found.append(
                f"{name}: a call of the device libraries on no row of app/devices/TransportEntries.h "
                "(VL_WAITS when it waits on a device, VL_CONNECTS for a connection, else VL_RETURNS)"
            )
    return found


def symbols(program, *options):
    out = subprocess.run(["nm", *options, program], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if parts:
            names.add(parts[-1].split("@")[0])
    return names


def self_test(path):
    waits, wrapped, starts = lists(path)
    if not waits or not wrapped or not starts:
        print(f"{path}: a list is empty (waits {len(waits)}, wrapped {len(wrapped)}, starts {len(starts)})")
        return 1
    some_wait = sorted(waits)[0]
    some_start = sorted(starts)[0]
    imports = {some_wait, some_start, "VLNetPlantedCall", "memcpy"}
    defined = {"main"}  # the wrapper of some_wait left out
    found = faults(imports, defined, waits, wrapped, starts)
    expected = [f"{some_wait}: called without its wrapper", "VLNetPlantedCall: a call of the device libraries"]
    missing = [e for e in expected if not any(f.startswith(e) for f in found)]
    if missing or len(found) != 2:
        print("the check did not find what was planted:", missing or found)
        return 1
    clean = faults({some_wait, some_start}, {"__wrap_" + some_wait}, waits, wrapped, starts)
    if clean:
        print("the check found faults in a clean table:", clean)
        return 1
    print("self-test: both planted faults found")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) < 3:
        print(__doc__)
        return 2
    waits, wrapped, starts = lists(argv[1])
    status = 0
    for program in argv[2:]:
        imports = symbols(program, "-D", "--undefined-only")
        defined = symbols(program, "--defined-only")
        found = faults(imports, defined, waits, wrapped, starts)
        called = sorted(n for n in imports if LIBRARY_CALL.match(n))
        print(f"{program}: {len(called)} calls of the device libraries")
        for f in found:
            print(f"{program}: {f}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
