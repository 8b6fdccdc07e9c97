#!/bin/sh
# Extraction to files of many tiny members: 60,000 files of about 44 bytes
# in 400 folders (the tree of run_bench.sh's tiny-60k), packed once, then
# extracted into a fresh folder by the archive program and by zavex extract,
# RUNS times each (default 5). Prints the median wall time and the largest
# peak memory of each, for one build or, side by side, for two:
#
#   sh bench/extract_files.sh BUILD_DIR [OTHER_BUILD_DIR]
#
# Each build extracts the archive its own zavex made. COUNT sets the number
# of files (default 60000).
set -eu
runs=${RUNS:-5}
count=${COUNT:-60000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree"
(cd "$work/tree" && seq 0 399 | sed 's/^/d/' | xargs mkdir)
awk -v n="$count" -v d="$work/tree" 'BEGIN {
    for (i = 0; i < n; i++) {
        f = d "/d" (i % 400) "/f" i ".txt"
        printf "member %06d of a tree of tiny files, line\n", i > f
        close(f)
    }
}'
echo y > "$work/yes"

# median_and_peak MEASURE COMMAND...: RUNS runs, each into an empty folder.
median_and_peak() {
    measure=$1
    shift
    : > "$work/times"
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$work/out"
        mkdir "$work/out"
        (cd "$work/out" && "$measure" 1 "$work/yes" /dev/null "$@") >> "$work/times"
        i=$((i + 1))
    done
    sort -n "$work/times" | awk '{ t[NR] = $1; if ($2 > peak) peak = $2 }
        END { printf "%.3f s %.1f MB", t[int((NR + 1) / 2)], peak / 1024 }'
}

echo "| build | archive program | zavex extract |"
echo "|---|---:|---:|"
for build in "$@"; do
    build=$(cd "$build" && pwd)
    arc=$work/tiny.sfx
    "$build/zavex" create -q -f "$arc" -C "$work/tree" .
    sfx=$(median_and_peak "$build/bench/measure" "$arc")
    zvx=$(median_and_peak "$build/bench/measure" "$build/zavex" extract -q "$arc")
    echo "| $build | $sfx | $zvx |"
done
