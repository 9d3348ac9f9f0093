// systemd on a real kernel, from the installed units: a minimal Debian root with
// serial-morvane@ttyS0 enabled as the README says. The menu comes before the login prompt.
#include "boot/qemu/initramfs.h"
#include "boot/qemu/qemu.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

namespace {

const std::string TAB = "        ";
const std::string BANNER = "OS/2 Morvane Version 1.0   (C) 2026 The Morvane developers";
const std::string LOGIN = "boot-test login:";
const int BOOT_MS = 240000; // about 17 s under TCG; much more on a busy machine

class SystemdBoot : public ::testing::Test {
  protected:
    void start(const std::string& extra_command_line = "") {
        // The menu the tests drive; the rest of the root is as installed.
        Initramfs archive;
        archive.file("etc/morvane/Morvane.INI",
                     "Menu2=Say hello!echo \"command ran: $((6 * 7))\"\nTimeout=60\nPause=OFF\n");
        BootOptions options;
        options.image = "systemd.cpio.zst";
        options.extra = archive.finish();
        // PID 1's status lines on, so that the menu must hold them back.
        options.command_line = "quiet systemd.show_status=true " + extra_command_line;
        options.memory_mb = 1536;
        boot = std::make_unique<Boot>(options);
    }
    void expect_menu() {
        ASSERT_TRUE(boot->wait_for_screen(countdown_text(60), BOOT_MS));
        EXPECT_TRUE(boot->terminal().screen_contains(TAB + BANNER));
        EXPECT_TRUE(boot->terminal().screen_contains(TAB + "2) Say hello"));
        EXPECT_EQ(boot->find_output("login:"), std::string::npos);
    }
    // 0 ends the menu, and the boot goes on to the serial login prompt.
    void end_with_zero() {
        boot->terminal().send("0");
        ASSERT_TRUE(boot->wait_for_output("Exit OS/2 Morvane", 30000));
        std::size_t exit_message = boot->find_output("Exit OS/2 Morvane");
        EXPECT_TRUE(boot->wait_for_output(LOGIN, BOOT_MS, exit_message));
    }
    void TearDown() override {
        if (HasFailure() && boot) {
            std::cerr << boot->diagnosis() << "\n";
        }
    }
    std::unique_ptr<Boot> boot;
};

TEST_F(SystemdBoot, MenuBeforeTheLoginPromptAndZeroBootsOn) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expect_menu());
    // Nothing of the boot is printed over the menu while it waits: the rows above the
    // prompt stay as they were drawn.
    Terminal& terminal = boot->terminal();
    std::vector<std::string> drawn;
    for (int row = 0; row < 10; ++row) {
        drawn.push_back(terminal.row(row));
    }
    EXPECT_EQ(drawn[1], TAB + BANNER);
    terminal.pump(3000);
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(terminal.row(row), drawn[static_cast<std::size_t>(row)]) << "row " << row;
    }
    EXPECT_EQ(terminal.row(10).substr(0, 27), TAB + "Enter your choice: ");
    EXPECT_EQ(boot->find_output("login:"), std::string::npos);
    end_with_zero();
}

TEST_F(SystemdBoot, DigitRunsItsCommand) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expect_menu());
    std::size_t before = boot->terminal().transcript().size();
    boot->terminal().send("2");
    ASSERT_TRUE(boot->wait_for_output("command ran: 42", 30000, before));
    std::size_t ran = boot->find_output("command ran: 42", before);
    ASSERT_TRUE(boot->wait_for_output(BANNER, 30000, ran));
    EXPECT_TRUE(boot->wait_for_screen(countdown_text(60), 30000));
    end_with_zero();
}

TEST_F(SystemdBoot, MorvaneOffOnTheKernelCommandLineSkipsTheMenu) {
    ASSERT_NO_FATAL_FAILURE(start("morvane=off"));
    ASSERT_TRUE(boot->wait_for_output(LOGIN, BOOT_MS));
    EXPECT_EQ(boot->find_output(BANNER), std::string::npos);
    EXPECT_EQ(boot->find_output("Seconds until automatic startup"), std::string::npos);
}

} // namespace
