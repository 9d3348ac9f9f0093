// Without a terminal (a serial console gone, a redirect, a service manager) the menu
// still runs to its end, without waiting on answers that cannot come and without spinning.
#include "support/menu_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Input { DEV_NULL, CLOSED, EMPTY_PIPE };
enum class Output { PIPE, FILE };

struct DetachedRun {
    int status = -1;
    std::string output;
    double seconds = 0;
    double cpu_seconds = 0;
};

double seconds_of(const struct timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

DetachedRun run_detached(const MenuInstall& install, Input input, Output output) {
    int out_pipe[2] = {-1, -1};
    int in_pipe[2] = {-1, -1};
    std::string out_file = install.dir.file("out.txt");
    if (output == Output::PIPE) {
        EXPECT_EQ(pipe(out_pipe), 0);
    }
    if (input == Input::EMPTY_PIPE) {
        EXPECT_EQ(pipe(in_pipe), 0);
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setsid(); // no controlling terminal at all
        if (input == Input::DEV_NULL) {
            int fd = open("/dev/null", O_RDONLY);
            dup2(fd, 0);
            close(fd);
        } else if (input == Input::CLOSED) {
            close(0);
        } else {
            dup2(in_pipe[0], 0);
            close(in_pipe[0]);
            close(in_pipe[1]);
        }
        int out = output == Output::PIPE
                      ? out_pipe[1]
                      : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        if (output == Output::PIPE) {
            close(out_pipe[0]);
        }
        if (chdir(install.dir.path().c_str()) != 0) {
            _exit(126); // started elsewhere the run would show nothing about this setup
        }
        execl(install.program.c_str(), install.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    DetachedRun run;
    if (output == Output::PIPE) {
        close(out_pipe[1]);
    }
    if (input == Input::EMPTY_PIPE) {
        close(in_pipe[0]); // keep the writing end open: input that never comes nor ends
    }
    struct rusage usage {};
    auto deadline = start + std::chrono::seconds(40);
    for (;;) {
        if (output == Output::PIPE) {
            struct pollfd descriptor = {out_pipe[0], POLLIN, 0};
            if (poll(&descriptor, 1, 20) > 0) {
                char buffer[4096];
                ssize_t got = read(out_pipe[0], buffer, sizeof buffer);
                if (got > 0) {
                    run.output.append(buffer, static_cast<std::size_t>(got));
                }
            }
        } else {
            usleep(20000);
        }
        if (wait4(pid, &run.status, WNOHANG, &usage) == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &run.status, 0, &usage);
            ADD_FAILURE() << "the program hung";
            break;
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    if (output == Output::PIPE) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(out_pipe[0], buffer, sizeof buffer)) > 0) {
            run.output.append(buffer, static_cast<std::size_t>(got));
        }
        close(out_pipe[0]);
    } else {
        std::ifstream in(out_file);
        run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (input == Input::EMPTY_PIPE) {
        close(in_pipe[1]);
    }
    return run;
}

struct Setup {
    const char* name;
    Input input;
    Output output;
};

std::ostream& operator<<(std::ostream& out, const Setup& s) {
    return out << s.name;
}

class NoTerminal : public testing::TestWithParam<Setup> {};

TEST_P(NoTerminal, RunsToItsTimeoutAndExitsZeroWithoutSpinning) {
    MenuInstall install("Menu2=Two!true\nTimeout=2\n");
    DetachedRun run = run_detached(install, GetParam().input, GetParam().output);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.output.find("\t2) Two\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nTimeout reached - Exit OS/2 Morvane\n"), std::string::npos);
    // No escape sequences where there is no terminal to read them.
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    EXPECT_GE(run.seconds, 1.9);
    EXPECT_LT(run.seconds, 15.0);
    // Twenty passes that sleep: a busy loop would burn the whole two seconds.
    EXPECT_LT(run.cpu_seconds, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Setups, NoTerminal,
                         testing::Values(Setup{"dev_null_to_pipe", Input::DEV_NULL, Output::PIPE},
                                         Setup{"dev_null_to_file", Input::DEV_NULL, Output::FILE},
                                         Setup{"closed_to_pipe", Input::CLOSED, Output::PIPE},
                                         Setup{"silent_pipe_to_file", Input::EMPTY_PIPE,
                                               Output::FILE}));

TEST(NoTerminal, MissingIniKeyWaitDoesNotHangWhenInputHasEnded) {
    MenuInstall install(std::nullopt);
    DetachedRun run = run_detached(install, Input::DEV_NULL, Output::PIPE);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.output.find("Could not open INI-File " + install.dir.file("Morvane.INI") +
                              "! Working with defaults...\n\aPress any key to continue...\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Timeout reached - Exit OS/2 Morvane"), std::string::npos);
    // The built-in 15 seconds.
    EXPECT_GE(run.seconds, 14.5);
    EXPECT_LT(run.cpu_seconds, 1.5);
}

} // namespace
