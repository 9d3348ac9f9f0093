// The kernel's console messages, held back while the menu is up at boot: a driver's lines
// would scroll the menu off the screen and land in the middle of the countdown.
//
// Several menus may hold at once (a unit for each of two terminals): the first records the
// level it found in the run directory, each keeps a shared lock on that record while it holds,
// and only the last to end puts the level back; never the lowered level another one found.
#include "consoles/kernel_log.h"

#include "base/clock.h"
#include "base/run_directory.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char PRINTK[] = "/proc/sys/kernel/printk";
// Only messages more urgent than this reach the console: emergencies.
constexpr char HELD_LEVEL[] = "1\n";
// In the run directory: the level the first holder found, on which every holder keeps a
// shared lock, and the guard, taken exclusively while a menu joins the holders or leaves.
constexpr char SHARED_LEVEL[] = "console-level";
constexpr char SHARED_GUARD[] = "console-level.lock";
// A menu stopped in the middle of either must not hold the others' start or end for long.
constexpr long GUARD_WAIT_MS = 1000;

struct Level {
    char digits[16]; // with a line end, as written to PRINTK
    std::size_t length;
};

// The level to put back; the process that holds it, which alone puts it back (the
// consoles' menus are its children and share its exit handlers); its lock on the record.
Level found = {};
volatile pid_t holder = 0;
int shared_fd = -1;
volatile sig_atomic_t joining = 0;

bool write_printk(const char* text, std::size_t length) {
    int fd = open(PRINTK, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    ssize_t written = write(fd, text, length);
    close(fd);
    return written == static_cast<ssize_t>(length);
}

// The leading digits of `text` as a level; false when there are none.
bool level_in(const char* text, Level* level) {
    std::size_t length = 0;
    while (text[length] >= '0' && text[length] <= '9' && length < sizeof level->digits - 1) {
        level->digits[length] = text[length];
        ++length;
    }
    if (length == 0) {
        return false;
    }
    level->digits[length] = '\n';
    level->length = length + 1;
    return true;
}

// What `fd` holds from its start, as text of at most `size` - 1 bytes.
bool read_text(int fd, char* text, std::size_t size) {
    ssize_t got = pread(fd, text, size - 1, 0);
    if (got <= 0) {
        return false;
    }
    text[got] = '\0';
    return true;
}

// The leading digits of what `fd` holds from its start; false when there are none.
bool read_level(int fd, Level* level) {
    char text[64];
    return read_text(fd, text, sizeof text) && level_in(text, level);
}

bool read_printk_text(char* text, std::size_t size) {
    int fd = open(PRINTK, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    bool got = read_text(fd, text, size);
    close(fd);
    return got;
}

// Whether printk's text starts with the held level as its whole first field.
bool is_held_level_text(const char* text) {
    std::size_t held = sizeof HELD_LEVEL - 2; // the digits, without the line end
    return std::strncmp(text, HELD_LEVEL, held) == 0 && (text[held] < '0' || text[held] > '9');
}

// Whether the kernel's console level is the held one now.
bool printk_held() {
    char text[64];
    return read_printk_text(text, sizeof text) && is_held_level_text(text);
}

// The level to put back as the kernel shows it. The held level itself is another menu's
// doing whose record could not be had (/run full, say): never the one to put back, the
// kernel's default console level (the fourth field) is.
bool read_printk(Level* level) {
    char text[64];
    if (!read_printk_text(text, sizeof text)) {
        return false;
    }
    const char* field = text;
    for (int skip = is_held_level_text(text) ? 3 : 0; skip > 0 && *field != '\0'; --skip) {
        while (*field >= '0' && *field <= '9') {
            ++field;
        }
        while (*field == ' ' || *field == '\t' || *field == '\n') {
            ++field;
        }
    }
    return level_in(field, level);
}

// The guard, locked exclusively within GUARD_WAIT_MS; -1 without it (each menu then goes
// on by itself, as where /run has no room or the run directory is refused).
int take_guard() {
    int fd = run_directory_open(SHARED_GUARD, O_RDWR | O_CREAT);
    if (fd < 0) {
        return -1;
    }
    long deadline = now_ms() + GUARD_WAIT_MS;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || now_ms() >= deadline) {
            close(fd);
            return -1;
        }
        pause_ms(SHORT_PAUSE_MS);
    }
    return fd;
}

// The level written down in the record `fd`, alone; false when it could not be.
bool record_level(int fd, const Level& level) {
    return ftruncate(fd, 0) == 0 &&
           pwrite(fd, level.digits, level.length, 0) == static_cast<ssize_t>(level.length);
}

// With the guard taken: the level to put back, and a shared lock on its record in
// shared_fd. The first holder takes the level from the kernel and records it; a later one
// takes the record. False when the level cannot be read.
bool join_holders(Level* level) {
    int fd = run_directory_open(SHARED_LEVEL, O_RDWR | O_CREAT);
    if (fd < 0) {
        return read_printk(level);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another menu holds the level: the one to put back is the one it found, or, where
        // it could not record it, what the kernel shows.
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
            if (read_level(fd, level) || read_printk(level)) {
                shared_fd = fd;
                return true;
            }
        }
        close(fd);
        return read_printk(level);
    }
    Level recorded = {};
    // A record that nobody holds, beside a level still lowered, is a killed menu's (SIGKILL
    // cannot be handled): the level it found is the one to put back.
    if (printk_held() && read_level(fd, &recorded)) {
        *level = recorded;
    } else if (!read_printk(level)) {
        close(fd);
        return false;
    }
    // Held even where the level cannot be written down (/run full, the record left empty):
    // a later menu then sees that one holds, and never takes the lowered level for the one
    // to put back.
    (void)record_level(fd, *level);
    if (flock(fd, LOCK_SH) != 0) {
        close(fd);
        return true; // held by this menu alone, as without a record
    }
    shared_fd = fd;
    return true;
}

} // namespace

bool kernel_messages_hold() {
    if (holder != 0) {
        return true;
    }
    joining = 1;
    int guard = take_guard();
    Level level = {};
    bool joined = guard >= 0 ? join_holders(&level) : read_printk(&level);
    bool held = false;
    if (joined) {
        found = level;
        // The handler first: no way out between the change and the means to undo it.
        static bool registered = false;
        if (!registered) {
            registered = std::atexit(kernel_messages_restore) == 0;
        }
        holder = getpid();
        held = write_printk(HELD_LEVEL, sizeof HELD_LEVEL - 1);
        if (!held) {
            holder = 0;
            if (shared_fd >= 0) {
                close(shared_fd);
                shared_fd = -1;
            }
        }
    }
    if (guard >= 0) {
        close(guard);
    }
    joining = 0;
    return held;
}

void kernel_messages_restore() {
    // The consoles' menus leave it to the coordinator that holds it, unless it is gone
    // (killed, so that it could not): then each of them puts the level back as it ends.
    if (holder == 0 || (holder != getpid() && getppid() == holder)) {
        return;
    }
    int saved_errno = errno;
    // A signal in the middle of kernel_messages_hold: the guard is this process's already.
    int guard = shared_fd >= 0 && joining == 0 ? take_guard() : -1;
    bool last = true;
    if (shared_fd >= 0) {
        // Fails while another menu still holds the record: that one puts the level back.
        last = flock(shared_fd, LOCK_EX | LOCK_NB) == 0;
        if (last) {
            // Nothing left recorded: the next menu takes the level from the kernel again.
            run_directory_unlink(SHARED_LEVEL);
        }
        close(shared_fd);
        shared_fd = -1;
    }
    if (last) {
        write_printk(found.digits, found.length);
    }
    holder = 0;
    if (guard >= 0) {
        close(guard);
    }
    errno = saved_errno;
}
