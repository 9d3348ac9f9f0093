// The checker's judges: what the menu makes of each line, as the first reading found it,
// said as findings. Keys (judge_keys.cpp), entries and their commands (judge_entries.cpp,
// judge_commands.cpp), every other line and the bytes of any (judge_other_lines.cpp).
#pragma once

#include "check/findings.h"
#include "check/reading.h"

#include <string>

namespace checker {

// A line at its first column that matches no key as written: say why when it looks like one.
void check_other_line(const Reading& reading, const Stretch& stretch, Findings* findings);

// Bytes the menu reads otherwise than an editor shows them, once per line each: held back
// and said after everything else on the line.
void check_bytes(const Reading& reading, const Stretch& stretch, Line* line);

// A line read in pieces, once it has ended, unless an error on it says more.
void check_line_length(Findings* findings, int number);

// The later lines of a key whose search ended earlier.
void check_unread_key_line(const Reading& reading, int search_index, const Stretch& stretch,
                           Findings* findings);

// The line of a key with a scanned value (Timeout=, Pause=) that its search has not passed,
// or one where the search stops partway through the key; `how` is what the lookup made of
// it.
void check_scan_line(const Reading& reading, int index, const Stretch& stretch, LineMatch how,
                     Findings* findings);

// The line that gives an entry key its value: the first that begins with the key.
void check_entry_line(const Reading& reading, int index, const Stretch& stretch,
                      Findings* findings);

// The commands of an entry that hold the console at boot: a systemctl that waits for a job,
// which waits for the boot, which waits for the menu; a tool that waits in a pager.
void check_command(int index, int slot, const std::string& command, int line, Findings* findings);

} // namespace checker
