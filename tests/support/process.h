// Processes for the tests: a child made ready for the program's exec, a wait status read,
// and the program as a boot service starts it.
#pragma once

#include "support/files.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// In a child about to exec the program: no core file, no signal blocked, every signal at
// its default action, whatever the test process had.
void reset_child_process();

// A wait status of a regular end with status 0.
bool exited_with_zero(const std::optional<int>& status);

// The argument vector execv takes: a pointer to each of `words`, then nullptr.
std::vector<char*> argument_vector(std::vector<std::string>& words);

// A child of the test's, reaped once it is seen to have ended: its wait status, when it was
// seen to end (within the time between two looks) and what it used.
struct ChildProcess {
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    long long exit_ms = -1; // by clock_ms
    struct rusage usage {};

    bool running();
    // Looks until it has ended, `between_looks` letting a little time pass; its wait status,
    // or nullopt after `timeout_ms`.
    std::optional<int> wait_exit(int timeout_ms, const std::function<void()>& between_looks);
};

// The program as a boot service starts it: a session of its own with no controlling
// terminal, standard input /dev/null, its output and its errors each into a file.
class DetachedProgram {
  public:
    DetachedProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& directory);
    // Ends it if it still runs (SIGTERM, which it passes to its consoles, then SIGKILL).
    ~DetachedProgram();
    DetachedProgram(const DetachedProgram&) = delete;
    DetachedProgram& operator=(const DetachedProgram&) = delete;

    bool running() {
        return child_.running();
    }
    // Its wait status, or nullopt on a timeout.
    std::optional<int> wait_exit(int timeout_ms);
    // When it was seen to have ended, by clock_ms (seen within a few milliseconds).
    long long exit_ms() const {
        return child_.exit_ms;
    }
    pid_t pid() const {
        return child_.pid;
    }
    std::string output() const;
    std::string errors() const;

  private:
    TempDir files_;
    ChildProcess child_;
};
