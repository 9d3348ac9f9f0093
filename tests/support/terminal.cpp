#include "support/terminal.h"

#include "support/clock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

// How often a wait looks at its condition.
constexpr int WAIT_STEP_MS = 5;

void write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Whether a line's echo into this terminal comes back only to the program: true while the
// terminal's own echo is off, as the program has it. With both on the same bytes would go
// round for ever, and line feeds would double on every round.
bool echo_goes_round(int slave) {
    struct termios mode {};
    return tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
}

// Writes `bytes` to a pseudo-terminal's master as far as it takes them at once: what the
// other side has no room for is dropped, so that a side that stopped reading never blocks.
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

Pty::Pty(int rows, int columns) : model_(rows, columns) {
    // Close-on-exec, so that no program started later holds either side: closing the master
    // must hang the terminal up.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[64];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        throw std::runtime_error("no pseudo-terminal name");
    }
    path_ = name;
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        throw std::runtime_error("cannot open " + path_);
    }
    tcgetattr(slave_, &initial_mode_);
}

Pty::~Pty() {
    stop_reader();
    for (int fd : {master_, slave_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void Pty::close_in_child() {
    for (int fd : {master_, slave_, wake_[0], wake_[1]}) {
        if (fd > 2) {
            close(fd);
        }
    }
}

void Pty::start_reader() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("no pipe to wake the reader of " + path_);
    }
    reader_ = std::thread([this] { read_loop(); });
}

void Pty::wake() {
    char byte = 1;
    ssize_t ignored = write(wake_[1], &byte, 1);
    (void)ignored;
}

void Pty::stop_reader() {
    if (reader_.joinable()) {
        stopping_ = true;
        wake();
        reader_.join();
    }
}

void Pty::read_loop() {
    bool ended = false;
    while (!stopping_) {
        long long next_echo = send_due_echoes();
        int timeout = next_echo < 0 ? -1 : static_cast<int>(std::max(0LL, next_echo - clock_ms()));
        bool reading = !paused_ && !ended;
        struct pollfd descriptors[2] = {{wake_[0], POLLIN, 0}, {master_, POLLIN, 0}};
        if (poll(descriptors, reading ? 2 : 1, timeout) <= 0) {
            continue;
        }
        if (descriptors[0].revents != 0) {
            char bytes[64];
            while (read(wake_[0], bytes, sizeof bytes) > 0) {
            }
        }
        if (!reading || descriptors[1].revents == 0) {
            continue;
        }
        char buffer[4096];
        ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) {
            ended = got == 0 || (errno != EINTR && errno != EAGAIN);
            continue;
        }
        take_output(buffer, static_cast<std::size_t>(got));
    }
}

void Pty::take_output(const char* data, std::size_t length) {
    std::string answers_now;
    {
        std::lock_guard<std::mutex> held(lock_);
        if (echoing_) {
            std::string_view sent(data, length);
            echoes_.emplace_back(clock_ms() + echo_delay_ms_,
                                 echo_mangle_ ? echo_mangle_(sent) : std::string(sent));
        }
        // Fed up to the end of one request at a time, so that each answer is sent or held
        // by what had shown before its request. The last bytes fed before are looked at
        // too, for a request cut between two reads.
        const std::string_view request = POSITION_REQUEST;
        const std::string& fed = model_.transcript();
        std::string joined = fed.substr(fed.size() - std::min(fed.size(), request.size() - 1));
        std::size_t offset = joined.size(); // data[i] is joined[offset + i]
        joined.append(data, length);
        std::size_t begin = 0;
        while (begin < length) {
            // A request that ends after `begin`.
            std::size_t past = offset + begin + 1;
            std::size_t at =
                joined.find(request, past > request.size() ? past - request.size() : 0);
            std::size_t end = at == std::string::npos ? length : at + request.size() - offset;
            std::string answers = model_.feed(data + begin, end - begin);
            bool hold = answering_ == Answering::HELD ||
                        (!hold_after_.empty() &&
                         model_.transcript().find(hold_after_) != std::string::npos);
            if (answering_ == Answering::OFF) {
                // never sent
            } else if (hold) {
                held_ += answers;
            } else {
                answers_now += answers;
            }
            begin = end;
        }
        arrivals_.emplace_back(clock_ms(), model_.transcript().size());
    }
    send_due_echoes();
    send(answers_now);
}

long long Pty::send_due_echoes() {
    std::vector<std::string> due;
    long long next = -1;
    {
        std::lock_guard<std::mutex> held(lock_);
        std::size_t count = 0;
        while (count < echoes_.size() && echoes_[count].first <= clock_ms()) {
            due.push_back(std::move(echoes_[count].second));
            ++count;
        }
        echoes_.erase(echoes_.begin(), echoes_.begin() + static_cast<std::ptrdiff_t>(count));
        next = echoes_.empty() ? -1 : echoes_.front().first;
    }
    for (const std::string& echo : due) {
        if (echo_goes_round(slave_)) {
            write_without_waiting(master_, echo);
        }
    }
    return next;
}

void Pty::pump(int milliseconds) {
    if (reader_.joinable()) {
        pause_ms(milliseconds);
        return;
    }
    long long deadline = clock_ms() + milliseconds;
    for (;;) {
        long long next_echo = send_due_echoes();
        long long left = deadline - clock_ms();
        long long wait = next_echo >= 0 ? std::min(left, next_echo - clock_ms()) : left;
        struct pollfd descriptor = {paused_ ? -1 : master_, POLLIN, 0};
        int ready = poll(&descriptor, 1, wait > 0 ? static_cast<int>(wait) : 0);
        if (ready > 0 && (descriptor.revents & POLLIN)) {
            char buffer[4096];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0) {
                take_output(buffer, static_cast<std::size_t>(got));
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

bool Pty::wait_until(const std::function<bool()>& condition, int timeout_ms) {
    long long deadline = clock_ms() + timeout_ms;
    for (;;) {
        pump(0);
        if (condition()) {
            return true;
        }
        if (clock_ms() >= deadline) {
            return false;
        }
        pump(WAIT_STEP_MS);
    }
}

bool Pty::wait_for_text(const std::string& text, int timeout_ms) {
    return wait_until([&] { return screen_contains(text); }, timeout_ms);
}

bool Pty::wait_quiet(int quiet_ms, int timeout_ms) {
    long long started = clock_ms();
    return wait_until([&] { return clock_ms() - std::max(last_arrival_ms(), started) >= quiet_ms; },
                      timeout_ms);
}

std::string Pty::row(int index) const {
    std::lock_guard<std::mutex> held(lock_);
    return model_.row(index);
}

std::string Pty::screen() const {
    std::lock_guard<std::mutex> held(lock_);
    return model_.screen();
}

bool Pty::screen_contains(const std::string& text) const {
    return screen().find(text) != std::string::npos;
}

VTermPos Pty::cursor() const {
    std::lock_guard<std::mutex> held(lock_);
    return model_.cursor();
}

int Pty::bells() const {
    std::lock_guard<std::mutex> held(lock_);
    return model_.bells();
}

std::string Pty::transcript() const {
    std::lock_guard<std::mutex> held(lock_);
    return model_.transcript();
}

int Pty::count_in_transcript(std::string_view needle) const {
    std::lock_guard<std::mutex> held(lock_);
    return model_.count_in_transcript(needle);
}

long long Pty::arrival_ms(std::string_view text, std::size_t from) const {
    std::lock_guard<std::mutex> held(lock_);
    std::size_t at = model_.transcript().find(text, from);
    if (at == std::string::npos) {
        return -1;
    }
    for (const auto& [time, size] : arrivals_) {
        if (size >= at + text.size()) {
            return time;
        }
    }
    return -1;
}

long long Pty::last_arrival_ms() const {
    std::lock_guard<std::mutex> held(lock_);
    return arrivals_.empty() ? -1 : arrivals_.back().first;
}

void Pty::send(std::string_view bytes) {
    write_fully(master_, bytes);
}

void Pty::set_answering(Answering answering) {
    std::lock_guard<std::mutex> held(lock_);
    answering_ = answering;
    hold_after_.clear();
}

void Pty::hold_answers_after(const std::string& text) {
    std::lock_guard<std::mutex> held(lock_);
    hold_after_ = text;
}

std::string Pty::take_held_answers() {
    std::lock_guard<std::mutex> held(lock_);
    std::string answers;
    answers.swap(held_);
    return answers;
}

std::string Pty::release_held_answers() {
    std::string answers = take_held_answers();
    send(answers);
    return answers;
}

void Pty::set_echoing(bool echoing, int delay_ms) {
    std::lock_guard<std::mutex> held(lock_);
    echoing_ = echoing;
    echo_delay_ms_ = delay_ms;
}

void Pty::set_echo_mangling(std::function<std::string(std::string_view)> mangle) {
    std::lock_guard<std::mutex> held(lock_);
    echo_mangle_ = std::move(mangle);
}

struct termios Pty::mode() const {
    struct termios settings {};
    tcgetattr(slave_, &settings);
    return settings;
}

void Pty::set_mode(const struct termios& mode) {
    tcsetattr(slave_, TCSANOW, &mode);
}

pid_t Pty::session() const {
    // Asked of the master, it tells the slave's session, whoever asks.
    pid_t session = -1;
    return master_ >= 0 && ioctl(master_, TIOCGSID, &session) == 0 ? session : -1;
}

int Pty::file_status_flags() const {
    return fcntl(slave_, F_GETFL);
}

void Pty::resize(int rows, int columns) {
    pump(0); // what was written at the old size is laid out at the old size
    {
        std::lock_guard<std::mutex> held(lock_);
        model_.resize(rows, columns);
    }
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
}

void Pty::hold_output(bool held) {
    tcflow(slave_, held ? TCOOFF : TCOON);
}

void Pty::pause_reading(bool paused) {
    paused_ = paused;
    if (reader_.joinable()) {
        wake();
    }
}

void Pty::hang_up() {
    pump(0);
    stop_reader();
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

Terminal::Terminal(const TerminalOptions& options) : Pty(options.rows, options.columns) {
    std::vector<std::string> arguments = options.arguments;
    if (arguments.empty()) {
        arguments.push_back(options.program);
    }
    std::vector<std::string> environment = child_environment(options);
    if (options.no_arguments) {
        arguments.clear();
    }
    std::vector<char*> argv = argument_vector(arguments);
    std::vector<char*> envp = argument_vector(environment);

    child_.pid = fork();
    if (child_.pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child_.pid == 0) {
        setsid();
        ioctl(slave(), TIOCSCTTY, 0);
        dup2(slave(), 0);
        dup2(slave(), 1);
        dup2(slave(), 2);
        // Closed now rather than on the exec, for what in_child does with the descriptors.
        close_in_child();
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

Terminal::~Terminal() {
    if (child_.pid > 0 && !child_.reaped) {
        kill(child_.pid, SIGKILL);
        waitpid(child_.pid, nullptr, 0);
    }
}

bool Terminal::running() {
    if (child_.running()) {
        return true;
    }
    pump(0);
    return false;
}

std::optional<int> Terminal::wait_exit(int timeout_ms) {
    std::optional<int> status = child_.wait_exit(timeout_ms, [this] { pump(10); });
    if (status) {
        pump(50);
    }
    return status;
}

ConsolePty::ConsolePty(int rows, int columns) : Pty(rows, columns) {
    start_reader();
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

std::string hold_position_answer(Pty& terminal, int timeout_ms, int wait_after_ms) {
    const std::string prompt = "Enter your choice:";
    terminal.hold_answers_after(prompt);
    if (!terminal.wait_until(
            [&] {
                std::string text = terminal.transcript();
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
