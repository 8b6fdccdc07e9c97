#!/bin/sh
# How far extracting a tree is from what N processors allow, whole
# processes side by side in one run (medians of RUNS, default 5):
#
#   sh bench/tree_limit.sh BUILD_DIR [RUNS] [CPUS...]    (CPUS default: 1 2 4 8)
#
# Two trees are made at run time in a temporary folder, never in the
# checkout: "tree", the shared corpus copied 60 times and cut into files of
# 8 KB to 250 KB (and some whole, and a few of several MB), and "tiny", the
# corpus cut into some 60,000 files of 120 to 720 bytes. For each, on the
# first N processors (taskset): the archive program, `zavex extract` and
# `zavex create`, against the limit. The limit of extraction is
# max((T1 + W) / N, F(N)): T1 `zavex test -T 1` on one processor, W one
# `tar -x` of the uncompressed tree on one processor, F(N) N `tar -x` at
# once, each of an Nth of the tree's files. The limit of create is
# walk + max((C1 - walk) / N, its largest task), with C1 create on one
# processor and walk a `tar -c` of the tree to /dev/null. Peak memory (MB)
# is of the run on N processors.
set -eu
build=$(cd "$1" && pwd)
runs=${2:-5}
shift $(( $# < 2 ? $# : 2 ))
cpus=${*:-1 2 4 8}
corpus=${ZAVEX_SHARED_DIR:-"$(dirname "$0")/../../shared"}/corpus
[ -d "$corpus" ] || { echo "tree_limit: no corpus at $corpus (set ZAVEX_SHARED_DIR)" >&2; exit 2; }
zavex=$build/zavex
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo y > "$work/yes"

make_tree() {
    t=$work/tree
    mkdir -p "$t"
    copy=0
    while [ $copy -lt 60 ]; do
        k=0
        for f in "$corpus"/*; do
            d=$t/c$copy/$(basename "$f")
            mkdir -p "$d"
            case $(( (copy + k) % 6 )) in
                0) size=8k ;; 1) size=20k ;; 2) size=40k ;; 3) size=100k ;; 4) size=250k ;; *) size= ;;
            esac
            if [ -n "$size" ]; then split -b "$size" -a 3 "$f" "$d/part-"; else cp "$f" "$d/whole"; fi
            k=$((k + 1))
        done
        copy=$((copy + 1))
    done
    # A few large files, as a release tree has: the whole corpus, twice.
    mkdir -p "$t/large"
    for i in 1 2 3 4 5 6; do cat "$corpus"/* "$corpus"/* > "$t/large/bundle$i"; done
}

make_tiny() {
    t=$work/tiny
    for size in 120 240 360 480 600 720; do
        for f in "$corpus"/*; do
            d=$t/s$size/$(basename "$f")
            mkdir -p "$d"
            split -b "$size" -a 4 "$f" "$d/p"
        done
    done
}

now() { date +%s.%N; }
# Median wall seconds of RUNS runs of "$@" in a fresh folder $work/out.
timed() {
    r=0
    : > "$work/times"
    while [ $r -lt "$runs" ]; do
        rm -rf "$work/out"
        mkdir "$work/out"
        start=$(now)
        (cd "$work/out" && "$@" < "$work/yes" > /dev/null 2>&1)
        end=$(now)
        awk -v a="$end" -v b="$start" 'BEGIN { print a - b }' >> "$work/times"
        r=$((r + 1))
    done
    rm -rf "$work/out"
    sort -n "$work/times" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
# Peak resident memory (MB) of one run of "$@" on the first N processors,
# in a fresh folder.
peak() {
    n=$1
    shift
    rm -rf "$work/out"
    mkdir "$work/out"
    (cd "$work/out" && /usr/bin/time -f %M -o "$work/peak" taskset -c "0-$((n - 1))" "$@" < "$work/yes" > /dev/null 2>&1) || true
    rm -rf "$work/out"
    awk '{ printf "%.0f", $1 / 1024 }' "$work/peak"
}
on() { n=$1; shift; taskset -c "0-$((n - 1))" "$@"; }

# N tar -x at once, each of an Nth of the tree's files (in the order of a
# sorted walk, so each takes whole folders but at its two ends): a split
# by top folders left most of the tiny tree to one or two of them.
parallel_tar() {
    n=$1 name=$2
    (cd "$work/$name" && find . -type f | sort) > "$work/files"
    total=$(wc -l < "$work/files")
    i=0
    while [ $i -lt "$n" ]; do
        awk -v n="$n" -v i="$i" -v t="$total" 'int((NR - 1) * n / t) == i' "$work/files" > "$work/list$i"
        (cd "$work/$name" && tar -cf "$work/part$i.tar" -T "$work/list$i")
        i=$((i + 1))
    done
    cat > "$work/ptar.sh" <<EOF
i=0
while [ \$i -lt $n ]; do tar -xf "$work/part\$i.tar" & i=\$((i + 1)); done
wait
EOF
    timed on "$n" sh "$work/ptar.sh"
}

report() {
    name=$1
    arc=$work/$name.sfx
    files=$(find "$work/$name" -type f | wc -l)
    mb=$(du -sm --apparent-size "$work/$name" | cut -f1)
    "$zavex" create -q -f -T 1 "$arc" -C "$work/$name" .
    (cd "$work/$name" && tar -cf "$work/$name.tar" .)
    t1=$(timed on 1 "$zavex" test -q -T 1 "$arc")
    w=$(timed on 1 tar -xf "$work/$name.tar")
    walk=$(timed on 1 sh -c "cd '$work/$name' && tar -cf /dev/null .")
    c1=$(timed on 1 "$zavex" create -q -f "$work/c.sfx" -C "$work/$name" .)
    # The largest single task of create: the largest file alone.
    big=$(find "$work/$name" -type f -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
    task=$(timed on 1 "$zavex" create -q -f "$work/c.sfx" "$big")
    echo "### $name: $files files, $mb MB; T1 $t1 s, W $w s, create C1 $c1 s, walk $walk s, largest task $task s"
    echo
    echo "| N | F(N) s | limit s | archive program s | / limit | MB | zavex extract s | / limit | create s | create limit s | / limit | MB |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for n in $cpus; do
        f=$(parallel_tar "$n" "$name")
        sfx=$(timed on "$n" "$arc")
        sfx_mb=$(peak "$n" "$arc")
        ext=$(timed on "$n" "$zavex" extract -q "$arc")
        cr=$(timed on "$n" "$zavex" create -q -f "$work/c.sfx" -C "$work/$name" .)
        cr_mb=$(peak "$n" "$zavex" create -q -f "$work/c.sfx" -C "$work/$name" .)
        awk -v n="$n" -v f="$f" -v t1="$t1" -v w="$w" -v s="$sfx" -v sm="$sfx_mb" -v e="$ext" \
            -v c="$cr" -v cm="$cr_mb" -v c1="$c1" -v walk="$walk" -v task="$task" 'BEGIN {
            lim = (t1 + w) / n; if (f > lim) lim = f
            cl = (c1 - walk) / n; if (task > cl) cl = task; cl += walk
            printf "| %d | %.2f | %.2f | %.2f | %.2fx | %d | %.2f | %.2fx | %.2f | %.2f | %.2fx | %d |\n",
                n, f, lim, s, s / lim, sm, e, e / lim, c, cl, c / cl, cm }'
    done
    echo
}

make_tree
make_tiny
echo "$(nproc) processors here; medians of $runs runs"
echo
report tree
report tiny
