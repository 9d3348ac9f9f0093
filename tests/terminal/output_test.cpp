// The console's output against a terminal that stops taking bytes: nothing waits, whole
// writes are dropped, and a write the terminal took in part is finished before anything
// else, so the terminal never sees a cut sequence.
#include "terminal/terminal.h"
#include "terminal/terminal_internal.h"

#include "ending_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace {

std::string drain(int master) {
    std::string got;
    char buffer[4096];
    ssize_t length;
    while ((length = read(master, buffer, sizeof buffer)) > 0) {
        got.append(buffer, static_cast<std::size_t>(length));
    }
    return got;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A check in the death test's child that does not hold: its number for the exit status, and
// why on standard error, which the test's failure shows.
int failed(int check, const char* why) {
    std::fprintf(stderr, "check %d failed: %s\n", check, why);
    return check;
}

// Runs in the death test's child; returns 0 when all holds, else the number of the check.
int check_full_terminal() {
    int master = -1;
    int slave = -1;
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        return failed(1, "no pseudo-terminal");
    }
    dup2(slave, 0);
    dup2(slave, 1);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    console_init(on_ending_signal);
    // Nobody reads the terminal: write cells until it takes no more, also after a pause. The
    // kernel moves written bytes on to the reader's side in a worker of its own, which on a
    // busy machine may make room a moment after a write was refused.
    int written = 0; // cells taken
    int refused = 0; // cells refused, each of which may have been taken in part
    char text[32];
    for (int tried = 0;; ++tried) {
        if (tried == 100000 || refused == 100) {
            return failed(2, "the terminal never stayed full, though nobody read it");
        }
        int length = std::snprintf(text, sizeof text, "cell %d", tried);
        if (VioWrtCharStr(text, static_cast<std::uint16_t>(length), 3, 5, 0) == 0) {
            ++written;
            continue;
        }
        ++refused;
        struct timespec settle = {0, 50 * 1000000L};
        nanosleep(&settle, nullptr);
        length = std::snprintf(text, sizeof text, "cell %d", ++tried);
        if (VioWrtCharStr(text, static_cast<std::uint16_t>(length), 3, 5, 0) != 0) {
            ++refused;
            break;
        }
        ++written;
    }
    // Held now: neither cells nor text wait.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        if (VioWrtCharStr("dropped", 7, 3, 5, 0) == 0) {
            return failed(3, "a cell was taken while the terminal was full");
        }
    }
    std::printf("dropped text\n");
    std::fflush(stdout);
    if (seconds_since(start) > 0.5) {
        return failed(4, "writes to the full terminal waited");
    }
    // Read again: the rest of a write taken in part goes first, then new writes go through.
    std::string stream = drain(master);
    if (VioWrtCharStr("end", 3, 3, 5, 0) != 0) {
        return failed(5, "the terminal, read again, took no new cell");
    }
    stream += drain(master);
    // Nothing but whole cells: save, address, text without escapes, restore. Walked by
    // hand, since a regular expression over tens of kilobytes recurses past the stack.
    const std::string cell_open = "\x1b"
                                  "7\x1b[4;6H";
    const std::string cell_close = "\x1b"
                                   "8";
    std::size_t cells = 0;
    for (std::size_t at = 0; at < stream.size(); ++cells) {
        if (stream.compare(at, cell_open.size(), cell_open) != 0) {
            return failed(6, "the terminal got other than a cell's start where one was due");
        }
        std::size_t end = stream.find('\x1b', at + cell_open.size());
        if (end == std::string::npos || stream.compare(end, cell_close.size(), cell_close) != 0) {
            return failed(6, "a cell reached the terminal cut, without its end");
        }
        at = end + cell_close.size();
    }
    // Every cell that went, the last one, and of the refused ones only those taken in part,
    // finished late; never a dropped one.
    std::size_t late = cells - static_cast<std::size_t>(written) - 1;
    if (late > static_cast<std::size_t>(refused) || stream.find("dropped") != std::string::npos) {
        return failed(7, "a cell that was dropped reached the terminal after all");
    }
    if (stream.size() < 5 || stream.compare(stream.size() - 5, 5,
                                            "end\x1b"
                                            "8") != 0) {
        return failed(8, "the last cell written was not the last the terminal got");
    }
    return 0;
}

// A pipe takes a long write in part when it is nearly full.
int check_write_taken_in_part() {
    int ends[2];
    if (pipe(ends) != 0) {
        return failed(1, "no pipe");
    }
    dup2(ends[1], 1);
    close(ends[1]);
    int reader = ends[0];
    console_init(on_ending_signal);
    // Fill the pipe up to about 1000 bytes of room, past the menu's writer.
    int capacity = fcntl(1, F_GETPIPE_SZ);
    std::string filler(static_cast<std::size_t>(capacity - 1000), 'f');
    if (write(1, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
        return failed(2, "the pipe did not take its filler whole");
    }
    // A page and 500 bytes: Linux puts the 500 into the last page's room, then has no page.
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Built with append: g++ 12 at -O3 takes "<" + string for an overlapping copy.
    std::string long_write(1, '<');
    long_write.append(page + 500 - 2, 'a').append(1, '>');
    if (output_write(long_write.data(), long_write.size(), 0)) {
        return failed(3, "a long write went whole into the nearly full pipe");
    }
    if (output_write("next", 4, 0)) {
        return failed(4, "a write passed the rest of one taken in part");
    }
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) | O_NONBLOCK);
    std::string stream = drain(reader);
    if (!output_write("final", 5, 0)) {
        return failed(5, "the pipe, read again, did not take the next write");
    }
    stream += drain(reader);
    if (stream != filler + long_write + "final") {
        return failed(6, "the pipe got other than the filler, the long write whole and the next");
    }
    return 0;
}

TEST(Output, WriteTakenInPartIsFinishedBeforeAnythingElseAndWhatCameMeanwhileIsDropped) {
    EXPECT_EXIT(std::_Exit(check_write_taken_in_part()), testing::ExitedWithCode(0), "");
}

TEST(Output, FullTerminalDropsWholeWritesWithoutWaitingAndNeverCutsASequence) {
    EXPECT_EXIT(std::_Exit(check_full_terminal()), testing::ExitedWithCode(0), "");
}

} // namespace
