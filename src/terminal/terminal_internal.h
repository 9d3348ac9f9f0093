// What the terminal's files share among themselves; the rooms above use terminal.h and
// hand_over.h.
#pragma once

#include "terminal/hand_over.h"
#include "terminal/terminal.h"

#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

// Set by console_init: whether standard input and output are terminals.
extern bool input_is_terminal;
extern bool output_is_terminal;
// Set by console_init: the terminal turns Enter (CR) into a line feed, as found.
extern bool enter_arrives_as_line_feed;
// Output straight to the terminal, past the stdout buffer, which goes the same way. What
// the output cannot take within `wait_ms` is dropped (once output has been found held, it
// is not waited for again until a write goes through). Returns whether all was written.
bool output_parts(struct iovec* parts, int count, long wait_ms);
bool output_write(const char* data, std::size_t length, long wait_ms);
// Text and one-off sequences wait this long for room; the countdown never waits.
constexpr long OUTPUT_TEXT_WAIT_MS = 200;
// Sets up the output and standard output's buffering; called by console_init.
void output_init();

// The window size comes from a cache that SIGWINCH marks stale. Watching starts in
// console_init; a command may have resized the window while SIGWINCH went to it, so after
// each command the cache is marked stale by hand.
void screen_watch_size();

// Gives the foreground back to the process group that had it at start-up (to the menu's
// own when that one is gone); async-signal-safe.
void foreground_back();
