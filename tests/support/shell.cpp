#include "support/shell.h"

#include <cstdio>
#include <regex>
#include <sys/wait.h>

std::string shell_quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

int run_shell(const std::string& command, std::string* output) {
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::string text;
    char buffer[512];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, got);
    }
    int status = pclose(pipe);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool shell_and_job_pids(const std::string& transcript, int* shell, int* job) {
    static const std::regex answer("pids:([0-9]+):([0-9]+):");
    std::smatch pids;
    if (!std::regex_search(transcript, pids, answer)) {
        return false;
    }
    *shell = std::stoi(pids[1].str());
    *job = std::stoi(pids[2].str());
    return true;
}
