// The consoles to serve: the terminals named, and those the kernel writes to, each one
// followed to the terminal it stands for and served once.
#include "consoles/consoles.h"
#include "consoles/consoles_internal.h"

#include "base/report.h"
#include "base/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A text file's first `size` - 1 bytes; false when it cannot be read.
bool read_small_file(const char* path, char* text, std::size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    std::size_t used = 0;
    while (used + 1 < size) {
        ssize_t got = read(fd, text + used, size - 1 - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    close(fd);
    text[used] = '\0';
    return used > 0;
}

void join(char* out, std::size_t size, const char* a, const char* b, const char* c) {
    std::snprintf(out, size, "%s%s%s", a, b, c);
}

// The last word of `text` (the names in console/active, the real one last).
bool last_word(const char* text, char* out, std::size_t size) {
    const char* end = text + std::strlen(text);
    while (end > text && (end[-1] == ' ' || end[-1] == '\n' || end[-1] == '\t')) {
        --end;
    }
    const char* start = end;
    while (start > text && start[-1] != ' ' && start[-1] != '\n' && start[-1] != '\t') {
        --start;
    }
    std::size_t length = static_cast<std::size_t>(end - start);
    if (length == 0 || length >= size) {
        return false;
    }
    std::memcpy(out, start, length);
    out[length] = '\0';
    return true;
}

// A name for a terminal device: "ttyS0" and "/dev/ttyS0" alike give "/dev/ttyS0", and the
// names that stand for another terminal are followed to it: tty0 to the virtual terminal
// in front, console to the terminal the kernel names last among its consoles. Names are
// kept whole (/dev/serial/by-id/ names are long): false, with ENAMETOOLONG, when the path
// would not fit `size`.
bool resolve_name(const char* root, const char* name, char* path, std::size_t size) {
    int length = 0;
    if (name[0] == '/' && std::strncmp(name, "/dev/", 5) != 0) {
        length = std::snprintf(path, size, "%s%s", root, name); // outside /dev, as given
    } else {
        const char* bare = std::strncmp(name, "/dev/", 5) == 0 ? name + 5 : name;
        char word[FULL_PATH_SIZE];
        for (int hops = 0; hops < 2; ++hops) {
            const char* active = std::strcmp(bare, "tty0") == 0 ? "/sys/class/tty/tty0/active"
                                 : std::strcmp(bare, "console") == 0
                                     ? "/sys/class/tty/console/active"
                                     : nullptr;
            char file[FULL_PATH_SIZE];
            char text[256];
            if (active == nullptr) {
                break;
            }
            join(file, sizeof file, root, active, "");
            if (!read_small_file(file, text, sizeof text) || !last_word(text, word, sizeof word)) {
                break;
            }
            bare = word;
        }
        length = std::snprintf(path, size, "%s/dev/%s", root, bare);
    }
    if (length < 0 || static_cast<std::size_t>(length) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

} // namespace

// The device node the kernel names for a device number, from sysfs: /dev/DEVNAME.
bool path_of_number(const char* root, unsigned major_number, unsigned minor_number, char* path,
                    std::size_t size) {
    char file[FULL_PATH_SIZE];
    std::snprintf(file, sizeof file, "%s/sys/dev/char/%u:%u/uevent", root, major_number,
                  minor_number);
    char text[1024];
    if (!read_small_file(file, text, sizeof text)) {
        return false;
    }
    const char* at = std::strstr(text, "DEVNAME=");
    if (at == nullptr) {
        return false;
    }
    at += 8;
    std::size_t length = std::strcspn(at, "\n");
    std::snprintf(path, size, "%s/dev/%.*s", root, static_cast<int>(length), at);
    return true;
}

// "NAME is no terminal device we can use: WHY", the name escaped.
void report_unusable(const char* name, const char* why) {
    char shown[ESCAPED_NAME_SIZE];
    escape_name(name, shown, sizeof shown);
    tell_problem("%s is no terminal device we can use: %s", shown, why);
}

namespace {

// Adds the terminal at `path` unless it is there already, by device number: /dev/console,
// tty0 and tty1 are often one terminal. Returns false when it is no terminal device, with
// errno telling why (0: /dev/tty, which stands for the opener's terminal). One past the
// sixteenth is a console all the same, left out with a line that says so.
bool add_device(const char* path, ConsoleDevice* out, int* count) {
    struct stat info;
    if (stat(path, &info) != 0) {
        return false;
    }
    if (!S_ISCHR(info.st_mode)) {
        errno = ENOTTY;
        return false;
    }
    if (info.st_rdev == makedev(5, 0)) {
        errno = 0;
        return false;
    }
    for (int i = 0; i < *count; ++i) {
        if (out[i].number == info.st_rdev) {
            return true;
        }
    }
    if (*count >= CONSOLES_MAX) {
        char shown[ESCAPED_NAME_SIZE];
        escape_name(path, shown, sizeof shown);
        tell_problem("%s is left out: at most %d consoles are served", shown, CONSOLES_MAX);
        return true;
    }
    ConsoleDevice& device = out[*count];
    std::snprintf(device.path, sizeof device.path, "%s", path);
    device.number = info.st_rdev;
    ++*count;
    return true;
}

// The enabled lines of /proc/consoles: "ttyS0  -W- (EC p a)    4:64".
int add_proc_consoles(const char* root, const char* text, ConsoleDevice* out, int* count) {
    int found = 0;
    const char* line = text;
    while (*line != '\0') {
        const char* end = std::strchr(line, '\n');
        std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
        char row[256];
        std::size_t kept = length < sizeof row - 1 ? length : sizeof row - 1;
        std::memcpy(row, line, kept);
        row[kept] = '\0';
        line += length + (end != nullptr ? 1 : 0);
        char name[64];
        char flags[32];
        unsigned major_number = 0;
        unsigned minor_number = 0;
        const char* open = std::strchr(row, '(');
        const char* close = open != nullptr ? std::strchr(open, ')') : nullptr;
        if (std::sscanf(row, "%63s", name) != 1 || close == nullptr ||
            std::sscanf(close + 1, " %u:%u", &major_number, &minor_number) != 2) {
            continue;
        }
        std::size_t flag_length = static_cast<std::size_t>(close - open - 1);
        std::snprintf(flags, sizeof flags, "%.*s", static_cast<int>(flag_length), open + 1);
        if (std::strchr(flags, 'E') == nullptr) {
            continue;
        }
        // By its device number: the name is the kernel's and may not be the node's.
        char path[FULL_PATH_SIZE];
        struct stat info;
        bool named =
            resolve_name(root, name, path, sizeof path) && stat(path, &info) == 0 &&
            S_ISCHR(info.st_mode) &&
            (info.st_rdev == makedev(major_number, minor_number) || std::strcmp(name, "tty0") == 0);
        if (!named && !path_of_number(root, major_number, minor_number, path, sizeof path)) {
            continue;
        }
        if (add_device(path, out, count)) {
            ++found;
        }
    }
    return found;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The names in `list`, separated by commas, the blanks around each ignored; each reported
// on standard error when it is no terminal that can be used.
void add_named_consoles(const char* root, const char* list, ConsoleDevice* out, int* count) {
    const char* name = list;
    while (*name != '\0') {
        std::size_t length = std::strcspn(name, ",");
        const char* next = name + length + (name[length] == ',' ? 1 : 0);
        while (length > 0 && is_blank(*name)) {
            ++name;
            --length;
        }
        while (length > 0 && is_blank(name[length - 1])) {
            --length;
        }
        char one[FULL_PATH_SIZE];
        char path[FULL_PATH_SIZE];
        if (length >= sizeof one) {
            std::snprintf(one, sizeof one, "%.60s...", name); // shown cut, never used
            report_unusable(one, std::strerror(ENAMETOOLONG));
        } else if (length > 0) {
            std::memcpy(one, name, length);
            one[length] = '\0';
            if (!resolve_name(root, one, path, sizeof path) || !add_device(path, out, count)) {
                report_unusable(one, errno != 0 ? std::strerror(errno)
                                                : "it stands for the terminal of whoever opens it; "
                                                  "name that terminal");
            }
        }
        name = next;
    }
}

// Every console the kernel writes to: the enabled lines of /proc/consoles, else
// console/active, else /dev/console.
void add_kernel_consoles(const char* root, ConsoleDevice* out, int* count) {
    char path[FULL_PATH_SIZE];
    char text[4096];
    join(path, sizeof path, root, "/proc/consoles", "");
    if (read_small_file(path, text, sizeof text) && add_proc_consoles(root, text, out, count) > 0) {
        return;
    }
    join(path, sizeof path, root, "/sys/class/tty/console/active", "");
    if (read_small_file(path, text, sizeof text)) {
        int found = 0;
        char* save = nullptr;
        for (char* word = strtok_r(text, " \t\n", &save); word != nullptr;
             word = strtok_r(nullptr, " \t\n", &save)) {
            if (resolve_name(root, word, path, sizeof path) && add_device(path, out, count)) {
                ++found;
            }
        }
        if (found > 0) {
            return;
        }
    }
    if (resolve_name(root, "console", path, sizeof path)) {
        add_device(path, out, count);
    }
}
} // namespace

int find_consoles_in(const char* root, const char* list, ConsoleDevice out[CONSOLES_MAX]) {
    const char* lists[] = {list};
    return find_consoles_listed_in(root, lists, 1, out);
}

int find_consoles_listed_in(const char* root, const char* const* lists, int list_count,
                            ConsoleDevice out[CONSOLES_MAX]) {
    int count = 0;
    bool kernel_added = false;
    for (int i = 0; i < list_count; ++i) {
        if (lists[i] != nullptr) {
            add_named_consoles(root, lists[i], out, &count);
        } else if (!kernel_added) {
            kernel_added = true;
            add_kernel_consoles(root, out, &count);
        }
    }
    return count;
}

int find_consoles(const char* const* lists, int list_count, ConsoleDevice out[CONSOLES_MAX]) {
    return find_consoles_listed_in("", lists, list_count, out);
}
