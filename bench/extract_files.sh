#!/bin/sh
# Extraction to files of many tiny members: 60,000 files of about 44 bytes
# in 400 folders (the tree of run_bench.sh's tiny-60k), packed once, then
# extracted into a fresh folder by the archive program and by zavex extract,
# RUNS times each (default 5). Prints the median wall time and the largest
# peak memory of each, for one build or, side by side, for several:
#
#   sh bench/extract_files.sh BUILD_DIR [OTHER_BUILD_DIR...]
#
# COUNT sets the number of files (default 60000).
set -eu
runs=${RUNS:-5}
count=${COUNT:-60000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/tiny_tree.sh"
make_tiny_tree "$work/tree" "$count"
echo y > "$work/yes"

# one_run MEASURE COMMAND...: one run into an empty folder; its seconds and
# peak kilobytes.
one_run() {
    measure=$1
    shift
    rm -rf "$work/out"
    mkdir "$work/out"
    (cd "$work/out" && "$measure" 1 "$work/yes" /dev/null "$@")
}

# Each build extracts the archive its own zavex made; the builds take turns
# run by run, so that a machine that slows down or speeds up meanwhile
# weighs on each alike.
n=0
for build in "$@"; do
    n=$((n + 1))
    build=$(cd "$build" && pwd)
    echo "$build" > "$work/build.$n"
    "$build/zavex" create -q -f "$work/tiny.$n.sfx" -C "$work/tree" .
    : > "$work/sfx.$n"
    : > "$work/zvx.$n"
done
i=0
while [ "$i" -lt "$runs" ]; do
    k=1
    while [ "$k" -le "$n" ]; do
        build=$(cat "$work/build.$k")
        one_run "$build/bench/measure" "$work/tiny.$k.sfx" >> "$work/sfx.$k"
        one_run "$build/bench/measure" "$build/zavex" extract -q "$work/tiny.$k.sfx" >> "$work/zvx.$k"
        k=$((k + 1))
    done
    i=$((i + 1))
done

# The median time and the largest peak memory of a file of runs.
summary() {
    sort -n "$1" | awk '{ t[NR] = $1; if ($2 > peak) peak = $2 }
        END { printf "%.3f s %.1f MB", t[int((NR + 1) / 2)], peak / 1024 }'
}

echo "| build | archive program | zavex extract |"
echo "|---|---:|---:|"
k=1
while [ "$k" -le "$n" ]; do
    echo "| $(cat "$work/build.$k") | $(summary "$work/sfx.$k") | $(summary "$work/zvx.$k") |"
    k=$((k + 1))
done
