// systemd on a real kernel, from the installed units: a minimal Debian root with
// serial-morvane@ttyS0 enabled as the README says. The menu comes before the login prompt;
// its shell asks for the root password through the guest's own sulogin, and the journal
// holds a line for each command run.
#include "boot/qemu/initramfs.h"
#include "boot/qemu/qemu.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <vector>

namespace {

const std::string TAB = "        ";
const std::string BANNER = "OS/2 Morvane Version 1.0   (C) 2026 The Morvane developers";
const std::string LOGIN = "boot-test login:";
const int BOOT_MS = 240000; // about 17 s under TCG; much more on a busy machine
const int STEP_MS = 60000;  // a command, a prompt, a password checked under TCG
const std::string PASSWORD_PROMPT = "Give root password for maintenance";
const std::string CONTROL_D = "(or press Control-D to continue):";
const std::string LOCKED = "The shell needs the root password, and the root account is locked.";

// The guest's root gets the password "secret" before the menu starts; the image's own root
// account is locked, as mmdebstrap leaves it. The menu stands before basic.target, so the
// unit does too, without default dependencies (which would order it after basic.target: a
// cycle).
void with_root_password(Initramfs& archive) {
    archive.file("etc/systemd/system/test-root-password.service",
                 "[Unit]\nDescription=The boot test's root password\n"
                 "DefaultDependencies=no\nAfter=sysinit.target\n"
                 "Before=serial-morvane@ttyS0.service\n"
                 "[Service]\nType=oneshot\nExecStart=/bin/sh -c 'echo root:secret | chpasswd'\n");
    archive.directory("etc/systemd/system/multi-user.target.wants");
    archive.symlink("etc/systemd/system/multi-user.target.wants/test-root-password.service",
                    "../test-root-password.service");
}

// The one step that opens the shell without a password, as `systemctl edit` writes it.
void with_shell_opened(Initramfs& archive) {
    archive.directory("etc/systemd/system/serial-morvane@ttyS0.service.d");
    archive.file("etc/systemd/system/serial-morvane@ttyS0.service.d/override.conf",
                 "[Service]\nEnvironment=SYSTEMD_SULOGIN_FORCE=1\n");
}

class SystemdBoot : public ::testing::Test {
  protected:
    void start(const std::string& extra_command_line = "",
               const std::function<void(Initramfs&)>& add = nullptr) {
        // The menu the tests drive; the rest of the root is as installed.
        Initramfs archive;
        archive.file("etc/morvane/Morvane.INI",
                     "Menu2=Say hello!echo \"command ran: $((6 * 7))\"\nTimeout=60\nPause=OFF\n");
        if (add) {
            add(archive);
        }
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
    // Waits for `text` in the serial output after `from`; where it stands.
    std::size_t after(std::size_t from, const std::string& text, int timeout_ms = STEP_MS) {
        EXPECT_TRUE(boot->wait_for_output(text, timeout_ms, from)) << text;
        std::size_t at = boot->find_output(text, from);
        return at == std::string::npos ? boot->terminal().transcript().size() : at;
    }
    std::size_t now() {
        return boot->terminal().transcript().size();
    }
    // The menu drawn again after what ran, its countdown from the full time.
    void menu_back(std::size_t from) {
        std::size_t banner = after(from, BANNER);
        EXPECT_TRUE(boot->wait_for_output(countdown_text(60), STEP_MS, banner));
    }
    void TearDown() override {
        report_boot(boot.get(), HasFailure());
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

// 1 asks for the root password on this serial line, through sulogin: a wrong one is asked
// again and Ctrl+D brings the menu back; the right one gives root's shell on this line, and
// exit brings the menu back. The journal holds one line for each command run.
TEST_F(SystemdBoot, TheShellAsksForTheRootPasswordAndEveryCommandIsInTheJournal) {
    ASSERT_NO_FATAL_FAILURE(start("", with_root_password));
    ASSERT_NO_FATAL_FAILURE(expect_menu());
    Terminal& terminal = boot->terminal();
    std::size_t from = now();
    terminal.send("2");
    ASSERT_NO_FATAL_FAILURE(menu_back(after(from, "command ran: 42")));

    from = now();
    terminal.send("1");
    std::size_t asked = after(after(from, PASSWORD_PROMPT), CONTROL_D);
    terminal.send("not the password\r");
    std::size_t incorrect = after(asked, "Login incorrect");
    after(incorrect, CONTROL_D);
    EXPECT_EQ(boot->find_output("# ", asked), std::string::npos) << "a shell without the password";
    from = now();
    terminal.send("\x04");
    ASSERT_NO_FATAL_FAILURE(menu_back(from));

    // 1 and the right password: root's shell, where the output after its prompt begins.
    auto root_shell = [&] {
        std::size_t asked_from = now();
        terminal.send("1");
        after(asked_from, CONTROL_D);
        terminal.send("secret\r");
        return after(asked_from, "# ");
    };
    std::size_t shell = root_shell();
    terminal.send("echo \"uid=$(id -u) on $(tty)\"\r");
    after(shell, "uid=0 on /dev/ttyS0");
    from = now();
    terminal.send("exit\r");
    ASSERT_NO_FATAL_FAILURE(menu_back(from));

    // Once more, to read the journal as root: it holds the start and the end of the three
    // commands run so far, and the start of this one, which runs still.
    shell = root_shell();
    terminal.send("journalctl -t morvane -o cat --no-pager | sed 's/^/journal: /'\r");
    const std::string console = "journal: console /dev/ttyS0: entry ";
    const std::string sulogin = console + "1 \"OS/2 Shell\" (through sulogin) started";
    const std::vector<std::string> lines = {
        console + "2 \"Say hello\" started",
        console + "2 \"Say hello\" exited with status 0",
        sulogin,
        console + "1 \"OS/2 Shell\" (no shell given) exited with status 0",
        sulogin,
        console + "1 \"OS/2 Shell\" (password given) exited with status 0",
        sulogin,
    };
    std::size_t last = shell;
    for (const std::string& line : lines) {
        last = after(last, line + "\r");
    }
    EXPECT_EQ(boot->count_output(console), 7);
    EXPECT_EQ(boot->count_output(sulogin + "\r"), 3);
    for (const std::string& line : lines) {
        if (line != sulogin) {
            EXPECT_EQ(boot->count_output(line + "\r"), 1) << line;
        }
    }
    from = now();
    terminal.send("exit\r");
    ASSERT_NO_FATAL_FAILURE(menu_back(from));
    end_with_zero();
}

// With root's account locked (as the image has it), 1 says why the shell is refused and what
// opens it; no prompt holds the boot, the countdown goes on and 0 boots on.
TEST_F(SystemdBoot, WithRootLockedTheShellIsRefusedAndTheMenuGoesOn) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expect_menu());
    std::size_t from = now();
    boot->terminal().send("1");
    std::size_t refused = after(from, LOCKED);
    after(refused, "open the shell without: morvane(8), SECURITY.");
    EXPECT_EQ(boot->find_output(PASSWORD_PROMPT, from), std::string::npos);
    EXPECT_EQ(boot->find_output("Press Enter", from), std::string::npos);
    EXPECT_TRUE(boot->wait_for_output(countdown_text(55), STEP_MS, refused));
    EXPECT_EQ(boot->find_output(BANNER, refused), std::string::npos) << "the menu was drawn again";
    end_with_zero();
}

// The administrator's one step, a drop-in with SYSTEMD_SULOGIN_FORCE=1 as for rescue.service:
// sulogin asks for Enter alone and gives root's shell to a locked account.
TEST_F(SystemdBoot, OpenedByTheDropInALockedRootGetsTheShellAfterEnter) {
    ASSERT_NO_FATAL_FAILURE(start("", with_shell_opened));
    ASSERT_NO_FATAL_FAILURE(expect_menu());
    Terminal& terminal = boot->terminal();
    std::size_t from = now();
    terminal.send("1");
    after(from, "Press Enter for maintenance");
    EXPECT_EQ(boot->find_output(LOCKED, from), std::string::npos);
    terminal.send("\r");
    std::size_t shell = after(from, "# ");
    terminal.send("echo \"uid=$(id -u) on $(tty)\"\r");
    after(shell, "uid=0 on /dev/ttyS0");
    from = now();
    terminal.send("exit\r");
    ASSERT_NO_FATAL_FAILURE(menu_back(from));
    end_with_zero();
}

} // namespace
