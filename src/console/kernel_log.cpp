// The kernel's console messages, held back while the menu is up at boot: a driver's lines
// would scroll the menu off the screen and land in the middle of the countdown.
#include "console/console.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char PRINTK[] = "/proc/sys/kernel/printk";
// Only messages more urgent than this reach the console: emergencies.
constexpr char HELD_LEVEL[] = "1\n";

// The console level as found, as its digits; the process that holds it, which alone puts
// it back (the consoles' menus are its children and share its exit handlers).
char found_level[16];
std::size_t found_length = 0;
volatile pid_t holder = 0;

bool write_printk(const char* text, std::size_t length) {
    int fd = open(PRINTK, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    ssize_t written = write(fd, text, length);
    close(fd);
    return written == static_cast<ssize_t>(length);
}

} // namespace

bool kernel_messages_hold() {
    if (holder != 0) {
        return true;
    }
    int fd = open(PRINTK, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    char text[64];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) {
        return false;
    }
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(got) && length < sizeof found_level - 1 &&
           text[length] >= '0' && text[length] <= '9') {
        found_level[length] = text[length];
        ++length;
    }
    if (length == 0) {
        return false;
    }
    found_level[length] = '\n';
    found_length = length + 1;
    // The handler first: no way out between the change and the means to undo it.
    static bool registered = false;
    if (!registered) {
        registered = std::atexit(kernel_messages_restore) == 0;
    }
    holder = getpid();
    if (!write_printk(HELD_LEVEL, sizeof HELD_LEVEL - 1)) {
        holder = 0;
        return false;
    }
    return true;
}

void kernel_messages_restore() {
    if (holder == 0 || holder != getpid()) {
        return;
    }
    int saved_errno = errno;
    write_printk(found_level, found_length);
    holder = 0;
    errno = saved_errno;
}
