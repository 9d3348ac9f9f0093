// A record in the system log of each command run from the menu: at boot they run as root,
// and the log is where the system says who became root at a console.
//
// The root room: uses the command, terminal and mechanisms rooms below it, never the
// consoles room beside it.
#pragma once

// The system log's socket; tests point it at a socket of their own.
extern const char* record_socket_path;
// The kernel's log, where the records go inside an initramfs: no syslog listens there yet,
// and the journal takes the kernel's log in once it runs. "" for none.
extern const char* record_kmsg_path;

// Whether the commands run are recorded: when the menu runs as root, so that they run as
// root. A user's own menu gives nobody more than that user has, and stays out of the log.
bool records_wanted();

// For record_command's `wait_status`: the command could not be started; it starts now (the
// record of its end follows when it ends, if it does: a reboot or another target may end
// the menu first).
constexpr int RECORD_NOT_STARTED = -1;
constexpr int RECORD_STARTING = -2;
// What record_command notes for the shell entry.
inline constexpr char RECORD_PASSWORD_GIVEN[] = "password given";
inline constexpr char RECORD_NO_PASSWORD_ASKED[] = "no password asked";
inline constexpr char RECORD_THROUGH_SULOGIN[] = "through sulogin";

// Records that entry `slot` ("title") was run at `console` (a device path; nullptr or ""
// for none known) and how it ended, from waitpid's `wait_status` or RECORD_NOT_STARTED;
// `note` (nullptr or "" for none) stands after the title in parentheses:
//   console /dev/ttyS0: entry 3 "Show memory" started
//   console /dev/ttyS0: entry 3 "Show memory" exited with status 0
//   console /dev/ttyS0: entry 3 "Show memory" ended by signal 9 (Killed)
//   console /dev/tty1: entry 1 "Shell" (password given) exited with status 0
// Control characters, quotes and backslashes in the texts are escaped (\x1b, \", \\), and so,
// byte by byte, are the characters that reorder or break the line as a reader sees it (the
// bidirectional controls such as U+202E, the line and paragraph separators U+2028, U+2029).
// Never waits: with no log listening, or one that takes nothing (its queue full), the
// record is dropped. Inside an initramfs it goes to the kernel's log instead, and so it
// does wherever no log listens on the socket at all. Returns whether a log took it.
bool record_command(const char* console, int slot, const char* title, int wait_status,
                    const char* note);
// Records one line of `text`, its control characters and backslashes escaped; the same
// rules.
bool record_message(const char* text);
