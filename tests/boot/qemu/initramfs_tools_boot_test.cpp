// initramfs-tools' image as an image builder makes it: update-initramfs run in a chroot, the
// root with Debian's kernel (make-images.sh), the menu switched on as the README says. Its fsck
// hook cannot tell the root's file system type there and adds no fsck; the menu's hook puts in
// what the INI file's entries run. What lsinitramfs lists of it, and its boot from the root
// disk: the entries before the root is mounted, and their records in the journal of the root
// booted afterwards.
#include "boot/qemu/initramfs.h"
#include "boot/qemu/initramfs_menu.h"
#include "boot/qemu/qemu.h"
#include "support/files.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

const std::string TAB = "        ";
const std::string BANNER = "OS/2 Morvane Version 1.0   (C) 2026 The Morvane developers";
const std::string COUNTDOWN = " Seconds until automatic startup...)";
const std::string EXIT_LINE = "Exit OS/2 Morvane";
const int BOOT_MS = 300000; // under a minute under TCG; much more on a busy machine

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

class InitramfsToolsBoot : public ::testing::Test {
  protected:
    void TearDown() override {
        report_boot(boot.get(), HasFailure());
    }
    std::unique_ptr<Boot> boot;
};

// The menu before the root is mounted: the shell refused (no root password to check it
// against), fsck reads the root disk, and 0 goes on to the root, whose journal holds each
// entry's records from the kernel's log.
TEST_F(InitramfsToolsBoot, EntriesRunBeforeTheRootAndTheJournalKeepsTheirRecords) {
    BootOptions options;
    options.image = "initrd-consoles.img";
    options.disk = "root-consoles.ext4";
    options.memory_mb = 1024;
    // The root's systemd greets ("Welcome to") with its status lines on.
    options.command_line =
        "root=/dev/vda rw quiet systemd.show_status=true " + std::string(JOURNAL_WORDS);
    boot = std::make_unique<Boot>(options);
    Terminal& terminal = boot->terminal();
    ASSERT_TRUE(boot->wait_for_screen(COUNTDOWN, BOOT_MS));
    EXPECT_TRUE(terminal.screen_contains(TAB + BANNER));
    EXPECT_TRUE(terminal.screen_contains(TAB + "3) " + ROOT_CHECK_TITLE));
    EXPECT_EQ(boot->find_output("Welcome to "), std::string::npos) << "the root before the menu";

    ASSERT_NO_FATAL_FAILURE(expect_shell_refused(*boot));
    ASSERT_NO_FATAL_FAILURE(check_root_disk(*boot));
    std::size_t from = output_end(*boot);
    terminal.send("0");
    std::size_t ended = after(*boot, from, EXIT_LINE);
    EXPECT_EQ(boot->find_output("Welcome to "), std::string::npos) << "the root before the end";
    const std::string console = "console /dev/ttyS0: entry ";
    const std::string check = console + "3 \"" + ROOT_CHECK_TITLE + "\"";
    expect_journal_records(
        *boot, ended,
        {console + "1 \"OS/2 Shell\" (refused: no root password to check) could not be started",
         check + " started", check + " exited with status 0"});
    EXPECT_NE(boot->find_output("Welcome to ", ended), std::string::npos);
}

} // namespace
