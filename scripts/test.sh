#!/usr/bin/env bash
# Builds everything and runs every test: once as released, once with the
# address and undefined-behaviour sanitizers; then the codec's, decoder's and
# encoder's tests once more with the portable code in place of the SSE2 and
# carry-less-multiply paths (model search, byte runs, CRC); and
# the two-thread decoder's tests under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DZAVEX_SANITIZE=ON -DZAVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

cmake -S . -B build-scalar -DZAVEX_SCALAR_MODEL=ON -DZAVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build build-scalar -j"$jobs" --target test_codec test_decoder test_encoder
ctest --test-dir build-scalar --output-on-failure -j"$jobs" -R '^(codec|decoder|encoder)$'

# The thread sanitizer slows the decoder some fifty times: the shared walk and
# the two-thread decoder on whole, cut and written streams (the damaged-stream
# sweep runs in the builds above), and both programs decoding members ahead
# (a report changes a run's exit code, which the test compares with a run on
# one processor).
cmake -S . -B build-tsan -DZAVEX_THREAD_SANITIZE=ON -DZAVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan -j"$jobs" --target test_decoder test_sfx zavex zavex-sfx
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_decoder \
    --gtest_filter='LinkWalk.SharedByTwoThreads*:PipelinedDecoder.SameAsSingleThreadedOn*'
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_sfx --gtest_filter='ProcessorCount.MembersDecodedAhead*'

# Fuzzing. The seeds and the corpus kept in fuzz/corpus were replayed above
# as tests in every build (fuzz_replay_*). With clang installed, every fuzz
# target then runs for a minute, all side by side (about a minute of wall
# time); a finding fails the run and lands in build-fuzz/fuzz/artifacts.
if command -v clang++ >/dev/null 2>&1; then
  fuzz_targets=$(find fuzz -maxdepth 1 -name 'fuzz_*.cpp' ! -name fuzz_support.cpp | wc -l)
  fuzz/run_all.sh 60 "$fuzz_targets"
else
  echo "clang++ is not installed: the short fuzz runs are skipped (apt-get install clang)"
fi
