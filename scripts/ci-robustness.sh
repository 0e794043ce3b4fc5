#!/usr/bin/env bash
# The robustness part of CI, after the native and sanitizer suites:
#  1. the whole test suite cross-built for a 32-bit little-endian MIPS CPU
#     (Debian's mipsel compiler) and run under qemu-user through CTest;
#  2. bounded libFuzzer runs of every fuzz target (scripts/fuzz-ci.sh).
# Installs everything it needs and is idempotent. About 15 minutes on two
# cores with the default FUZZ_SECONDS=60.
#
#   FUZZ_SECONDS  seconds per fuzz target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
jobs=$(nproc)

bash scripts/install.sh tests cross

echo "ci-robustness: mipsel build, tests under qemu-mipsel"
# A Release build: the other stages build RelWithDebInfo and Debug, and
# GCC's optimiser warns differently at each level, so every build type is
# built by some stage.
cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-toolchain.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-mipsel -j"$jobs"
(cd build-mipsel && ctest --output-on-failure -j"$jobs")
mipsel_done=$SECONDS

echo "ci-robustness: bounded fuzzing"
bash scripts/fuzz-ci.sh

echo "ci-robustness: mipsel $((mipsel_done - started)) s, fuzzing $((SECONDS - mipsel_done)) s"
