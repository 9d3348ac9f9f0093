// The dracut module on a real kernel: initramfs images made by Debian's dracut in a root with
// Debian's kernel and the installed tree, the module asked for as the README says
// (make-images.sh), once with systemd in the initramfs and once without. What lsinitrd lists
// of each, and its boot from the root disk of the initramfs-tools boots: the menu on the
// serial console before the root is mounted, with the INI file the image was made with; its
// shell refused there, unless MORVANE_SHELL=open in dracut's configuration opened it.
#include "boot/qemu/initramfs.h"
#include "boot/qemu/initramfs_menu.h"
#include "boot/qemu/qemu.h"
#include "support/files.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <vector>

namespace {

const std::string TAB = "        ";
const std::string BANNER = "OS/2 Morvane Version 1.0   (C) 2026 The Morvane developers";
const std::string COUNTDOWN = " Seconds until automatic startup...)";
const std::string EXIT_LINE = "Exit OS/2 Morvane";
const int BOOT_MS = 300000; // well under a minute under TCG; much more on a busy machine

struct ImageCase {
    const char* name;
    const char* image; // in the images directory, its lsinitrd listing beside it
    bool systemd;
};

void PrintTo(const ImageCase& image, std::ostream* out) {
    *out << image.name;
}

const ImageCase IMAGES[] = {
    {"Systemd", "initrd-dracut-systemd", true},
    {"Shell", "initrd-dracut-shell", false},
};
// The same, made with MORVANE_SHELL=open in dracut's configuration.
const ImageCase OPEN_IMAGES[] = {
    {"SystemdOpen", "initrd-dracut-systemd-open", true},
    {"ShellOpen", "initrd-dracut-shell-open", false},
};

std::string case_name(const ::testing::TestParamInfo<ImageCase>& info) {
    return info.param.name;
}

class DracutImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(DracutImage, ListsWhatTheModulePutIn) {
    const ImageCase& image = GetParam();
    ImageListing listing = read_image_listing(images_dir() + "/" + image.image + ".lsinitrd");
    ASSERT_FALSE(listing.entries.empty()) << "no entries in " << image.image << ".lsinitrd";
    int morvane = 0;
    int systemd = 0;
    for (const std::string& module : listing.modules) {
        morvane += module == "morvane";
        systemd += module == "systemd";
    }
    EXPECT_EQ(morvane, 1) << "the morvane module, asked for in /etc/dracut.conf.d";
    EXPECT_EQ(systemd, image.systemd ? 1 : 0);

    // The installed layout: the program by its link, the INI file by the link beside it,
    // which dracut makes relative.
    struct Entry {
        const char* path;
        const char* mode;
    };
    std::vector<Entry> expected = {
        {"usr/lib/morvane/morvane", "-rwxr-xr-x"},
        {"usr/sbin/morvane -> ../lib/morvane/morvane", "lrwxrwxrwx"},
        {"usr/lib/morvane/Morvane.INI -> ../../../etc/morvane/Morvane.INI", "lrwxrwxrwx"},
        {"etc/morvane/Morvane.INI", "-rw-r--r--"},
        // What the INI file's commands run, where the root has them: the shipped file's, and
        // id, which dracut puts in for nothing else (fsck comes with dracut's own modules too).
        {"usr/bin/df", "-rwxr-xr-x"},
        {"usr/bin/lsblk", "-rwxr-xr-x"},
        {"usr/bin/cat", "-rwxr-xr-x"},
        {"usr/bin/dmesg", "-rwxr-xr-x"},
        {"usr/bin/tail", "-rwxr-xr-x"},
        {"usr/bin/who", "-rwxr-xr-x"},
        {"usr/bin/uname", "-rwxr-xr-x"},
        {"usr/bin/id", "-rwxr-xr-x"},
        {"usr/sbin/fsck", "-rwxr-xr-x"},
        {"usr/sbin/fsck.ext4 -> e2fsck", "lrwxrwxrwx"},
        // What --rescue-shell runs where root has a password in the image.
        {"usr/sbin/sulogin", "-rwxr-xr-x"},
        {"usr/lib/morvane/rescue-shell", "-rwxr-xr-x"},
    };
    const char* unit = "usr/lib/systemd/system/morvane-initrd.service";
    const char* wants = "etc/systemd/system/initrd.target.wants/morvane-initrd.service -> "
                        "/lib/systemd/system/morvane-initrd.service";
    const char* hook = "usr/lib/dracut/hooks/pre-mount/50-morvane-menu.sh";
    if (image.systemd) {
        expected.push_back({unit, "-rw-r--r--"});
        expected.push_back({wants, "lrwxrwxrwx"});
        expected.push_back({"usr/bin/bash", "-rwxr-xr-x"}); // the unit's status-line signals
        EXPECT_EQ(listed_mode(listing, hook), "");
    } else {
        expected.push_back({hook, "-rwxr-xr-x"});
        EXPECT_EQ(listed_mode(listing, unit), "");
    }
    for (const Entry& entry : expected) {
        EXPECT_EQ(listed_mode(listing, entry.path), entry.mode) << entry.path;
    }
    // The shell of entry 1 and of the commands.
    std::string shell;
    for (const auto& [mode, entry] : listing.entries) {
        if (entry.compare(0, 14, "usr/bin/sh -> ") == 0) {
            shell = entry;
        }
    }
    EXPECT_NE(shell, "") << "no /bin/sh";
    // Entry 7's uptime is not in the root (procps): the module says so, and the image is made.
    std::string log = read_file(images_dir() + "/" + image.image + ".log");
    EXPECT_NE(log.find("dracut: morvane: the INI file's entries run uptime, which the root does "
                       "not have\n"),
              std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(Images, DracutImage, ::testing::ValuesIn(IMAGES), case_name);
INSTANTIATE_TEST_SUITE_P(OpenImages, DracutImage, ::testing::ValuesIn(OPEN_IMAGES), case_name);

// With the module asked for but the program or its INI file gone, dracut makes no image and
// says why, as for any module asked for that cannot go in.
TEST(DracutRefusal, NoImageWithoutTheProgramOrItsIniFile) {
    for (const char* missing : {"morvane", "Morvane.INI"}) {
        SCOPED_TRACE(missing);
        std::string name = images_dir() + "/initrd-dracut-without-" + missing;
        std::string log = read_file(name + ".log");
        EXPECT_EQ(read_file(name + ".status"), "1\n") << log;
        EXPECT_NE(log.find("dracut: dracut module 'morvane' will not be installed, because "
                           "/usr/sbin/morvane or /usr/lib/morvane/Morvane.INI is missing\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("dracut: dracut module 'morvane' cannot be found or installed.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Creating initramfs image file"), std::string::npos) << log;
    }
}

class DracutBoot : public ::testing::TestWithParam<ImageCase> {
  protected:
    void start(const std::string& command_line, bool screen = false, const char* image = nullptr) {
        BootOptions options;
        options.screen = screen;
        options.image = std::string(image != nullptr ? image : GetParam().image) + ".img";
        options.disk = "root-consoles.ext4";
        options.memory_mb = 1024;
        // PID 1's status lines on, in the initramfs and in the root, so that the menu must
        // hold them back.
        options.command_line = "root=/dev/vda rw quiet systemd.show_status=true " + command_line;
        boot = std::make_unique<Boot>(options);
    }
    // Where the root's systemd greets after `from`: its "Welcome to" line, not the one of the
    // systemd in the initramfs; npos when none.
    std::size_t root_welcome(std::size_t from = 0) const {
        const std::string& log = boot->terminal().transcript();
        for (std::size_t at = boot->find_output("Welcome to ", from); at != std::string::npos;
             at = boot->find_output("Welcome to ", at + 1)) {
            if (log.substr(at, log.find('\n', at) - at).find("Initramfs") == std::string::npos) {
                return at;
            }
        }
        return std::string::npos;
    }
    // True once the root's systemd has greeted after `from`: the initramfs has mounted the
    // root and switched to it.
    bool wait_for_root(std::size_t from = 0) {
        return boot->terminal().wait_until(
                   [&] {
                       return root_welcome(from) != std::string::npos ||
                              !boot->terminal().running();
                   },
                   BOOT_MS) &&
               root_welcome(from) != std::string::npos;
    }
    void TearDown() override {
        report_boot(boot.get(), HasFailure());
    }
    std::unique_ptr<Boot> boot;
};

// The image's menu before the root: 1 refused (the image's passwd has an empty password for
// root, which says nothing of who may have root), fsck reads the root disk, a digit runs its
// command (uname, put in by the module) and 0 goes on to the root, whose journal holds the
// records.
TEST_P(DracutBoot, TheShellIsRefusedEntriesRunAndTheJournalKeepsTheirRecords) {
    ASSERT_NO_FATAL_FAILURE(start(JOURNAL_WORDS));
    Terminal& terminal = boot->terminal();
    // The menu as the image was made with it.
    ASSERT_TRUE(boot->wait_for_screen(COUNTDOWN, BOOT_MS));
    long long menu_ms = boot->elapsed_ms();
    EXPECT_TRUE(terminal.screen_contains(TAB + BANNER));
    EXPECT_TRUE(terminal.screen_contains(TAB + "3) " + ROOT_CHECK_TITLE));
    EXPECT_TRUE(terminal.screen_contains(TAB + "7) Kernel and uptime"));
    // Before the root: nothing of its systemd yet.
    EXPECT_EQ(root_welcome(), std::string::npos);
    // Nothing of the boot is printed over the menu while it waits.
    std::vector<std::string> drawn;
    for (int row = 0; row < 10; ++row) {
        drawn.push_back(terminal.row(row));
    }
    terminal.pump(3000);
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(terminal.row(row), drawn[static_cast<std::size_t>(row)]) << "row " << row;
    }

    ASSERT_NO_FATAL_FAILURE(expect_shell_refused(*boot));
    ASSERT_NO_FATAL_FAILURE(check_root_disk(*boot));
    // A digit runs its command in the initramfs, and with Pause=ON the menu comes back after a
    // key.
    std::size_t before = terminal.transcript().size();
    terminal.send("7");
    ASSERT_TRUE(boot->wait_for_output(" GNU/Linux", 30000, before));
    ASSERT_TRUE(boot->wait_for_output("Press any key to continue...", 30000, before));
    std::size_t paused = boot->find_output("Press any key to continue...", before);
    terminal.send(" ");
    ASSERT_TRUE(boot->wait_for_output(BANNER, 30000, paused));
    EXPECT_TRUE(boot->wait_for_screen(COUNTDOWN, 30000));
    EXPECT_EQ(root_welcome(), std::string::npos);

    // 0 ends it, and the boot goes on to the root.
    before = terminal.transcript().size();
    terminal.send("0");
    ASSERT_TRUE(boot->wait_for_output(EXIT_LINE, 30000, before));
    std::size_t ended = boot->find_output(EXIT_LINE, before);
    EXPECT_TRUE(wait_for_root(ended));
    EXPECT_EQ(boot->count_output(BANNER), 3);
    std::cerr << "menu after " << menu_ms << " ms\n";
    // The records went to the kernel's log in the initramfs; the journal has each once.
    const std::string console = "console /dev/ttyS0: entry ";
    const std::string check = console + "3 \"" + ROOT_CHECK_TITLE + "\"";
    expect_journal_records(
        *boot, ended,
        {console + "1 \"OS/2 Shell\" (refused: no root password to check) could not be started",
         check + " started", check + " exited with status 0",
         console + "7 \"Kernel and uptime\" started"});
}

// With MORVANE_SHELL=open in dracut's configuration, 1 gives root's shell at once, and exit
// brings the menu back.
TEST_P(DracutBoot, OpenedInDracutsConfigurationTheShellNeedsNoPassword) {
    const std::string image = std::string(GetParam().image) + "-open";
    ASSERT_NO_FATAL_FAILURE(start("", false, image.c_str()));
    Terminal& terminal = boot->terminal();
    ASSERT_TRUE(boot->wait_for_screen(COUNTDOWN, BOOT_MS));
    std::size_t from = output_end(*boot);
    terminal.send("1");
    std::size_t running = after(*boot, from, "Running entry 1, OS/2 Shell (Ctrl+D ends it)");
    std::size_t prompt = after(*boot, running, "# ");
    ASSERT_FALSE(HasFailure()) << "no shell after 1";
    // id is in the image because entry 8 runs it.
    terminal.send("echo \"uid=$(id -u)\"\r");
    after(*boot, prompt, "uid=0\r");
    EXPECT_EQ(boot->find_output("The shell needs the root password", from), std::string::npos);
    EXPECT_EQ(boot->find_output("Give root password", from), std::string::npos);
    from = output_end(*boot);
    terminal.send("exit\r");
    std::size_t paused = after(*boot, from, "Press any key to continue...");
    terminal.send(" ");
    std::size_t banner = after(*boot, paused, BANNER);
    after(*boot, banner, COUNTDOWN);
    from = output_end(*boot);
    terminal.send("0");
    after(*boot, from, EXIT_LINE);
}

// With a screen beside the serial line (console=tty0 console=ttyS0) the menu is on both, and
// the screen's keyboard works in the initramfs: 0 typed there ends both menus.
TEST_P(DracutBoot, ZeroOnTheScreensKeyboardEndsBothMenus) {
    ASSERT_NO_FATAL_FAILURE(start("", true));
    ASSERT_TRUE(boot->wait_for_screen(COUNTDOWN, BOOT_MS));
    std::size_t before = boot->terminal().transcript().size();
    ASSERT_TRUE(boot->sendkey("0"));
    ASSERT_TRUE(boot->wait_for_output("The choice was made on /dev/tty1.", 30000, before));
    std::size_t decided = boot->find_output("The choice was made on /dev/tty1.", before);
    EXPECT_TRUE(boot->wait_for_output(EXIT_LINE, 30000, decided));
    EXPECT_TRUE(wait_for_root(decided));
    EXPECT_EQ(root_welcome(), root_welcome(decided));
}

TEST_P(DracutBoot, MorvaneOffOnTheKernelCommandLineSkipsTheMenu) {
    ASSERT_NO_FATAL_FAILURE(start("morvane=off"));
    // The boot goes on to the root without a menu.
    ASSERT_TRUE(wait_for_root());
    EXPECT_EQ(boot->find_output(BANNER), std::string::npos);
    EXPECT_EQ(boot->find_output("Seconds until automatic startup"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Images, DracutBoot, ::testing::ValuesIn(IMAGES), case_name);

} // namespace
