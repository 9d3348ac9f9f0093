// The run directory, /run/morvane, as another user (or a mistake) may have left it: the menu
// run as root with --hold-kernel-messages (the terminal's lock, the shared level and its
// guard all live there) must write nothing through what was planted there, say why it does
// not use the directory, and go on. In a mount namespace of the test's own, with a tmpfs over
// /run and a plain file over /proc/sys/kernel/printk: the machine's own are never touched.
// Needs root, allowed to make a mount namespace.
#include "support/files.h"
#include "support/menu_install.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr uid_t NOBODY = 65534;
const char FOUND_LEVEL[] = "7\t4\t1\t7\n";
const char SECRET[] = "root's own\n";
const char REFUSED[] = "morvane: /run/morvane refused";

struct Aimed {
    const char* name;
    // Shell lines that make /run/morvane. $T is the terminal's lock file name, $VICTIM and
    // $RECORD_VICTIM root's 0600 files, $ELSEWHERE a path where nothing may be created;
    // `plant` puts links to them at the names the menu uses (the lock, the level's record,
    // its guard), in the directory given, owned by the user given.
    const char* setup;
    // What the one line says after "/run/morvane "; "" for any reason (an ACL is named as
    // the trust walk names it); nullptr when the directory is used and nothing is said.
    const char* reason;
    bool used_as_made = false; // the directory is then root's, 0755, with a regular lock file in it
    bool acl_made =
        false; // $DIR/acl is made first: root's, 0755, with an ACL that lets nobody write
};

// An access ACL as the kernel takes it (system.posix_acl_access): user::rwx user:UID:rwx
// group::r-x mask::rwx other::r-x, which shows as mode 0775.
bool give_write_by_acl(const std::string& path, uid_t uid) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t UNDEFINED = 0xffffffffu;
    struct {
        std::uint32_t version;
        Entry entries[5];
    } acl = {2,
             {{0x01, 7, UNDEFINED},
              {0x02, 7, uid},
              {0x04, 5, UNDEFINED},
              {0x10, 7, UNDEFINED},
              {0x20, 5, UNDEFINED}}};
    return setxattr(path.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
}

std::ostream& operator<<(std::ostream& out, const Aimed& aimed) {
    return out << aimed.name;
}

std::string reason_text(const Aimed& aimed) {
    std::string reason = aimed.reason;
    if (reason == "belongs to user ") {
        reason += user_name(NOBODY);
    } else if (reason == "is writable by group ") {
        reason += group_name(NOBODY);
    }
    return reason;
}

const char PLANT[] =
    "plant() { ln -s \"$VICTIM\" \"$1/$T\"; ln -s \"$RECORD_VICTIM\" \"$1/console-level\"; "
    "ln -s \"$ELSEWHERE\" \"$1/console-level.lock\"; chown -h \"$2\" \"$1\"/*; }; ";

class RunDirectory : public testing::TestWithParam<Aimed> {
  protected:
    void SetUp() override {
        if (geteuid() != 0 || run_shell("unshare --mount --propagation private true") != 0) {
            GTEST_SKIP() << "needs root, allowed to make a mount namespace";
        }
        write_file(printk, FOUND_LEVEL);
        write_file(victim, SECRET, 0600);
        write_file(record_victim, SECRET, 0600);
        if (GetParam().acl_made) {
            std::string acl = dir.file("acl");
            ASSERT_EQ(mkdir(acl.c_str(), 0755), 0);
            if (!give_write_by_acl(acl, NOBODY)) {
                GTEST_SKIP() << "no ACLs where the test's files are";
            }
        }
    }

    TerminalOptions options(const Aimed& aimed) const {
        TerminalOptions result = menu.options();
        result.program = "/usr/bin/unshare";
        std::string setup = std::string("set -e; mount --bind \"$PRINTK\" /proc/sys/kernel/printk; "
                                        "mount -t tmpfs -o mode=0755 tmpfs /run; ") +
                            PLANT + "T=tty-$(stat -L -c %Hr-%Lr /proc/self/fd/0).lock; " +
                            aimed.setup + "; set +e; exec \"$MENU\" --hold-kernel-messages";
        result.arguments = {"unshare", "--mount", "--propagation", "private", "sh", "-c", setup};
        result.environment["PRINTK"] = printk;
        result.environment["MENU"] = menu.program;
        result.environment["VICTIM"] = victim;
        result.environment["RECORD_VICTIM"] = record_victim;
        result.environment["ELSEWHERE"] = elsewhere;
        result.environment["DIR"] = dir.path();
        return result;
    }

    std::string level() const {
        return printk_level(printk);
    }

    TempDir dir;
    std::string printk = dir.file("printk");
    std::string victim = dir.file("victim");
    std::string record_victim = dir.file("record-victim");
    std::string elsewhere = dir.file("made-elsewhere");
    MenuInstall menu{std::string("Menu2=Nothing!true\nTimeout=30\n")};
};

TEST_P(RunDirectory, NothingPlantedThereIsWrittenThroughAndARefusalSaysWhy) {
    const Aimed& aimed = GetParam();
    Terminal terminal(options(aimed));
    terminal.wait_until(
        [&] { return terminal.screen_contains(countdown_text(30)) || !terminal.running(); }, 5000);
    ASSERT_TRUE(terminal.screen_contains(countdown_text(30))) << terminal.screen();
    // Held, with or without the shared record.
    EXPECT_EQ(level(), "1");

    std::string line_start = std::string(REFUSED) + ", going on without its locks: /run/morvane ";
    if (aimed.reason == nullptr) {
        EXPECT_EQ(terminal.count_in_transcript(REFUSED), 0) << terminal.transcript();
    } else {
        EXPECT_EQ(terminal.count_in_transcript(REFUSED), 1) << terminal.transcript();
        EXPECT_EQ(terminal.count_in_transcript(line_start + reason_text(aimed)), 1)
            << terminal.transcript();
    }
    if (aimed.used_as_made) {
        // Seen from inside the menu's namespace.
        std::string run = "/proc/" + std::to_string(terminal.pid()) + "/root/run/morvane";
        struct stat info {};
        ASSERT_EQ(lstat(run.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        std::string lock;
        ASSERT_EQ(run_shell("ls " + shell_quoted(run), &lock), 0);
        EXPECT_NE(lock.find("tty-"), std::string::npos) << lock;
        EXPECT_EQ(run_shell("test -f " + shell_quoted(run) + "/tty-*.lock && ! test -L " +
                            shell_quoted(run) + "/tty-*.lock"),
                  0);
    }

    terminal.send("0");
    EXPECT_TRUE(exited_with_zero(terminal.wait_exit(5000))) << terminal.screen();
    EXPECT_TRUE(terminal.screen_contains("Exit OS/2 Morvane")) << terminal.screen();
    EXPECT_EQ(level(), "7");
    for (const std::string& file : {victim, record_victim}) {
        EXPECT_EQ(read_file(file), SECRET) << file;
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    EXPECT_NE(access(elsewhere.c_str(), F_OK), 0) << "a file was made where a link pointed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunDirectory,
    testing::Values(
        Aimed{"another_users_directory",
              "mkdir -m 0755 /run/morvane; plant /run/morvane 65534; chown 65534 /run/morvane",
              "belongs to user ", false},
        Aimed{"group_writable",
              "mkdir -m 0775 /run/morvane; chgrp 65534 /run/morvane; plant /run/morvane 65534",
              "is writable by group ", false},
        // Sticky, as /tmp: another user could still put names there before root does.
        Aimed{"writable_by_everyone_even_sticky",
              "mkdir -m 1777 /run/morvane; plant /run/morvane 65534", "is writable by everyone",
              false},
        Aimed{"an_acl_grants_another_user_write",
              "mkdir /run/morvane; mount --bind \"$DIR/acl\" /run/morvane; "
              "plant /run/morvane 65534",
              "", false, true},
        // Even a link of root's to a directory of root's: it could be turned elsewhere.
        Aimed{"a_link_to_a_directory",
              "mkdir -m 0755 \"$DIR/aimed\"; plant \"$DIR/aimed\" 0; "
              "ln -s \"$DIR/aimed\" /run/morvane",
              "is a symbolic link", false},
        Aimed{"no_directory", "echo a file > /run/morvane", "is not a directory", false},
        // The directory is sound, and the links in it are still not followed.
        Aimed{"roots_directory_with_links_in_it",
              "mkdir -m 0755 /run/morvane; plant /run/morvane 0", nullptr, false},
        // Made 0755 whatever the umask, and the lock is a file of its own in it.
        Aimed{"missing_made_0755", "umask 077", nullptr, true}),
    [](const testing::TestParamInfo<Aimed>& case_info) {
        return std::string(case_info.param.name);
    });

} // namespace
