// The terminal driver: the real program on a pseudo-terminal, its screen read through
// libvterm the way a person at that terminal would see it, and what the menu shows there.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

// The terminal emulator the drivers read the program through: a libvterm screen that
// counts the bells it rings and keeps everything it was fed.
class ScreenModel {
  public:
    ScreenModel(int rows, int columns);
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    // Feeds output of the program; returns what the terminal answers (the cursor position
    // report), for the driver to send back or hold.
    std::string feed(const char* data, std::size_t length);
    void resize(int rows, int columns);
    std::string row(int index) const; // trailing blanks removed
    std::string screen() const;       // all rows, one per line
    VTermPos cursor() const;
    int bells() const {
        return bell_count_;
    }
    const std::string& transcript() const {
        return transcript_;
    }
    int count_in_transcript(std::string_view needle) const;

  private:
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int bell_count_ = 0;
    int rows_;
    int columns_;
    std::string transcript_;
};

struct TerminalOptions {
    std::string program;                // path of the executable
    std::vector<std::string> arguments; // argv[0] and on; default: {program}
    std::string directory;              // working directory; default: inherited
    std::map<std::string, std::optional<std::string>> environment; // nullopt unsets
    int rows = 25;
    int columns = 80;
    bool use_path_search = false;     // execvp: argv[0] looked up along PATH
    std::vector<int> ignored_signals; // set to SIG_IGN in the program, as a parent may
    bool no_arguments = false;        // execve with an empty argument vector: no argv[0]
    std::function<void()> in_child;   // in the child, last before the exec
};

class Terminal {
  public:
    explicit Terminal(const TerminalOptions& options);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void send(std::string_view bytes);
    // Changes the window size, as a person resizing the terminal window does: the kernel
    // sends SIGWINCH to the terminal's foreground process group.
    void resize(int rows, int columns);
    // Reads output for `milliseconds`, answering the terminal's replies.
    void pump(int milliseconds);
    bool wait_until(const std::function<bool()>& condition, int timeout_ms);
    bool wait_for_text(const std::string& text, int timeout_ms);
    bool screen_contains(const std::string& text) const;

    std::string row(int index) const; // trailing blanks removed
    std::string screen() const;       // all rows, one per line
    VTermPos cursor() const;
    int bells() const {
        return model_.bells();
    }
    const std::string& transcript() const {
        return model_.transcript();
    }
    int count_in_transcript(std::string_view needle) const {
        return model_.count_in_transcript(needle);
    }

    // While false, the terminal's answers (the cursor position report) are held back.
    void set_answering(bool answering) {
        answering_ = answering;
        hold_after_.clear();
    }
    // Answers the requests that come before `text` has shown (the program's start-up
    // request, before its menu) and holds back the answers to those after it.
    void hold_answers_after(const std::string& text) {
        hold_after_ = text;
    }
    std::string take_held_answers();
    // While true, the line echoes: every byte the program writes comes back to it as input,
    // `delay_ms` later (a slow line), as from a loopback, or a modem or terminal server in
    // echo mode, and still reaches the screen. What the program's side cannot take at once
    // is lost, as on a line. Only while the terminal itself does not echo (see
    // echo_goes_round). Delayed bytes go back while the terminal is read (pump).
    void set_echoing(bool echoing, int delay_ms = 0) {
        echoing_ = echoing;
        echo_delay_ms_ = delay_ms;
    }
    // What the line does to what it sends back (drops bytes, pads them with NULs, sets or
    // clears their high bit), applied to each piece as it goes back; none by default.
    void set_echo_mangling(std::function<std::string(std::string_view)> mangle) {
        echo_mangle_ = std::move(mangle);
    }

    // Waits for the program to end; returns its wait status, or nullopt on a timeout.
    std::optional<int> wait_exit(int timeout_ms);
    bool running();
    pid_t pid() const {
        return pid_;
    }
    // The name of the pseudo-terminal the program runs on, /dev/pts/N.
    std::string path() const;
    struct rusage usage() const {
        return usage_;
    }
    // The pseudo-terminal's settings as the program's side sees them.
    struct termios mode() const;
    // The settings the terminal had before the program started.
    const struct termios& initial_mode() const {
        return initial_mode_;
    }

    // The terminal goes away, as a line hung up or an emulator closed: the master is closed,
    // so that the program's side reads end of file or EIO. The screen keeps what came.
    void hang_up();
    // Holds or releases the program's output from the terminal side, as Scroll Lock or
    // flow control do (tcflow TCOOFF / TCOON).
    void hold_output(bool held);
    // The file status flags (O_NONBLOCK and the like) of the open file description the
    // program has on its standard descriptors.
    int file_status_flags() const;

  private:
    void feed(const char* data, std::size_t length);
    // Sends back what the line echoes that is due by now; returns the time the next is due,
    // -1 when none waits.
    long long send_due_echoes();

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    struct rusage usage_ {};
    ScreenModel model_;
    bool answering_ = true;
    std::string hold_after_;
    bool echoing_ = false;
    int echo_delay_ms_ = 0;
    std::function<std::string(std::string_view)> echo_mangle_;
    std::vector<std::pair<long long, std::string>> echoes_; // when due, what

    std::string held_;
    struct termios initial_mode_ {};
};

bool same_mode(const struct termios& a, const struct termios& b);

// In a child about to exec the program: no core file, no signal blocked, every signal at
// its default action, whatever the test process had.
void reset_child_process();

// The countdown text as the program writes it for `seconds`.
std::string countdown_text(int seconds);

// A wait status of a regular end with status 0.
bool exited_with_zero(const std::optional<int>& status);

// Holds back the terminal's answer to the cursor position request the program makes once its
// menu is drawn and returns it once the request has come; empty when no request came in
// `timeout_ms`. The request it makes at start-up, before the menu, is answered at once.
std::string hold_position_answer(Terminal& terminal, int timeout_ms, int wait_after_ms);

// Whether a line's echo into this terminal comes back only to the program: true while the
// terminal's own echo is off, as the program has it. With both on (before the program sets
// its mode, after it has given the terminal back, while a command runs) the same bytes would
// go round for ever, and line feeds would double on every round.
bool echo_goes_round(int slave);

// Writes `bytes` to a pseudo-terminal's master as far as it takes them at once: what the
// other side has no room for is dropped, so that a side that stopped reading never blocks.
void write_without_waiting(int master, std::string_view bytes);
