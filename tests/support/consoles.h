// Consoles for the tests: pseudo-terminals that no session holds, as a console is at boot,
// and waiting on several terminals at once.
#pragma once

#include "support/terminal.h"

#include <functional>
#include <string>
#include <vector>

// A pseudo-terminal that stands for a console: `tty` has run on it and ended, so that no
// session holds it and a menu can make it its controlling terminal. Its screen is read as
// any terminal's.
struct FreeTerminal {
    FreeTerminal();
    Terminal terminal;
    std::string path; // /dev/pts/N
};

// Reads every terminal in turn, answering each one's requests, until `condition` holds;
// false after `timeout_ms`.
bool wait_all(const std::vector<Terminal*>& terminals, const std::function<bool()>& condition,
              int timeout_ms);
