#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined-
# behaviour sanitizers) and runs each for SECONDS (default 60), JOBS at once
# (default 2). Seeds come fresh from make_seeds, beside the small corpus kept
# in fuzz/corpus (the tests replay both); what the fuzzer learns is
# kept in build-fuzz/fuzz/corpus, crashes go to build-fuzz/fuzz/artifacts,
# logs to build-fuzz/fuzz/logs. Ends with a table per target and exit code 1
# when any target found something.
#   fuzz/run_all.sh [SECONDS] [JOBS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-2}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
# Without names: every fuzz_*.cpp here.
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(find fuzz -maxdepth 1 -name 'fuzz_*.cpp' ! -name fuzz_support.cpp |
                                                  sed 's|fuzz/fuzz_||; s|\.cpp$||' | sort)

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DZAVEX_FUZZ=ON -DZAVEX_TESTS=OFF -DZAVEX_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target make_seeds "${targets[@]/#/fuzz_}"

out=$build/fuzz
rm -rf "$out/seeds"
"$out/make_seeds" "$out/seeds"
mkdir -p "$out/logs" "$out/artifacts"

max_len() {
  case $1 in
    wildcard) echo 600 ;;
    options) echo 1024 ;;
    roundtrip) echo 4096 ;;
    *) echo 8192 ;;
  esac
}

run_one() {
  local t=$1
  mkdir -p "$out/corpus/$t"
  # The corpus kept in the repository is read, never written.
  local kept=()
  [ -d "fuzz/corpus/$t" ] && kept=("fuzz/corpus/$t")
  # Scratch files of the archive target go to memory, not to the disk.
  TMPDIR=/dev/shm "$out/fuzz_$t" "$out/corpus/$t" "$out/seeds/$t" "${kept[@]}" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len="$(max_len "$t")" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" \
    >"$out/logs/$t.log" 2>&1 || true
}
export -f run_one max_len
export out seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-10s %12s %8s %8s %8s  %s\n' target executions cov ft corpus findings
for t in "${targets[@]}"; do
  log=$out/logs/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.*corp: \([0-9]*\).*/\1/p' <<<"$last")
  found=$(find "$out/artifacts" -name "$t-*" -newer "$out/seeds" | wc -l)
  [ "$found" -eq 0 ] || status=1
  printf '%-10s %12s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$found"
done
exit $status
