// Console and command services: the only code that touches the terminal or the system.
//
// The screen and keyboard are the terminal on standard output and standard input. The
// video routines and the sleep keep their platform names and their 0 for success; the
// video routines ignore the handle. The program's own routines return true for success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
int VioSetCurPos(std::uint16_t row, std::uint16_t column, int handle);
// Writes text into the cells from (row, column) on, leaving cursor and colours as they
// were. Nothing is written outside the screen; text is cut at the edge of the row.
int VioWrtCharStr(const char* text, std::uint16_t length, std::uint16_t row, std::uint16_t column,
                  int handle);
int DosSleep(std::uint32_t milliseconds);

// Clears the screen and homes the cursor.
void clear_screen();
// The screen's size in cells. Returns true with the terminal's size; false when standard
// output is no terminal or gives none, with 25 rows of 80 columns.
bool get_screen_size(std::uint16_t* rows, std::uint16_t* columns);
// Whether a key code waits; never waits itself.
bool key_test();
// Waits for one key code: 0 to 255, KEY_UNKNOWN for a sequence we do not know, or -1
// when the keyboard has gone (end of input or an error).
int key_read();
// Runs a command line through the shell, with the terminal as it was found, and waits.
void run_command(const char* command_line);

// The absolute path of the running program file; false when it cannot be found.
bool get_program_full_path(const char* program_path, char* out, std::size_t capacity);
// `program_path` made absolute: resolved against the current directory when it holds a
// slash, otherwise searched along PATH. `out` holds FULL_PATH_SIZE bytes. False when no
// such file is found.
bool resolve_program_path(const char* program_path, char* out);
// The current directory; false when it cannot be had within `capacity` bytes.
bool get_current_directory(char* out, std::size_t capacity);
// Opens a regular file for reading. Anything else (a directory, a device, a pipe that
// would block) counts as a file that cannot be opened.
std::FILE* open_regular_file(const char* path);
