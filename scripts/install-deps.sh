#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
# Runs as root, or through sudo; does nothing when everything is there.
set -euo pipefail

packages=(cmake make g++ pkg-config libmad0-dev libpng-dev libgtest-dev sox lame libsdl2-dev xvfb "$@")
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
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
"${run[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
