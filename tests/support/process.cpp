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

DetachedProgram::DetachedProgram(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& directory) {
    std::vector<std::string> words = arguments;
    if (words.empty()) {
        words.push_back(program);
    }
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::string output = files_.file("output");
    std::string errors = files_.file("errors");
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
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
    if (pid_ <= 0 || !running()) {
        return;
    }
    kill(pid_, SIGTERM);
    if (!wait_exit(5000)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool DetachedProgram::running() {
    if (reaped_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = status;
        exit_ms_ = clock_ms();
        return false;
    }
    return true;
}

std::optional<int> DetachedProgram::wait_exit(int timeout_ms) {
    long long deadline = clock_ms() + timeout_ms;
    while (running()) {
        if (clock_ms() >= deadline) {
            return std::nullopt;
        }
        pause_ms(2);
    }
    return status_;
}

std::string DetachedProgram::output() const {
    return read_file(files_.file("output"));
}

std::string DetachedProgram::errors() const {
    return read_file(files_.file("errors"));
}
