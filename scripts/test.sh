#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the native
# build, vornax-sim without the desktop front end (no SDL2), the same suite
# under AddressSanitizer and UBSan, the console image
# and its checks, the suite on 32-bit MIPS under qemu, and bounded fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."

# Everything the stages below need, one line a group.
bash scripts/install.sh tests cross fuzz
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# Without the desktop front end, as where SDL2 is missing: vornax-sim links
# no SDL library, refuses --window and --play, and plays the demo exactly as
# the build with the desktop does. (The mipsel stage runs the whole suite
# in such a build: its sysroot has no SDL2.)
cmake -S . -B build-no-desktop -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAX_DESKTOP=OFF -DVORNAX_TESTS=OFF >/dev/null
cmake --build build-no-desktop -j"$jobs" --target vornax-sim
if readelf -d build-no-desktop/vornax-sim | grep -i 'NEEDED.*sdl'; then
  echo "test: vornax-sim without the desktop links SDL" >&2
  exit 1
fi
for option in --window --play; do
  status=0
  build-no-desktop/vornax-sim "$option" 2>/dev/null || status=$?
  [ "$status" -eq 2 ] || { echo "test: $option without the desktop exited $status, not 2" >&2; exit 1; }
done
demo_runs=$(mktemp -d)
root=$PWD
for b in build build-no-desktop; do
  mkdir "$demo_runs/$b"
  (cd "$demo_runs/$b" && "$root/$b/vornax-sim" --quiet --wav demo.wav --trace trace.jsonl --shots shots >summary.txt)
done
diff -r "$demo_runs/build" "$demo_runs/build-no-desktop"
rm -rf "$demo_runs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORNAX_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")

# The console image: cross build of vornax.prx and the checks of the image read back.
bash console/check-image.sh build-console

# Robustness: the whole suite on a 32-bit MIPS CPU under qemu-user, and
# bounded fuzzing of every fuzz target.
bash scripts/ci-robustness.sh
