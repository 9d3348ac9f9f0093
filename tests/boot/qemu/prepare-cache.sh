#!/usr/bin/env bash
# prepare-cache.sh CACHE_DIR: what the boot images are made from and that does not depend on
# the build, fetched and made once, then kept in CACHE_DIR until Debian's release or kernel
# changes:
#   CACHE_DIR/vmlinux          Debian's current kernel, uncompressed (fetch-kernel.sh)
#   CACHE_DIR/systemd-root     a minimal Debian root with systemd (mmdebstrap)
#   CACHE_DIR/initramfs-root   the same with that kernel's package, initramfs-tools, busybox
#                              and dracut-core
# Run by make-images.sh, and by tools/test.sh ahead of the build so that a cold cache is
# filled while the suites run. Two at once on one cache take turns (flock). Needs root and
# apt's package lists (apt-get update); the roots come from this machine's apt sources.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
cache=$(cd "$1" && pwd)
started=$SECONDS
step() { echo "prepare-cache: $* ($((SECONDS - started)) s)"; }

if [ "$(id -u)" != 0 ]; then
  echo "prepare-cache: needs root (mmdebstrap)" >&2
  exit 1
fi
exec 9>"$cache/lock"
flock 9

"$here/fetch-kernel.sh" "$cache"
step "kernel $(cat "$cache/vmlinux.version")"

suite=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
if [ -z "$suite" ]; then
  echo "prepare-cache: no release name (VERSION_CODENAME) in /etc/os-release" >&2
  exit 1
fi
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -s "$file" ]; then
    sources+=("$file")
  fi
done

# make_root NAME PACKAGES: CACHE_DIR/NAME made with mmdebstrap unless it is there for this
# release and these packages.
make_root() {
  local base="$cache/$1" stamp="$suite $2 minbase, no documentation"
  if [ -d "$base" ] && [ "$(cat "$base.stamp" 2>/dev/null)" = "$stamp" ]; then
    return 0
  fi
  rm -rf "$base" "$base.new" "$base.stamp"
  # Manuals, documentation and translations only slow the guest's unpacking down.
  if ! mmdebstrap --quiet --variant=minbase --include="$2" \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/info/*' \
    "$suite" "$base.new" "${sources[@]}" >"$base.log" 2>&1; then
    cat "$base.log" >&2
    echo "prepare-cache: mmdebstrap failed for $1" >&2
    return 1
  fi
  mv "$base.new" "$base"
  echo "$stamp" >"$base.stamp"
  step "$1 made with mmdebstrap"
}

# A root with Debian's kernel (the very package of vmlinux) and initramfs-tools, whose
# initramfs the kernel's package makes. dracut-core beside it (the dracut package would
# replace initramfs-tools) makes the dracut images. The two roots share nothing while they
# are made, so they are made side by side: each mostly waits for its downloads and dpkg.
include=systemd-sysv,udev
kernel_package=$(cut -d' ' -f1 "$cache/vmlinux.version")
make_root systemd-root "$include" &
systemd_root=$!
status=0
make_root initramfs-root "$include,initramfs-tools,busybox,dracut-core,$kernel_package" ||
  status=1
wait "$systemd_root" || status=1
exit "$status"
