#include "support/process.h"

#include "support/clock.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

void reset_child_process() {
    struct rlimit no_core {
        0, 0
    };
    setrlimit(RLIMIT_CORE, &no_core);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        signal(signal_number, SIG_DFL);
    }
}

bool exited_with_zero(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::vector<char*> argument_vector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return argv;
}

bool ChildProcess::running() {
    if (reaped) {
        return false;
    }
    int got_status = 0;
    if (wait4(pid, &got_status, WNOHANG, &usage) == pid) {
        reaped = true;
        status = got_status;
        exit_ms = clock_ms();
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::wait_exit(int timeout_ms,
                                           const std::function<void()>& between_looks) {
    long long deadline = clock_ms() + timeout_ms;
    while (running()) {
        if (clock_ms() >= deadline) {
            return std::nullopt;
        }
        between_looks();
    }
    return status;
}

DetachedProgram::DetachedProgram(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& directory) {
    std::vector<std::string> words = arguments;
    if (words.empty()) {
        words.push_back(program);
    }
    std::vector<char*> argv = argument_vector(words);
    std::string output = files_.file("output");
    std::string errors = files_.file("errors");
    child_.pid = fork();
    if (child_.pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child_.pid == 0) {
        // Only what is safe between fork and exec: the tests run threads.
        setsid();
        int in = open("/dev/null", O_RDONLY);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        if (in < 0 || out < 0 || err < 0) {
            _exit(126);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : {in, out, err}) {
            if (fd > 2) {
                close(fd);
            }
        }
        reset_child_process();
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

DetachedProgram::~DetachedProgram() {
    if (child_.pid <= 0 || !running()) {
        return;
    }
    kill(child_.pid, SIGTERM);
    if (!wait_exit(5000)) {
        kill(child_.pid, SIGKILL);
        waitpid(child_.pid, nullptr, 0);
    }
}

std::optional<int> DetachedProgram::wait_exit(int timeout_ms) {
    return child_.wait_exit(timeout_ms, [] { pause_ms(2); });
}

std::string DetachedProgram::output() const {
    return read_file(files_.file("output"));
}

std::string DetachedProgram::errors() const {
    return read_file(files_.file("errors"));
}
