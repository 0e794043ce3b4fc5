#!/usr/bin/env bash
# Bounded fuzz runs: builds the libFuzzer targets with clang, AddressSanitizer
# and UBSan in a build of their own, and runs each for FUZZ_SECONDS (default
# 60) on a corpus seeded from the test fixtures. Installs clang and the
# libFuzzer runtime if missing (scripts/install.sh fuzz). Exits non-zero when a fuzzer finds a crash;
# the input that caused it is kept in BUILD/fuzz/artifacts/.
#
#   FUZZ_SECONDS       seconds per fuzz target (default 60)
#   FUZZ_SECONDS_scenario  seconds for fuzz_scenario, the command line (default 20)
#   VORNAX_FUZZ_BUILD  build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${VORNAX_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc)

bash scripts/install.sh fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNAX_FUZZ=ON -DVORNAX_SANITIZE=ON -DVORNAX_TESTS=OFF -DFUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_track_file fuzz_folder_listing fuzz_control_calls \
  fuzz_scenario
status=0
FUZZ_SECONDS=$seconds FUZZ_SECONDS_scenario=${FUZZ_SECONDS_scenario:-20} \
  cmake --build "$build" --target fuzz || status=$?
echo "fuzz summary (executions per target):"
cat "$build/fuzz/summary.txt"
exit $status
