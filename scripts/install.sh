#!/usr/bin/env bash
# Installs what a part of the project needs, by group, from Debian's archive:
#
#   demo   the build of vornax-sim: compiler, CMake, libpng, SDL2, and
#          libmad's source (every build compiles libmad from it)
#   tests  demo, plus GoogleTest, sox and lame (fixtures), Xvfb (window tests)
#   cross  the console image and the 32-bit MIPS suite: Debian's mipsel
#          compiler and binutils, qemu-user, Python 3, and the mipsel
#          libraries the suite links, unpacked into a sysroot
#   fuzz   clang and its libFuzzer runtime
#   bench  valgrind, madplay, mpg123, the mipsel compiler and qemu-user, and
#          qemu's plugin header (from qemu's source) for the console-CPU counter
#
#   usage: scripts/install.sh GROUP...       (default: demo)
#
# Quiet: one line a group. Everything apt and the downloads say goes to a
# log file, printed when something fails. Installs as root, or through sudo
# when not root; does nothing when everything is there (no network then).
#
#   VORNAX_SOURCES         where source tarballs go (default /opt/vornax-sources)
#   VORNAX_MIPSEL_SYSROOT  where the mipsel libraries go (default /opt/vornax-mipsel)
#   VORNAX_INSTALL_LOG     the log file (default: in the temporary folder)
set -euo pipefail

sources=${VORNAX_SOURCES:-/opt/vornax-sources}
sysroot=${VORNAX_MIPSEL_SYSROOT:-/opt/vornax-mipsel}
log=${VORNAX_INSTALL_LOG:-${TMPDIR:-/tmp}/vornax-install-$(id -u).log}
export DEBIAN_FRONTEND=noninteractive

# Packages of each group, and the fetches beyond packages.
demo_packages=(cmake make g++ pkg-config python3 libpng-dev libsdl2-dev dpkg-dev patch xz-utils)
tests_packages=(libgtest-dev sox lame xvfb)
cross_packages=(g++-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user)
fuzz_packages=(clang libclang-rt-dev)
bench_packages=(valgrind madplay mpg123 g++-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user)
# The mipsel builds of the libraries the simulator and its tests link.
sysroot_packages=(libpng16-16 libpng-dev zlib1g zlib1g-dev libgtest-dev)

# libmad 0.15.1b: Debian's tarball, pinned.
libmad_tarball=libmad_0.15.1b.orig.tar.gz
libmad_sha256=bbfac3ed6bfbc2823d3775ebb931087371e142bb0e9bb1bee51a76a6e0078690

: >"$log"
say() { printf 'install: %s\n' "$*"; }
fail() {
  say "$* (log: $log)" >&2
  sed 's/^/  | /' "$log" >&2
  exit 1
}

# One privilege idiom: root runs the command, anyone else goes through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "not root and no sudo: cannot run $*" >>"$log"
    return 1
  fi
}
apt() { as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@" </dev/null >>"$log" 2>&1; }

updated=0
update_once() {
  if [ $updated -eq 0 ]; then
    apt update || return 1
    updated=1
  fi
}

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || printf '%s\n' "$p"
  done
}

install_packages() {  # GROUP PACKAGE...
  local group=$1
  shift
  local missing
  mapfile -t missing < <(missing_of "$@")
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  update_once || fail "$group: apt-get update failed"
  apt install --no-install-recommends "${missing[@]}" || fail "$group: could not install ${missing[*]}"
  installed_note+=("${missing[*]}")
}

# apt-get source reads deb-src entries: they are derived from the binary
# entries already configured, so that no archive is named here.
enable_sources() {
  if grep -rqs '^deb-src\|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed 's/^Types: deb$/Types: deb-src/' "$f" |
      as_root tee "/etc/apt/sources.list.d/vornax-src-$(basename "$f")" >/dev/null
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      as_root tee /etc/apt/sources.list.d/vornax-src.list >/dev/null
  fi
  updated=0
  installed_note+=("deb-src entries")
}

# Downloads a source package's files into $sources/NAME (not unpacked).
fetch_source() {  # NAME
  local name=$1
  enable_sources
  update_once || fail "apt-get update failed"
  as_root mkdir -p "$sources/$name"
  # Debian's own patch file may be missing from the archive; apt then fails
  # after the tarball and the description have arrived, which is enough.
  (cd "$sources/$name" &&
    as_root apt-get -o DPkg::Lock::Timeout=600 -q source --download-only "$name" </dev/null >>"$log" 2>&1) || true
}

libmad_source() {
  local dir=$sources/libmad
  if [ -f "$dir/$libmad_tarball" ] &&
    [ "$(sha256sum "$dir/$libmad_tarball" | cut -d' ' -f1)" = "$libmad_sha256" ]; then
    return 0
  fi
  fetch_source libmad
  [ -f "$dir/$libmad_tarball" ] || fail "libmad's source could not be fetched"
  local dsc listed actual
  dsc=$(ls "$dir"/libmad_0.15.1b-*.dsc 2>/dev/null | head -1 || true)
  actual=$(sha256sum "$dir/$libmad_tarball" | cut -d' ' -f1)
  listed=$(awk '/^Checksums-Sha256:/ {on=1; next} /^[^ ]/ {on=0} on && $3 == "'$libmad_tarball'" {print $1}' "${dsc:-/dev/null}")
  if [ "$actual" != "$libmad_sha256" ] || [ "$actual" != "$listed" ]; then
    as_root rm -f "$dir/$libmad_tarball"
    fail "libmad's tarball: checksum $actual (source description: ${listed:-none}, pinned: $libmad_sha256)"
  fi
  installed_note+=("libmad source")
}

# qemu's plugin header only, for the counting plugin the bench builds; the
# rest of qemu's source is not kept.
qemu_plugin_header() {
  local dir=$sources/qemu
  [ -f "$dir/qemu-plugin.h" ] && return 0
  fetch_source qemu
  local tarball
  tarball=$(ls "$dir"/qemu_*.orig.tar.* 2>/dev/null | head -1 || true)
  [ -n "$tarball" ] || fail "qemu's source could not be fetched"
  as_root tar xf "$tarball" -C "$dir" --strip-components=3 --wildcards '*/include/qemu/qemu-plugin.h' >>"$log" 2>&1 ||
    fail "no qemu-plugin.h in $tarball"
  as_root rm -f "$dir"/qemu_*
  installed_note+=("qemu plugin header")
}

# The mipsel libraries, unpacked from Debian's mipsel packages into a sysroot
# of its own rather than installed as multiarch packages: a Multi-Arch "same"
# library must have the very same version for every architecture, and the
# mipsel archive trails amd64's security updates, so `apt-get install
# libpng-dev:mipsel` refuses on an up-to-date host. Rebuilt when the versions
# apt would fetch change.
mipsel_sysroot() {
  if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
    as_root dpkg --add-architecture mipsel || fail "could not add the mipsel architecture"
    updated=0
  fi
  versions() {
    local p
    for p in "${sysroot_packages[@]}"; do
      printf '%s %s\n' "$p" "$(apt-cache policy "$p:mipsel" 2>/dev/null | awk '/Candidate:/ {print $2}')"
    done
  }
  local wanted
  wanted=$(versions)
  if echo "$wanted" | grep -q ' \(\|(none)\)$'; then
    update_once || fail "apt-get update failed"
    wanted=$(versions)
  fi
  local stamp=$sysroot/.vornax-packages
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    return 0
  fi
  local work
  work=$(mktemp -d)
  chmod 755 "$work"
  (cd "$work" && as_root apt-get -o DPkg::Lock::Timeout=600 -q download -o APT::Sandbox::User=root \
    "${sysroot_packages[@]/%/:mipsel}" </dev/null >>"$log" 2>&1) || {
    rm -rf "$work"
    fail "could not download the mipsel libraries"
  }
  as_root rm -rf "$sysroot"
  as_root mkdir -p "$sysroot"
  local deb link target
  for deb in "$work"/*.deb; do
    as_root dpkg-deb -x "$deb" "$sysroot"
  done
  as_root rm -rf "$work"
  # Links that name an absolute path (libz.so -> /lib/...) must point into
  # the sysroot, not at the host's root.
  while IFS= read -r link; do
    target=$(readlink "$link")
    case "$target" in
      /*) as_root ln -sfn "$sysroot$target" "$link" ;;
    esac
  done < <(find "$sysroot" -type l)
  echo "$wanted" | as_root tee "$stamp" >/dev/null
  installed_note+=("mipsel sysroot")
}

group() {
  local name=$1
  installed_note=()
  case "$name" in
    demo)
      install_packages demo "${demo_packages[@]}"
      libmad_source
      ;;
    tests)
      install_packages tests "${demo_packages[@]}" "${tests_packages[@]}"
      libmad_source
      ;;
    cross)
      install_packages cross "${demo_packages[@]}" "${cross_packages[@]}"
      libmad_source
      mipsel_sysroot
      ;;
    fuzz)
      install_packages fuzz "${demo_packages[@]}" "${fuzz_packages[@]}"
      libmad_source
      ;;
    bench)
      install_packages bench "${demo_packages[@]}" "${bench_packages[@]}"
      libmad_source
      qemu_plugin_header
      ;;
    *)
      echo "install.sh: unknown group '$name' (demo, tests, cross, fuzz, bench)" >&2
      exit 2
      ;;
  esac
  if [ ${#installed_note[@]} -eq 0 ]; then
    say "$name: everything is there"
  else
    say "$name: installed $(printf '%s; ' "${installed_note[@]}" | sed 's/; $//')"
  fi
}

[ $# -gt 0 ] || set -- demo
for g in "$@"; do
  group "$g"
done
