// The rescue shell: what the menu checks before it starts sulogin, and how it learns whether
// sulogin let someone in.
//
// sulogin asks again after a wrong password ("Login incorrect") until the right one or
// Ctrl+D; -t ends each prompt nobody answers, so that the menu always comes back. Given the
// right password, sulogin becomes root's shell, and its exit status is the shell's: it
// cannot say whether a shell was given. So sulogin is told to start RESCUE_SHELL_NAME as
// that shell (SUSHELL), which writes to a pipe the menu holds and then becomes the shell.
// With a locked root account sulogin would say so and wait for Enter; the menu says it
// itself, with what opens the shell, and never starts sulogin for it.
#include "root/rescue.h"

#include "base/clock.h"
#include "base/files.h"
#include "command/command.h"
#include "root/record.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <shadow.h>
#include <strings.h>
#include <unistd.h>

namespace {

// The descriptor RESCUE_SHELL_NAME writes to.
constexpr int MARKER_FD = 3;

enum RootPassword { ROOT_NONE, ROOT_LOCKED, ROOT_EMPTY, ROOT_SET };

const RescueRefusal NOT_ROOT = {
    "The shell needs the root password, which only a menu run as root asks for.",
    "Without --rescue-shell, entry 1 is the shell of the user who runs the menu.",
    "refused: not run as root"};
const RescueRefusal NO_TERMINAL = {
    "The shell needs the root password, and there is no terminal to ask it on.", "",
    "refused: no terminal"};
const RescueRefusal NO_PASSWORD = {
    "The shell needs the root password, and there is none here to check it against.",
    "To open the shell without a password, see SECURITY in morvane(8).",
    "refused: no root password to check"};
const RescueRefusal LOCKED = {
    "The shell needs the root password, and the root account is locked.",
    "Give root a password (passwd), or open the shell without: morvane(8), SECURITY.",
    "refused: the root account is locked"};
const RescueRefusal NO_SULOGIN = {
    "The shell needs the root password, and sulogin, which asks for it, is missing.",
    "sulogin comes with util-linux; see SECURITY in morvane(8).", "refused: no sulogin"};

RootPassword classify(const char* hash) {
    if (hash == nullptr) {
        return ROOT_NONE;
    }
    if (hash[0] == '\0') {
        return ROOT_EMPTY;
    }
    return hash[0] == '!' || hash[0] == '*' ? ROOT_LOCKED : ROOT_SET;
}

// Root's password as sulogin finds it: the shadow entry when passwd holds "x".
RootPassword root_password_entry() {
    struct passwd* account = getpwnam("root");
    if (account == nullptr) {
        return ROOT_NONE;
    }
    if (std::strcmp(account->pw_passwd, "x") != 0) {
        return classify(account->pw_passwd);
    }
    struct spwd* shadow = getspnam("root");
    return classify(shadow != nullptr ? shadow->sp_pwdp : nullptr);
}

// An initramfs's passwd is the image builder's, not the machine's: an empty password there
// (dracut writes root::0:0) says nothing about who may have root, so it counts as none.
RootPassword root_password() {
    RootPassword password = root_password_entry();
    return password == ROOT_EMPTY && in_initramfs() ? ROOT_NONE : password;
}

// The shell RESCUE_SHELL_NAME becomes: the one sulogin would have started itself.
const char* root_shell() {
    static const char* const NAMES[] = {"SUSHELL", "sushell"};
    for (const char* name : NAMES) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    struct passwd* account = getpwnam("root");
    if (account != nullptr && account->pw_shell != nullptr && account->pw_shell[0] != '\0') {
        return account->pw_shell;
    }
    return "/bin/sh";
}

struct ChildSetup {
    int marker;                // the pipe's end to write to; -1: none
    const char* shell_starter; // "" for none
    char shell[FULL_PATH_SIZE];
};

// In sulogin's process, before the exec: the pipe's end on MARKER_FD, open across the execs
// of sulogin and of the shell starter, and sulogin told to start the latter.
void set_up_sulogin(void* data) {
    const ChildSetup* setup = static_cast<const ChildSetup*>(data);
    if (setup->marker < 0) {
        return;
    }
    if (setup->marker == MARKER_FD) {
        fcntl(MARKER_FD, F_SETFD, 0);
    } else if (dup2(setup->marker, MARKER_FD) != MARKER_FD) {
        return;
    }
    setenv("MORVANE_RESCUE_SHELL", setup->shell, 1);
    setenv("SUSHELL", setup->shell_starter, 1);
    unsetenv("sushell");
}

// Reads /proc/PID/NAME into `text` (zero-terminated); false when it cannot be read.
bool read_process_file(pid_t pid, const char* name, char* text, std::size_t size) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ssize_t got = read(fd, text, size - 1);
    close(fd);
    if (got <= 0) {
        return false;
    }
    text[got] = '\0';
    return true;
}

// How many reads process `pid` has made (its I/O accounting); -1 when the system keeps none.
long reads_made(pid_t pid) {
    char text[512];
    if (!read_process_file(pid, "io", text, sizeof text)) {
        return -1;
    }
    const char* field = std::strstr(text, "syscr:");
    long reads = -1;
    return field != nullptr && std::sscanf(field, "syscr: %ld", &reads) == 1 ? reads : -1;
}

// Whether process `pid` still runs sulogin, not yet the shell it starts.
bool still_sulogin(pid_t pid) {
    char name[32];
    return read_process_file(pid, "comm", name, sizeof name) && std::strcmp(name, "sulogin\n") == 0;
}

struct SuloginWatch {
    int marker; // the pipe the shell's starter writes to; -1: none
    long window_start_ms;
    long reads_at_start; // -1 until the first look
    bool seen;           // the process was sulogin (not yet, before its exec)
    bool fed;
};

// While sulogin asks: counts what it reads in every stretch of RESCUE_ANSWER_SECONDS, and
// ends it past RESCUE_READS_MAX. Once a shell was given, what it reads is the shell's own.
CommandWatch watch_sulogin(pid_t pid, void* data) {
    SuloginWatch* watch = static_cast<SuloginWatch*>(data);
    struct pollfd marker = {watch->marker, POLLIN, 0};
    if (watch->marker >= 0 && poll(&marker, 1, 0) > 0) {
        return WATCH_DONE;
    }
    if (!still_sulogin(pid)) {
        return watch->seen ? WATCH_DONE : WATCH_GO_ON;
    }
    watch->seen = true;
    long reads = reads_made(pid);
    if (reads < 0) {
        return WATCH_DONE; // nothing to count by: its own time (-t) is all there is
    }
    long now = now_ms();
    if (watch->reads_at_start < 0 ||
        now - watch->window_start_ms >= RESCUE_ANSWER_SECONDS * 1000L) {
        watch->reads_at_start = reads;
        watch->window_start_ms = now;
        return WATCH_GO_ON;
    }
    if (reads - watch->reads_at_start > RESCUE_READS_MAX) {
        watch->fed = true;
        return WATCH_END;
    }
    return WATCH_GO_ON;
}

} // namespace

const RescueRefusal RESCUE_FED = {
    "sulogin was answered faster than anyone types: this line sends back its output.",
    "No key from it counts now, and the countdown runs to its end.",
    "ended: answered faster than anyone types"};

bool rescue_forced() {
    // As systemd reads a boolean: 1, yes, y, true, t, on, in any case.
    const char* value = std::getenv("SYSTEMD_SULOGIN_FORCE");
    if (value == nullptr) {
        return false;
    }
    static const char* const TRUE_WORDS[] = {"1", "yes", "y", "true", "t", "on"};
    for (const char* word : TRUE_WORDS) {
        if (strcasecmp(value, word) == 0) {
            return true;
        }
    }
    return false;
}

const RescueRefusal* rescue_refusal(const char* terminal) {
    if (!running_as_root()) {
        return &NOT_ROOT;
    }
    if (terminal == nullptr || terminal[0] == '\0') {
        return &NO_TERMINAL;
    }
    RootPassword password = root_password();
    if (!rescue_forced() && password == ROOT_NONE) {
        return &NO_PASSWORD;
    }
    if (!rescue_forced() && password == ROOT_LOCKED) {
        return &LOCKED;
    }
    if (access(RESCUE_SULOGIN, X_OK) != 0) {
        return &NO_SULOGIN;
    }
    return nullptr;
}

int run_rescue_shell(const char* terminal, const char* shell_starter, RescueOutcome* outcome) {
    ChildSetup setup;
    setup.marker = -1;
    setup.shell_starter = shell_starter;
    std::snprintf(setup.shell, sizeof setup.shell, "%s", root_shell());
    int marker[2] = {-1, -1};
    bool told = shell_starter[0] != '\0' && access(shell_starter, X_OK) == 0 &&
                pipe2(marker, O_CLOEXEC | O_NONBLOCK) == 0;
    if (told) {
        setup.marker = marker[1];
    }
    char program[] = "sulogin";
    char timeout_option[] = "-t";
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%d", RESCUE_ANSWER_SECONDS);
    char force[] = "--force";
    char device[FULL_PATH_SIZE];
    std::snprintf(device, sizeof device, "%s", terminal);
    char* arguments[6] = {program, timeout_option, seconds, nullptr, nullptr, nullptr};
    int next = 3;
    if (rescue_forced()) {
        arguments[next++] = force;
    }
    // Named, sulogin asks on this terminal alone; without a name it would ask on every
    // console at once.
    arguments[next] = device;
    RootPassword password = root_password();
    // Its own output sent back to it would hold sulogin, and the boot, for ever.
    SuloginWatch watch = {told ? marker[0] : -1, 0, -1, false, false};
    watch_next_command(watch_sulogin, &watch);
    int status = run_program(RESCUE_SULOGIN, arguments, set_up_sulogin, &setup);
    outcome->fed = watch.fed;
    if (watch.fed) {
        line_echo_found();
    }
    if (!told) {
        outcome->note = watch.fed ? RESCUE_FED.record : RECORD_THROUGH_SULOGIN;
        return status;
    }
    close(marker[1]);
    char got[16];
    ssize_t length = read(marker[0], got, sizeof got);
    close(marker[0]);
    outcome->note = watch.fed              ? RESCUE_FED.record
                    : length <= 0          ? "no shell given"
                    : password == ROOT_SET ? RECORD_PASSWORD_GIVEN
                                           : RECORD_NO_PASSWORD_ASKED;
    return status;
}
