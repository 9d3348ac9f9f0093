#!/usr/bin/env bash
# make-images.sh BUILD_DIR IMAGES_DIR CACHE_DIR: what the boot tests boot, made from the
# installed tree (`cmake --install BUILD_DIR --prefix /usr` into a staging root):
#   IMAGES_DIR/vmlinux           Debian's kernel, uncompressed (cached in CACHE_DIR)
#   IMAGES_DIR/busybox.cpio      the installed tree, busybox-static and the program's libraries
#   IMAGES_DIR/systemd.cpio.zst  a minimal Debian root with systemd (cached in CACHE_DIR),
#                                Morvane put in (the package MORVANE_DEB names, if set)
#                                and serial-morvane@ttyS0 enabled in it
#   IMAGES_DIR/systemd-morvane-service.cpio.zst  the same root with morvane.service
#                                enabled instead, for the serial line alone
#   IMAGES_DIR/systemd-consoles.cpio.zst  that root for a screen and a serial line, with
#                                screen-copy.sh, which copies the screen's text to ttyS1
#   IMAGES_DIR/initrd-consoles.img  an initramfs made by update-initramfs with the menu
#                                switched on, in a root with Debian's kernel (cached too), as
#                                a chroot makes it; what lsinitramfs -l lists of it beside it
#                                (.lsinitramfs). The menu of this and the dracut images: the
#                                shipped INI file with a check of the root disk and id
#   IMAGES_DIR/root-consoles.ext4  that root as a disk, screen-copy.sh in it, no menu unit
#   IMAGES_DIR/initrd-dracut-systemd.img, initrd-dracut-shell.img  initramfs images made by
#                                dracut in the same root with the morvane module asked for,
#                                with systemd in them and without (dracut --omit systemd);
#                                each with what lsinitrd lists of it beside it (.lsinitrd);
#                                initrd-dracut-{systemd,shell}-open.img the same with
#                                MORVANE_SHELL=open in dracut's configuration
#   IMAGES_DIR/initrd-dracut-without-{morvane,Morvane.INI}.{log,status}  dracut's output
#                                and status in that root without the program, without the INI
# The tests append a small archive of their own (inittab, INI file, device nodes) to these.
# Run by the boot_images test, the boot tests' fixture. Needs root, as the Debian roots are
# made (mmdebstrap, from this machine's apt sources, by prepare-cache.sh) and packed with
# their owners, and busybox-static, cpio, zstd and e2fsprogs (mke2fs -d). dracut runs in the
# Debian root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2" "$3"
images=$(cd "$2" && pwd)
cache=$(cd "$3" && pwd)
started=$SECONDS
step() { echo "make-images: $* ($((SECONDS - started)) s)"; }

if [ "$(id -u)" != 0 ]; then
  echo "make-images: needs root (mmdebstrap, and a root filesystem packed with its owners)" >&2
  exit 1
fi

# A cpio archive of the tree at $1 on standard output, every file owned by root.
pack() { (cd "$1" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc -R 0:0 --quiet); }

# The kernel and the Debian roots, made once and cached; tools/test.sh has this done while
# the suites run.
"$here/prepare-cache.sh" "$cache"
cp "$cache/vmlinux" "$images/vmlinux"
step "kernel $(cat "$cache/vmlinux.version") and the cached roots"

# --- The installed tree -------------------------------------------------------------
stage="$images/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$images/install.log"
if [ ! -x "$stage/usr/lib/morvane/morvane" ]; then
  echo "make-images: cmake --install gave no usr/lib/morvane/morvane" >&2
  cat "$images/install.log" >&2
  exit 1
fi
step "installed tree"

# --- Busybox init ---------------------------------------------------------------------
# The installed tree as it is, busybox for everything else, and the shared libraries the
# program needs (what initramfs-tools' copy_exec would bring).
bb="$images/busybox-root"
rm -rf "$bb"
cp -a "$stage" "$bb"
mkdir -p "$bb"/{bin,sbin,usr/bin,usr/sbin,etc,proc,sys,dev,tmp,root}
busybox=/bin/busybox # busybox-static's, needing no libraries
if ldd "$busybox" >/dev/null 2>&1; then
  echo "make-images: $busybox is not statically linked (install busybox-static)" >&2
  exit 1
fi
cp -L "$busybox" "$bb/bin/busybox"
for applet in $("$bb/bin/busybox" --list-full); do
  if [ ! -e "$bb/$applet" ] && [ ! -L "$bb/$applet" ]; then
    mkdir -p "$(dirname "$bb/$applet")"
    ln -s /bin/busybox "$bb/$applet"
  fi
done
ln -sf bin/busybox "$bb/init"
for library in $(ldd "$stage/usr/lib/morvane/morvane" | grep -o '/[^ ]*'); do
  mkdir -p "$bb$(dirname "$library")"
  cp -L "$library" "$bb$library"
done
pack "$bb" >"$images/busybox.cpio"
rm -rf "$bb"
step "busybox image, $(du -h "$images/busybox.cpio" | cut -f1)"

# --- systemd --------------------------------------------------------------------------
# The Debian root, from this machine's apt sources and release (prepare-cache.sh).
base="$cache/systemd-root"

root="$images/systemd-root"
rm -rf "$root"
cp -a "$base" "$root"
# Booted as the initramfs itself: systemd is /init, and the machine gets a name of its own.
ln -s /lib/systemd/systemd "$root/init"
echo boot-test >"$root/etc/hostname"

# How Morvane gets into the root: with MORVANE_DEB naming the Debian package, installed
# with dpkg -i as a user would; otherwise the installed tree copied over it, keeping the
# root's directory links (/lib -> usr/lib).
install_morvane() {
  if [ -n "${MORVANE_DEB:-}" ]; then
    cp "$MORVANE_DEB" "$1/tmp/morvane.deb"
    chroot "$1" dpkg -i /tmp/morvane.deb >"$images/dpkg.log" 2>&1 || {
      cat "$images/dpkg.log" >&2
      echo "make-images: dpkg -i $(basename "$MORVANE_DEB") failed in the Debian root" >&2
      exit 1
    }
    rm "$1/tmp/morvane.deb"
    step "installed $(basename "$MORVANE_DEB") with dpkg -i"
  else
    tar -C "$stage" -c . | tar -C "$1" -x --keep-directory-symlink --no-same-owner
  fi
}
install_morvane "$root"

# Switched on as the README says, run in the root.
systemctl --root="$root" enable serial-morvane@ttyS0.service
pack "$root" | zstd -T0 -3 -q >"$images/systemd.cpio.zst"
step "systemd image, $(du -h "$images/systemd.cpio.zst" | cut -f1)"

# --- A screen beside the serial line ----------------------------------------------------
# The boots with a screen read its first virtual terminal from inside the guest: a script
# copies /dev/vcs1 to the second serial port, from early in the boot on.
install_screen_copy() {
  install -D -m 0644 "$here/screen-copy.sh" "$1/usr/local/lib/morvane-test/screen-copy"
  install -D -m 0644 "$here/screen-copy.service" "$1/etc/systemd/system/screen-copy.service"
  systemctl --root="$1" enable screen-copy.service
}

# The same root, with the one unit for every console the kernel writes to instead: as it
# is for the serial line alone, then with the screen copy for two consoles.
systemctl --root="$root" disable serial-morvane@ttyS0.service
systemctl --root="$root" enable morvane.service
pack "$root" | zstd -T0 -3 -q >"$images/systemd-morvane-service.cpio.zst"
step "systemd image with morvane.service, $(du -h "$images/systemd-morvane-service.cpio.zst" | cut -f1)"
install_screen_copy "$root"
pack "$root" | zstd -T0 -3 -q >"$images/systemd-consoles.cpio.zst"
rm -rf "$root"
step "systemd image for two consoles, $(du -h "$images/systemd-consoles.cpio.zst" | cut -f1)"

# --- initramfs-tools ---------------------------------------------------------------------
# The root with Debian's kernel (the very package of vmlinux), initramfs-tools and
# dracut-core (prepare-cache.sh).
kernel_package=$(cut -d' ' -f1 "$cache/vmlinux.version")
kernel_version=${kernel_package#linux-image-}
ibase="$cache/initramfs-root"

iroot="$images/initramfs-root"
rm -rf "$iroot"
cp -a "$ibase" "$iroot"
echo boot-test >"$iroot/etc/hostname"
install_morvane "$iroot"
# Of the kernel's modules only what reaches the root disk (virtio, ext4): an initramfs
# with "most" of them takes seconds longer to unpack and load under emulation.
sed -i 's/^MODULES=.*/MODULES=list/' "$iroot/etc/initramfs-tools/initramfs.conf"
printf '%s\n' virtio_pci virtio_blk ext4 >>"$iroot/etc/initramfs-tools/modules"
# The menu the initramfs images are made with: the shipped INI file with entry 3 a check of
# the root disk (free, which it ran, is not in the root) and an entry 8 that runs id, a
# countdown long enough for a busy machine. An initramfs made in a chroot has no fsck of its
# own (its fsck hook cannot tell the root's type there), and dracut's has no id: the menu's
# hook and module put them in because the entries run them.
ini="$iroot/etc/morvane/Morvane.INI"
sed -i -e 's|^Menu3=.*|Menu3=Check the root disk!fsck -n /dev/vda|' -e 's|^Timeout=.*|Timeout=120|' "$ini"
echo 'Menu8=Who runs the commands!id' >>"$ini"
# Switched on as the README says, run in the root.
echo MORVANE=y >"$iroot/etc/initramfs-tools/conf.d/morvane"
make_initramfs_tools() {
  chroot "$iroot" update-initramfs -u >"$images/update-initramfs.log" 2>&1 || {
    cat "$images/update-initramfs.log" >&2
    echo "make-images: update-initramfs -u failed in the root with $kernel_package" >&2
    exit 1
  }
  cp "$iroot/boot/initrd.img-$kernel_version" "$images/initrd-consoles.img"
  chroot "$iroot" lsinitramfs -l "/boot/initrd.img-$kernel_version" >"$images/initrd-consoles.lsinitramfs"
  step "initramfs made by update-initramfs"
}

# --- dracut -------------------------------------------------------------------------------
# The module asked for as the README says, in the same root; the initramfs made there by
# Debian's dracut for that kernel, as for any machine (no host-only image: this one's
# devices are not the guest's), with only the drivers that reach the root disk, as above.
make_dracut() { # NAME DRACUT-OPTIONS...
  local name=$1
  shift
  if ! chroot "$iroot" dracut --force --no-hostonly --kver "$kernel_version" \
    --drivers "virtio_pci virtio_blk ext4" "$@" "/tmp/$name.img" >"$images/$name.log" 2>&1; then
    cat "$images/$name.log" >&2
    echo "make-images: dracut $* failed in the root with $kernel_package" >&2
    exit 1
  fi
  chroot "$iroot" lsinitrd "/tmp/$name.img" >"$images/$name.lsinitrd"
  mv "$iroot/tmp/$name.img" "$images/$name.img"
  step "dracut image $name, $(du -h "$images/$name.img" | cut -f1)"
}

# The builders run side by side in the root, each compressing on one processor: each writes
# its own image and temporary directory and only reads the rest. The configuration changes
# only between images, once the dracut runs that read it have ended.
failed=0
# wait_for PID...: notes any that failed.
wait_for() {
  local job
  for job in "$@"; do
    wait "$job" || failed=1
  done
}
make_initramfs_tools &
initramfs_tools=$!
echo 'add_dracutmodules+=" morvane "' >"$iroot/etc/dracut.conf.d/morvane.conf"
make_dracut initrd-dracut-systemd &
systemd_image=$!
make_dracut initrd-dracut-shell --omit systemd &
shell_image=$!
wait_for "$systemd_image" "$shell_image"
# The shell opened without a password, as the README says, in the same file.
echo 'MORVANE_SHELL=open' >>"$iroot/etc/dracut.conf.d/morvane.conf"
make_dracut initrd-dracut-systemd-open &
systemd_image=$!
make_dracut initrd-dracut-shell-open --omit systemd &
shell_image=$!
wait_for "$systemd_image" "$shell_image" "$initramfs_tools"
if [ "$failed" != 0 ]; then
  exit 1
fi
echo 'add_dracutmodules+=" morvane "' >"$iroot/etc/dracut.conf.d/morvane.conf"
# Without the program or its INI file dracut makes no image and says why; its log and status
# are kept for the tests.
for missing in usr/lib/morvane/morvane etc/morvane/Morvane.INI; do
  name=initrd-dracut-without-$(basename "$missing")
  mv "$iroot/$missing" "$iroot/$missing.away"
  status=0
  chroot "$iroot" dracut --force --no-hostonly --no-kernel --kver "$kernel_version" \
    "/tmp/$name.img" >"$images/$name.log" 2>&1 || status=$?
  echo "$status" >"$images/$name.status"
  rm -f "$iroot/tmp/$name.img"
  mv "$iroot/$missing.away" "$iroot/$missing"
done
step "dracut without the program and without the INI file"
# The root as a disk: the kernel and its modules stay behind, the initramfs has what it needs.
install_screen_copy "$iroot"
rm -rf "${iroot:?}/boot" "${iroot:?}/usr/lib/modules"
rm -f "$images/root-consoles.ext4"
mke2fs -q -t ext4 -L boot-test -d "$iroot" "$images/root-consoles.ext4" 1G
rm -rf "$iroot"
step "initramfs and root disk, $(du -h "$images/initrd-consoles.img" | cut -f1) and $(du -h "$images/root-consoles.ext4" | cut -f1)"
