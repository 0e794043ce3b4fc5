#!/usr/bin/env bash
# Installs the Debian packages the benchmarks run, if any is missing: valgrind
# (callgrind, and the header the programs include), sox and lame (the input
# files), madplay and mpg123 (the peers). The mipsel cross compiler is not
# installed here: the footprint on mipsel is measured when it is present
# (scripts/mipsel-setup.sh installs it).
set -euo pipefail

packages=(valgrind sox lame madplay mpg123)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "bench setup: missing packages (${missing[*]}) and neither root nor sudo" >&2
  exit 1
fi
echo "bench setup: installing ${missing[*]}"
"${run[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
