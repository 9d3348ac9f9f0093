// initramfs-tools' image as an image builder makes it: update-initramfs run in a chroot, the
// root with Debian's kernel (make-images.sh), the menu switched on as the README says. Its fsck
// hook cannot tell the root's file system type there and adds no fsck; the menu's hook puts in
// what the INI file's entries run. What lsinitramfs lists of it.
#include "boot/qemu/initramfs.h"
#include "boot/qemu/qemu.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace {

TEST(InitramfsToolsImage, HoldsWhatTheEntriesRun) {
    ImageListing listing = read_image_listing(images_dir() + "/initrd-consoles.lsinitramfs");
    ASSERT_FALSE(listing.entries.empty()) << "no entries in initrd-consoles.lsinitramfs";
    struct Entry {
        const char* path;
        const char* mode;
    };
    const Entry expected[] = {
        {"usr/lib/morvane/morvane", "-rwxr-xr-x"},
        {"usr/lib/morvane/Morvane.INI -> ../../../etc/morvane/Morvane.INI", "lrwxrwxrwx"},
        {"etc/morvane/Morvane.INI", "-rw-r--r--"},
        // Entry 3's fsck, and what fsck runs for the root's ext4 (initramfs-tools' own root
        // check runs fsck through logsave once fsck is there).
        {"usr/sbin/fsck", "-rwxr-xr-x"},
        {"usr/sbin/logsave", "-rwxr-xr-x"},
        {"usr/sbin/fsck.ext4 -> e2fsck", "lrwxrwxrwx"},
        {"usr/sbin/e2fsck", "-rwxr-xr-x"},
        // Entry 8's id, the machine's own rather than busybox's.
        {"usr/bin/id", "-rwxr-xr-x"},
    };
    for (const Entry& entry : expected) {
        EXPECT_EQ(listed_mode(listing, entry.path), entry.mode) << entry.path;
    }
    // Entry 7's uptime is not in the root (procps): the hook says so, and the image is made.
    std::string log = read_file(images_dir() + "/update-initramfs.log");
    EXPECT_NE(log.find("W: morvane: the INI file's entries run uptime, which this machine does "
                       "not have\n"),
              std::string::npos)
        << log;
}

} // namespace
