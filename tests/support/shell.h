// The shell for the tests: quoting for it and running a command line through it.
#pragma once

#include <string>

// `text` quoted for the shell.
std::string shell_quoted(const std::string& text);
// Runs `command` with /bin/sh; returns its exit status (-1 when it did not exit), with its
// output and errors together in `output`.
int run_shell(const std::string& command, std::string* output = nullptr);

// What a test types into an interactive shell to learn its pid and its last job's, and how
// the answer is read from what the terminal showed: the typed line is echoed with the names,
// the shell's answer holds the numbers. False until the answer stands in `transcript`.
inline constexpr char SHELL_AND_JOB_PIDS[] = "sleep 1000 & echo \"pids:$$:$!:\"\r";
bool shell_and_job_pids(const std::string& transcript, int* shell, int* job);
