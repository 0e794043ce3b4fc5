#!/usr/bin/env bash
# Builds vornax-sim and runs the bundled demo: the module on the simulated
# console with the demo card and scenario, writing out/demo.wav,
# out/trace.jsonl and out/*.png and printing the summary. Extra arguments go
# to vornax-sim (for instance --play to hear it live).
# Run as root it first installs whatever Debian packages are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ pkg-config libmad0-dev libpng-dev libsdl2-dev libgtest-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "run-demo: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "run-demo: missing packages (${missing[*]}); the build may fail (libsdl2-dev is optional)" >&2
  fi
fi

build="${VORNAX_BUILD_DIR:-build}"
cmake -S . -B "$build" && cmake --build "$build" -j2 --target vornax-sim &&
  "$build/vornax-sim" --wav out/demo.wav --trace out/trace.jsonl --shots out "$@"
