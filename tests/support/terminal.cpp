#include "support/terminal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

int on_bell(void* user) {
    ++*static_cast<int*>(user);
    return 1;
}

const VTermScreenCallbacks SCREEN_CALLBACKS = {
    nullptr, nullptr, nullptr, nullptr, on_bell, nullptr, nullptr, nullptr,
};

const std::string_view POSITION_REQUEST = "\x1b[6n";

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> child_environment(const TerminalOptions& options) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) {
            merged[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    merged["TERM"] = "xterm";
    for (const auto& [name, value] : options.environment) {
        if (value) {
            merged[name] = *value;
        } else {
            merged.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : merged) {
        result.push_back(name + "=" + value);
    }
    return result;
}

} // namespace

ScreenModel::ScreenModel(int rows, int columns) : rows_(rows), columns_(columns) {
    vterm_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_set_callbacks(screen_, &SCREEN_CALLBACKS, &bell_count_);
    vterm_screen_reset(screen_, 1);
}

ScreenModel::~ScreenModel() {
    vterm_free(vterm_);
}

std::string ScreenModel::feed(const char* data, std::size_t length) {
    transcript_.append(data, length);
    vterm_input_write(vterm_, data, length);
    std::string answers;
    char answer[256];
    std::size_t got;
    while ((got = vterm_output_read(vterm_, answer, sizeof answer)) > 0) {
        answers.append(answer, got);
    }
    return answers;
}

void ScreenModel::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_, rows, columns);
}

std::string ScreenModel::row(int index) const {
    std::string text;
    for (int column = 0; column < columns_; ++column) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{index, column}, &cell);
        uint32_t c = cell.chars[0];
        if (c == 0) {
            text += ' ';
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += '?';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string ScreenModel::screen() const {
    std::string text;
    for (int index = 0; index < rows_; ++index) {
        text += row(index);
        text += '\n';
    }
    return text;
}

VTermPos ScreenModel::cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position;
}

int ScreenModel::count_in_transcript(std::string_view needle) const {
    int count = 0;
    for (std::size_t at = transcript_.find(needle); at != std::string::npos;
         at = transcript_.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

void reset_child_process() {
    struct rlimit no_core {
        0, 0
    };
    setrlimit(RLIMIT_CORE, &no_core);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        signal(signal_number, SIG_DFL);
    }
}

Terminal::Terminal(const TerminalOptions& options) : model_(options.rows, options.columns) {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty failed");
    }
    tcgetattr(slave_, &initial_mode_);

    std::vector<std::string> arguments = options.arguments;
    if (arguments.empty()) {
        arguments.push_back(options.program);
    }
    std::vector<std::string> environment = child_environment(options);
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        if (!options.no_arguments) {
            argv.push_back(argument.data());
        }
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        close(master_);
        if (slave_ > 2) {
            close(slave_);
        }
        reset_child_process();
        for (int signal_number : options.ignored_signals) {
            signal(signal_number, SIG_IGN);
        }
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
            _exit(126);
        }
        if (options.in_child) {
            options.in_child();
        }
        if (options.use_path_search) {
            environ = envp.data();
            execvp(argv[0], argv.data());
        } else {
            execve(options.program.c_str(), argv.data(), envp.data());
        }
        _exit(127);
    }
}

std::string Terminal::path() const {
    char name[64];
    return ptsname_r(master_, name, sizeof name) == 0 ? name : "";
}

Terminal::~Terminal() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) {
        close(master_);
    }
    if (slave_ >= 0) {
        close(slave_);
    }
}

void Terminal::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Terminal::resize(int rows, int columns) {
    pump(0); // what was written at the old size is laid out at the old size
    model_.resize(rows, columns);
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
}

void Terminal::feed(const char* data, std::size_t length) {
    if (echoing_) {
        std::string_view sent(data, length);
        echoes_.emplace_back(now_ms() + echo_delay_ms_,
                             echo_mangle_ ? echo_mangle_(sent) : std::string(sent));
        send_due_echoes();
    }
    // Fed up to the end of one request at a time, so that each answer is sent or held by
    // what had shown before its request. The last bytes fed before are looked at too, for a
    // request cut between two reads.
    const std::string_view request = POSITION_REQUEST;
    const std::string& fed = model_.transcript();
    std::string joined = fed.substr(fed.size() - std::min(fed.size(), request.size() - 1));
    std::size_t offset = joined.size(); // data[i] is joined[offset + i]
    joined.append(data, length);
    std::size_t begin = 0;
    while (begin < length) {
        // A request that ends after `begin`.
        std::size_t past = offset + begin + 1;
        std::size_t at = joined.find(request, past > request.size() ? past - request.size() : 0);
        std::size_t end = at == std::string::npos ? length : at + request.size() - offset;
        std::string answers = model_.feed(data + begin, end - begin);
        bool hold = !answering_ || (!hold_after_.empty() &&
                                    model_.transcript().find(hold_after_) != std::string::npos);
        if (hold) {
            held_ += answers;
        } else {
            send(answers);
        }
        begin = end;
    }
}

long long Terminal::send_due_echoes() {
    std::size_t sent = 0;
    while (sent < echoes_.size() && echoes_[sent].first <= now_ms()) {
        if (echo_goes_round(slave_)) {
            write_without_waiting(master_, echoes_[sent].second);
        }
        ++sent;
    }
    echoes_.erase(echoes_.begin(), echoes_.begin() + static_cast<std::ptrdiff_t>(sent));
    return echoes_.empty() ? -1 : echoes_.front().first;
}

void Terminal::pump(int milliseconds) {
    long long deadline = now_ms() + milliseconds;
    for (;;) {
        long long next_echo = send_due_echoes();
        long long left = deadline - now_ms();
        long long wait = next_echo >= 0 ? std::min(left, next_echo - now_ms()) : left;
        struct pollfd descriptor = {master_, POLLIN, 0};
        int ready = poll(&descriptor, 1, wait > 0 ? static_cast<int>(wait) : 0);
        if (ready > 0 && (descriptor.revents & POLLIN)) {
            char buffer[4096];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0) {
                feed(buffer, static_cast<std::size_t>(got));
                continue;
            }
        }
        if (left <= 0) {
            return;
        }
        if (ready < 0 && errno != EINTR) {
            return;
        }
    }
}

bool Terminal::wait_until(const std::function<bool()>& condition, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        pump(0);
        if (condition()) {
            return true;
        }
        if (now_ms() >= deadline) {
            return false;
        }
        pump(10);
    }
}

bool Terminal::wait_for_text(const std::string& text, int timeout_ms) {
    return wait_until([&] { return screen_contains(text); }, timeout_ms);
}

bool Terminal::screen_contains(const std::string& text) const {
    return screen().find(text) != std::string::npos;
}

std::string Terminal::row(int index) const {
    return model_.row(index);
}

std::string Terminal::screen() const {
    return model_.screen();
}

VTermPos Terminal::cursor() const {
    return model_.cursor();
}

std::string Terminal::take_held_answers() {
    std::string held;
    held.swap(held_);
    return held;
}

bool Terminal::running() {
    if (reaped_) {
        return false;
    }
    int status = 0;
    pid_t got = wait4(pid_, &status, WNOHANG, &usage_);
    if (got == pid_) {
        reaped_ = true;
        status_ = status;
        pump(0);
        return false;
    }
    return true;
}

std::optional<int> Terminal::wait_exit(int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    while (running()) {
        if (now_ms() >= deadline) {
            return std::nullopt;
        }
        pump(10);
    }
    pump(50);
    return status_;
}

struct termios Terminal::mode() const {
    struct termios settings {};
    tcgetattr(slave_, &settings);
    return settings;
}

void Terminal::hang_up() {
    pump(0);
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

void Terminal::hold_output(bool held) {
    tcflow(slave_, held ? TCOOFF : TCOON);
}

int Terminal::file_status_flags() const {
    return fcntl(slave_, F_GETFL);
}

bool same_mode(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string countdown_text(int seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "(%3d Seconds until automatic startup...)", seconds);
    return text;
}

bool exited_with_zero(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::string hold_position_answer(Terminal& terminal, int timeout_ms, int wait_after_ms) {
    const std::string prompt = "Enter your choice:";
    terminal.hold_answers_after(prompt);
    if (!terminal.wait_until(
            [&] {
                const std::string& text = terminal.transcript();
                std::size_t at = text.find(prompt);
                return at != std::string::npos &&
                       text.find(POSITION_REQUEST, at) != std::string::npos;
            },
            timeout_ms)) {
        return "";
    }
    terminal.pump(wait_after_ms);
    return terminal.take_held_answers();
}

bool echo_goes_round(int slave) {
    struct termios mode {};
    return tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
}

void write_without_waiting(int master, std::string_view bytes) {
    // A byte at a time, each only when there is room: a larger write would wait for room
    // for all of it.
    for (char byte : bytes) {
        struct pollfd descriptor = {master, POLLOUT, 0};
        if (poll(&descriptor, 1, 0) != 1 || (descriptor.revents & POLLOUT) == 0 ||
            write(master, &byte, 1) != 1) {
            return;
        }
    }
}
