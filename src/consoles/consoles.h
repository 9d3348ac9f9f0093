// The consoles at boot: finding them, one menu process each, the decision they share, and
// the one-menu-per-terminal lock.
//
// The consoles room: uses the command, terminal and mechanisms rooms below it, never the
// root room beside it. Each menu process gives the keyboard the descriptor that another
// console's decision makes readable (keyboard_wake_on); the menu's loop asks what was
// decided.
#pragma once

#include "base/files.h"

#include <cstddef>
#include <sys/types.h>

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
// CONSOLES_MAX; the rest are told as problems); a name that is no terminal device
// (/dev/tty among them: it stands for the opener's own) is told too and left out. Whether
// a device is a terminal is known only once it is opened: serve_consoles tells what is not.
int find_consoles(const char* const* lists, int list_count, ConsoleDevice out[CONSOLES_MAX]);
// The same with /proc, /sys and /dev under `root`, for tests; and for one list.
int find_consoles_listed_in(const char* root, const char* const* lists, int list_count,
                            ConsoleDevice out[CONSOLES_MAX]);
int find_consoles_in(const char* root, const char* list, ConsoleDevice out[CONSOLES_MAX]);
// Starts one menu process per console and returns true in each of them with its `index`,
// its console as standard input, output and error (and, where it can be had, as its
// controlling terminal). A console that cannot be opened, or is no terminal (/dev/null,
// /dev/zero, the new pseudo-terminal /dev/ptmx gives), is told as a problem and drops out:
// false in its process, status 0. The starting process waits for them and returns false
// once they have all ended, with the `status` to exit with (an ending signal it got is
// passed on to them and then ends it too); false at once, status 0, with no console or
// when the consoles cannot share a decision (told). With `hold_kernel_messages` the
// starting process holds the kernel's console messages back (kernel_messages_hold) once
// its handlers are in place, for all of them.
bool serve_consoles(const ConsoleDevice* consoles, int count, bool hold_kernel_messages, int* index,
                    int* status);
// While the consoles share the menu: whether this process is one of several still.
bool console_shared();
// The monotonic time the consoles were started, which their one countdown counts from.
long consoles_started_ms();
const char* console_path(int index);

// What decided the menu, and where.
enum DecisionKind {
    DECIDED_NOTHING = 0, // none yet: the shared word is 0 until a console decides
    DECIDED_EXIT = 1,    // 0 or Escape
    DECIDED_TIMEOUT = 2, // the countdown ran out
    DECIDED_ENTRY = 3,   // a digit whose entry has a command
};
struct ConsoleDecision {
    DecisionKind kind;
    int slot;
    int console;
};
// Claims the decision for this console: true when it is this console's (always, alone).
// After an entry's claim the menu goes on here alone.
bool console_claim(DecisionKind kind, int slot);
// Whether another console has decided, and what.
bool console_decided_elsewhere(ConsoleDecision* decision);

// One menu on a terminal: a lock by its device number (in /run/morvane) tells whether
// another menu has it already, as when a unit for one terminal and the one for every
// console both start. False when another menu holds it. The menu releases it while a
// command has the terminal, so that a menu started from that command runs.
bool terminal_lock();
void terminal_unlock();

// The terminal the menu runs on, by the name of its device: with several consoles this
// process's console; else the terminal on standard input, /dev/console and /dev/tty0
// followed to the terminal they stand for. False when standard input is no terminal.
bool own_terminal_name(char* out, std::size_t size);
