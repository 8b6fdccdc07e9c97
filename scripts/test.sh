#!/usr/bin/env bash
# Builds and tests Zavex in tiers, every warning an error:
#
#   scripts/test.sh           every tier (what CI runs; some 20 minutes on
#                             15 processors)
#   scripts/test.sh --quick   the quick tier alone: the released build and
#                             all its tests (under 2 minutes)
#
# After the quick tier: a clang build of the programs and tests; a debug
# build whose assertions check the threaded code's rings and the order of
# its steps; the address and undefined-behaviour sanitizers; the codec's,
# decoder's and encoder's tests with the portable code in place of the SSE2
# and carry-less-multiply paths; the threaded code under the thread
# sanitizer; and a minute of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
case "${1:-}" in
  --quick) quick=true ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
jobs=$(nproc)

# tier NAME BUILD_DIR [CMAKE_OPTION...]: configures and builds BUILD_DIR with
# warnings as errors, then runs its tests.
tier() {
  local name=$1 dir=$2
  shift 2
  echo "== $name ($dir)"
  cmake -S . -B "$dir" -DZAVEX_WERROR=ON "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

# Quick tier: the programs as released and every test of them.
tier "release" build -DCMAKE_BUILD_TYPE=Release
if $quick; then
  exit 0
fi

# Another compiler's warnings and code generation (the extractor program is
# then a static program on the system C library).
CC=clang CXX=clang++ tier "clang" build-clang -DCMAKE_BUILD_TYPE=Release -DZAVEX_BENCH=OFF

# Assertions on (no NDEBUG) at a light optimisation: the two-thread decoder's
# ring and step order, the ring of members decoded ahead and its claims.
tier "assertions" build-assert -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DZAVEX_BENCH=OFF

tier "address and undefined-behaviour sanitizers" build-asan -DZAVEX_SANITIZE=ON -DZAVEX_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== portable code paths (build-scalar)"
cmake -S . -B build-scalar -DZAVEX_WERROR=ON -DZAVEX_SCALAR_MODEL=ON -DZAVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build build-scalar -j"$jobs" --target test_codec test_decoder test_encoder
ctest --test-dir build-scalar --output-on-failure -j"$jobs" -R '^(codec|decoder|encoder)$'

# The thread sanitizer slows the decoder some fifty times: the shared walk and
# the two-thread decoder on whole, cut and written streams (the damaged-stream
# sweep runs in the builds above), and both programs decoding members ahead
# (a report changes a run's exit code, which the test compares with a run on
# one processor), zavex naming files ahead in a fresh tree among them (names
# that meet, an interrupt).
echo "== thread sanitizer (build-tsan)"
cmake -S . -B build-tsan -DZAVEX_WERROR=ON -DZAVEX_THREAD_SANITIZE=ON -DZAVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan -j"$jobs" --target test_decoder test_sfx zavex zavex-sfx
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_decoder \
    --gtest_filter='LinkWalk.SharedByTwoThreads*:PipelinedDecoder.SameAsSingleThreadedOn*'
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_sfx \
    --gtest_filter='ProcessorCount.MembersDecodedAhead*:ProcessorCount.NamesThatMeetInAFreshTree:KilledRuns.InterruptedAmongManyTinyMembersInAFreshTree:ProcessorCount.QuestionsInAFreshTreeGiveTheSameRun:ArchiveProgramRuns.CtrlCAtAQuestionLeavesNothingNamedAheadOfIt'

# Fuzzing. The seeds and the corpus kept in fuzz/corpus were replayed above
# as tests in every build (fuzz_replay_*). With clang installed, every fuzz
# target then runs for a minute, all side by side (about a minute of wall
# time); a finding fails the run and lands in build-fuzz/fuzz/artifacts.
echo "== fuzzing (build-fuzz)"
if command -v clang++ >/dev/null 2>&1; then
  fuzz_targets=$(find fuzz -maxdepth 1 -name 'fuzz_*.cpp' ! -name fuzz_support.cpp | wc -l)
  fuzz/run_all.sh 60 "$fuzz_targets"
else
  echo "clang++ is not installed: the short fuzz runs are skipped (apt-get install clang)"
fi
