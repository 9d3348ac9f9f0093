#include "boot/qemu/initramfs_menu.h"

#include <gtest/gtest.h>

namespace {

const std::string BANNER = "OS/2 Morvane Version 1.0   (C) 2026 The Morvane developers";
const std::string COUNTDOWN = " Seconds until automatic startup...)";
const std::string PAUSE_LINE = "Press any key to continue...";
const std::string REFUSED =
    "The shell needs the root password, and there is none here to check it against.";
const std::string REMEDY = "To open the shell without a password, see SECURITY in morvane(8).";
const int ROOT_UP_MS = 300000; // from the menu's end to the root's services, on a busy machine

} // namespace

// systemd-run-generator makes a unit of the command (its output to the journal and the
// console), started once the root's basic.target is reached; the machine then stays up. The
// initramfs ignores both words.
const char JOURNAL_WORDS[] = "systemd.run=\"/bin/sh -c 'journalctl -b -t morvane -o cat "
                             "--no-pager | sed s/^/journal:/'\" systemd.run_success_action=none";
const char ROOT_CHECK_TITLE[] = "Check the root disk";

std::size_t output_end(Boot& boot) {
    return boot.terminal().transcript().size();
}

std::size_t after(Boot& boot, std::size_t from, const std::string& text, int timeout_ms) {
    EXPECT_TRUE(boot.wait_for_output(text, timeout_ms, from)) << "no \"" << text << "\"";
    std::size_t at = boot.find_output(text, from);
    return at == std::string::npos ? output_end(boot) : at;
}

void expect_shell_refused(Boot& boot) {
    std::size_t from = output_end(boot);
    int banners = boot.count_output(BANNER);
    boot.terminal().send("1");
    std::size_t refused = after(boot, from, REFUSED);
    after(boot, refused, REMEDY);
    // Time for a prompt that must not come; the countdown goes on meanwhile.
    boot.terminal().pump(3000);
    for (const char* prompt : {"#", "Give root password", "Press Enter", "Login incorrect"}) {
        EXPECT_EQ(boot.find_output(prompt, from), std::string::npos) << prompt;
    }
    EXPECT_NE(boot.find_output(COUNTDOWN, refused), std::string::npos) << "no countdown after it";
    EXPECT_EQ(boot.count_output(BANNER), banners) << "the menu was drawn again";
}

void check_root_disk(Boot& boot) {
    std::size_t from = output_end(boot);
    boot.terminal().send("3");
    std::size_t running = after(
        boot, from, "Running entry 3, " + std::string(ROOT_CHECK_TITLE) + " (Ctrl+C ends it)");
    // e2fsck, which fsck runs for the ext4 disk: "boot-test: clean, 7516/65536 files, ...".
    std::size_t clean = after(boot, running, "boot-test: clean, ");
    std::size_t paused = after(boot, clean, PAUSE_LINE);
    // Neither fsck nor the program it runs for ext4 is missing ("sh: fsck: not found").
    std::size_t missing = boot.find_output("not found", from);
    EXPECT_TRUE(missing == std::string::npos || missing > paused) << "a program is missing";
    boot.terminal().send(" ");
    std::size_t banner = after(boot, paused, BANNER);
    after(boot, banner, COUNTDOWN);
}

void expect_journal_records(Boot& boot, std::size_t from, const std::vector<std::string>& records) {
    std::size_t at = from;
    int timeout_ms = ROOT_UP_MS;
    for (const std::string& record : records) {
        at = after(boot, at, "journal:" + record + "\r", timeout_ms);
        timeout_ms = 30000; // the rest come with the first
    }
    for (const std::string& record : records) {
        EXPECT_EQ(boot.count_output("journal:" + record + "\r"), 1) << record;
    }
}
