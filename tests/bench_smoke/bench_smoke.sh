#!/usr/bin/env bash
# Runs one benchmark program once, at the small size its test gives it, and
# checks what a benchmark owes its reader on any machine: that it ends
# (ctest's time-out), exits 0 (so every device ended as the benchmark
# expects) and prints its figures: each PATTERN, an extended regular
# expression, matches a line of what it printed. Its times and ratios are
# not judged: they depend on the machine.
#
#   bench_smoke.sh PATTERN... -- PROGRAM [ARGUMENT...]
set -uo pipefail
patterns=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    patterns+=("$1")
    shift
done
if [ $# -lt 2 ]; then
    echo "usage: $0 PATTERN... -- PROGRAM [ARGUMENT...]" >&2
    exit 2
fi
shift
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# What it prints is shown as it comes (ctest keeps it for a failure).
"$@" | tee "$out"
rc=${PIPESTATUS[0]}
status=0
if [ "$rc" -ne 0 ]; then
    echo "bench_smoke: $(basename "$1") exited with status $rc" >&2
    status=1
fi
for p in "${patterns[@]}"; do
    if ! grep -Eq -- "$p" "$out"; then
        echo "bench_smoke: no line of $(basename "$1") matches: $p" >&2
        status=1
    fi
done
exit $status
