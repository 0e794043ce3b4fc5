#!/bin/bash
# Builds vornax.prx and checks it: the image read back by tools/prxinfo
# (format, module info, export and import tables, NIDs, relocations), the
# link's symbols, and the code's ABI flags and instructions. Then the same
# for the image that imports every service from its kernel library, in a
# second build directory.
#
# usage: console/check-image.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-console}

export PYTHONPATH="$root/tools"  # the image's formats: tools/vornax_prx

bash "$root/console/build-image.sh" "$build" -DVORNAX_KERNEL_LIBRARY_IMPORTS=OFF
python3 "$root/console/check_image.py" "$build"
# The bench's console-CPU harness links the same objects with no start files:
# a console service the player comes to call must be answered there as well.
cmake --build "$build" -j2 --target vornax_cpu_harness >/dev/null
python3 "$root/tools/prxinfo" "$build/vornax.prx" \
  --names "$root/include/vornax.h" --names "$root/console/imports.tsv" >"$build/vornax.prxinfo.txt"

bash "$root/console/build-image.sh" "$build-kernel" -DVORNAX_KERNEL_LIBRARY_IMPORTS=ON
python3 "$root/console/check_image.py" "$build-kernel"
