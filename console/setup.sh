#!/bin/bash
# Installs what the console build needs and is missing: Debian's mipsel
# cross compiler and binutils, Python 3, and source entries for apt so that
# libmad's source tarball can be fetched. Runs as root, or again through
# sudo; without either it only reports what is missing.
set -euo pipefail

need_packages=()
command -v mipsel-linux-gnu-g++ >/dev/null || need_packages+=(g++-mipsel-linux-gnu)
command -v mipsel-linux-gnu-objdump >/dev/null || need_packages+=(binutils-mipsel-linux-gnu)
command -v python3 >/dev/null || need_packages+=(python3)
command -v cmake >/dev/null || need_packages+=(cmake)

# apt-get source reads deb-src entries; derive them from the binary entries
# already configured, so no archive is named here.
sources_missing=0
if ! grep -rqs '^deb-src\|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sources_missing=1
fi

if [[ ${#need_packages[@]} -eq 0 && $sources_missing -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -ne 0 ]] && command -v sudo >/dev/null 2>&1; then
  exec sudo bash "$0" "$@"
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "console/setup.sh: run as root to install: ${need_packages[*]:-}" \
    "$([[ $sources_missing -eq 1 ]] && echo '(and enable deb-src entries)')" >&2
  exit 1
fi

if [[ $sources_missing -eq 1 ]]; then
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e $f ]] || continue
    sed -n 's/^Types: deb$/Types: deb-src/; p' "$f" \
      >"/etc/apt/sources.list.d/vornax-src-$(basename "$f")"
  done
  if [[ -f /etc/apt/sources.list ]] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/vornax-src.list
  fi
fi

apt-get update -qq
if [[ ${#need_packages[@]} -gt 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_packages[@]}"
fi
