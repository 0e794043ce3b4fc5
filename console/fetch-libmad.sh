#!/bin/bash
# Fetches Debian's source tarball of libmad 0.15.1b, checks it against the
# checksum of Debian's source description and the one pinned here, unpacks
# it and applies the project's patches (console/libmad-patches/).
#
# usage: fetch-libmad.sh DEST   -> DEST/libmad-0.15.1b (patched)
# A tarball already in DEST/download is used without fetching again.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dest=$1
tarball=libmad_0.15.1b.orig.tar.gz
pinned_sha256=bbfac3ed6bfbc2823d3775ebb931087371e142bb0e9bb1bee51a76a6e0078690
source_dir=$dest/libmad-0.15.1b
stamp=$source_dir/.vornax-patches

patches=("$here"/libmad-patches/*.patch)
patch_sum=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)
if [[ -f $stamp && $(cat "$stamp") == "$patch_sum" ]]; then
  exit 0
fi

mkdir -p "$dest/download"
cd "$dest/download"
if [[ ! -f $tarball || ! -f $(ls libmad_0.15.1b-*.dsc 2>/dev/null | head -1) ]]; then
  # Debian's own patch file of the package may be missing from the archive;
  # apt then fails after the tarball and the description have arrived.
  apt-get source --download-only libmad >apt-source.log 2>&1 || true
fi
dsc=$(ls libmad_0.15.1b-*.dsc 2>/dev/null | head -1 || true)
if [[ ! -f $tarball || -z $dsc ]]; then
  echo "fetch-libmad.sh: could not fetch libmad's source (is deb-src enabled? run console/setup.sh as root)" >&2
  cat apt-source.log >&2 || true
  exit 1
fi

actual=$(sha256sum "$tarball" | cut -d' ' -f1)
listed=$(awk '/^Checksums-Sha256:/ {on=1; next} /^[^ ]/ {on=0} on && $3 == "'$tarball'" {print $1}' "$dsc")
if [[ $actual != "$listed" || $actual != "$pinned_sha256" ]]; then
  echo "fetch-libmad.sh: checksum mismatch for $tarball: $actual (source description: ${listed:-none}, pinned: $pinned_sha256)" >&2
  exit 1
fi

rm -rf "$source_dir" "$dest/unpack"
mkdir -p "$dest/unpack"
tar xzf "$tarball" -C "$dest/unpack"
for p in "${patches[@]}"; do
  patch -d "$dest/unpack/libmad-0.15.1b" -p1 -s --no-backup-if-mismatch <"$p"
done
mv "$dest/unpack/libmad-0.15.1b" "$source_dir"
rmdir "$dest/unpack"
echo "$patch_sum" >"$stamp"
