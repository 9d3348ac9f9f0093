// The initramfs-tools hook and boot script as installed. The hook runs with initramfs-tools'
// own hook functions into a tree laid out as mkinitramfs lays it out; the boot script then
// runs in that tree (chroot, as root) with a /proc of plain files: a command line, a console
// list and the console log level. The consoles are pseudo-terminals that no session holds,
// as a console is at boot; the script's own output goes to another, which stands for
// /dev/console. The menu finds its INI file without a mounted /proc, as early in a boot.
// Needs initramfs-tools-core, busybox-static and root; not part of ctest (tools/test.sh runs it).
#include "support/consoles.h"
#include "support/files.h"
#include "support/install.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char MENU_INI[] = "Menu2=Say hello!echo hello from the initramfs\nTimeout=20\nPause=ON\n";
const char MARKER[] = "boot goes on:";

// The menu installed under a staging prefix (no DESTDIR, so the absolute INI link points
// into it), and an initramfs tree for the hook to fill.
struct Initramfs {
    TempDir dir;
    std::string prefix = dir.path() + "/usr";
    std::string tree = dir.path() + "/initramfs";
    std::string confdir = dir.path() + "/initramfs-tools";
    std::string hook = prefix + "/share/initramfs-tools/hooks/morvane";
    std::string script = prefix + "/share/initramfs-tools/scripts/init-top/morvane";
    std::string hook_output;

    Initramfs() {
        for (const char* component : {"program", "initramfs"}) {
            std::string output;
            EXPECT_EQ(install_build_tree("", prefix, component, &output), 0) << output;
        }
        write_file(prefix + "/etc/morvane/Morvane.INI", MENU_INI);
        // As mkinitramfs makes it: /bin, /lib* and /sbin are links into /usr.
        for (const char* name : {"bin", "lib", "lib64", "sbin"}) {
            fs::create_directories(tree + "/usr/" + name);
            fs::create_symlink(std::string("usr/") + name, tree + "/" + name);
        }
        fs::create_directories(confdir + "/conf.d");
    }

    void enable() {
        write_file(confdir + "/conf.d/morvane", "MORVANE=y\n");
    }

    int run_hook() {
        return run_shell("env DESTDIR='" + tree + "' CONFDIR='" + confdir + "' verbose=n sh '" +
                             hook + "'",
                         &hook_output);
    }

    std::string in_tree(const std::string& path) const {
        return tree + path;
    }
};

TEST(InitramfsHook, CopiesTheProgramAndTheIniWithTheirLinks) {
    Initramfs initramfs;
    initramfs.enable();
    ASSERT_EQ(initramfs.run_hook(), 0) << initramfs.hook_output;
    EXPECT_EQ(initramfs.hook_output, "");
    const std::string& prefix = initramfs.prefix;

    // The same links as installed, made relative, so they resolve inside the initramfs.
    std::string command = initramfs.in_tree(prefix + "/sbin/morvane");
    ASSERT_TRUE(fs::is_symlink(command));
    EXPECT_EQ(fs::canonical(command),
              fs::canonical(initramfs.in_tree(prefix + "/lib/morvane/morvane")));
    EXPECT_EQ(read_file(command), read_file(built_program()));
    std::string ini = initramfs.in_tree(prefix + "/lib/morvane/Morvane.INI");
    ASSERT_TRUE(fs::is_symlink(ini));
    EXPECT_TRUE(fs::read_symlink(ini).is_relative());
    EXPECT_EQ(fs::canonical(ini),
              fs::canonical(initramfs.in_tree(prefix + "/etc/morvane/Morvane.INI")));
    EXPECT_EQ(read_file(ini), MENU_INI);
    // Every library the program needs, and the dynamic loader, at the same path.
    std::string ldd;
    ASSERT_EQ(run_shell("ldd '" + built_program() + "' | grep -o '/[^ ]*'", &ldd), 0);
    std::istringstream libraries(ldd);
    int count = 0;
    for (std::string library; std::getline(libraries, library); ++count) {
        EXPECT_TRUE(fs::exists(initramfs.in_tree(library))) << library;
    }
    EXPECT_GE(count, 2) << ldd;
    // The menu opens the consoles itself: nothing else of ours goes in.
    std::string listed;
    ASSERT_EQ(run_shell("ls -A '" + initramfs.in_tree(prefix + "/lib/morvane") + "'", &listed), 0);
    EXPECT_EQ(listed, "Morvane.INI\nmorvane\n");
}

// The programs the entries run go in as this machine has them, with their libraries; with fsck
// what it runs for each file system type, and logsave, through which initramfs-tools checks
// the root once fsck is there. A shell builtin is nobody's file; a name this machine has no
// program for is said, and the initramfs is still made.
TEST(InitramfsHook, CopiesWhatTheEntriesRunAndSaysWhatIsMissing) {
    Initramfs initramfs;
    write_file(initramfs.prefix + "/etc/morvane/Morvane.INI",
               "Menu2=Check the root disk!fsck -n /dev/vda\n"
               "Menu3=Who runs it!id -u; echo done\n"
               "Menu4=Not here!no-such-program --now\n"
               "Timeout=20\n");
    initramfs.enable();
    ASSERT_EQ(initramfs.run_hook(), 0) << initramfs.hook_output;
    EXPECT_EQ(initramfs.hook_output, "W: morvane: the INI file's entries run "
                                     "no-such-program, which this machine does "
                                     "not have\n");
    for (const char* name : {"fsck", "id", "logsave", "fsck.ext4", "e2fsck"}) {
        SCOPED_TRACE(name);
        std::string found;
        ASSERT_EQ(run_shell(std::string("command -v ") + name, &found), 0) << "not on this machine";
        found.erase(found.find_last_not_of('\n') + 1);
        std::string copy = initramfs.in_tree(found);
        ASSERT_TRUE(fs::exists(copy)) << copy;
        EXPECT_EQ(read_file(copy), read_file(found));
        std::string ldd;
        run_shell("ldd '" + found + "' | grep -o '/[^ ]*'", &ldd);
        std::istringstream libraries(ldd);
        for (std::string library; std::getline(libraries, library);) {
            EXPECT_TRUE(fs::exists(initramfs.in_tree(library))) << library;
        }
    }
    // fsck.ext4 stays e2fsck's link.
    std::string helper;
    ASSERT_EQ(run_shell("command -v fsck.ext4", &helper), 0);
    helper.erase(helper.find_last_not_of('\n') + 1);
    EXPECT_TRUE(fs::is_symlink(initramfs.in_tree(helper)));
    std::string found;
    run_shell("find '" + initramfs.tree + "' -name echo -o -name no-such-program", &found);
    EXPECT_EQ(found, "");
}

// Not switched on, or with the INI file gone: nothing goes into the initramfs, and the
// initramfs is still made.
TEST(InitramfsHook, CopiesNothingUnlessSwitchedOnAndComplete) {
    struct Case {
        const char* name;
        bool enabled;
        bool ini_present;
        const char* warning;
    };
    const Case cases[] = {
        {"not switched on", false, true, ""},
        {"INI file missing", true, false, "the initramfs has no boot menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Initramfs initramfs;
        if (c.enabled) {
            initramfs.enable();
        }
        if (!c.ini_present) {
            fs::remove(initramfs.prefix + "/etc/morvane/Morvane.INI");
        }
        EXPECT_EQ(initramfs.run_hook(), 0);
        EXPECT_NE(initramfs.hook_output.find(c.warning), std::string::npos)
            << initramfs.hook_output;
        std::string found;
        run_shell("find '" + initramfs.tree + "' -not -type d -not -type l", &found);
        EXPECT_EQ(found, "");
    }
}

TEST(InitramfsHook, BootScriptRunsAfterUdevAndTheKeymap) {
    Initramfs initramfs;
    // The scripts in the initramfs, and where their prerequisites are read from: the
    // configuration directory.
    std::string scripts = initramfs.tree + "/scripts/init-top";
    std::string sources = initramfs.confdir + "/scripts/init-top";
    for (const std::string& dir : {scripts, sources}) {
        fs::create_directories(dir);
        fs::copy_file(initramfs.script, dir + "/morvane");
        for (const char* other : {"udev", "keymap"}) {
            write_file(dir + "/" + other,
                       "#!/bin/sh\nPREREQ=\"\"\n"
                       "case $1 in prereqs) echo \"$PREREQ\"; exit 0;; esac\n",
                       0755);
        }
    }
    std::string order;
    ASSERT_EQ(run_shell("CONFDIR='" + initramfs.confdir +
                            "'; . /usr/share/initramfs-tools/hook-functions && verbose=n "
                            "cache_run_scripts '" +
                            initramfs.tree + "' /scripts/init-top && cat '" + scripts + "/ORDER'",
                        &order),
              0)
        << order;
    std::size_t menu = order.find("/scripts/init-top/morvane");
    ASSERT_NE(menu, std::string::npos) << order;
    EXPECT_LT(order.find("/scripts/init-top/udev"), menu) << order;
    EXPECT_LT(order.find("/scripts/init-top/keymap"), menu) << order;
}

// Its line in /proc/consoles under `name`, by its device number as the kernel gives it.
std::string proc_line(const FreeTerminal& console, const std::string& name) {
    struct stat info {};
    EXPECT_EQ(stat(console.path.c_str(), &info), 0) << console.path;
    return name + "                 -W- (EC p  )  " + std::to_string(major(info.st_rdev)) + ":" +
           std::to_string(minor(info.st_rdev)) + "\n";
}

enum class Shell { BUSYBOX, DASH };

const char FOUND_LEVEL[] = "7\t4\t1\t7\n";

// The initramfs as the boot script meets it: the hook's copy of the menu, a shell, the script
// in /scripts/init-top, a /run, and a /proc of plain files. `listed` are the consoles of
// /proc/consoles, in its order, by their device names in /dev; `unlisted` more lines of it
// that name no device there. /dev/console is `console`, else the first listed.
struct BootTree : Initramfs {
    struct Named {
        std::string name;
        const FreeTerminal* console;
    };
    std::vector<Named> listed;
    const FreeTerminal* console;

    BootTree(Shell shell, const std::string& cmdline, std::vector<Named> in_order,
             const std::string& unlisted = "", const FreeTerminal* dev_console = nullptr)
        : listed(std::move(in_order)),
          console(dev_console != nullptr ? dev_console : listed.front().console) {
        enable();
        EXPECT_EQ(run_hook(), 0) << hook_output;
        // Busybox's shell, as most initramfs images have, or a shell without it.
        if (shell == Shell::DASH) {
            fs::copy_file("/bin/dash", tree + "/usr/bin/sh");
        } else {
            fs::copy_file("/bin/busybox", tree + "/usr/bin/busybox");
            fs::create_symlink("busybox", tree + "/usr/bin/sh");
        }
        fs::create_directories(tree + "/scripts/init-top");
        fs::copy_file(script, tree + "/scripts/init-top/morvane");
        fs::create_directories(tree + "/proc/sys/kernel");
        fs::create_directories(tree + "/dev");
        fs::create_directories(tree + "/run");
        write_file(tree + "/proc/cmdline", cmdline + "\n");
        std::string lines = unlisted;
        for (const Named& named : listed) {
            lines += proc_line(*named.console, named.name);
        }
        write_file(tree + "/proc/consoles", lines);
        write_file(tree + "/proc/sys/kernel/printk", FOUND_LEVEL);
    }

    // The console log level as the menu left it: the first field of the printk file.
    std::string level() const {
        return printk_level(tree + "/proc/sys/kernel/printk");
    }

    // The script, its output on the terminal this runs on; after it the marker and the
    // script's status. Each console, and /dev/console, is bound into the tree in a mount
    // namespace of its own: a device node made with mknod would name another instance of
    // the pseudo-terminals in a container.
    TerminalOptions options() const {
        std::string shell = "set -e; tree=$1; shift; for d; do t=${d#*=}; d=${d%%=*}; "
                            ": >\"$tree/dev/$d\"; mount --bind \"$t\" \"$tree/dev/$d\"; done; "
                            "exec chroot \"$tree\" /bin/sh -c '/scripts/init-top/morvane; echo \"" +
                            std::string(MARKER) + " $?\"'";
        TerminalOptions result;
        result.program = "/usr/bin/unshare";
        result.arguments = {"unshare", "--mount", "--propagation", "private", "sh", "-c", shell,
                            "sh",      tree};
        for (const Named& named : listed) {
            result.arguments.push_back(named.name + "=" + named.console->path);
        }
        result.arguments.push_back("console=" + console->path);
        result.environment["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
        return result;
    }
};

class BootScript : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0 || run_shell("unshare --mount --propagation private true") != 0) {
            GTEST_SKIP() << "needs root, allowed to make a mount namespace and to chroot";
        }
    }
};

bool ended_and_boot_went_on(Terminal& boot, const std::vector<Terminal*>& others = {}) {
    std::vector<Terminal*> all = others;
    all.push_back(&boot);
    bool marker = wait_all(
        all, [&] { return boot.screen_contains(std::string(MARKER) + " 0"); }, 8000);
    return marker && exited_with_zero(boot.wait_exit(5000));
}

// The same menu on both consoles; a digit on one runs its command there, and the other's menu
// ends at once with a line that says where, its terminal as it was. The menu goes on on the
// first alone, 0 ends it, and the boot goes on with the console log level as it was.
TEST_F(BootScript, MenuOnEveryConsoleTheFirstKeyDecidesThenTheBootGoesOn) {
    for (Shell shell : {Shell::BUSYBOX, Shell::DASH}) {
        SCOPED_TRACE(shell == Shell::BUSYBOX ? "busybox sh" : "dash, no busybox");
        FreeTerminal screen;
        FreeTerminal serial;
        BootTree boot(shell, "quiet", {{"ttyM", &screen}, {"ttyN", &serial}});
        Terminal script(boot.options());
        std::vector<Terminal*> all = {&script, &screen.terminal, &serial.terminal};
        auto both_show = [&](const std::string& text) {
            return screen.terminal.screen_contains(text) && serial.terminal.screen_contains(text);
        };
        ASSERT_TRUE(wait_all(
            all, [&] { return both_show(countdown_text(20)); }, 8000))
            << screen.terminal.screen() << serial.terminal.screen() << script.screen();
        EXPECT_TRUE(both_show("2) Say hello"));
        EXPECT_EQ(boot.level(), "1") << "kernel messages not held while the menu is up";

        serial.terminal.send("2");
        ASSERT_TRUE(wait_all(
            all,
            [&] {
                return serial.terminal.screen_contains("hello from the initramfs") &&
                       screen.terminal.screen_contains(
                           "The choice was made on /dev/ttyN: entry 2 runs there.");
            },
            5000))
            << screen.terminal.screen() << serial.terminal.screen();
        EXPECT_TRUE(wait_all(
            all, [&] { return same_mode(screen.terminal.mode(), screen.terminal.initial_mode()); },
            5000))
            << "the other console's terminal was not put back";
        ASSERT_TRUE(wait_all(
            all, [&] { return serial.terminal.screen_contains("Press any key to continue..."); },
            5000));
        serial.terminal.send("x");
        ASSERT_TRUE(wait_all(
            all, [&] { return serial.terminal.screen_contains(countdown_text(20)); }, 5000))
            << serial.terminal.screen();
        EXPECT_EQ(boot.level(), "1") << "kernel messages not held while the command's menu is up";
        serial.terminal.send("0");
        EXPECT_TRUE(ended_and_boot_went_on(script, {&screen.terminal, &serial.terminal}))
            << script.screen();
        EXPECT_TRUE(serial.terminal.screen_contains("Exit OS/2 Morvane"))
            << serial.terminal.screen();
        EXPECT_EQ(boot.level(), "7");
        EXPECT_TRUE(same_mode(serial.terminal.mode(), serial.terminal.initial_mode()));
    }
}

// 0 on either console ends the menu on both; a console list that names no device there
// leaves /dev/console.
TEST_F(BootScript, ZeroOnOneConsoleEndsEveryMenu) {
    struct Case {
        const char* name;
        bool listed;        // /proc/consoles names both consoles; else a device not in /dev
        bool zero_on_first; // 0 typed on the first console, else on the second
    };
    const Case cases[] = {
        {"0 on the first", true, true},
        {"0 on the second", true, false},
        {"no console in /dev: /dev/console", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeTerminal first;
        FreeTerminal second;
        std::vector<BootTree::Named> listed = {{"ttyM", &first}, {"ttyN", &second}};
        std::string unlisted;
        if (!c.listed) {
            listed.clear();
            unlisted = "ttyZ9                -W- (EC p  )    4:73\n";
        }
        BootTree boot(Shell::BUSYBOX, "quiet", listed, unlisted, &first);
        Terminal script(boot.options());
        std::vector<Terminal*> all = {&script, &first.terminal, &second.terminal};
        Terminal& typed_on = c.zero_on_first ? first.terminal : second.terminal;
        Terminal& other = c.zero_on_first ? second.terminal : first.terminal;
        ASSERT_TRUE(wait_all(
            all, [&] { return typed_on.screen_contains(countdown_text(20)); }, 8000))
            << typed_on.screen() << script.screen();
        if (c.listed) {
            ASSERT_TRUE(wait_all(
                all, [&] { return other.screen_contains(countdown_text(20)); }, 8000))
                << other.screen();
        }
        typed_on.send("0");
        EXPECT_TRUE(ended_and_boot_went_on(script, {&first.terminal, &second.terminal}))
            << script.screen();
        EXPECT_TRUE(typed_on.screen_contains("Exit OS/2 Morvane")) << typed_on.screen();
        if (c.listed) {
            std::string where = c.zero_on_first ? "/dev/ttyM" : "/dev/ttyN";
            EXPECT_TRUE(other.screen_contains("The choice was made on " + where + "."))
                << other.screen();
            EXPECT_TRUE(other.screen_contains("Exit OS/2 Morvane")) << other.screen();
        } else {
            EXPECT_FALSE(other.screen_contains("Seconds until")) << other.screen();
        }
        EXPECT_EQ(boot.level(), "7");
    }
}

// Each console is the controlling terminal of its menu: Ctrl+C there ends that menu, not the
// others, and not the boot.
TEST_F(BootScript, CtrlCEndsTheMenuOnItsConsole) {
    for (Shell shell : {Shell::BUSYBOX, Shell::DASH}) {
        SCOPED_TRACE(shell == Shell::BUSYBOX ? "busybox sh" : "dash, no busybox");
        FreeTerminal screen;
        FreeTerminal serial;
        BootTree boot(shell, "quiet", {{"ttyM", &screen}, {"ttyN", &serial}});
        Terminal script(boot.options());
        std::vector<Terminal*> all = {&script, &screen.terminal, &serial.terminal};
        ASSERT_TRUE(wait_all(
            all,
            [&] {
                return screen.terminal.screen_contains(countdown_text(20)) &&
                       serial.terminal.screen_contains(countdown_text(20));
            },
            8000))
            << screen.terminal.screen() << serial.terminal.screen();
        screen.terminal.send("\x03");
        EXPECT_TRUE(wait_all(
            all, [&] { return same_mode(screen.terminal.mode(), screen.terminal.initial_mode()); },
            5000))
            << "Ctrl+C did not end the menu on its console";
        EXPECT_FALSE(screen.terminal.screen_contains("Exit OS/2 Morvane"));
        // The other console counts on, and the boot waits for it.
        EXPECT_TRUE(wait_all(
            all, [&] { return serial.terminal.screen_contains(countdown_text(18)); }, 5000))
            << serial.terminal.screen();
        EXPECT_FALSE(script.screen_contains(MARKER)) << script.screen();
        serial.terminal.send("\x03");
        EXPECT_TRUE(ended_and_boot_went_on(script, {&screen.terminal, &serial.terminal}))
            << script.screen();
        EXPECT_EQ(boot.level(), "7");
    }
}

// Before the root file system is mounted there is no root password to check: the shell is
// refused, unless the administrator opened it in the configuration, which mkinitramfs
// copies into the initramfs as conf/conf.d/morvane.
TEST_F(BootScript, TheShellIsRefusedUnlessTheAdministratorOpenedIt) {
    struct Case {
        const char* name;
        const char* configuration; // conf/conf.d/morvane in the initramfs; nullptr: none
        bool open;
    };
    const Case cases[] = {
        {"switched on alone", "MORVANE=y\n", false},
        {"no configuration in the initramfs", nullptr, false},
        {"MORVANE_SHELL=open", "MORVANE=y\nMORVANE_SHELL=open\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeTerminal console;
        BootTree boot(Shell::BUSYBOX, "quiet", {{"ttyM", &console}});
        if (c.configuration != nullptr) {
            fs::create_directories(boot.tree + "/conf/conf.d");
            write_file(boot.tree + "/conf/conf.d/morvane", c.configuration);
        }
        TerminalOptions options = boot.options();
        options.environment["SHELL"] = std::nullopt;
        options.environment["COMSPEC"] = std::nullopt;
        Terminal script(options);
        std::vector<Terminal*> all = {&script, &console.terminal};
        Terminal& screen = console.terminal;
        ASSERT_TRUE(wait_all(
            all, [&] { return screen.screen_contains(countdown_text(20)); }, 8000))
            << screen.screen() << script.screen();
        screen.send("1");
        if (c.open) {
            // BusyBox's shell at once, with its prompt.
            ASSERT_TRUE(wait_all(
                all, [&] { return screen.screen_contains("/ #"); }, 5000))
                << screen.screen();
            EXPECT_FALSE(screen.screen_contains("root password")) << screen.screen();
            screen.send("echo open-$((2 + 3))\r");
            ASSERT_TRUE(wait_all(
                all, [&] { return screen.screen_contains("open-5"); }, 5000))
                << screen.screen();
            screen.send("exit\r");
            ASSERT_TRUE(wait_all(
                all, [&] { return screen.screen_contains("Press any key to continue..."); }, 5000))
                << screen.screen();
            screen.send("x");
        } else {
            ASSERT_TRUE(wait_all(
                all,
                [&] {
                    return screen.screen_contains("The shell needs the root password, and there "
                                                  "is none here to check it against.");
                },
                5000))
                << screen.screen();
            EXPECT_FALSE(screen.screen_contains("Give root password")) << screen.screen();
        }
        ASSERT_TRUE(wait_all(
            all, [&] { return screen.screen_contains("Seconds until"); }, 5000))
            << screen.screen();
        screen.send("0");
        EXPECT_TRUE(ended_and_boot_went_on(script, {&console.terminal})) << script.screen();
    }
}

TEST_F(BootScript, SkippedWithMorvaneOffOrWithoutTheMenu) {
    for (bool menu_copied : {true, false}) {
        SCOPED_TRACE(menu_copied ? "morvane=off" : "menu not in the initramfs");
        FreeTerminal console;
        BootTree boot(Shell::BUSYBOX, menu_copied ? "quiet morvane=off splash" : "quiet",
                      {{"ttyM", &console}});
        if (!menu_copied) {
            fs::remove(boot.in_tree(boot.prefix + "/lib/morvane/morvane"));
        }
        Terminal script(boot.options());
        EXPECT_TRUE(ended_and_boot_went_on(script, {&console.terminal})) << script.screen();
        EXPECT_FALSE(console.terminal.screen_contains("Seconds until"))
            << console.terminal.screen();
        EXPECT_EQ(read_file(boot.tree + "/proc/sys/kernel/printk"), FOUND_LEVEL);
    }
}

} // namespace
