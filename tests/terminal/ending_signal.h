// The handler console_init asks the program for, as the terminal room alone can give it: the
// terminal put back as found and the signal raised again with its default action. The menu's
// own (menu/way_out.h) does that too, after ending a running command and putting the kernel's
// log level back, which the tests of this room have neither of.
#pragma once

#include "base/signals.h"
#include "terminal/terminal.h"

#include <csignal>

inline void on_ending_signal(int signal_number) {
    terminal_restore_found();
    set_handler(signal_number, SIG_DFL);
    raise(signal_number);
}
