// A menu installed in a directory of its own, ready to start on a terminal.
#pragma once

#include "support/files.h"
#include "support/install.h"
#include "support/terminal.h"

#include <optional>
#include <string>

// A program installed in a directory of its own, with an INI file beside it (none when
// `ini` is nullopt), ready to start on a terminal.
struct MenuInstall {
    // `program`: the program to copy, the built one when empty.
    explicit MenuInstall(const std::optional<std::string>& ini, const std::string& program = "");
    TerminalOptions options() const;
    // An interactive bash with job control, prompt "prompt$ ", for tests that start the
    // menu from a shell as a person does.
    TerminalOptions shell_options() const;
    // At that shell's prompt, starts the program; true once its countdown shows `seconds`.
    bool start_from_shell(Terminal& terminal, int seconds) const;
    TempDir dir;
    std::string program;
};
