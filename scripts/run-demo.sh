#!/usr/bin/env bash
# Builds vornax-sim and runs the bundled demo: the module on the simulated
# console with the demo card and scenario, writing out/demo.wav,
# out/trace.jsonl and out/*.png and printing the summary. Extra arguments go
# to vornax-sim (for instance --play to hear it live).
# Run as root it first installs whatever Debian packages are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# libsdl2-dev gives --play its live audio; without it the run is silent.
bash scripts/install-deps.sh libsdl2-dev || echo "run-demo: could not install every package; trying the build anyway" >&2

build="${VORNAX_BUILD_DIR:-build}"
cmake -S . -B "$build" && cmake --build "$build" -j2 --target vornax-sim &&
  "$build/vornax-sim" --wav out/demo.wav --trace out/trace.jsonl --shots out "$@"
