// What an entry of morvane.service's menu decides for the rest of a systemd boot: a reboot
// or a power-off, rescue mode, text mode this once, a unit kept from starting, a unit
// started after the menu. The unit stands before basic.target, so every ordinary service
// is still to come when the entry runs. A minimal Debian root, the package installed and
// morvane.service enabled as the README says, on the serial console; graphical.target is
// the default target, as on a desktop.
#include "boot/qemu/initramfs.h"
#include "boot/qemu/qemu.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string BANNER = "OS/2 Morvane Version 1.0   (C) 2026 The Morvane developers";
const std::string EXIT_LINE = "Exit OS/2 Morvane";
const std::string LOGIN = "boot-test login:";
const std::string MARK = "MORVANE-TEST: ";
const int TIMEOUT_SECONDS = 300;
const int BOOT_MS = 300000; // about 20 s to the menu under TCG; much more on a busy machine
const int STEP_MS = 90000;  // a command, a prompt, a part of the boot under TCG

const std::string INI = "Menu2=Reboot!systemctl reboot\n"
                        "Menu3=Power off!systemctl poweroff\n"
                        "Menu4=Rescue mode!systemctl --no-block isolate rescue.target\n"
                        "Menu5=Skip the test service!systemctl mask --runtime --now "
                        "morvane-test-skipped.service\n"
                        "Menu6=Start the test service after the menu!systemctl --no-block start "
                        "morvane-test-after.service\n"
                        "Menu7=Text mode this once!systemctl --no-block isolate multi-user.target\n"
                        "Menu8=Wait for the test service!systemctl start "
                        "morvane-test-waited.service\n"
                        "Timeout=" +
                        std::to_string(TIMEOUT_SECONDS) + "\nPause=OFF\n";

// What the test units print on the serial line when they run.
const std::string GRAPHICAL_RAN = MARK + "the service of graphical.target ran";
const std::string SKIPPED_RAN = MARK + "the skipped service ran";
const std::string AFTER_RAN = MARK + "the service after the menu ran";
const std::string WAITED_RAN = MARK + "the waited-for service ran";
const std::string REPORT = MARK + "at shutdown, morvane.service ";
const std::vector<std::string> SERVICES_RAN = {GRAPHICAL_RAN, SKIPPED_RAN, AFTER_RAN, WAITED_RAN};

// A shell's output as lines: escape sequences (bracketed paste, colours) and carriage
// returns left out.
std::vector<std::string> lines_of(const std::string& output) {
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < output.size(); ++at) {
        char c = output[at];
        if (c == '\x1b' && at + 1 < output.size() && output[at + 1] == '[') {
            at += 2;
            while (at < output.size() && !(output[at] >= 0x40 && output[at] <= 0x7e)) {
                ++at;
            }
        } else if (c == '\n') {
            lines.emplace_back();
        } else if (c != '\r') {
            lines.back() += c;
        }
    }
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// A unit as a package installs it, in /lib/systemd/system (where a runtime mask, in /run,
// overrides it), and enabled for `wanted_by`.
void add_unit(Initramfs& archive, const std::string& name, const std::string& unit,
              const std::string& wanted_by = "") {
    archive.file("usr/lib/systemd/system/" + name, unit);
    if (!wanted_by.empty()) {
        archive.directory("etc/systemd/system/" + wanted_by + ".wants");
        archive.symlink("etc/systemd/system/" + wanted_by + ".wants/" + name,
                        "/lib/systemd/system/" + name);
    }
}

// A service that prints `text` on the serial line. The text is echoed in two words, so that
// it stands nowhere else: not in a message of systemd's that quotes the command line.
std::string printing_unit(const std::string& description, const std::string& text,
                          const std::string& unit_lines = "") {
    std::size_t last_word = text.rfind(' ');
    return "[Unit]\nDescription=Boot tests: " + description + "\n" + unit_lines +
           "[Service]\nType=oneshot\nExecStart=/bin/sh -c 'echo \"" + text.substr(0, last_word) +
           "\" \"" + text.substr(last_word + 1) + "\" >/dev/ttyS0'\n";
}

// The root in every boot here: the menu, graphical.target the default, the test's services,
// root's password "secret" (set before the menu, which stands before every ordinary
// service), and a unit that reports morvane.service's state on the serial line at shutdown,
// once the menu's unit has stopped.
std::string steering_archive() {
    Initramfs archive;
    archive.file("etc/morvane/Morvane.INI", INI);
    archive.symlink("etc/systemd/system/default.target", "/lib/systemd/system/graphical.target");
    add_unit(archive, "morvane-test-root-password.service",
             "[Unit]\nDescription=Boot tests: root's password\nDefaultDependencies=no\n"
             "After=sysinit.target\nBefore=morvane.service basic.target\n"
             "[Service]\nType=oneshot\nExecStart=/bin/sh -c 'echo root:secret | chpasswd'\n",
             "multi-user.target");
    add_unit(archive, "morvane-test-graphical.service",
             printing_unit("a service graphical.target wants", GRAPHICAL_RAN), "graphical.target");
    add_unit(archive, "morvane-test-skipped.service",
             printing_unit("a service multi-user.target wants", SKIPPED_RAN), "multi-user.target");
    add_unit(archive, "morvane-test-after.service",
             printing_unit("a service after the menu", AFTER_RAN, "After=morvane.service\n"));
    add_unit(archive, "morvane-test-waited.service",
             printing_unit("a service after the menu, waited for", WAITED_RAN,
                           "After=morvane.service\n"));
    add_unit(archive, "morvane-test-shutdown-report.service",
             "[Unit]\nDescription=Boot tests: morvane.service's state at shutdown\n"
             "DefaultDependencies=no\nAfter=morvane.service\nBefore=shutdown.target\n"
             "[Service]\nType=oneshot\nExecStart=/bin/sh -c 'echo \"" +
                 REPORT +
                 "ActiveState=$$(systemctl show -p ActiveState --value morvane.service) "
                 "Result=$$(systemctl show -p Result --value morvane.service).\" >/dev/ttyS0'\n",
             "shutdown.target");
    return archive.finish();
}

class SteeringBoot : public ::testing::Test {
  protected:
    void start() {
        BootOptions options;
        options.image = "systemd-morvane-service.cpio.zst";
        options.extra = steering_archive();
        // PID 1's status lines on: a unit that fails says so on the console.
        options.command_line = "quiet systemd.show_status=true";
        options.memory_mb = 1536;
        boot = std::make_unique<Boot>(options);
        ASSERT_TRUE(boot->wait_for_screen(countdown_text(TIMEOUT_SECONDS), BOOT_MS));
        ASSERT_TRUE(boot->terminal().screen_contains(BANNER));
        menu_drawn_ms = boot->elapsed_ms();
    }
    // Waits for `text` in the serial output after `from`; where it stands.
    std::size_t after(std::size_t from, const std::string& text, int timeout_ms = STEP_MS) {
        EXPECT_TRUE(boot->wait_for_output(text, timeout_ms, from)) << text;
        std::size_t at = boot->find_output(text, from);
        return at == std::string::npos ? now() : at;
    }
    std::size_t now() {
        return boot->terminal().transcript().size();
    }
    // A digit typed at the menu; where what follows it begins.
    std::size_t choose(char digit) {
        std::size_t from = now();
        boot->terminal().send(std::string(1, digit));
        return from;
    }
    // The menu drawn again after what ran, its countdown from the full time.
    void menu_back(std::size_t from) {
        std::size_t banner = after(from, BANNER);
        EXPECT_TRUE(boot->wait_for_output(countdown_text(TIMEOUT_SECONDS), STEP_MS, banner));
    }
    // 0 ends the menu; where its last line stands.
    std::size_t end_menu() {
        return after(choose('0'), EXIT_LINE);
    }
    // The test services' lines printed so far, after `from`.
    std::string services_ran(std::size_t from = 0) {
        std::string ran;
        for (const std::string& line : SERVICES_RAN) {
            if (boot->find_output(line, from) != std::string::npos) {
                ran += line + "\n";
            }
        }
        return ran;
    }
    // Root's shell from the password prompt that `prompt` (the login prompt, or sulogin's)
    // begins after `from`.
    void log_in(std::size_t from, const std::string& prompt) {
        std::size_t asked = after(from, prompt, BOOT_MS);
        if (prompt == LOGIN) {
            boot->terminal().send("root\r");
            asked = after(asked, "Password:");
        }
        boot->terminal().send("secret\r");
        after(asked, "# ");
    }
    // A command line run in root's shell, its output as lines. Through a pipe: systemd's
    // tools then page and colour nothing.
    std::vector<std::string> run(const std::string& command) {
        std::size_t from = now();
        const std::string done = "MORVANE-TEST-DONE";
        boot->terminal().send("(" + command + ") 2>&1 | cat; echo \"$((1 + 1))-" + done + "\"\r");
        std::size_t end = after(from, "2-" + done);
        std::vector<std::string> lines =
            lines_of(boot->terminal().transcript().substr(from, end - from));
        lines.erase(lines.begin()); // the command line as echoed
        lines.pop_back();           // the start of the line that ends it
        return lines;
    }
    void TearDown() override {
        if (boot) {
            std::cerr << "menu drawn after " << menu_drawn_ms << " ms\n";
        }
        report_boot(boot.get(), HasFailure());
    }
    std::unique_ptr<Boot> boot;
    long long menu_drawn_ms = -1;
};

// A reboot or a power-off chosen at the menu ends the boot there: the menu's unit is
// stopped while it starts, by the shutdown the entry began, and that is no failure.
struct ShutdownCase {
    const char* name;
    char digit;
    const char* kernel_says; // the kernel's last word on the serial line
};

void PrintTo(const ShutdownCase& shutdown, std::ostream* out) {
    *out << shutdown.name;
}

class SteeringShutdown : public SteeringBoot, public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(SteeringShutdown, EndsTheMachineAndTheMenusUnitHasNotFailed) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::size_t chosen = choose(GetParam().digit);
    long long chosen_ms = boot->elapsed_ms();
    // -no-reboot: QEMU ends at the reset as at the power-off.
    after(chosen, GetParam().kernel_says);
    EXPECT_TRUE(boot->terminal().wait_exit(STEP_MS).has_value()) << "QEMU still runs";
    std::cerr << "machine ended " << boot->elapsed_ms() - chosen_ms << " ms after the choice\n";
    // Stopped by the shutdown, the unit is inactive with the result success. A menu ended by
    // a signal that does not count as success leaves it failed, Result=signal, and PID 1
    // prints nothing of it on the console: only the unit's state tells.
    after(chosen, REPORT);
    EXPECT_NE(boot->find_output(REPORT + "ActiveState=inactive Result=success.", chosen),
              std::string::npos);
    // The boot went no further: no ordinary service ran, no login prompt came.
    EXPECT_EQ(services_ran(), "");
    EXPECT_EQ(boot->find_output(LOGIN), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Entries, SteeringShutdown,
                         ::testing::Values(ShutdownCase{"Reboot", '2', "reboot: Restarting system"},
                                           ShutdownCase{"PowerOff", '3', "reboot: Power down"}),
                         [](const auto& shutdown) { return std::string(shutdown.param.name); });

// Rescue mode: the menu's unit is stopped, and only then rescue.service's sulogin asks for
// the root password on the console; its shell reads the menu's record of the entry.
TEST_F(SteeringBoot, RescueModeGivesTheRescuePromptAndTheJournalNamesTheEntry) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::size_t chosen = choose('4');
    long long chosen_ms = boot->elapsed_ms();
    log_in(chosen, "Give root password for maintenance");
    std::cerr << "rescue shell " << boot->elapsed_ms() - chosen_ms << " ms after the choice\n";
    EXPECT_EQ(boot->find_output(LOGIN), std::string::npos);
    EXPECT_EQ(services_ran(), "");
    std::vector<std::string> state =
        run("systemctl is-active rescue.target; systemctl show -p ActiveState -p Result "
            "morvane.service; systemctl is-failed morvane.service");
    for (const char* line : {"active", "ActiveState=inactive", "Result=success"}) {
        EXPECT_TRUE(has_line(state, line)) << line << " in:\n" << joined(state);
    }
    EXPECT_FALSE(has_line(state, "failed")) << joined(state);
    std::vector<std::string> journal = run("journalctl -t morvane -o cat --no-pager");
    EXPECT_TRUE(has_line(journal, "console /dev/ttyS0: entry 4 \"Rescue mode\" started"))
        << joined(journal);
}

// Text mode this once: the boot stops at multi-user.target, with its login prompt; nothing
// of graphical.target runs, though it stays the default.
TEST_F(SteeringBoot, TextModeThisOnceStopsAtMultiUser) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(menu_back(choose('7')));
    std::size_t ended = end_menu();
    log_in(ended, LOGIN);
    // The ordinary services ran, but not graphical.target's.
    after(ended, SKIPPED_RAN, 1000);
    std::vector<std::string> state =
        run("systemctl get-default; systemctl is-active multi-user.target; systemctl show -p "
            "ActiveEnterTimestampMonotonic graphical.target morvane-test-graphical.service");
    EXPECT_EQ(joined(state), "graphical.target\nactive\nActiveEnterTimestampMonotonic=0\n\n"
                             "ActiveEnterTimestampMonotonic=0\n");
    EXPECT_EQ(boot->find_output(GRAPHICAL_RAN), std::string::npos);
}

// Three entries that each decide about one unit, in one boot: a waiting start of a unit
// ordered after the menu (a job that waits for the menu itself) ended by Ctrl+C; a unit that
// multi-user.target wants masked for this boot; a unit ordered after the menu started
// without waiting. Otherwise the boot is the default one: graphical.target's service runs.
TEST_F(SteeringBoot, UnitsMaskedAndStartedFromTheMenu) {
    ASSERT_NO_FATAL_FAILURE(start());
    Terminal& terminal = boot->terminal();
    std::size_t waiting = choose('8');
    EXPECT_TRUE(boot->wait_for_screen("Running entry 8, Wait for the test service (Ctrl+C ends it)",
                                      STEP_MS));
    // Nothing comes until Ctrl+C.
    terminal.pump(5000);
    EXPECT_EQ(boot->find_output(BANNER, waiting), std::string::npos) << "the command ended";
    std::size_t interrupted = now();
    terminal.send("\x03");
    ASSERT_NO_FATAL_FAILURE(menu_back(interrupted));

    ASSERT_NO_FATAL_FAILURE(menu_back(choose('5')));
    ASSERT_NO_FATAL_FAILURE(menu_back(choose('6')));
    // Every ordinary service waits for the menu.
    EXPECT_EQ(services_ran(), "");
    std::size_t ended = end_menu();
    long long ended_ms = boot->elapsed_ms();
    after(ended, AFTER_RAN);
    std::cerr << "the service after the menu ran " << boot->elapsed_ms() - ended_ms
              << " ms after the menu ended\n";
    log_in(ended, LOGIN);
    after(ended, GRAPHICAL_RAN, 1000);
    // Ctrl+C ended the wait, not the start job it had queued: the unit starts too, once the
    // menu has ended.
    after(ended, WAITED_RAN, 1000);
    EXPECT_EQ(boot->find_output(SKIPPED_RAN), std::string::npos);
    // Its queued start job failed at the mask (PID 1 says "Failed to start" on the console);
    // the service itself never ran.
    std::vector<std::string> state =
        run("systemctl show -p LoadState -p ActiveState -p ExecMainStartTimestampMonotonic -p "
            "ActiveEnterTimestampMonotonic morvane-test-skipped.service");
    for (const char* line :
         {"LoadState=masked", "ActiveState=inactive", "ExecMainStartTimestampMonotonic=0",
          "ActiveEnterTimestampMonotonic=0"}) {
        EXPECT_TRUE(has_line(state, line)) << line << " in:\n" << joined(state);
    }
    std::vector<std::string> journal = run("journalctl -t morvane -o cat --no-pager");
    for (const char* line :
         {"entry 8 \"Wait for the test service\" started",
          "entry 5 \"Skip the test service\" exited with status 0",
          "entry 6 \"Start the test service after the menu\" exited with status 0"}) {
        EXPECT_TRUE(has_line(journal, std::string("console /dev/ttyS0: ") + line))
            << line << " in:\n"
            << joined(journal);
    }
}

} // namespace
