#!/bin/sh
# Side-by-side benchmark: zavex (create, test and the extractor program)
# against gzip -9, xz -6 and zstd -19 on the shared corpus (each file, and
# all of them together), a tar of the system headers and the C++ compiler's
# main executable. Prints one markdown table; every time is the median of
# RUNS runs (default 3) measured by bench/measure.
#
#   run_bench.sh BUILD_DIR [WORK_DIR]
#
# Besides these, three trees that the benchmark makes itself: "docs", a few
# thousand files of /usr/share/doc, and "tiny-15k" and "tiny-60k", 15,000
# and 60,000 files of about 44 bytes in 400 folders, to show how time grows
# with the number of members. zavex packs the tree, the peers a tar of it.
#
# Environment: RUNS, THREADS (zavex create and test, default 2), CORPUS
# (default: shared/corpus beside the checkout), ONLY (a workload name pattern
# for grep -E, to run a subset).
set -eu
build=$(cd "${1:?usage: run_bench.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$build/bench-work}
runs=${RUNS:-3}
threads=${THREADS:-2}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/tiny_tree.sh"
corpus=${CORPUS:-$here/../../shared/corpus}
measure=$build/bench/measure
zavex=$build/zavex
stub_size=$(wc -c < "$build/zavex-sfx")
for tool in gzip xz zstd tar; do
    command -v $tool > /dev/null || { echo "run_bench.sh: $tool is not installed" >&2; exit 1; }
done

mkdir -p "$work/in" "$work/out"
rows=$work/rows.txt
: > "$rows"
echo y > "$work/yes"

# Workloads: NAME FILE [FOLDER]; zavex packs FOLDER when given, the peers FILE.
make_workloads() {
    for f in "$corpus"/*; do
        [ -f "$f" ] && echo "$(basename "$f") $f"
    done
    [ -f "$work/in/corpus.tar" ] || tar -cf "$work/in/corpus.tar" --sort=name -C "$corpus" .
    echo "corpus-all $work/in/corpus.tar $corpus"
    if [ ! -f "$work/in/include.tar" ]; then
        # The first 40,000,000 bytes: tens of megabytes of text on any machine.
        tar -cf - --sort=name -C /usr include 2> /dev/null | head -c 40000000 > "$work/in/include.tar" || true
    fi
    echo "include.tar $work/in/include.tar"
    cc1plus=$(gcc -print-prog-name=cc1plus)
    [ -f "$work/in/cc1plus" ] || cp "$cc1plus" "$work/in/cc1plus"
    echo "cc1plus $work/in/cc1plus"
    if [ ! -f "$work/in/docs.tar" ]; then
        rm -rf "$work/in/docs"
        mkdir -p "$work/in/docs"
        (cd /usr/share/doc && find . -type f | LC_ALL=C sort | head -n 3000) > "$work/in/docs.list"
        tar -cf "$work/in/docs.tar" -C /usr/share/doc -T "$work/in/docs.list"
        tar -xf "$work/in/docs.tar" -C "$work/in/docs"
    fi
    echo "docs $work/in/docs.tar $work/in/docs"
    for count in 15000 60000; do
        name=tiny-$((count / 1000))k
        [ -f "$work/in/$name.tar" ] || make_tiny_tar "$work/in/$name" "$count"
        echo "$name $work/in/$name.tar $work/in/$name"
    done
}

# COUNT files of about 44 bytes spread over 400 folders, and a tar of them.
make_tiny_tar() {
    make_tiny_tree "$1" "$2"
    tar -cf "$1.tar" --sort=name -C "$1" .
}

bytes_of() { wc -c < "$1" | tr -d ' '; }

# ROW: workload tool input_bytes size comp_s decomp_s comp_kb decomp_kb
row() { echo "$*" >> "$rows"; }

bench_zavex() {
    name=$1 file=$2 folder=${3:-}
    arc=$work/out/$name.zvx
    rm -f "$arc"
    if [ -n "$folder" ]; then
        input_bytes=$(find "$folder" -type f -exec cat {} + | wc -c | tr -d ' ')
        set -- -C "$folder" .
    else
        input_bytes=$(bytes_of "$file")
        set -- -C "$(dirname "$file")" "$(basename "$file")"
    fi
    comp=$("$measure" "$runs" /dev/null /dev/null "$zavex" create -q -f -T "$threads" "$arc" "$@")
    size=$(( $(bytes_of "$arc") - stub_size ))
    test=$("$measure" "$runs" /dev/null /dev/null "$zavex" test -q -T "$threads" "$arc")
    sfx=$("$measure" "$runs" "$work/yes" /dev/null "$arc" -s)
    row "$name zavex-T$threads $input_bytes $size ${comp% *} ${test% *} ${comp#* } ${test#* }"
    row "$name zavex-sfx $input_bytes $size - ${sfx% *} - ${sfx#* }"
}

bench_peer() {
    name=$1 file=$2 tool=$3 level=$4
    out=$work/out/$name.$tool
    comp=$("$measure" "$runs" "$file" "$out" $tool "$level" -T1 -c -q 2> /dev/null ||
           "$measure" "$runs" "$file" "$out" $tool "$level" -c)
    dec=$("$measure" "$runs" "$out" /dev/null $tool -d -c)
    row "$name $tool$level $(bytes_of "$file") $(bytes_of "$out") ${comp% *} ${dec% *} ${comp#* } ${dec#* }"
}

make_workloads | while read -r name file folder; do
    if [ -n "${ONLY:-}" ] && ! echo "$name" | grep -Eq "$ONLY"; then continue; fi
    echo "bench: $name" >&2
    bench_zavex "$name" "$file" "$folder"
    bench_peer "$name" "$file" gzip -9
    bench_peer "$name" "$file" xz -6
    bench_peer "$name" "$file" zstd -19
done

# The table; ratios compare zavex (create and test with THREADS threads, the
# extractor program) with each peer: size, compression and decompression
# speed. Above 1 is faster (for size: larger).
awk -v threads="$threads" '
function mbs(bytes, s) { return (s == "-" || s <= 0) ? "-" : sprintf("%.1f", bytes / 1e6 / s) }
function mb(kb) { return kb == "-" ? "-" : sprintf("%.1f", kb / 1024) }
{
    key = $1; tool = $2
    if (tool ~ /^zavex-T/) { zsize[key] = $4; zin[key] = $3; zc[key] = $5; zt[key] = $6 }
    else if (tool == "zavex-sfx") { zs[key] = $6 }
    line[NR] = $0
}
END {
    print "| Workload | Tool | Size | Bits/byte | Compress MB/s | Decompress MB/s | Peak MB compress | Peak MB decompress | zavex size / peer | zavex create speed / peer | zavex test speed / peer | extractor speed / peer |"
    print "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= NR; ++i) {
        split(line[i], f, " ")
        # Speeds and bits per byte of every row count the bytes of the
        # files themselves (a tar of a tree of tiny files is mostly padding).
        key = f[1]; tool = f[2]; inb = zin[key]; size = f[4]
        r1 = r2 = r3 = r4 = ""
        if (tool !~ /^zavex/) {
            r1 = sprintf("%.3f", (zsize[key] / zin[key]) / (size / inb))
            r2 = sprintf("%.2f", (zin[key] / zc[key]) / (inb / f[5]))
            r3 = sprintf("%.2f", (zin[key] / zt[key]) / (inb / f[6]))
            r4 = sprintf("%.2f", (zin[key] / zs[key]) / (inb / f[6]))
        }
        printf "| %s | %s | %d | %.3f | %s | %s | %s | %s | %s | %s | %s | %s |\n", key, tool, size,
               8 * size / inb, mbs(inb, f[5]), mbs(inb, f[6]), mb(f[7]), mb(f[8]), r1, r2, r3, r4
    }
}' "$rows"
