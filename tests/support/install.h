// Installing for the tests: the built program copied, and the build tree installed.
#pragma once

#include <string>

// `cmake --install` of the build tree under `prefix`, into `destdir` (empty: none, so that
// absolute paths such as the INI link point into the prefix itself), one component or all.
int install_build_tree(const std::string& destdir, const std::string& prefix,
                       const std::string& component, std::string* output = nullptr);
// Copies the built program (or `program`) into `directory` as "morvane"; returns its path.
std::string install_program(const std::string& directory, const std::string& program = "");
// The path of the built program.
std::string built_program();
// The path of morvane_under_test: the program with the system log's socket taken from the
// environment (MORVANE_TEST_LOG_SOCKET).
std::string program_under_test();
