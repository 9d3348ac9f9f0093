// The run directory: what menus started at once share, the terminals' locks and the console
// level the first holder found.
//
// The mechanisms room: includes nothing of the project's own but the trust walk and the
// problem teller beside it.
#pragma once

// Where it is: under /run, which is empty at every boot.
constexpr char RUN_DIRECTORY[] = "/run/morvane";

// The run directory, /run/morvane, made by root (0755) when missing: its descriptor, or -1
// when there is none, or it could be changed by others than root (told once, as a problem)
// and so is not used. Looked at once per process.
int run_directory();
// Opens the regular file `name` in it with `flags` (O_NOFOLLOW and O_CLOEXEC added; made
// 0600 with O_CREAT); -1 when there is no run directory to use or the open fails.
int run_directory_open(const char* name, int flags);
// Removes `name` from the run directory already looked at; async-signal-safe.
bool run_directory_unlink(const char* name);
