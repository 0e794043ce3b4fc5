#!/usr/bin/env bash
# Builds vornax-sim and runs the bundled demo: the module on the simulated
# console with the demo card and scenario, writing out/demo.wav,
# out/trace.jsonl and out/*.png and printing the summary. Extra arguments go
# to vornax-sim (for instance --play to hear it live).
# First installs whatever is missing (scripts/install.sh demo: one line).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh demo

build="${VORNAX_BUILD_DIR:-build}"
mkdir -p "$build"
log="$build/run-demo-build.log"
# The build speaks only when it fails.
if ! { cmake -S . -B "$build" && cmake --build "$build" -j2 --target vornax-sim; } >"$log" 2>&1; then
  echo "run-demo: the build failed (log: $log)" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
"$build/vornax-sim" --wav out/demo.wav --trace out/trace.jsonl --shots out "$@"
