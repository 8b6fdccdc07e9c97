#!/bin/sh
# How far an archive of many members decodes from what two processors can
# do for it, whole processes (medians of RUNS, default 21):
#
#   sh bench/member_limit.sh BUILD_DIR [RUNS] [FOLDER]
#
# packs FOLDER (the shared corpus beside the checkout by default) and runs
# the archive program (-s, to /dev/null) and `zavex test`, each on two
# processors and on the first processor alone. Members are independent, so
# the limit is S + max((T1 - S) / 2, L): S a run that decodes nothing (the
# listing), T1 the run on one processor, L the costliest member decoded
# alone on one processor, less S. Needs taskset and two usable processors.
set -eu
build=$(cd "$1" && pwd)
runs=${2:-21}
folder=${3:-"$(dirname "$0")/../../shared/corpus"}
[ -d "$folder" ] || { echo "member_limit: no folder $folder (the shared corpus is not beside this checkout)" >&2; exit 2; }
measure=$build/bench/measure
zavex=$build/zavex
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo y > "$work/yes"
arc=$work/members.sfx
"$zavex" create -q -f "$arc" -C "$folder" .

# The member with the most compressed bytes: the listing's second column.
costliest=$("$zavex" list "$arc" | awk '$1 ~ /^[0-9]+$/ && $3 ~ /%$/ && NF >= 6 && $2 + 0 > best {
    best = $2 + 0; name = $0; sub(/^ *[0-9]+ +[0-9]+ +[0-9]+% +[^ ]+ +[^ ]+ /, "", name) } END { print name }')
seconds() { "$measure" "$runs" "$work/yes" /dev/null "$@" | cut -d' ' -f1; }

sfx_two=$(seconds "$arc" -s)
sfx_one=$(seconds taskset -c 0 "$arc" -s)
sfx_fixed=$(seconds "$arc" -l)
longest=$(seconds taskset -c 0 "$arc" -s "$costliest")
test_two=$(seconds "$zavex" test -q -T 2 "$arc")
test_one=$(seconds taskset -c 0 "$zavex" test -q -T 1 "$arc")
test_fixed=$(seconds "$zavex" list "$arc")

awk -v n="$(find "$folder" -type f | wc -l)" -v c="$costliest" \
    -v s2="$sfx_two" -v s1="$sfx_one" -v sf="$sfx_fixed" -v l="$longest" \
    -v t2="$test_two" -v t1="$test_one" -v tf="$test_fixed" 'BEGIN {
    L = l - sf
    printf "%d members; the costliest, %s, alone: %.1f ms\n", n, c, 1000 * L
    printf "| | two processors ms | one ms | nothing decoded ms | limit ms | two / limit |\n|---|---:|---:|---:|---:|---:|\n"
    lim = sf + ((s1 - sf) / 2 > L ? (s1 - sf) / 2 : L)
    printf "| archive program | %.1f | %.1f | %.1f | %.1f | %.2f |\n", 1000 * s2, 1000 * s1, 1000 * sf, 1000 * lim, s2 / lim
    lim = tf + ((t1 - tf) / 2 > L ? (t1 - tf) / 2 : L)
    printf "| zavex test | %.1f | %.1f | %.1f | %.1f | %.2f |\n", 1000 * t2, 1000 * t1, 1000 * tf, 1000 * lim, t2 / lim
}'
