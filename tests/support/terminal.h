// The terminal driver: a pseudo-terminal whose screen is read through libvterm the way a
// person at that terminal would see it, and what the menu shows there. A Terminal has the
// program on it, started by the test; a ConsolePty has none, and the program opens it by
// name (--console=/dev/pts/N), as it opens a console at boot. Both are a Pty, read in one of
// two ways: a Terminal whenever the test waits on it (pump), a ConsolePty by a thread of its
// own as output comes. Either way the screen is asked the same questions.
#pragma once

#include "support/process.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

// The terminal emulator the driver reads the program through: a libvterm screen that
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

// What the terminal does with its answers (the cursor position report): sends them at once,
// never sends them, or keeps them until the test takes or releases them.
enum class Answering { ON, OFF, HELD };

class Pty {
  public:
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The screen, as it stands after what has been read.
    std::string row(int index) const; // trailing blanks removed
    std::string screen() const;       // all rows, one per line
    bool screen_contains(const std::string& text) const;
    VTermPos cursor() const;
    int bells() const;
    // Everything the program wrote, as it came.
    std::string transcript() const;
    int count_in_transcript(std::string_view needle) const;
    // When `text` had arrived whole for the first time (from transcript offset `from` on),
    // by clock_ms; -1 while it has not.
    long long arrival_ms(std::string_view text, std::size_t from = 0) const;
    // When output last arrived, by clock_ms; -1 before any.
    long long last_arrival_ms() const;

    // Reads output for `milliseconds`, answering the terminal's requests and sending back
    // what the line echoes; where a thread reads, only lets that time pass.
    void pump(int milliseconds);
    bool wait_until(const std::function<bool()>& condition, int timeout_ms);
    bool wait_for_text(const std::string& text, int timeout_ms);
    // Waits until no output has come for `quiet_ms`.
    bool wait_quiet(int quiet_ms, int timeout_ms);

    // Keys typed at this terminal.
    void send(std::string_view bytes);
    // Clears what hold_answers_after set.
    void set_answering(Answering answering);
    // Answers the requests that come before `text` has shown (the program's start-up
    // request, before its menu) and holds back the answers to those after it.
    void hold_answers_after(const std::string& text);
    // What was held back, taken without sending it.
    std::string take_held_answers();
    // What was held back, sent now; returns it.
    std::string release_held_answers();
    // While true, the line echoes: every byte the program writes comes back to it as input,
    // `delay_ms` later (a slow line), as from a loopback, or a modem or terminal server in
    // echo mode, and still reaches the screen. What the program's side cannot take at once
    // is lost, as on a line. Only while the terminal itself does not echo: with both on
    // (before the program sets its mode, after it has given the terminal back, while a
    // command runs) the same bytes would go round for ever.
    void set_echoing(bool echoing, int delay_ms = 0);
    // What the line does to what it sends back (drops bytes, pads them with NULs, sets or
    // clears their high bit), applied to each piece as it goes back; none by default.
    void set_echo_mangling(std::function<std::string(std::string_view)> mangle);

    // The name of the pseudo-terminal, /dev/pts/N, and the same without /dev/: pts/N.
    const std::string& path() const {
        return path_;
    }
    std::string short_name() const {
        return path_.substr(5);
    }
    // The settings as the program's side sees them, through the test's own descriptor.
    struct termios mode() const;
    void set_mode(const struct termios& mode);
    // The settings the terminal had before the program started.
    const struct termios& initial_mode() const {
        return initial_mode_;
    }
    // The session whose controlling terminal this is; -1 for none, as once the process
    // that led it has ended.
    pid_t session() const;
    // The file status flags (O_NONBLOCK and the like) of the open file description the
    // program has on its standard descriptors, where it was given the test's own.
    int file_status_flags() const;

    // Changes the window size, as a person resizing the terminal window does: the kernel
    // sends SIGWINCH to the terminal's foreground process group.
    void resize(int rows, int columns);
    // Holds or releases the program's output from the terminal side, as Scroll Lock or
    // flow control do (tcflow TCOOFF / TCOON).
    void hold_output(bool held);
    // While paused, nothing is read: output stays queued in the kernel, as on a line that
    // carries it slowly, and no answer is sent.
    void pause_reading(bool paused);
    // The terminal goes away, as a line hung up or an emulator closed: the master is closed,
    // so that the program's side reads end of file or EIO. The screen keeps what came.
    void hang_up();

  protected:
    Pty(int rows, int columns);
    // From now on a thread reads the terminal as output comes.
    void start_reader();
    int slave() const {
        return slave_;
    }
    // In a child of the test's that is to run the program: the test's own descriptors of
    // this terminal closed, the standard ones it made of the slave kept.
    void close_in_child();

  private:
    void read_loop();
    void wake();
    void stop_reader();
    // Takes what the program wrote: to the screen, the answers sent or held, the echo queued.
    void take_output(const char* data, std::size_t length);
    // Sends back what the line echoes that is due by now; returns the time the next is due,
    // -1 when none waits.
    long long send_due_echoes();

    int master_ = -1;
    int slave_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
    struct termios initial_mode_ {};

    mutable std::mutex lock_; // what follows, between a reader thread and the test
    ScreenModel model_;
    std::vector<std::pair<long long, std::size_t>> arrivals_; // time, transcript size after
    Answering answering_ = Answering::ON;
    std::string hold_after_;
    std::string held_;
    bool echoing_ = false;
    int echo_delay_ms_ = 0;
    std::function<std::string(std::string_view)> echo_mangle_;
    std::vector<std::pair<long long, std::string>> echoes_; // when due, what

    std::atomic<bool> paused_{false};
    std::atomic<bool> stopping_{false};
    std::thread reader_;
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

// The program on a pseudo-terminal of its own, its controlling terminal; read whenever the
// test waits.
class Terminal : public Pty {
  public:
    explicit Terminal(const TerminalOptions& options);
    ~Terminal();

    // Waits for the program to end; returns its wait status, or nullopt on a timeout.
    std::optional<int> wait_exit(int timeout_ms);
    bool running();
    pid_t pid() const {
        return child_.pid;
    }
    struct rusage usage() const {
        return child_.usage;
    }

  private:
    ChildProcess child_;
};

// A console: a pseudo-terminal of the test's own with no process on it, which the program
// opens by name. The test keeps the slave open to read its mode before and after; a thread
// reads the master as output comes.
class ConsolePty : public Pty {
  public:
    explicit ConsolePty(int rows = 25, int columns = 80);
};

bool same_mode(const struct termios& a, const struct termios& b);

// The countdown text as the program writes it for `seconds`.
std::string countdown_text(int seconds);

// Holds back the terminal's answer to the cursor position request the program makes once its
// menu is drawn and returns it once the request has come; empty when no request came in
// `timeout_ms`. The request it makes at start-up, before the menu, is answered at once.
std::string hold_position_answer(Pty& terminal, int timeout_ms, int wait_after_ms);
