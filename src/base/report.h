// Problems found below the programs and told by them: a room says what went wrong, the
// program says where it goes (both programs: standard error, after their name). Until a
// program gives its teller, nothing is told. No room below the programs writes to standard
// error or ends the process itself.
//
// The mechanisms room: includes nothing of the project's own.
#pragma once

#include <cstddef>

// The longest problem told, the rest cut.
constexpr std::size_t PROBLEM_TEXT_SIZE = 4 * 4096 + 256;

// From now on problems go to `tell` (nullptr: nowhere), one whole line at a time, without
// the program's name or a line feed.
void set_problem_teller(void (*tell)(const char* text));
// Tells the problem printf's `format` makes; the text is cut to PROBLEM_TEXT_SIZE.
void tell_problem(const char* format, ...) __attribute__((format(printf, 1, 2)));
