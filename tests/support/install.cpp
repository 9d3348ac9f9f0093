#include "support/install.h"

#include "support/shell.h"

#include <filesystem>
#include <sys/stat.h>

int install_build_tree(const std::string& destdir, const std::string& prefix,
                       const std::string& component, std::string* output) {
    std::string command =
        (destdir.empty() ? "env -u DESTDIR" : "DESTDIR=" + shell_quoted(destdir)) + " " +
        shell_quoted(MORVANE_CMAKE) + " --install " + shell_quoted(MORVANE_BUILD_DIR) +
        " --prefix " + shell_quoted(prefix) +
        (component.empty() ? "" : " --component " + component);
    return run_shell(command, output);
}

std::string built_program() {
    return MORVANE_PROGRAM;
}

std::string program_under_test() {
    return MORVANE_UNDER_TEST;
}

std::string install_program(const std::string& directory, const std::string& program) {
    std::string target = directory + "/morvane";
    std::filesystem::copy_file(program.empty() ? built_program() : program, target,
                               std::filesystem::copy_options::overwrite_existing);
    chmod(target.c_str(), 0755);
    return target;
}
