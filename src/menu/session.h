// The menu session: start-up, the countdown loop and the key dispatch.
#pragma once

#include <cstdint>

extern std::int32_t last_key; // the key code the loop read last

// Runs the menu until a regular end; every end exits the process with status 0.
[[noreturn]] void run_menu_session(const char* program_path);
