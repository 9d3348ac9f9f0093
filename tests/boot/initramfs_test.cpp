// The initramfs-tools hook and boot script as installed. The hook runs with initramfs-tools'
// own hook functions into a tree laid out as mkinitramfs lays it out; the boot script then
// runs in that tree (chroot, as root) on a pseudo-terminal that stands for the console, with
// a /proc that holds only a command line and a console list: the menu finds its INI file
// without a mounted /proc, as early in a boot.
// Needs initramfs-tools-core, busybox-static and root; not part of ctest (tools/test.sh runs it).
#include "support/files.h"
#include "support/install.h"
#include "support/shell.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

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

TEST(InitramfsHook, CopiesTheProgramTheIniAndSetsidWithTheirLinks) {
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
    std::string setsid = initramfs.in_tree(prefix + "/lib/morvane/setsid");
    std::string version;
    EXPECT_EQ(run_shell("'" + setsid + "' --version", &version), 0);
    EXPECT_NE(version.find("util-linux"), std::string::npos);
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

enum class Setsid { UTIL_LINUX, BUSYBOX, NONE };

// The initramfs as the boot script meets it: the hook's copy of the menu, a shell, the script in
// /scripts/init-top and a /proc of two plain files.
struct BootTree : Initramfs {
    explicit BootTree(Setsid setsid, const std::string& cmdline, const std::string& console) {
        enable();
        EXPECT_EQ(run_hook(), 0) << hook_output;
        // Busybox's shell runs its applets even without links to them, so an initramfs with
        // busybox always has a setsid; without busybox the shell is one that has none.
        if (setsid == Setsid::NONE) {
            fs::copy_file("/bin/dash", tree + "/usr/bin/sh");
        } else {
            fs::copy_file("/bin/busybox", tree + "/usr/bin/busybox");
            fs::create_symlink("busybox", tree + "/usr/bin/sh");
        }
        if (setsid != Setsid::UTIL_LINUX) {
            fs::remove(in_tree(prefix + "/lib/morvane/setsid"));
        }
        if (setsid == Setsid::BUSYBOX) {
            fs::create_symlink("busybox", tree + "/usr/bin/setsid");
        }
        fs::create_directories(tree + "/scripts/init-top");
        fs::copy_file(script, tree + "/scripts/init-top/morvane");
        fs::create_directories(tree + "/proc");
        fs::create_directories(tree + "/dev");
        write_file(tree + "/proc/cmdline", cmdline + "\n");
        write_file(tree + "/proc/consoles", console + " -W- (EC p  )  4:64\n");
    }

    // The script on a terminal that is /dev/ttyM in the tree (and /dev/console, for when the
    // console list names no device there); after it the marker and the script's status. The
    // terminal is bound in, in a mount namespace of its own: a device node made with mknod
    // would name another instance of the pseudo-terminals in a container.
    TerminalOptions options() const {
        std::string shell = "set -e; t=$(readlink /proc/self/fd/0); "
                            "for d in ttyM console; do : >\"$0/dev/$d\"; "
                            "mount --bind \"$t\" \"$0/dev/$d\"; done; "
                            "exec chroot \"$0\" /bin/sh -c '/scripts/init-top/morvane; echo \"" +
                            std::string(MARKER) + " $?\"'";
        TerminalOptions result;
        result.program = "/usr/bin/unshare";
        result.arguments = {"unshare", "--mount", "--propagation", "private",
                            "sh",      "-c",      shell,           tree};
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

bool ended_and_boot_went_on(Terminal& terminal) {
    bool marker = terminal.wait_for_text(std::string(MARKER) + " 0", 5000);
    return marker && exited_with_zero(terminal.wait_exit(5000));
}

TEST_F(BootScript, MenuOnTheConsoleThenTheBootGoesOn) {
    struct Case {
        const char* name;
        Setsid setsid;
        const char* console;
    };
    const Case cases[] = {
        {"util-linux setsid, console by name", Setsid::UTIL_LINUX, "ttyM"},
        {"busybox setsid", Setsid::BUSYBOX, "ttyM"},
        {"no busybox, no setsid", Setsid::NONE, "ttyM"},
        {"console not in /dev: /dev/console", Setsid::UTIL_LINUX, "ttyZ9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootTree boot(c.setsid, "quiet", c.console);
        Terminal terminal(boot.options());
        ASSERT_TRUE(terminal.wait_for_text(countdown_text(20), 8000)) << terminal.screen();
        EXPECT_TRUE(terminal.screen_contains("2) Say hello")) << terminal.screen();
        terminal.send("2");
        ASSERT_TRUE(terminal.wait_for_text("hello from the initramfs", 5000)) << terminal.screen();
        ASSERT_TRUE(terminal.wait_for_text("Press any key to continue...", 5000));
        terminal.send("x");
        ASSERT_TRUE(terminal.wait_for_text(countdown_text(20), 5000)) << terminal.screen();
        terminal.send("0");
        EXPECT_TRUE(ended_and_boot_went_on(terminal)) << terminal.screen();
        EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane")) << terminal.screen();
    }
}

// Ctrl+C reaches the menu only when the console is its controlling terminal; it ends the
// menu, not the boot.
TEST_F(BootScript, CtrlCEndsTheMenuAndTheBootGoesOn) {
    for (Setsid setsid : {Setsid::UTIL_LINUX, Setsid::BUSYBOX}) {
        SCOPED_TRACE(setsid == Setsid::UTIL_LINUX ? "util-linux setsid" : "busybox setsid");
        BootTree boot(setsid, "quiet", "ttyM");
        Terminal terminal(boot.options());
        ASSERT_TRUE(terminal.wait_for_text(countdown_text(20), 8000)) << terminal.screen();
        terminal.send("\x03");
        EXPECT_TRUE(ended_and_boot_went_on(terminal)) << terminal.screen();
        EXPECT_FALSE(terminal.screen_contains("Exit OS/2 Morvane")) << terminal.screen();
    }
}

TEST_F(BootScript, SkippedWithMorvaneOffOrWithoutTheMenu) {
    for (bool menu_copied : {true, false}) {
        SCOPED_TRACE(menu_copied ? "morvane=off" : "menu not in the initramfs");
        BootTree boot(Setsid::UTIL_LINUX, menu_copied ? "quiet morvane=off splash" : "quiet",
                      "ttyM");
        if (!menu_copied) {
            fs::remove(boot.in_tree(boot.prefix + "/lib/morvane/morvane"));
        }
        Terminal terminal(boot.options());
        EXPECT_TRUE(ended_and_boot_went_on(terminal)) << terminal.screen();
        EXPECT_FALSE(terminal.screen_contains("Seconds until")) << terminal.screen();
    }
}

} // namespace
