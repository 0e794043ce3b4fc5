#!/bin/bash
# Builds the console image: installs what is missing (scripts/install.sh
# cross, as root or through sudo), configures the console project with the
# cross toolchain and builds vornax.prx.
#
# usage: console/build-image.sh [BUILD_DIR] [extra cmake options...]
#   BUILD_DIR defaults to build-console in the repository; the image is
#   BUILD_DIR/vornax.prx. -DVORNAX_KERNEL_LIBRARY_IMPORTS=ON imports the
#   thread manager's sleep, wake-up, cancel and status calls and the clock
#   from the kernel libraries too (by default: their user libraries).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-console}
shift || true

bash "$root/scripts/install.sh" cross
cmake -S "$root/console/image" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/console/toolchain-psp.cmake" "$@" >/dev/null
cmake --build "$build" -j2
echo "$build/vornax.prx"
