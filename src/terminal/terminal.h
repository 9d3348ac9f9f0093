// The terminal: its mode and the mode's restore, the keyboard, the screen and the output.
//
// The screen and keyboard are the terminal on standard input and standard output. The
// video routines keep their platform names and their 0 for success, and ignore the handle;
// the rest return true for success.
//
// The terminal room: uses only the mechanisms room (base/). It never calls up: what ends
// the program on a signal is passed in by the program (console_init), and what else may end
// a wait for a key is a descriptor given to it (keyboard_wake_on).
#pragma once

#include <cstddef>
#include <cstdint>

// The terminal's descriptors: the keyboard is standard input, the screen standard output.
constexpr int INPUT_FD = 0;
constexpr int OUTPUT_FD = 1;

// The screen's size when the terminal gives none: the PC console's 25 rows of 80 columns.
constexpr std::uint16_t FALLBACK_SCREEN_ROWS = 25;
constexpr std::uint16_t FALLBACK_SCREEN_COLUMNS = 80;

// Puts the terminal in key-at-a-time mode without echo and arranges that the mode found
// is restored on exit and on the fatal signals. Call first, before any key is read.
// `on_ending_signal` is installed for every signal that would end the process and that
// the caller does not ignore, on an alternate stack, each blocking the others; it must end
// with terminal_restore_found() and the signal raised again with its default action.
void console_init(void (*on_ending_signal)(int));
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
// the descriptor given to keyboard_wake_on becomes readable (false).
bool key_wait_until(long deadline_ms);
// From now on the keyboard's waits also end when `fd` becomes readable, and no wait for
// a key or for the cursor position outlasts it (-1: none, as at start). The caller's loop
// then looks at what woke it: another console's decision, for one.
void keyboard_wake_on(int fd);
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
// Waits until what was written has left for the terminal, `wait_ms` at most: output held
// by flow control must not hold the exit. Called on the way out, so that the last line is
// not lost when the terminal is hung up behind the menu.
void output_drain(long wait_ms);

// Puts the foreground, the mode and the file status flags found at start-up back;
// async-signal-safe: what an ending signal's handler calls last.
void terminal_restore_found();
