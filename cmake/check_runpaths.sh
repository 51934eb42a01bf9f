#!/usr/bin/env bash
# Fails when a program or shared library of a build folder may load a
# library from a folder it does not choose: every entry of its run path
# (RUNPATH, or the older RPATH) is relative to the file itself ($ORIGIN...)
# or, for a program that is copied elsewhere and run there, a folder of the
# build. Faults, each named with its file:
#   - an empty entry ("a::b", a leading or trailing ":"): the loader reads it
#     as the folder the program is started from, so a library planted there
#     (a libjsoncpp.so.25 in the user's current folder) is loaded;
#   - a relative entry ("lib", "."): relative to that same current folder;
#   - an absolute folder outside the build: a folder of the machine that
#     built it.
#
#   check_runpaths.sh BUILD_DIR            check every ELF file under
#                                          BUILD_DIR (CMake's own probes in
#                                          CMakeFiles/ left out)
#   check_runpaths.sh --self-test CC       plant each fault in a program or
#                                          library linked with CC and fail
#                                          on each
set -euo pipefail

check() {
    local build physical readelf
    build="$(cd "$1" && pwd -L)"
    physical="$(cd "$1" && pwd -P)"
    readelf="$(command -v readelf)"
    # One readelf over many files at a time; its own file leads each batch,
    # so that every file of a batch gets its "File:" heading (readelf's own
    # run path, if any, is not the build's and is skipped below).
    find "$build" -name CMakeFiles -prune -o -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0 \
        | { xargs -0 -r -n 200 "$readelf" -d -W "$readelf" 2>/dev/null || true; } \
        | awk -v build="$build" -v physical="$physical" -v readelf="$readelf" '
            function inside(path) {
                if (path ~ /(^|\/)\.\.?(\/|$)/)
                    return 0
                return index(path, build "/") == 1 || index(path, physical "/") == 1
            }
            function fault(text) {
                print name ": " text
                faults++
            }
            /^File: / {
                file = substr($0, 7)
                name = file
                sub("^" build "/", "", name)
                next
            }
            file == readelf { next }
            /^Dynamic section at offset|^There is no dynamic section/ { files++; next }
            /\((RUNPATH|RPATH)\)/ {
                value = $0
                sub(/^[^[]*\[/, "", value)
                sub(/\][[:space:]]*$/, "", value)
                n = split(value, entries, ":")
                for (i = 1; i <= n; i++) {
                    entry = entries[i]
                    if (entry ~ /^(\$ORIGIN|\$\{ORIGIN\})(\/|$)/)
                        continue
                    if (entry == "")
                        fault("an empty run-path entry (the folder the program is started from)")
                    else if (entry !~ /^\//)
                        fault("run-path entry " entry " is relative to the current folder")
                    else if (!inside(entry))
                        fault("run-path entry " entry " lies outside the build")
                }
            }
            END {
                if (faults > 0) {
                    print faults " run-path faults in " files " ELF files"
                    exit 1
                }
                print files " ELF files, every run path relative to its file or in the build"
            }'
}

self_test() {
    local cc="$1" status=0 name where rpath expected tag
    self_test_dir="$(mktemp -d)"
    trap 'rm -rf "$self_test_dir"' EXIT
    local top="$self_test_dir"
    echo 'int main(void) { return 0; }' >"$top/main.c"
    echo 'int shared_value(void) { return 1; }' >"$top/shared.c"
    "$cc" -c -o "$top/main.o" "$top/main.c"
    "$cc" -c -fPIC -o "$top/shared.o" "$top/shared.c"
    # One build folder per case: name, the file that carries the run path
    # (a program or a library), the run path, 0 when it passes, 1 when it
    # must fail. Each as DT_RUNPATH and as DT_RPATH, the older tag.
    for tag in --enable-new-dtags --disable-new-dtags; do
        mkdir -p "$top/sound$tag"
        "$cc" -o "$top/sound$tag/libshared.so" -shared "$top/shared.o" "-Wl,$tag" '-Wl,-rpath,$ORIGIN'
        "$cc" -o "$top/sound$tag/program" "$top/main.o" "-Wl,$tag" '-Wl,-rpath,$ORIGIN/../../bin'
        "$cc" -o "$top/sound$tag/a.out" "$top/main.o" "-Wl,$tag" "-Wl,-rpath,."
    done
    # The cases run side by side (each links and checks a build folder of
    # its own; one after another they took a small, busy machine half the
    # test's time-out); each notes its failure in a file of its own.
    local n=0 failure pid pids=()
    while IFS='|' read -r name where rpath expected; do
        for tag in --enable-new-dtags --disable-new-dtags; do
            n=$((n + 1))
            (
                local build="$top/$name$tag" planted
                planted="${rpath//@BUILD@/$build}"
                mkdir -p "$build/bin" "$build/tests/bin" "$build/CMakeFiles/probe"
                cp "$top/sound$tag/libshared.so" "$build/bin/"
                cp "$top/sound$tag/program" "$build/tests/bin/"
                # CMake's own probes are no files of the build's.
                cp "$top/sound$tag/a.out" "$build/CMakeFiles/probe/"
                if [ "$where" = library ]; then
                    "$cc" -o "$build/bin/libshared.so" -shared "$top/shared.o" "-Wl,$tag" "-Wl,-rpath,$planted"
                else
                    "$cc" -o "$build/tests/bin/program" "$top/main.o" "-Wl,$tag" "-Wl,-rpath,$planted"
                fi
                local out got=0
                out="$(check "$build" 2>&1)" || got=1
                if [ "$got" != "$expected" ] || ! grep -q "^2 ELF files\|^1 run-path fault" <<<"$out"; then
                    {
                        echo "self-test: $name ($where, $tag, run path '$planted'): the check gave $got, expected $expected"
                        echo "$out"
                    } >"$top/failed.$n"
                fi
            ) &
            pids+=($!)
        done
    done <<'CASES'
relative to itself|program|$ORIGIN/../../bin:$ORIGIN|0
a folder of the build|program|@BUILD@/bin|0
an empty entry at the end|program|$ORIGIN/../../bin:|1
an empty entry in the middle|program|$ORIGIN::@BUILD@/bin|1
an empty entry at the start|program|:$ORIGIN|1
an empty entry of a library|library|$ORIGIN:|1
the current folder|program|.|1
a folder relative to the current one|library|lib:$ORIGIN|1
a folder outside the build|program|/opt/elsewhere/lib|1
a way out of the build|program|@BUILD@/../elsewhere|1
CASES
    # A case whose link or check could not run fails the self-test too.
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    for failure in "$top"/failed.*; do
        [ -f "$failure" ] || continue
        cat "$failure"
        status=1
    done
    [ "$status" -eq 0 ] && echo "self-test passed"
    return "$status"
}

if [ "${1:-}" = "--self-test" ]; then
    self_test "${2:-cc}"
else
    check "${1:?usage: check_runpaths.sh BUILD_DIR | --self-test CC}"
fi
