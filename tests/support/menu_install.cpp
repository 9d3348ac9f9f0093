#include "support/menu_install.h"

MenuInstall::MenuInstall(const std::optional<std::string>& ini, const std::string& source) {
    program = install_program(dir.path(), source);
    if (ini) {
        write_file(dir.file("Morvane.INI"), *ini);
    }
}

TerminalOptions MenuInstall::options() const {
    TerminalOptions result;
    result.program = program;
    result.directory = dir.path();
    return result;
}

TerminalOptions MenuInstall::shell_options() const {
    TerminalOptions result = options();
    result.program = "/bin/bash";
    result.arguments = {"bash", "--norc", "--noprofile", "-i"};
    result.environment["PS1"] = "prompt$ ";
    return result;
}

bool MenuInstall::start_from_shell(Terminal& terminal, int seconds) const {
    if (!terminal.wait_for_text("prompt$", 5000)) {
        return false;
    }
    terminal.send(program + "\n");
    return terminal.wait_for_text(countdown_text(seconds), 5000);
}
