// The installed tree as `cmake --install` makes it: where each file lands, where each link
// points, and the program started through its links reading the INI file a user edits.
#include "support/files.h"
#include "support/install.h"
#include "support/process.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs `cmake --install` on the build tree; returns its output, failing the test on an error.
std::string install(const std::string& destdir, const std::string& prefix,
                    const std::string& component = "") {
    std::string output;
    EXPECT_EQ(install_build_tree(destdir, prefix, component, &output), 0)
        << destdir << " " << prefix << "\n"
        << output;
    return output;
}

bool is_link_to(const std::string& path, const std::string& target) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error)) &&
           fs::read_symlink(path, error) == target;
}

// Every file and link below `root`, as paths relative to it.
std::set<std::string> entries_below(const std::string& root) {
    std::set<std::string> result;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory() || entry.is_symlink()) {
            result.insert(entry.path().lexically_relative(root).string());
        }
    }
    return result;
}

std::string sample_ini() {
    return read_file(std::string(MORVANE_SOURCE_DIR) + "/sample/Morvane.INI");
}

TEST(Install, DebianLayoutUnderDestdir) {
    TempDir stage;
    install(stage.path(), "/usr");
    std::string root = stage.path();

    struct stat program {};
    ASSERT_EQ(lstat((root + "/usr/lib/morvane/morvane").c_str(), &program), 0);
    EXPECT_TRUE(S_ISREG(program.st_mode));
    EXPECT_EQ(program.st_mode & 0777, 0755u);
    EXPECT_EQ(read_file(root + "/usr/lib/morvane/morvane"), read_file(built_program()));

    EXPECT_TRUE(is_link_to(root + "/usr/sbin/morvane", "../lib/morvane/morvane"));
    // Absolute, to the configuration directory of the prefix /usr, which is /etc.
    EXPECT_TRUE(is_link_to(root + "/usr/lib/morvane/Morvane.INI", "/etc/morvane/Morvane.INI"));
    EXPECT_EQ(read_file(root + "/etc/morvane/Morvane.INI"), sample_ini());

    // pkg-config's unit directory is absolute; the fallback lies under the prefix.
    std::string units = MORVANE_SYSTEMD_UNITDIR;
    units = units[0] == '/' ? units.substr(1) : "usr/" + units;
    std::set<std::string> expected = {
        // clang-format off
        "etc/morvane/Morvane.INI",
        "usr/lib/morvane/Morvane.INI",
        "usr/lib/morvane/morvane",
        "usr/lib/morvane/rescue-shell",
        "usr/sbin/morvane",
        units + "/morvane.service",
        units + "/morvane@.service",
        units + "/serial-morvane@.service",
        "usr/share/initramfs-tools/hooks/morvane",
        "usr/share/initramfs-tools/scripts/init-top/morvane",
        "usr/lib/dracut/modules.d/90morvane/module-setup.sh",
        "usr/lib/dracut/modules.d/90morvane/morvane-menu.sh",
        "usr/lib/dracut/modules.d/90morvane/morvane-initrd.service",
        // clang-format on
    };
    // The checker beside the menu, and the manual pages.
    expected.insert({"usr/lib/morvane/morvane-check", "usr/bin/morvane-check",
                     "usr/share/man/man1/morvane-check.1", "usr/share/man/man5/Morvane.INI.5",
                     "usr/share/man/man8/morvane.8"});
    EXPECT_EQ(entries_below(root), expected);
    // The boot files have the installed program's path written in.
    for (const char* script : {"hooks/morvane", "scripts/init-top/morvane"}) {
        std::string path = root + "/usr/share/initramfs-tools/" + script;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 0777, 0755u) << path;
        EXPECT_NE(read_file(path).find("\nprogram=/usr/sbin/morvane\n"), std::string::npos) << path;
    }
    // The dracut module likewise; dracut sources its scripts, the unit is only read.
    std::string dracut = root + "/usr/lib/dracut/modules.d/90morvane/";
    struct Made {
        const char* name;
        unsigned mode;
        const char* installed_path;
    };
    const Made dracut_files[] = {
        {"module-setup.sh", 0755u,
         "\nmorvane_program=/usr/sbin/morvane\nmorvane_ini=/usr/lib/morvane/Morvane.INI\n"},
        {"morvane-menu.sh", 0755u,
         "\n\t/usr/sbin/morvane --console --hold-kernel-messages --rescue-shell "},
        {"morvane-initrd.service", 0644u,
         "\nExecStart=-/usr/sbin/morvane --console --hold-kernel-messages --rescue-shell\n"},
    };
    for (const Made& made : dracut_files) {
        std::string path = dracut + made.name;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 0777, made.mode) << path;
        EXPECT_NE(read_file(path).find(made.installed_path), std::string::npos) << path;
    }
    // Every console's unit and the one-terminal templates: each holds the kernel's messages
    // and puts the shell behind the root password.
    struct Unit {
        const char* name;
        const char* exec_start;
    };
    const Unit unit_files[] = {
        {"/morvane.service",
         "\nExecStart=/usr/sbin/morvane --console --hold-kernel-messages --rescue-shell\n"},
        {"/morvane@.service",
         "\nExecStart=/usr/sbin/morvane --hold-kernel-messages --rescue-shell\n"},
        {"/serial-morvane@.service",
         "\nExecStart=/usr/sbin/morvane --hold-kernel-messages --rescue-shell\n"},
    };
    for (const Unit& unit : unit_files) {
        EXPECT_NE(read_file(root + "/" + units + unit.name).find(unit.exec_start),
                  std::string::npos)
            << unit.name;
    }
}

// The configuration directory follows the prefix given to `cmake --install`, by the rule of
// GNUInstallDirs, and the link beside the program follows it.
TEST(Install, IniLinkFollowsThePrefix) {
    if (MORVANE_SYSCONFDIR[0] == '/') {
        // Configured as an absolute path, it stays there whatever the prefix: these
        // installs would write to the build machine's own configuration directory.
        GTEST_SKIP() << "configured with the absolute configuration directory "
                     << MORVANE_SYSCONFDIR;
    }
    struct Case {
        const char* prefix;
        const char* ini;
    };
    const Case cases[] = {
        {"/usr", "/etc/morvane/Morvane.INI"},
        {"/usr/local", "/usr/local/etc/morvane/Morvane.INI"},
        {"/opt/morvane", "/etc/opt/morvane/morvane/Morvane.INI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        TempDir stage;
        install(stage.path(), c.prefix, "program");
        std::string prefix = stage.path() + c.prefix;
        EXPECT_TRUE(is_link_to(prefix + "/lib/morvane/Morvane.INI", c.ini));
        EXPECT_TRUE(is_link_to(prefix + "/sbin/morvane", "../lib/morvane/morvane"));
        EXPECT_EQ(read_file(stage.path() + c.ini), sample_ini());
    }
}

// Installed into a staging root without DESTDIR, so that the absolute link points into it:
// started through sbin/morvane, the program resolves that link to find itself and the INI
// link beside it to find the file in the configuration directory.
TEST(Install, StartedThroughTheSbinLinkReadsTheIniThroughBothLinks) {
    if (MORVANE_SYSCONFDIR[0] == '/') {
        // Configured as an absolute path, it stays there whatever the prefix: these
        // installs would write to the build machine's own configuration directory.
        GTEST_SKIP() << "configured with the absolute configuration directory "
                     << MORVANE_SYSCONFDIR;
    }
    TempDir stage;
    std::string prefix = stage.path() + "/usr";
    install("", prefix, "program");
    std::string ini = prefix + "/etc/morvane/Morvane.INI";
    ASSERT_TRUE(is_link_to(prefix + "/lib/morvane/Morvane.INI", ini));
    std::string command = prefix + "/sbin/morvane";

    auto start = [&](bool through_path) {
        TerminalOptions options;
        options.program = command;
        options.directory = "/";
        if (through_path) {
            options.arguments = {"morvane"};
            options.use_path_search = true;
            options.environment["PATH"] = prefix + "/sbin:/usr/bin:/bin";
        }
        return options;
    };
    for (bool through_path : {false, true}) {
        SCOPED_TRACE(through_path ? "through PATH" : "by its path");
        Terminal terminal(start(through_path));
        ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
        EXPECT_TRUE(terminal.screen_contains("2) Show disk space")) << terminal.screen();
        EXPECT_TRUE(terminal.screen_contains("7) Kernel and uptime")) << terminal.screen();
        terminal.send("0");
        EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
    }

    // The file in the configuration directory is the one to edit.
    write_file(ini, "Menu2=Edited after installation!true\nTimeout=9\n");
    Terminal terminal(start(false));
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(9), 5000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("2) Edited after installation")) << terminal.screen();
    EXPECT_FALSE(terminal.screen_contains("Show disk space"));
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

// The menu run as root reads only an INI file that root alone can change, through
// directories that root alone can change: an install under a umask that lets the group
// write (002, as many desktops have) makes them so all the same.
TEST(Install, UnderAGroupUmaskTheIniAndItsDirectoriesAreRootsAlone) {
    if (MORVANE_SYSCONFDIR[0] == '/') {
        GTEST_SKIP() << "configured with the absolute configuration directory "
                     << MORVANE_SYSCONFDIR;
    }
    TempDir stage;
    std::string prefix = stage.path() + "/usr";
    mode_t found = umask(002);
    install("", prefix, "program");
    umask(found);
    for (const std::string& path :
         {prefix, prefix + "/etc", prefix + "/etc/morvane", prefix + "/lib",
          prefix + "/lib/morvane", prefix + "/sbin", prefix + "/etc/morvane/Morvane.INI"}) {
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 0777, S_ISDIR(status.st_mode) ? 0755u : 0644u) << path;
        EXPECT_EQ(status.st_uid, geteuid()) << path;
    }
    TerminalOptions options;
    options.program = prefix + "/sbin/morvane";
    Terminal terminal(options);
    ASSERT_TRUE(terminal.wait_for_text(countdown_text(30), 5000)) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("2) Show disk space")) << terminal.screen();
    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000)));
}

TEST(Install, ReinstallKeepsAnEditedIni) {
    TempDir stage;
    install(stage.path(), "/usr", "program");
    std::string ini = stage.path() + "/etc/morvane/Morvane.INI";
    std::string edited = "Menu2=Mine!true\n";
    write_file(ini, edited);
    std::string output = install(stage.path(), "/usr", "program");
    EXPECT_EQ(read_file(ini), edited) << output;
    EXPECT_NE(output.find("Keeping the edited " + ini), std::string::npos) << output;
    EXPECT_TRUE(
        is_link_to(stage.path() + "/usr/lib/morvane/Morvane.INI", "/etc/morvane/Morvane.INI"));

    // Gone, it comes back.
    fs::remove(ini);
    install(stage.path(), "/usr", "program");
    EXPECT_EQ(read_file(ini), sample_ini());
}

} // namespace

namespace {

// The shipped INI file's comments give the same inittab lines as the README, the lines for
// several consoles among them.
TEST(Install, ShippedIniGivesTheReadmesInittabLines) {
    std::string ini = sample_ini();
    for (const char* pattern : {"mv:2345:wait:.*?", "::sysinit:.*?", "tty1::wait:.*?",
                                "mv:2345:wait:.*--console=.*?", "::wait:.*--console=.*?"}) {
        std::string line = readme_line(pattern);
        ASSERT_NE(line, "") << pattern;
        EXPECT_NE(ini.find(" " + line + "\n"), std::string::npos) << line;
    }
}

} // namespace
