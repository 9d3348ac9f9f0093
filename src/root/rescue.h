// The shell at boot, behind the root password: entry 1 runs util-linux's sulogin on the
// menu's own terminal, as systemd's rescue shell runs it on the console.
//
// The root room: uses the command, terminal and mechanisms rooms below it, never the
// consoles room beside it.
#pragma once

#include <cstddef>

// sulogin as util-linux installs it (/sbin is /usr/sbin on a merged system).
constexpr char RESCUE_SULOGIN[] = "/sbin/sulogin";

// How long sulogin waits for each answer (-t): a prompt nobody answers gives the terminal
// back to the menu, whose countdown then lets the boot go on.
constexpr int RESCUE_ANSWER_SECONDS = 60;
// sulogin reads its terminal a byte at a time. More reads than this within
// RESCUE_ANSWER_SECONDS are more than anyone types: a line that sends sulogin's prompt back
// to it, which it takes for answer after answer for ever, each one starting its time again.
// sulogin is then ended, and the line taken for one that echoes.
constexpr long RESCUE_READS_MAX = 1024;
// The program sulogin starts in place of root's shell, beside the menu's program file: it
// tells the menu that sulogin let someone in, then becomes root's shell.
constexpr char RESCUE_SHELL_NAME[] = "rescue-shell";

// Why the shell cannot be had here: two lines for the screen, each at most 79 characters,
// and the words the record notes.
struct RescueRefusal {
    const char* reason;
    const char* remedy;
    const char* record;
};

// Whether the administrator let the shell open without a password where root has none (a
// locked account): SYSTEMD_SULOGIN_FORCE true in the environment, as systemd's rescue
// shell reads it; sulogin then gets --force.
bool rescue_forced();

// Why sulogin cannot ask for the password for `terminal` (nullptr: the menu has none), or
// nullptr when it can: not run as root, no password of root's to check against, a locked
// account not let open, no sulogin.
const RescueRefusal* rescue_refusal(const char* terminal);

// What came of sulogin: the note for the record, "password given", "no password asked"
// (root has none, or a locked account let open), "no shell given" (Ctrl+D, a prompt left
// unanswered, a refusal of sulogin's own), or "through sulogin" when the program beside
// the menu that would tell is missing.
struct RescueOutcome {
    const char* note;
    bool fed; // ended for more reads than anyone types (RESCUE_READS_MAX)
};

// The two lines the menu shows below its prompt once sulogin was ended for being fed, and
// the record's note.
extern const RescueRefusal RESCUE_FED;

// Runs sulogin on `terminal` (-t, --force when forced, the terminal), waits for it and the
// shell it may start, and returns the wait status as run_program does. `shell_starter` is
// the path of RESCUE_SHELL_NAME beside the program ("" when there is none).
int run_rescue_shell(const char* terminal, const char* shell_starter, RescueOutcome* outcome);
