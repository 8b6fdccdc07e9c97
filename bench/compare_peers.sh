#!/bin/sh
# Bits per byte of gzip -9 and xz -6 on every file of a folder (the shared
# corpus beside the checkout by default), for comparison with codec_bench.
set -eu
folder=${1:-"$(dirname "$0")/../../shared/corpus"}
echo "| File | Bytes | gzip -9 bits/byte | xz -6 bits/byte |"
echo "|---|---:|---:|---:|"
total=0 total_gz=0 total_xz=0
for f in "$folder"/*; do
    [ -f "$f" ] || continue
    size=$(wc -c < "$f")
    gz=$(gzip -9 -c "$f" | wc -c)
    xzs=$(xz -6 -c "$f" | wc -c)
    total=$((total + size)) total_gz=$((total_gz + gz)) total_xz=$((total_xz + xzs))
    awk -v n="$(basename "$f")" -v s="$size" -v g="$gz" -v x="$xzs" \
        'BEGIN { printf "| %s | %d | %.3f | %.3f |\n", n, s, 8*g/s, 8*x/s }'
done
awk -v s="$total" -v g="$total_gz" -v x="$total_xz" \
    'BEGIN { if (s > 0) printf "| all | %d | %.3f | %.3f |\n", s, 8*g/s, 8*x/s }'
