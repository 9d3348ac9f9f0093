// The menu session: start-up, the countdown loop and the key dispatch.
//
// The menu room: the program itself, above every other room.
#pragma once

#include <cstdint>

extern std::int32_t last_key; // the key code the loop read last

// The menu's last lines: 0 or Escape, and the end of the countdown.
extern const char EXIT_LINE[];
extern const char TIMEOUT_LINE[];

// How many --console options are taken: more would name more terminals than are served.
constexpr int CONSOLE_OPTIONS_MAX = 16;

struct SessionOptions {
    const char* program_path = ""; // argv[0], for finding the INI file beside the program
    // The menu on several terminals instead of this one: those of each --console, in order
    // (a list of names, or nullptr for the kernel's consoles); none without the option.
    const char* console_lists[CONSOLE_OPTIONS_MAX] = {};
    int console_list_count = 0;
    bool hold_kernel_messages = false;
    bool rescue_shell = false; // entry 1 behind the root password, through sulogin
};

// Runs the menu until a regular end; every end exits the process with status 0.
[[noreturn]] void run_menu_session(const SessionOptions& options);
