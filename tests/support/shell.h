// The shell for the tests: quoting for it and running a command line through it.
#pragma once

#include <string>

// `text` quoted for the shell.
std::string shell_quoted(const std::string& text);
// Runs `command` with /bin/sh; returns its exit status (-1 when it did not exit), with its
// output and errors together in `output`.
int run_shell(const std::string& command, std::string* output = nullptr);
