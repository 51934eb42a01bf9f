#!/usr/bin/env python3
"""Checks that every call of the device libraries a program makes has its
place in app/devices/TransportCalls.cpp (app/devices/DeviceIo.h).

  check_transport_calls.py TRANSPORT_CALLS_CPP PROGRAM...
  check_transport_calls.py --self-test TRANSPORT_CALLS_CPP

The link hands every call of a listed function to its wrapper, which checks
the thread; this is the second line behind it:
- every function of VLNet, VLOnvifs or VLSDKWrapper the program imports
  (nm -D) is a listed call that waits on a device (VL_WAITS), a wrapped
  connection call (a `__wrap_<name>` defined there), or one of the calls
  that start or stop work and wait on nothing (VL_STARTS_OR_STOPS): a new
  call the program makes must be put on one of the lists;
- every wrapped function the program imports has its wrapper linked in
  (`__wrap_<name>` defined in the program), so no call of it passes by.

--self-test plants a call on no list and a wrapper left out in a symbol
table of its own and fails unless the check finds both.

Prints every fault found and exits 1 when there is one.
"""
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree

LIBRARY_CALL = re.compile(r"^(VLNet|VLOnvif|vl_)\w+$")


def lists(path):
    """The waiting calls, the wrapped connection calls and the starts or
    stops that TransportCalls.cpp lists."""
    text = open(path, encoding="utf-8").read()
    waits = set(re.findall(r"^VL_WAITS\([^,]+,\s*\w+,\s*(\w+),", text, re.M))
    wrapped = set(re.findall(r"__wrap_(\w+)\(", text)) - waits
    block = re.search(r"^// VL_STARTS_OR_STOPS:\n((?://  .*\n)+)", text, re.M)
    starts = set(block.group(1).replace("//", " ").split()) if block else set()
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
                f"{name}: a call of the device libraries on no list of app/devices/TransportCalls.cpp "
                "(VL_WAITS when it waits on a device, else VL_STARTS_OR_STOPS)"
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
