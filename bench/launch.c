/* Starts one measured program and reports what it cost.
 *
 * Usage: bench_launch PROGRAM [ARGUMENTS...]; the report goes to descriptor 3 as one line:
 * "start_ns end_ns wait_status user_us system_us max_rss_kb".
 *
 * A forked child starts with its parent's resident pages, and the kernel keeps that peak
 * across exec, so a program started from a large process reports the parent's peak. This
 * launcher is small and static: what the child reports is the program's own. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { REPORT_FD = 3 };

static long long now_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_launch PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    fcntl(REPORT_FD, F_SETFD, FD_CLOEXEC);
    long long start = now_ns();
    pid_t child = fork();
    if (child < 0) {
        return 1;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
    }
    long long end = now_ns();
    dprintf(REPORT_FD, "%lld %lld %d %lld %lld %ld\n", start, end, status,
            (long long)usage.ru_utime.tv_sec * 1000000LL + usage.ru_utime.tv_usec,
            (long long)usage.ru_stime.tv_sec * 1000000LL + usage.ru_stime.tv_usec, usage.ru_maxrss);
    return 0;
}
