// Console and command services: the only code that touches the terminal or the system.
//
// The screen and keyboard are the terminal on standard output and standard input. The
// video routines and the sleep keep their platform names and their 0 for success; the
// video routines ignore the handle. The program's own routines return true for success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// Big enough for any path the system gives, so it is never cut silently.
constexpr std::size_t FULL_PATH_SIZE = 4096;

// The screen's size when the terminal gives none: the PC console's 25 rows of 80 columns.
constexpr std::uint16_t FALLBACK_SCREEN_ROWS = 25;
constexpr std::uint16_t FALLBACK_SCREEN_COLUMNS = 80;

// Puts the terminal in key-at-a-time mode without echo and arranges that the mode found
// is restored on exit and on the fatal signals. Call first, before any key is read.
void console_init();
// Restores the terminal settings found by console_init. Safe to call more than once.
void console_restore();

// Cursor position (0-based). Returns 0 on success; on failure the outputs are untouched.
int VioGetCurPos(std::uint16_t* row, std::uint16_t* column, int handle);
// Writes the cursor position request before anything else reaches the terminal, and does
// not wait for the answer. A line that sends back what it receives then gives this request
// back first, before any of the menu's text: from the moment it comes, no byte from the
// line is a key (key_test and key_wait_until find none, key_read gives -1) and the cursor
// position is not asked for. A terminal's answer is not a key either.
void watch_line_for_echo();
int VioSetCurPos(std::uint16_t row, std::uint16_t column, int handle);
// Writes text into the cells from (row, column) on, leaving cursor and colours as they
// were. Nothing is written outside the screen; text is cut at the edge of the row.
int VioWrtCharStr(const char* text, std::uint16_t length, std::uint16_t row, std::uint16_t column,
                  int handle);
int DosSleep(std::uint32_t milliseconds);

// Whether the window was resized, or the terminal was someone else's (a command, a shell
// after Ctrl+Z), since the last call: what stands on the screen may have to be written
// again.
bool screen_disturbed();
// Whether standard output is a terminal, where the menu draws and counts down in place.
bool screen_present();
// Clears the screen and homes the cursor.
void clear_screen();
// The screen's size in cells. Returns true with the terminal's size; false when standard
// output is no terminal or gives none, with 25 rows of 80 columns.
bool get_screen_size(std::uint16_t* rows, std::uint16_t* columns);
// Whether a key code waits; never waits itself.
bool key_test();
// Waits until a key code waits (true) or the monotonic clock reaches `deadline_ms`, or
// another console has decided (false).
bool key_wait_until(long deadline_ms);
// The keyboard has gone: end of input, a hang-up, an error.
bool keyboard_gone();
// The keyboard has gone and it was a terminal's: the line hung up, the emulator closed.
// Nobody is left to read the menu (end of input from a pipe or a file is another matter:
// the countdown still runs out).
bool terminal_hung_up();
// The line was found to send back what is written to it, other than by the keyboard: from
// now on no byte from it is a key, as when the request comes back (watch_line_for_echo).
void line_echo_found();
// Waits for one key code: 0 to 255, KEY_UNKNOWN for a sequence we do not know, or -1
// when the keyboard has gone (end of input or an error) or the line echoes.
int key_read();
// Runs a command line through the shell, with the terminal as it was found, and waits.
// Returns its wait status, or COMMAND_NOT_STARTED when no process could be made for it.
constexpr int COMMAND_NOT_STARTED = -1;
int run_command(const char* command_line);
// The same for `program` with `arguments` (argv, ending in nullptr), run without a shell;
// `in_child`, when given, is called with `data` in the new process just before the exec.
int run_program(const char* program, char* const arguments[], void (*in_child)(void*), void* data);
// What a watch over a running command says: go on looking, look no more, or end it.
enum CommandWatch { WATCH_GO_ON, WATCH_DONE, WATCH_END };
// For the next run_program alone: while the command runs, `watch` is called with its pid
// and `data` every tenth of a second until it says WATCH_DONE. On WATCH_END the command is
// ended as an ending signal to the menu ends it (SIGTERM, then SIGKILL after a second), and
// run_program returns its wait status.
void watch_next_command(CommandWatch (*watch)(pid_t pid, void* data), void* data);
// The terminal the menu runs on, by the name of its device: with several consoles this
// process's console; else the terminal on standard input, /dev/console and /dev/tty0
// followed to the terminal they stand for. False when standard input is no terminal.
bool own_terminal_name(char* out, std::size_t size);

// The absolute path of the running program file; false when it cannot be found.
bool get_program_full_path(const char* program_path, char* out, std::size_t capacity);
// `program_path` made absolute: resolved against the current directory when it holds a
// slash, otherwise searched along PATH. `out` holds FULL_PATH_SIZE bytes. False when no
// such file is found.
bool resolve_program_path(const char* program_path, char* out);
// The current directory; false when it cannot be had within `capacity` bytes.
bool get_current_directory(char* out, std::size_t capacity);
// Opens a regular file for reading. Anything else (a directory, a device, a pipe that
// would block) counts as a file that cannot be opened. On failure `error`, when given, gets
// why: errno's value as the system gave it, EISDIR for a directory, or OPEN_NOT_REGULAR.
constexpr int OPEN_NOT_REGULAR = -1; // a pipe, a device, a socket
std::FILE* open_regular_file(const char* path, int* error = nullptr);

// Whether the menu runs inside an initramfs, before the root file system is mounted: the
// file that systemd and dracut take for the mark of one exists (initrd_release_path, which
// tests point elsewhere). There the passwd holds no password of the machine's root.
extern const char* initrd_release_path;
bool in_initramfs();
// Monotonic milliseconds: the clock of the countdown and of every wait.
long now_ms();

// A regular end: what was written leaves for the terminal (a second at most), the terminal
// is restored, and the process exits with `status`.
[[noreturn]] void console_exit(int status);

// Waits until what was written has left for the terminal, `wait_ms` at most: output held
// by flow control must not hold the exit. Called on the way out, so that the last line is
// not lost when the terminal is hung up behind the menu.
void output_drain(long wait_ms);

// The kernel's console messages held back while the menu is up (only emergencies reach
// the console; everything stays in the kernel's log). The level found is put back by
// kernel_messages_restore, which exit, the ending signals and the consoles' coordinator
// call; async-signal-safe. Menus that hold at once (through /run/morvane) put back the level
// the first found, when the last ends. False when the level cannot be changed (no /proc,
// not root).
bool kernel_messages_hold();
void kernel_messages_restore();

// Several consoles. A terminal device to serve, and the most there can be.
constexpr int CONSOLES_MAX = 16;
struct ConsoleDevice {
    char path[FULL_PATH_SIZE];
    dev_t number; // what tells one terminal from another, whatever its name
};
// The terminals named in each of `lists` ("ttyS0, /dev/tty1": names under /dev or paths,
// split at commas, the blanks around each ignored), and for a nullptr among them every
// console the kernel writes to: the enabled lines of /proc/consoles, else
// /sys/class/tty/console/active, else /dev/console. tty0 and console are followed to the
// terminal they stand for; a terminal named twice is served once. Returns how many (at most
// CONSOLES_MAX; the rest are reported on standard error); a name that is no terminal
// device (/dev/tty among them: it stands for the opener's own) is reported there too and
// left out. Whether a device is a terminal is known only once it is opened: serve_consoles
// reports what is not.
int find_consoles(const char* const* lists, int list_count, ConsoleDevice out[CONSOLES_MAX]);
// The same with /proc, /sys and /dev under `root`, for tests; and for one list.
int find_consoles_listed_in(const char* root, const char* const* lists, int list_count,
                            ConsoleDevice out[CONSOLES_MAX]);
int find_consoles_in(const char* root, const char* list, ConsoleDevice out[CONSOLES_MAX]);
// A name as it may be written to a terminal: control characters and DEL as \xHH, a
// backslash as \\; cut between escapes to fit `size`. ESCAPED_NAME_SIZE holds any path.
constexpr std::size_t ESCAPED_NAME_SIZE = 4 * FULL_PATH_SIZE;
void escape_name(const char* name, char* out, std::size_t size);
// Starts one menu process per console and returns in each of them with its index, its
// console as standard input, output and error (and, where it can be had, as its
// controlling terminal). A console that cannot be opened, or is no terminal (/dev/null,
// /dev/zero, the new pseudo-terminal /dev/ptmx gives), drops out with a line on standard
// error. The starting process waits for them and exits; with no console
// it exits 0 at once.
// With `hold_kernel_messages` the starting process holds the kernel's console messages
// back (kernel_messages_hold) once its handlers are in place, for all of them.
int serve_consoles(const ConsoleDevice* consoles, int count, bool hold_kernel_messages);
// While the consoles share the menu: whether this process is one of several still.
bool console_shared();
// The monotonic time the consoles were started, which their one countdown counts from.
long consoles_started_ms();
const char* console_path(int index);

// What decided the menu, and where.
constexpr int DECIDED_EXIT = 1;    // 0 or Escape
constexpr int DECIDED_TIMEOUT = 2; // the countdown ran out
constexpr int DECIDED_ENTRY = 3;   // a digit whose entry has a command
struct ConsoleDecision {
    int kind;
    int slot;
    int console;
};
// Claims the decision for this console: true when it is this console's (always, alone).
// After an entry's claim the menu goes on here alone.
bool console_claim(int kind, int slot);
// Whether another console has decided, and what.
bool console_decided_elsewhere(ConsoleDecision* decision);

// One menu on a terminal: a lock by its device number (in /run/morvane) tells whether
// another menu has it already, as when a unit for one terminal and the one for every
// console both start. False when another menu holds it. Released while a command has the
// terminal, so that a menu started from that command runs.
bool terminal_lock();
void terminal_unlock();
