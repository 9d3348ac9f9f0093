// What a command may leave behind: a process that, after a while, takes the terminal's
// foreground for a process group of its own, deaf to SIGTTOU and SIGHUP, and stays.
// Usage: foreground_thief DELAY_MS SECONDS_TO_STAY FILE; FILE gets its pid once it has the
// foreground.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    std::signal(SIGTTOU, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    setpgid(0, 0);
    long delay_ms = std::atol(argv[1]);
    struct timespec delay = {delay_ms / 1000, (delay_ms % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
    // Standard input is /dev/null for a command's `&` where the shell does no job control.
    int terminal = isatty(0) ? 0 : isatty(1) ? 1 : 2;
    if (tcsetpgrp(terminal, getpid()) != 0) {
        std::perror("foreground_thief: tcsetpgrp");
        return 1;
    }
    std::FILE* out = std::fopen(argv[3], "w");
    if (out == nullptr) {
        return 1;
    }
    std::fprintf(out, "%d\n", static_cast<int>(getpid()));
    std::fclose(out);
    sleep(static_cast<unsigned>(std::atoi(argv[2])));
    return 0;
}
