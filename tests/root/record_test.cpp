// The records of what was run, as a log listening on a socket of the test's own receives
// them: one datagram per command, as syslog(3) would send it; and a log that is missing or
// takes nothing never holds the caller.
#include "base/files.h"
#include "root/record.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the machine may be loaded; a call that waits on a stuck log waits forever.
constexpr auto PROMPT = std::chrono::seconds(3);

// The wait status of a real child that does `what`.
int status_of(void (*what)()) {
    pid_t pid = fork();
    if (pid == 0) {
        what();
        _exit(100);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

struct sockaddr_un address_of(const std::string& path) {
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A log: a socket bound in a directory of the test's own, where the records are sent.
class RecordLog : public testing::Test {
  protected:
    void SetUp() override {
        socket_path_ = directory_ + "/log";
        saved_path_ = record_socket_path;
        record_socket_path = socket_path_.c_str();
        // The machine's kernel log is never written; no file stands there unless a test
        // makes one.
        kmsg_path_ = directory_ + "/kmsg";
        saved_kmsg_path_ = record_kmsg_path;
        record_kmsg_path = kmsg_path_.c_str();
        saved_release_path_ = initrd_release_path;
        initrd_release_path = "";
    }
    void TearDown() override {
        record_socket_path = saved_path_;
        record_kmsg_path = saved_kmsg_path_;
        initrd_release_path = saved_release_path_;
        if (listener_ >= 0) {
            close(listener_);
        }
    }
    void listen_on(int type) {
        listener_ = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(listener_, 0);
        struct sockaddr_un address = address_of(socket_path_);
        ASSERT_EQ(bind(listener_, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        if (type == SOCK_STREAM) {
            ASSERT_EQ(listen(listener_, 4), 0);
        }
    }
    // Every datagram waiting, taken without waiting.
    std::vector<std::string> received() {
        std::vector<std::string> datagrams;
        char buffer[4096];
        ssize_t length;
        while ((length = recv(listener_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0) {
            datagrams.emplace_back(buffer, static_cast<std::size_t>(length));
        }
        return datagrams;
    }

    // What the kernel's log got: the file a test made at kmsg_path_, one record a write.
    std::string kernel_log() {
        std::ifstream in(kmsg_path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempDir temp_;
    const std::string directory_ = temp_.path();
    std::string socket_path_;
    std::string kmsg_path_;
    const char* saved_path_ = nullptr;
    const char* saved_kmsg_path_ = nullptr;
    const char* saved_release_path_ = nullptr;
    int listener_ = -1;
};

// The header syslog(3) writes, for this process at one of the moments given.
std::string header_at(std::time_t when) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local {};
    localtime_r(&when, &local);
    char text[80];
    std::snprintf(text, sizeof text,
                  "<85>%s %2d %02d:%02d:%02d morvane[%d]: ", months[local.tm_mon], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(getpid()));
    return text;
}

// Splits a datagram into its header, checked against the time around the call (and against
// the form, so that a wrong clock still shows the fault), and its text.
std::string text_of(const std::string& datagram, std::time_t before, std::time_t after) {
    static const std::regex form("<85>[A-Z][a-z]{2} [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
                                 "morvane\\[[0-9]+\\]: .*");
    EXPECT_TRUE(std::regex_match(datagram, form)) << datagram;
    for (std::time_t when = before; when <= after; ++when) {
        std::string header = header_at(when);
        if (datagram.compare(0, header.size(), header) == 0) {
            return datagram.substr(header.size());
        }
    }
    ADD_FAILURE() << "no header of this process at the time of the call: " << datagram;
    return datagram;
}

struct RecordCase {
    const char* name;
    const char* console;
    int slot;
    const char* title;
    int (*status)();
    const char* note;
    const char* text;
};

const RecordCase CASES[] = {
    {"Exited", "/dev/ttyS0", 3, "Show memory", [] { return status_of([] { _exit(0); }); }, nullptr,
     "console /dev/ttyS0: entry 3 \"Show memory\" exited with status 0"},
    {"ExitedWithFailure", "/dev/ttyS0", 2, "Show disk space",
     [] { return status_of([] { _exit(2); }); }, nullptr,
     "console /dev/ttyS0: entry 2 \"Show disk space\" exited with status 2"},
    {"Killed", "/dev/ttyS0", 3, "Show memory",
     [] { return status_of([] { kill(getpid(), SIGKILL); }); }, nullptr,
     "console /dev/ttyS0: entry 3 \"Show memory\" ended by signal 9 (Killed)"},
    {"Terminated", "/dev/tty2", 4, "List block devices",
     [] { return status_of([] { kill(getpid(), SIGTERM); }); }, "",
     "console /dev/tty2: entry 4 \"List block devices\" ended by signal 15 (Terminated)"},
    // As the kernel reports a core dumped on SIGQUIT.
    {"CoreDumped", "/dev/tty1", 5, "Kernel messages", [] { return SIGQUIT | 0x80; }, nullptr,
     "console /dev/tty1: entry 5 \"Kernel messages\" ended by signal 3 (Quit), core dumped"},
    {"NotStarted", "/dev/tty1", 6, "Who", [] { return RECORD_NOT_STARTED; }, nullptr,
     "console /dev/tty1: entry 6 \"Who\" could not be started"},
    {"Starting", "/dev/ttyS0", 7, "Text mode this once", [] { return RECORD_STARTING; }, nullptr,
     "console /dev/ttyS0: entry 7 \"Text mode this once\" started"},
    {"ShellStartingThroughSulogin", "/dev/tty1", 1, "OS/2 Shell", [] { return RECORD_STARTING; },
     RECORD_THROUGH_SULOGIN, "console /dev/tty1: entry 1 \"OS/2 Shell\" (through sulogin) started"},
    {"ShellWithPassword", "/dev/tty1", 1, "Shell", [] { return status_of([] { _exit(0); }); },
     RECORD_PASSWORD_GIVEN,
     "console /dev/tty1: entry 1 \"Shell\" (password given) exited with status 0"},
    {"ShellWithoutPassword", "/dev/ttyS1", 1, "OS/2 Shell",
     [] { return status_of([] { _exit(1); }); }, RECORD_NO_PASSWORD_ASKED,
     "console /dev/ttyS1: entry 1 \"OS/2 Shell\" (no password asked) exited with status 1"},
    {"NoConsoleKnown", nullptr, 7, "Uptime", [] { return status_of([] { _exit(0); }); }, nullptr,
     "entry 7 \"Uptime\" exited with status 0"},
    // Nothing in a title reaches a log reader's terminal as a command, nor ends the quote.
    {"TitleEscaped", "/dev/ttyS0", 8, "Tab\there \"quoted\" back\\slash \x1b[2J bell\a\x7f",
     [] { return status_of([] { _exit(0); }); }, nullptr,
     "console /dev/ttyS0: entry 8 \"Tab\\x09here \\\"quoted\\\" back\\\\slash \\x1b[2J "
     "bell\\x07\\x7f\" exited with status 0"},
    // UTF-8 stays; a lone byte, overlong forms, a surrogate and C1 controls (CSI as U+009B)
    // do not.
    {"TitleBytes", "/dev/ttyS0", 9,
     "M\xc3\xa9moire \xe2\x82\xac \xf0\x9f\x98\x80 \xff \xc0\xae \xe0\x80\xaf \xed\xa0\x80 "
     "\xc2\x9b",
     [] { return status_of([] { _exit(0); }); }, nullptr,
     "console /dev/ttyS0: entry 9 \"M\xc3\xa9moire \xe2\x82\xac \xf0\x9f\x98\x80 \\xff \\xc0\\xae "
     "\\xe0\\x80\\xaf \\xed\\xa0\\x80 \\xc2\\x9b\" "
     "exited with status 0"},
    {"ConsoleEscaped", "/dev/tty\n1", 2, "Disk", [] { return status_of([] { _exit(0); }); },
     nullptr, "console /dev/tty\\x0a1: entry 2 \"Disk\" exited with status 0"},
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordCases : public RecordLog, public testing::WithParamInterface<RecordCase> {};

TEST_P(RecordCases, OneDatagramWithTheText) {
    const RecordCase& c = GetParam();
    listen_on(SOCK_DGRAM);
    int status = c.status();
    int descriptors = open_descriptor_count();
    std::time_t before = std::time(nullptr);
    EXPECT_TRUE(record_command(c.console, c.slot, c.title, status, c.note));
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(open_descriptor_count(), descriptors) << "a descriptor was left open";
    std::vector<std::string> datagrams = received();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(text_of(datagrams[0], before, after), c.text);
}

INSTANTIATE_TEST_SUITE_P(Record, RecordCases, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<RecordCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(RecordLog, EachCallIsOneDatagram) {
    listen_on(SOCK_DGRAM);
    std::time_t before = std::time(nullptr);
    EXPECT_TRUE(record_command("/dev/tty1", 2, "Disk", 0, nullptr));
    EXPECT_TRUE(record_message("INI file refused:\n/etc/morvane is writable by everyone"));
    EXPECT_TRUE(record_command("/dev/tty1", 3, "Memory", 256, nullptr));
    std::time_t after = std::time(nullptr);
    std::vector<std::string> datagrams = received();
    ASSERT_EQ(datagrams.size(), 3u);
    EXPECT_EQ(text_of(datagrams[0], before, after),
              "console /dev/tty1: entry 2 \"Disk\" exited with status 0");
    EXPECT_EQ(text_of(datagrams[1], before, after),
              "INI file refused:\\x0a/etc/morvane is writable by everyone");
    EXPECT_EQ(text_of(datagrams[2], before, after),
              "console /dev/tty1: entry 3 \"Memory\" exited with status 1");
}

// Whatever the texts given, the outcome is recorded: what does not fit is cut.
TEST_F(RecordLog, LongTextsAreCutBeforeTheOutcome) {
    listen_on(SOCK_DGRAM);
    std::string console = "/dev/" + std::string(2000, '\x01');
    std::string title(200, '"');
    EXPECT_TRUE(
        record_command(console.c_str(), 4, title.c_str(), 0, std::string(500, 'n').c_str()));
    std::vector<std::string> datagrams = received();
    ASSERT_EQ(datagrams.size(), 1u);
    const std::string& datagram = datagrams[0];
    EXPECT_LE(datagram.size(), 1024u);
    EXPECT_NE(datagram.find(": console /dev/\\x01\\x01"), std::string::npos) << datagram;
    EXPECT_NE(datagram.find("\\x01...: entry 4 \"\\\"\\\""), std::string::npos) << datagram;
    EXPECT_NE(datagram.find("\\\"...\" (nnnn"), std::string::npos) << datagram;
    const std::string end = "nnn...) exited with status 0";
    EXPECT_EQ(datagram.substr(datagram.size() - end.size()), end) << datagram;
}

// Each text has its room in the record, escaped: a text that fills its room exactly stands
// whole, one byte more is cut. The menu's longest title, 79 bytes that each take four
// escaped, fills the title's room.
TEST_F(RecordLog, ATextThatFillsItsRoomStandsWhole) {
    listen_on(SOCK_DGRAM);
    constexpr std::size_t CONSOLE_ROOM = 320;
    constexpr std::size_t TITLE_ROOM = 4 * 79;
    constexpr std::size_t NOTE_ROOM = 120;
    std::string control_title(79, '\x01');
    std::string escaped_title;
    for (std::size_t i = 0; i < control_title.size(); ++i) {
        escaped_title += "\\x01";
    }
    for (std::size_t more : {0, 1}) {
        SCOPED_TRACE(more == 0 ? "filling the room" : "one byte more");
        std::string console = "/dev/" + std::string(CONSOLE_ROOM - 5 + more, 'c');
        std::string title(TITLE_ROOM + more, 't');
        std::string note(NOTE_ROOM + more, 'n');
        EXPECT_TRUE(record_command(console.c_str(), 2, title.c_str(), 0, note.c_str()));
        EXPECT_TRUE(record_command("/dev/tty1", 3, control_title.c_str(), 0, nullptr));
        std::vector<std::string> datagrams = received();
        ASSERT_EQ(datagrams.size(), 2u);
        const char* cut = more == 0 ? "" : "...";
        std::string expected = "console " + console.substr(0, CONSOLE_ROOM) + cut + ": entry 2 \"" +
                               title.substr(0, TITLE_ROOM) + cut + "\" (" +
                               note.substr(0, NOTE_ROOM) + cut + ") exited with status 0";
        std::size_t text = datagrams[0].find("]: ");
        ASSERT_NE(text, std::string::npos) << datagrams[0];
        EXPECT_EQ(datagrams[0].substr(text + 3), expected);
        EXPECT_NE(datagrams[1].find("]: console /dev/tty1: entry 3 \"" + escaped_title +
                                    "\" exited with status 0"),
                  std::string::npos)
            << datagrams[1];
    }
}

// A log on a stream socket, as some syslog daemons keep it: the message ends with a NUL.
TEST_F(RecordLog, StreamLogGetsTheMessageWithItsEnd) {
    listen_on(SOCK_STREAM);
    std::time_t before = std::time(nullptr);
    EXPECT_TRUE(record_command("/dev/ttyS0", 3, "Show memory", 0, nullptr));
    std::time_t after = std::time(nullptr);
    int connection = accept(listener_, nullptr, nullptr);
    ASSERT_GE(connection, 0) << std::strerror(errno);
    std::string got;
    char buffer[4096];
    ssize_t length;
    while ((length = read(connection, buffer, sizeof buffer)) > 0) {
        got.append(buffer, static_cast<std::size_t>(length));
    }
    close(connection);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), '\0');
    got.pop_back();
    EXPECT_EQ(text_of(got, before, after),
              "console /dev/ttyS0: entry 3 \"Show memory\" exited with status 0");
}

// No log (an initramfs without one): false at once, and nothing on the terminal instead.
TEST_F(RecordLog, NoListenerReturnsAtOnceAndWritesNothing) {
    int output[2];
    ASSERT_EQ(pipe2(output, O_NONBLOCK | O_CLOEXEC), 0);
    int saved_out = dup(1);
    int saved_err = dup(2);
    dup2(output[1], 1);
    dup2(output[1], 2);
    auto start = Clock::now();
    bool missing = record_command("/dev/ttyS0", 3, "Show memory", 0, nullptr);
    // A socket file that nobody listens on any more.
    listen_on(SOCK_DGRAM);
    close(listener_);
    listener_ = -1;
    bool gone = record_message("text");
    auto took = Clock::now() - start;
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    char buffer[256];
    ssize_t written = read(output[0], buffer, sizeof buffer);
    close(output[0]);
    close(output[1]);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(gone);
    EXPECT_LT(took, PROMPT);
    EXPECT_EQ(written, -1) << std::string(buffer,
                                          written > 0 ? static_cast<std::size_t>(written) : 0);
}

// Where no log listens at all (no socket, or nobody behind it: a boot with no syslog daemon
// yet), the kernel's log keeps the record, with the priority and the name the journal reads.
TEST_F(RecordLog, NobodyListeningTheKernelLogKeepsIt) {
    std::string expected = "<85>morvane[" + std::to_string(getpid()) +
                           "]: console /dev/ttyS0: entry 3 \"Show memory\" started";
    struct Case {
        const char* name;
        bool socket_file; // a socket file that nobody listens on any more
    };
    for (const Case& c : {Case{"no socket", false}, Case{"nobody behind it", true}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(kmsg_path_, std::ios::trunc).flush();
        if (c.socket_file) {
            listen_on(SOCK_DGRAM);
            close(listener_);
            listener_ = -1;
        }
        EXPECT_TRUE(record_command("/dev/ttyS0", 3, "Show memory", RECORD_STARTING, nullptr));
        EXPECT_EQ(kernel_log(), expected);
    }
}

// Inside an initramfs, the kernel's log even where a socket listens: the journal takes it in
// once the root is up, where a socket there would be gone with the initramfs.
TEST_F(RecordLog, InAnInitramfsTheKernelLogAlone) {
    listen_on(SOCK_DGRAM);
    std::string release = directory_ + "/initrd-release";
    std::ofstream(release).flush();
    std::ofstream(kmsg_path_).flush();
    initrd_release_path = release.c_str();
    EXPECT_TRUE(record_command("/dev/console", 9, "Check the root disk", 0, nullptr));
    EXPECT_TRUE(record_message("one line"));
    initrd_release_path = "";
    std::string pid = std::to_string(getpid());
    EXPECT_EQ(kernel_log(), "<85>morvane[" + pid +
                                "]: console /dev/console: entry 9 \"Check the root disk\" exited "
                                "with status 0<85>morvane[" +
                                pid + "]: one line");
    EXPECT_TRUE(received().empty());
}

// A log that has stopped reading, its queue filled. What fills is the queue's length
// (net.unix.max_dgram_qlen), whatever its SO_RCVBUF, or a sender's own buffer: senders
// of their own fill it until a new one can send nothing either. The call runs in a child,
// so that a call that waits fails the test instead of holding it.
TEST_F(RecordLog, FullLogNeverHoldsTheCaller) {
    listen_on(SOCK_DGRAM);
    struct sockaddr_un address = address_of(socket_path_);
    int filled = 0;
    for (int senders = 0; senders < 1000; ++senders) {
        int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(filler, 0);
        ASSERT_EQ(connect(filler, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
        int sent = 0;
        while (send(filler, "fill", 4, MSG_DONTWAIT) == 4) {
            ++sent;
        }
        int error = errno;
        close(filler);
        ASSERT_TRUE(error == EAGAIN || error == EWOULDBLOCK) << std::strerror(error);
        if (sent == 0) {
            break;
        }
        filled += sent;
    }
    ASSERT_GT(filled, 0);

    auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        _exit(record_command("/dev/ttyS0", 3, "Show memory", 0, nullptr) ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    pid_t got = 0;
    while ((got = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - start < PROMPT) {
        usleep(10000);
    }
    if (got == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the record waited for a log that takes nothing";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the full log took it";
    // Where the kernel's log is there, it takes what the busy log could not, at once.
    std::ofstream(kmsg_path_).flush();
    EXPECT_TRUE(record_command("/dev/ttyS0", 3, "Show memory", RECORD_STARTING, nullptr));
    EXPECT_EQ(kernel_log(), "<85>morvane[" + std::to_string(getpid()) +
                                "]: console /dev/ttyS0: entry 3 \"Show memory\" started");
    std::vector<std::string> datagrams = received();
    EXPECT_EQ(datagrams.size(), static_cast<std::size_t>(filled));
    for (const std::string& datagram : datagrams) {
        EXPECT_EQ(datagram, "fill");
    }
}

} // namespace
