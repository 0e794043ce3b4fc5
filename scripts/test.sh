#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the native
# build, the same suite under AddressSanitizer and UBSan, the console image
# and its checks, the suite on 32-bit MIPS under qemu, and bounded fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."

# Everything the stages below need, one line a group.
bash scripts/install.sh tests cross fuzz
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORNAX_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")

# The console image: cross build of vornax.prx and the checks of the image read back.
bash console/check-image.sh build-console

# Robustness: the whole suite on a 32-bit MIPS CPU under qemu-user, and
# bounded fuzzing of every fuzz target.
bash scripts/ci-robustness.sh
