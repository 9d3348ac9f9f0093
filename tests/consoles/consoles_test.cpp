// Which terminals --console serves: the kernel's consoles from /proc/consoles, else
// console/active, else /dev/console, or the names given; each terminal once, by device
// number. Read under a root of the test's own, whose device nodes are links to real
// character devices, so that their numbers are real ones.
#include "base/report.h"
#include "consoles/consoles.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

dev_t number_of(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        ADD_FAILURE() << "no " << path;
    }
    return info.st_rdev;
}

// "MAJOR:MINOR", as /proc/consoles and /sys/dev/char give a number.
std::string numbers_of(const std::string& path) {
    dev_t number = number_of(path);
    return std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

// A root with /proc, /sys and /dev as the kernel shows them, removed at the end.
class Root {
  public:
    const std::string& path() const {
        return dir_.path();
    }
    void file(const std::string& name, const std::string& text) const {
        std::filesystem::path at = path() + name;
        std::filesystem::create_directories(at.parent_path());
        std::ofstream(at) << text;
    }
    // /dev/NAME in the root, standing for the real character device `device`.
    void node(const std::string& name, const std::string& device) const {
        std::filesystem::create_directories(path() + "/dev");
        std::filesystem::create_symlink(device, path() + "/dev/" + name);
    }

  private:
    TempDir dir_;
};

struct Found {
    std::string path; // under the root
    dev_t number;
    bool operator==(const Found& other) const {
        return path == other.path && number == other.number;
    }
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
    return out << found.path << " (" << major(found.number) << ":" << minor(found.number) << ")";
}

std::vector<Found> find_under(const Root& root, const char* list) {
    std::vector<ConsoleDevice> out(CONSOLES_MAX + 1); // one more, to see none is written past
    out[CONSOLES_MAX].path[0] = '\0';
    int count = find_consoles_in(root.path().c_str(), list, out.data());
    EXPECT_GE(count, 0);
    EXPECT_LE(count, CONSOLES_MAX);
    EXPECT_EQ(out[CONSOLES_MAX].path[0], '\0');
    std::vector<Found> found;
    for (int i = 0; i < count; ++i) {
        std::string path = out[static_cast<std::size_t>(i)].path;
        EXPECT_EQ(path.rfind(root.path(), 0), 0u) << path << " is not under the root";
        found.push_back({path.substr(root.path().size()), out[static_cast<std::size_t>(i)].number});
    }
    return found;
}

// The fixture's terminals: the devices they stand for, by name in the root's /dev.
const std::pair<const char*, const char*> NODES[] = {
    {"tty1", "/dev/null"},      // the virtual terminal in front
    {"ttyS0", "/dev/zero"},     // a serial line
    {"ttyS1", "/dev/full"},     // another
    {"console", "/dev/random"}, // what /dev/console is when nothing names the real one
};

std::string device_of(const std::string& name) {
    for (const auto& [node, device] : NODES) {
        if (name == node) {
            return device;
        }
    }
    return "";
}

// `text` with each "@NAME" replaced by the numbers of the fixture's /dev/NAME, as the
// kernel writes them in /proc/consoles: "ttyS0 -W- (EC p a) @ttyS0".
std::string with_numbers(std::string text) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        std::size_t end = text.find_first_of(" \n", at);
        std::string name = text.substr(at + 1, end - at - 1);
        text.replace(at, end - at, numbers_of(device_of(name)));
    }
    return text;
}

struct Case {
    const char* name;
    const char* proc_consoles;         // nullptr: no such file
    const char* console_active;        // /sys/class/tty/console/active; nullptr: none
    const char* list;                  // --console=LIST; nullptr: every console of the kernel
    std::vector<std::string> expected; // nodes under the root's /dev, in order
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

class FindConsoles : public testing::TestWithParam<Case> {};

TEST_P(FindConsoles, FindsEachTerminalOnceByNumber) {
    const Case& c = GetParam();
    Root root;
    for (const auto& [node, device] : NODES) {
        root.node(node, device);
    }
    root.file("/sys/class/tty/tty0/active", "tty1\n");
    if (c.proc_consoles != nullptr) {
        root.file("/proc/consoles", with_numbers(c.proc_consoles));
    }
    if (c.console_active != nullptr) {
        root.file("/sys/class/tty/console/active", c.console_active);
    }
    std::vector<Found> expected;
    for (const std::string& name : c.expected) {
        expected.push_back({"/dev/" + name, number_of(device_of(name))});
    }
    EXPECT_EQ(find_under(root, c.list), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FindConsoles,
    testing::Values(
        // The enabled lines; tty0 is the terminal in front, whatever number it is given.
        Case{"proc_consoles_enabled_lines",
             "tty0                 -WU (EC p  )    4:1\n"
             "ttyS0                -W- (E  p a)    @ttyS0\n"
             "ttyS1                -W- (   p a)    @ttyS1\n",
             "tty0 ttyS1\n",
             nullptr,
             {"tty1", "ttyS0"}},
        Case{"proc_consoles_order_kept",
             "ttyS1                -W- (E  p a)    @ttyS1\n"
             "ttyS0                -W- (EC p a)    @ttyS0\n",
             nullptr,
             nullptr,
             {"ttyS1", "ttyS0"}},
        // A line whose number is not its name's node's is not that node.
        Case{"proc_consoles_number_decides",
             "ttyS0                -W- (EC p a)    @ttyS1\n"
             "tty1                 -WU (E  p  )    @tty1\n",
             nullptr,
             nullptr,
             {"tty1"}},
        Case{"none_enabled_then_console_active",
             "ttyS0                -W- (   p a)    @ttyS0\n",
             "tty0 ttyS1\n",
             nullptr,
             {"tty1", "ttyS1"}},
        Case{"no_proc_consoles_then_console_active",
             nullptr,
             "tty0 ttyS0\n",
             nullptr,
             {"tty1", "ttyS0"}},
        Case{"neither_then_dev_console", nullptr, nullptr, nullptr, {"console"}},
        Case{"empty_proc_consoles_then_dev_console", "", nullptr, nullptr, {"console"}},
        // /dev/console, tty0 and tty1 are often one terminal: served once.
        Case{"duplicates_once",
             "tty0                 -WU (E  p  )    4:1\n"
             "tty1                 -WU (E  p  )    @tty1\n"
             "ttyS0                -W- (EC p a)    @ttyS0\n"
             "ttyS0                -W- (E  p a)    @ttyS0\n",
             "ttyS0\n",
             nullptr,
             {"tty1", "ttyS0"}},
        Case{"console_active_duplicates_once",
             nullptr,
             "tty0 tty1 ttyS0 tty0\n",
             nullptr,
             {"tty1", "ttyS0"}},
        // Names given: under /dev, or a path there, resolved under the root.
        Case{"list_resolved_under_root", nullptr, nullptr, "ttyS0,/dev/tty1", {"ttyS0", "tty1"}},
        Case{"list_tty0_and_console_resolved",
             nullptr,
             "tty0 ttyS1\n",
             "console,tty0",
             {"ttyS1", "tty1"}},
        Case{"list_console_without_active", nullptr, nullptr, "/dev/console", {"console"}},
        Case{"list_duplicates_once",
             nullptr,
             "ttyS0\n",
             "ttyS0,/dev/ttyS0,console,tty0,tty1",
             {"ttyS0", "tty1"}},
        Case{"list_ignores_the_kernel",
             "ttyS1                -W- (EC p a)    @ttyS1\n",
             nullptr,
             "ttyS0",
             {"ttyS0"}},
        Case{"list_empty_names_skipped", nullptr, nullptr, ",ttyS0,,tty1,", {"ttyS0", "tty1"}},
        Case{"list_blanks_around_names_ignored",
             nullptr,
             nullptr,
             " ttyS0 ,\t/dev/tty1\t, ,",
             {"ttyS0", "tty1"}}),
    [](const testing::TestParamInfo<Case>& case_info) {
        return std::string(case_info.param.name);
    });

// Two nodes of one terminal, and the names that stand for another terminal followed to the
// end: console to tty0, tty0 to the terminal in front. Each terminal once, whatever names it.
TEST(FindConsoles, ATerminalUnderTwoNamesOrThroughTwoHopsIsServedOnce) {
    Root root;
    root.node("tty1", "/dev/null");
    root.node("tty0", "/dev/urandom"); // /dev/tty0 is a device of its own number
    root.node("ttyS0", "/dev/zero");
    root.node("serial0", "/dev/zero"); // a second node of ttyS0, as udev's links make
    root.file("/sys/class/tty/tty0/active", "tty1\n");
    root.file("/sys/class/tty/console/active", "tty0\n"); // booted with console=tty0
    const std::vector<Found> front = {{"/dev/tty1", number_of("/dev/null")}};
    const std::vector<Found> serial = {{"/dev/ttyS0", number_of("/dev/zero")}};
    const std::vector<Found> both = {front[0], serial[0]};
    const std::pair<const char*, std::vector<Found>> CASES[] = {
        {"ttyS0,serial0", serial},
        {"ttyS0,/dev/serial0,serial0", serial},
        {"console", front},
        {"console,tty1", front},
        {"/dev/console,tty0,tty1", front},
        {"tty1,console,ttyS0,serial0", both},
    };
    for (const auto& [list, expected] : CASES) {
        EXPECT_EQ(find_under(root, list), expected) << list;
    }
    // Without a list: the kernel's consoles, from /proc/consoles, else console/active.
    std::string proc_consoles = "tty0                 -WU (EC p  )    4:1\n";
    for (const char* name : {"ttyS0", "serial0"}) {
        proc_consoles += std::string(name) + "  -W- (E  p a)    " + numbers_of("/dev/zero") + "\n";
    }
    root.file("/proc/consoles", proc_consoles);
    EXPECT_EQ(find_under(root, nullptr), both);
    std::filesystem::remove(root.path() + "/proc/consoles");
    root.file("/sys/class/tty/console/active", "tty0 serial0 tty1 ttyS0\n");
    EXPECT_EQ(find_under(root, nullptr),
              (std::vector<Found>{front[0], {"/dev/serial0", number_of("/dev/zero")}}));
}

TEST(FindConsoles, ANameTheKernelGivesIsFoundByItsNumberInSys) {
    Root root;
    root.node("ttyS1", "/dev/full");
    root.node("ttyS0", "/dev/zero");
    std::string full = numbers_of("/dev/full");
    // The kernel's name has no node of that name: sysfs tells the node of its number.
    root.file("/proc/consoles", "ttyAMA0              -W- (EC p a)    " + full + "\n");
    EXPECT_EQ(find_under(root, nullptr), std::vector<Found>{});
    root.file("/sys/dev/char/" + full + "/uevent",
              "MAJOR=" + full.substr(0, full.find(':')) +
                  "\nMINOR=" + full.substr(full.find(':') + 1) + "\nDEVNAME=ttyS1\n");
    EXPECT_EQ(find_under(root, nullptr),
              (std::vector<Found>{{"/dev/ttyS1", number_of("/dev/full")}}));
    // So is a name whose node is another terminal.
    root.file("/proc/consoles", "ttyS0                -W- (EC p a)    " + full + "\n");
    EXPECT_EQ(find_under(root, nullptr),
              (std::vector<Found>{{"/dev/ttyS1", number_of("/dev/full")}}));
}

TEST(FindConsoles, NamesThatAreNoTerminalAreLeftOutAndReported) {
    Root root;
    root.node("ttyS0", "/dev/zero");
    root.file("/dev/regular", "a file\n");
    root.file("/dev/directory/file", "");
    // Told as the program tells them.
    set_problem_teller([](const char* text) { std::fprintf(stderr, "morvane: %s\n", text); });
    testing::internal::CaptureStderr();
    std::vector<Found> found = find_under(root, "missing,ttyS0,/dev/regular,directory");
    std::string errors = testing::internal::GetCapturedStderr();
    set_problem_teller(nullptr);
    EXPECT_EQ(found, (std::vector<Found>{{"/dev/ttyS0", number_of("/dev/zero")}}));
    for (const char* name : {"missing", "/dev/regular", "directory"}) {
        EXPECT_NE(errors.find(std::string("morvane: ") + name + " is no terminal device"),
                  std::string::npos)
            << errors;
    }
    EXPECT_EQ(errors.find("ttyS0"), std::string::npos) << errors;
}

// Each --console's list in turn, and the kernel's consoles for one without a list (once,
// however often), each terminal once.
TEST(FindConsoles, SeveralListsAreServedInTurn) {
    Root root;
    for (const auto& [node, device] : NODES) {
        root.node(node, device);
    }
    root.file("/proc/consoles", with_numbers("ttyS1                -W- (EC p a)    @ttyS1\n"));
    const char* lists[] = {"ttyS0", nullptr, "tty1,ttyS1", nullptr};
    std::vector<ConsoleDevice> out(CONSOLES_MAX);
    int count = find_consoles_listed_in(root.path().c_str(), lists, 4, out.data());
    std::vector<std::string> found;
    for (int i = 0; i < count; ++i) {
        found.push_back(
            std::string(out[static_cast<std::size_t>(i)].path).substr(root.path().size()));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/tty1"}));
}

// Terminals of distinct numbers, as many as needed: pseudo-terminal slaves.
struct Ptys {
    explicit Ptys(int count) {
        for (int i = 0; i < count; ++i) {
            int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
                throw std::runtime_error("no pseudo-terminal");
            }
            masters.push_back(master);
            paths.push_back(ptsname(master));
        }
    }
    ~Ptys() {
        for (int master : masters) {
            close(master);
        }
    }
    std::vector<int> masters;
    std::vector<std::string> paths;
};

TEST(FindConsoles, AtMostSixteenTheFirstOnes) {
    Ptys ptys(CONSOLES_MAX + 4);
    Root root;
    std::string list;
    std::string proc_consoles;
    std::vector<Found> expected;
    for (std::size_t i = 0; i < ptys.paths.size(); ++i) {
        std::string name = "ttyX" + std::to_string(i);
        root.node(name, ptys.paths[i]);
        list += (i == 0 ? "" : ",") + name;
        proc_consoles +=
            name + "                -W- (E  p a)    " + numbers_of(ptys.paths[i]) + "\n";
        if (i < static_cast<std::size_t>(CONSOLES_MAX)) {
            expected.push_back({"/dev/" + name, number_of(ptys.paths[i])});
        }
    }
    EXPECT_EQ(find_under(root, list.c_str()), expected);
    root.file("/proc/consoles", proc_consoles);
    EXPECT_EQ(find_under(root, nullptr), expected);
    // One terminal named again and again counts once towards the sixteen.
    std::string again = "ttyX0,ttyX0,ttyX0,ttyX0," + list;
    EXPECT_EQ(find_under(root, again.c_str()), expected);
}

// The TERM a console's commands get when the menu was started without one (by an init): a
// virtual terminal's (major 4, minors 1 to 63) is the kernel's "linux"; a serial line's (4:64
// and on, ttyS0 first) and any other terminal's "vt220", as gettys set it. Each case serves
// one console, a pseudo-terminal given the device number of the case, from a process of the
// test's own; the console's menu process writes the TERM it has there and ends.
struct TermCase {
    unsigned major_number;
    unsigned minor_number;
    const char* found; // TERM as the menu was started; nullptr: none
    const char* given;
};

std::ostream& operator<<(std::ostream& out, const TermCase& c) {
    return out << c.major_number << ":" << c.minor_number << " TERM=" << (c.found ? c.found : "")
               << " gives " << c.given;
}

class ConsoleTerm : public testing::TestWithParam<TermCase> {};

TEST_P(ConsoleTerm, ByTheDeviceNumberWhereNoneWasGiven) {
    const TermCase& c = GetParam();
    Ptys ptys(1);
    ConsoleDevice device{};
    std::snprintf(device.path, sizeof device.path, "%s", ptys.paths[0].c_str());
    device.number = makedev(c.major_number, c.minor_number);
    std::fflush(nullptr);
    pid_t coordinator = fork();
    if (coordinator == 0) {
        if (c.found != nullptr) {
            setenv("TERM", c.found, 1);
        } else {
            unsetenv("TERM");
        }
        int index = -1;
        int status = 0;
        if (!serve_consoles(&device, 1, false, &index, &status)) {
            _exit(status); // the coordinator, once its console's process has ended
        }
        const char* term = std::getenv("TERM");
        std::printf("TERM=[%s]\n", term != nullptr ? term : "(none)");
        std::fflush(stdout);
        _exit(index == 0 ? 0 : 1);
    }
    ASSERT_GT(coordinator, 0);
    std::string shown;
    for (int waited = 0; shown.find("]") == std::string::npos && waited < 10000; waited += 10) {
        struct pollfd ready = {ptys.masters[0], POLLIN, 0};
        if (poll(&ready, 1, 10) > 0) {
            char buffer[256];
            ssize_t got = read(ptys.masters[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            shown.append(buffer, static_cast<std::size_t>(got));
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(coordinator, &status, 0), coordinator);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(shown.substr(0, shown.find('\r')), std::string("TERM=[") + c.given + "]") << shown;
}

INSTANTIATE_TEST_SUITE_P(Numbers, ConsoleTerm,
                         testing::Values(TermCase{4, 1, nullptr, "linux"},
                                         TermCase{4, 63, nullptr, "linux"},
                                         TermCase{4, 64, nullptr, "vt220"},
                                         TermCase{4, 65, nullptr, "vt220"},
                                         TermCase{204, 64, nullptr, "vt220"}, // ttyAMA0
                                         TermCase{136, 3, nullptr, "vt220"},  // /dev/pts/3
                                         TermCase{4, 64, "xterm-256color", "xterm-256color"},
                                         TermCase{4, 1, "vt100", "vt100"}),
                         [](const testing::TestParamInfo<TermCase>& case_info) {
                             const TermCase& c = case_info.param;
                             return std::to_string(c.major_number) + "_" +
                                    std::to_string(c.minor_number) +
                                    (c.found != nullptr ? "_given" : "");
                         });

} // namespace
