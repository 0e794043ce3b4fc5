#!/usr/bin/env bash
# Installs what the 32-bit little-endian MIPS build needs:
#  * Debian's mipsel cross compiler and qemu's user-mode emulator (host
#    packages, apt-get install);
#  * the mipsel builds of the libraries the simulator and the tests link
#    (libmad, libpng, zlib, GoogleTest), unpacked from Debian's mipsel
#    packages into a sysroot of their own.
#
# Why a sysroot rather than a multiarch install: a Multi-Arch "same" library
# must have the very same version for every architecture installed, and the
# mipsel archive trails amd64's security updates (libpng16-16, libc6), so
# `apt-get install libpng-dev:mipsel` refuses on an up-to-date host. The
# unpacked packages have no such tie and leave the host's packages alone.
# The toolchain file (cmake/mipsel-toolchain.cmake) also searches the
# multiarch paths, so a multiarch install works as well where apt allows it.
#
# Idempotent: does nothing when the tools are installed and the sysroot holds
# the same package versions. Runs as root, or through sudo.
#
#   VORNAX_MIPSEL_SYSROOT  where the libraries go (default /opt/vornax-mipsel)
set -euo pipefail

sysroot=${VORNAX_MIPSEL_SYSROOT:-/opt/vornax-mipsel}
host_packages=(g++-mipsel-linux-gnu qemu-user pkg-config)
target_packages=(libmad0 libmad0-dev libpng16-16 libpng-dev zlib1g zlib1g-dev libgtest-dev)

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  run=(false)
fi

updated=0
update_once() {
  if [ $updated -eq 0 ]; then
    "${run[@]}" apt-get update -qq
    updated=1
  fi
}

missing=()
for p in "${host_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "mipsel-setup: installing ${missing[*]}"
  update_once
  DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
  "${run[@]}" dpkg --add-architecture mipsel
  updated=0
fi

# The versions apt would fetch now; the sysroot is rebuilt when they change.
versions() {
  for p in "${target_packages[@]}"; do
    printf '%s %s\n' "$p" "$(apt-cache policy "$p:mipsel" | awk '/Candidate:/ {print $2}')"
  done
}
wanted=$(versions)
if echo "$wanted" | grep -q ' \(\|(none)\)$'; then
  update_once
  wanted=$(versions)
fi
stamp="$sysroot/.vornax-packages"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi

echo "mipsel-setup: unpacking ${target_packages[*]} (mipsel) into $sysroot"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "${run[@]}" apt-get download -qq -o APT::Sandbox::User=root "${target_packages[@]/%/:mipsel}")
"${run[@]}" rm -rf "$sysroot"
"${run[@]}" mkdir -p "$sysroot"
for deb in "$work"/*.deb; do
  "${run[@]}" dpkg-deb -x "$deb" "$sysroot"
done
# Links that name an absolute path (libz.so -> /lib/...) must point into the
# sysroot, not at the host's root.
while IFS= read -r link; do
  target=$(readlink "$link")
  case "$target" in
    /*) "${run[@]}" ln -sfn "$sysroot$target" "$link" ;;
  esac
done < <(find "$sysroot" -type l)
echo "$wanted" | "${run[@]}" tee "$stamp" >/dev/null
