#!/usr/bin/env bash
# fetch-kernel.sh CACHE_DIR: puts Debian's current amd64 kernel, uncompressed, at
# CACHE_DIR/vmlinux, fetching it with apt only when the cached one is not that version.
# The uncompressed ELF boots through QEMU's PVH entry and saves the seconds that
# decompressing the bzImage costs under emulation. Run by make-images.sh; needs apt's
# package lists (apt-get update), not root.
set -euo pipefail
cache=$1
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The metapackage depends on the versioned image package: that one holds the kernel.
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
  sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
if [ -z "$package" ]; then
  echo "fetch-kernel: apt knows no linux-image-amd64 (apt-get update first?)" >&2
  exit 1
fi
version=$(apt-cache show --no-all-versions "$package" | sed -n 's/^Version: //p' | head -n 1)
stamp="$package $version"
if [ -s "$cache/vmlinux" ] && [ "$(cat "$cache/vmlinux.version" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi

work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -q "$package" >/dev/null 2>&1) ||
  (cd "$work" && apt-get download "$package")
deb=$(ls "$work"/*.deb)
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" --wildcards './boot/vmlinuz-*'
bzimage=$(ls "$work"/boot/vmlinuz-*)

# The bzImage carries the kernel as one compressed stream; find it by its magic bytes.
# Each compression Debian's kernels have used is tried; the decoders may complain about
# the bytes after the stream, so success is the ELF header of what came out.
is_elf() { [ "$(head -c 4 "$work/vmlinux" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; }
decompress() { # MAGIC (grep -P bytes) DECODER...
  local magic=$1 offset
  shift
  while read -r offset; do
    tail -c +$((offset + 1)) "$bzimage" | "$@" >"$work/vmlinux" 2>/dev/null || true
    if is_elf; then
      return 0
    fi
  done < <(LC_ALL=C grep -obUaP "$magic" "$bzimage" | cut -d: -f1)
  return 1
}
decompress '\xfd\x37\x7a\x58\x5a\x00' xz -dc --single-stream ||
  decompress '\x28\xb5\x2f\xfd' zstd -dc ||
  decompress '\x1f\x8b\x08' gzip -dc ||
  { echo "fetch-kernel: no kernel stream found in $bzimage" >&2; exit 1; }

mv "$work/vmlinux" "$cache/vmlinux"
echo "$stamp" >"$cache/vmlinux.version"
echo "fetch-kernel: $stamp, $(du -h "$cache/vmlinux" | cut -f1) uncompressed"
