// Trust in a file: the path walked component by component as the kernel walks it, each one
// opened below the last so that no rename in between changes what is judged.
#include "base/trust.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Enough for any passwd or group entry a user or group name comes from.
constexpr std::size_t ENTRY_BUFFER_SIZE = 4096;
constexpr std::size_t NUMBER_SIZE = 24;

// What the walk ends in: any file (its O_PATH descriptor), a regular file opened for
// reading, or a directory opened for the files in it.
enum class Want { PATH, READING, DIRECTORY };

struct Walk {
    uid_t owner;
    // Off while the directory that a walk for one is judged: what is kept in it is opened
    // below it, so nobody else may add a name there, sticky or not.
    bool sticky_counts;
    char* reason;
    std::size_t reason_size;
    int error; // what errno says when the walk refuses
    // The path of what is examined, links resolved and ".." taken back, as reasons name it.
    char shown[FULL_PATH_SIZE];
    std::size_t shown_length;
};

void name_user(uid_t uid, char name[NUMBER_SIZE + ENTRY_BUFFER_SIZE]) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[ENTRY_BUFFER_SIZE];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        std::snprintf(name, NUMBER_SIZE + ENTRY_BUFFER_SIZE, "%s", found->pw_name);
    } else {
        std::snprintf(name, NUMBER_SIZE + ENTRY_BUFFER_SIZE, "%lu",
                      static_cast<unsigned long>(uid));
    }
}

void name_group(gid_t gid, char name[NUMBER_SIZE + ENTRY_BUFFER_SIZE]) {
    struct group entry;
    struct group* found = nullptr;
    char buffer[ENTRY_BUFFER_SIZE];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        std::snprintf(name, NUMBER_SIZE + ENTRY_BUFFER_SIZE, "%s", found->gr_name);
    } else {
        std::snprintf(name, NUMBER_SIZE + ENTRY_BUFFER_SIZE, "%lu",
                      static_cast<unsigned long>(gid));
    }
}

bool refuse(Walk* walk, int error, const char* what, const char* name) {
    walk->error = error;
    if (walk->reason_size > 0) {
        std::snprintf(walk->reason, walk->reason_size, "%s %s%s", walk->shown, what, name);
    }
    return false;
}

bool refuse_error(Walk* walk, int error) {
    return refuse(walk, error, "cannot be examined: ", std::strerror(error));
}

// The path as given, cut to fit when it is too long to walk.
void show_given(Walk* walk, const char* path) {
    std::size_t length = std::min(std::strlen(path), sizeof walk->shown - 1);
    std::memcpy(walk->shown, path, length);
    walk->shown[length] = '\0';
    walk->shown_length = length;
}

void show_root(Walk* walk) {
    walk->shown[0] = '/';
    walk->shown[1] = '\0';
    walk->shown_length = 1;
}

bool show_child(Walk* walk, const char* name, std::size_t length) {
    std::size_t separator = walk->shown_length > 1 ? 1 : 0;
    if (walk->shown_length + separator + length >= sizeof walk->shown) {
        return refuse_error(walk, ENAMETOOLONG);
    }
    if (separator == 1) {
        walk->shown[walk->shown_length++] = '/';
    }
    std::memcpy(walk->shown + walk->shown_length, name, length);
    walk->shown_length += length;
    walk->shown[walk->shown_length] = '\0';
    return true;
}

void show_parent(Walk* walk) {
    char* last = std::strrchr(walk->shown, '/');
    walk->shown_length = last == walk->shown ? 1 : static_cast<std::size_t>(last - walk->shown);
    walk->shown[walk->shown_length] = '\0';
}

// The access ACL as the kernel keeps it (system.posix_acl_access): a version, then entries
// of a tag, permissions and an id, little-endian.
constexpr std::size_t ACL_HEADER_SIZE = 4;
constexpr std::size_t ACL_ENTRY_SIZE = 8;
constexpr std::size_t ACL_ENTRIES_MAX = 64;
constexpr unsigned ACL_VERSION = 2;
constexpr unsigned ACL_TAG_USER = 0x02;
constexpr unsigned ACL_TAG_GROUP_OWNER = 0x04;
constexpr unsigned ACL_TAG_GROUP = 0x08;
constexpr unsigned ACL_TAG_MASK = 0x10;
constexpr unsigned ACL_WRITE = 02;

unsigned little_endian(const unsigned char* bytes, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = count; i > 0; --i) {
        value = value << 8 | bytes[i - 1];
    }
    return value;
}

enum AclWriter { ACL_NONE, ACL_UNKNOWN, ACL_BY_USER, ACL_BY_GROUP, ACL_BY_GROUP_OWNER };

// With an ACL the group write bit is its mask's: who it lets write is in the ACL. Says who
// may write the file `fd` (an O_PATH descriptor) through it besides root and `owner`, with
// their id; ACL_UNKNOWN when there is no ACL to read, or it cannot be read.
AclWriter acl_writer(int fd, uid_t owner, unsigned* id) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    unsigned char acl[ACL_HEADER_SIZE + ACL_ENTRY_SIZE * ACL_ENTRIES_MAX];
    ssize_t got = getxattr(path, "system.posix_acl_access", acl, sizeof acl);
    if (got < static_cast<ssize_t>(ACL_HEADER_SIZE) || little_endian(acl, 4) != ACL_VERSION ||
        (static_cast<std::size_t>(got) - ACL_HEADER_SIZE) % ACL_ENTRY_SIZE != 0) {
        return ACL_UNKNOWN;
    }
    std::size_t count = (static_cast<std::size_t>(got) - ACL_HEADER_SIZE) / ACL_ENTRY_SIZE;
    const unsigned char* entries = acl + ACL_HEADER_SIZE;
    unsigned mask = 07;
    for (std::size_t i = 0; i < count; ++i) {
        if (little_endian(entries + i * ACL_ENTRY_SIZE, 2) == ACL_TAG_MASK) {
            mask = little_endian(entries + i * ACL_ENTRY_SIZE + 2, 2);
        }
    }
    // Named users first, then named groups, then the owning group: the first that may write.
    const unsigned order[] = {ACL_TAG_USER, ACL_TAG_GROUP, ACL_TAG_GROUP_OWNER};
    const AclWriter writers[] = {ACL_BY_USER, ACL_BY_GROUP, ACL_BY_GROUP_OWNER};
    for (std::size_t kind = 0; kind < 3; ++kind) {
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* entry = entries + i * ACL_ENTRY_SIZE;
            unsigned entry_id = little_endian(entry + 4, 4);
            if (little_endian(entry, 2) != order[kind] ||
                (little_endian(entry + 2, 2) & mask & ACL_WRITE) == 0 ||
                (order[kind] == ACL_TAG_USER && (entry_id == 0 || entry_id == owner))) {
                continue;
            }
            *id = entry_id;
            return writers[kind];
        }
    }
    return ACL_NONE;
}

// Whether what `info` describes (the file `fd`) could have been changed by root and the
// owner alone.
bool sound(Walk* walk, int fd, const struct stat& info) {
    char name[NUMBER_SIZE + ENTRY_BUFFER_SIZE];
    if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode) && !S_ISREG(info.st_mode)) {
        return true; // a device, a FIFO, a socket: never read, and the walk says so
    }
    if (info.st_uid != 0 && info.st_uid != walk->owner) {
        name_user(info.st_uid, name);
        return refuse(walk, EPERM, "belongs to user ", name);
    }
    if (S_ISLNK(info.st_mode)) {
        return true; // a link's mode bits mean nothing; only its directory can replace it
    }
    if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0 && walk->sticky_counts) {
        // Others may add names here but not rename or remove root's; the entry walked next
        // is judged by its own owner.
        return true;
    }
    if ((info.st_mode & S_IWOTH) != 0) {
        return refuse(walk, EPERM, "is writable by everyone", "");
    }
    if ((info.st_mode & S_IWGRP) != 0) {
        unsigned id = 0;
        switch (acl_writer(fd, walk->owner, &id)) {
        case ACL_NONE:
            return true; // the mask lets write only those who may
        case ACL_BY_USER:
            name_user(static_cast<uid_t>(id), name);
            return refuse(walk, EPERM, "is writable through its ACL by user ", name);
        case ACL_BY_GROUP:
            name_group(static_cast<gid_t>(id), name);
            return refuse(walk, EPERM, "is writable through its ACL by group ", name);
        case ACL_BY_GROUP_OWNER:
        case ACL_UNKNOWN:
            break;
        }
        name_group(info.st_gid, name);
        return refuse(walk, EPERM, "is writable by group ", name);
    }
    return true;
}

// Opens `name` below `directory` without following it, and judges it.
int open_component(Walk* walk, int directory, const char* name, int flags, struct stat* info) {
    int fd = openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | flags);
    if (fd < 0) {
        refuse_error(walk, errno);
        return -1;
    }
    if (fstatat(fd, "", info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        refuse_error(walk, errno);
        close(fd);
        return -1;
    }
    if (!sound(walk, fd, *info)) {
        close(fd);
        return -1;
    }
    return fd;
}

int open_root(Walk* walk) {
    show_root(walk);
    struct stat info;
    return open_component(walk, AT_FDCWD, "/", O_DIRECTORY, &info);
}

// `name` below `directory` opened for reading with `flags`, as long as it is still the file
// `examined`; refused otherwise.
int open_examined(Walk* walk, int directory, const char* name, int flags,
                  const struct stat& examined) {
    int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        refuse_error(walk, errno);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_dev != examined.st_dev || info.st_ino != examined.st_ino) {
        refuse(walk, EPERM, "was replaced while it was examined", "");
        close(fd);
        return -1;
    }
    return fd;
}

// The regular file `name` below `directory`, found as `examined`, opened for reading. The
// examined file is known to be regular, so opening it cannot block or touch a device;
// O_NONBLOCK only keeps a FIFO put there meanwhile from stalling, and that is refused.
int open_for_reading(Walk* walk, int directory, const char* name, const struct stat& examined) {
    int fd = open_examined(walk, directory, name, O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, examined);
    if (fd < 0) {
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// The directory `name` below `directory`, found as `examined`, opened for the files in it,
// never through a link.
int open_directory(Walk* walk, int directory, const char* name, const struct stat& examined) {
    return open_examined(walk, directory, name, O_DIRECTORY | O_NOFOLLOW, examined);
}

// Puts `target` (a link's, `length` bytes) in front of `rest` in `pending`, which `rest`
// points into.
bool prepend_target(Walk* walk, char pending[FULL_PATH_SIZE], const char* rest, const char* target,
                    std::size_t length) {
    std::size_t rest_length = std::strlen(rest);
    std::size_t total = length + (rest_length > 0 ? 1 + rest_length : 0);
    if (total >= FULL_PATH_SIZE) {
        return refuse_error(walk, ENAMETOOLONG);
    }
    // Made in a buffer of its own: `rest` lies in `pending`.
    char joined[FULL_PATH_SIZE];
    std::memcpy(joined, target, length);
    if (rest_length > 0) {
        joined[length] = '/';
        std::memcpy(joined + length + 1, rest, rest_length);
    }
    joined[total] = '\0';
    std::memcpy(pending, joined, total + 1);
    return true;
}

// The walk itself; the descriptor returned is what `want` asks for.
int walk_path(Walk* walk, const char* path, Want want) {
    char pending[FULL_PATH_SIZE]; // what is still to be walked, from the current directory
    if (path == nullptr || path[0] == '\0') {
        show_given(walk, "\"\"");
        refuse_error(walk, ENOENT);
        return -1;
    }
    std::size_t path_length = std::strlen(path);
    if (path[0] == '/') {
        if (path_length >= sizeof pending) {
            show_given(walk, path);
            refuse_error(walk, ENAMETOOLONG);
            return -1;
        }
        std::memcpy(pending, path, path_length + 1);
    } else {
        // The directories above the current one are on the way too.
        if (getcwd(pending, sizeof pending) == nullptr) {
            show_given(walk, ".");
            refuse_error(walk, errno);
            return -1;
        }
        std::size_t used = std::strlen(pending);
        if (used + 1 + path_length >= sizeof pending) {
            show_given(walk, path);
            refuse_error(walk, ENAMETOOLONG);
            return -1;
        }
        pending[used] = '/';
        std::memcpy(pending + used + 1, path, path_length + 1);
    }

    int directory = open_root(walk);
    if (directory < 0) {
        return -1;
    }
    int links = 0;
    const char* rest = pending;
    for (;;) {
        while (*rest == '/') {
            ++rest;
        }
        if (*rest == '\0') {
            // The path ends in a directory.
            if (want == Want::DIRECTORY) {
                walk->sticky_counts = false;
                struct stat info;
                int opened = -1;
                if (fstat(directory, &info) != 0) {
                    refuse_error(walk, errno);
                } else if (sound(walk, directory, info)) {
                    opened = open_directory(walk, directory, ".", info);
                }
                close(directory);
                return opened;
            }
            refuse(walk, EISDIR, "is not a regular file", "");
            close(directory);
            return -1;
        }
        std::size_t length = std::strcspn(rest, "/");
        char name[NAME_MAX + 1];
        if (length > NAME_MAX) {
            show_child(walk, rest, std::min<std::size_t>(length, NAME_MAX));
            refuse_error(walk, ENAMETOOLONG);
            close(directory);
            return -1;
        }
        std::memcpy(name, rest, length);
        name[length] = '\0';
        rest += length;
        bool followed_by_slash = *rest == '/';
        while (*rest == '/') {
            ++rest;
        }
        bool last = *rest == '\0';
        if (std::strcmp(name, ".") == 0) {
            continue;
        }
        struct stat info;
        if (std::strcmp(name, "..") == 0) {
            show_parent(walk);
            int parent = open_component(walk, directory, "..", O_DIRECTORY, &info);
            close(directory);
            if (parent < 0) {
                return -1;
            }
            directory = parent;
            continue;
        }
        if (!show_child(walk, name, length)) {
            close(directory);
            return -1;
        }
        walk->sticky_counts = !(last && want == Want::DIRECTORY);
        int fd = open_component(walk, directory, name, 0, &info);
        if (fd < 0) {
            close(directory);
            return -1;
        }
        if (S_ISLNK(info.st_mode) && last && want == Want::DIRECTORY) {
            // Opened without following it: a link could be turned elsewhere once judged.
            refuse(walk, ELOOP, "is a symbolic link", "");
            close(fd);
            close(directory);
            return -1;
        }
        if (S_ISLNK(info.st_mode)) {
            char target[FULL_PATH_SIZE];
            ssize_t got = -1;
            int error = ELOOP;
            if (++links <= TRUST_LINK_LIMIT) {
                got = readlinkat(fd, "", target, sizeof target);
                error = got < 0 ? errno : ENAMETOOLONG;
            }
            close(fd);
            if (got < 0 || static_cast<std::size_t>(got) >= sizeof target) {
                refuse_error(walk, error);
                close(directory);
                return -1;
            }
            // A trailing slash stays with the target: "link/" must be a directory.
            const char* after = followed_by_slash && last ? "/" : rest;
            std::size_t target_length = static_cast<std::size_t>(got);
            if (!prepend_target(walk, pending, after, target, target_length)) {
                close(directory);
                return -1;
            }
            rest = pending;
            if (pending[0] == '/') {
                close(directory);
                directory = open_root(walk);
                if (directory < 0) {
                    return -1;
                }
            } else {
                show_parent(walk); // relative to the link's own directory
            }
            continue;
        }
        if (S_ISDIR(info.st_mode) && last && want == Want::DIRECTORY) {
            int opened = open_directory(walk, directory, name, info);
            close(fd);
            close(directory);
            return opened;
        }
        if (S_ISDIR(info.st_mode)) {
            close(directory);
            directory = fd;
            continue;
        }
        if (!last || followed_by_slash) {
            refuse_error(walk, ENOTDIR);
        } else if (want == Want::DIRECTORY) {
            refuse(walk, ENOTDIR, "is not a directory", "");
        } else if (!S_ISREG(info.st_mode)) {
            refuse(walk, EISDIR, "is not a regular file", "");
        } else if (want == Want::PATH) {
            close(directory);
            return fd;
        } else {
            int opened = open_for_reading(walk, directory, name, info);
            close(fd);
            close(directory);
            return opened;
        }
        close(fd);
        close(directory);
        return -1;
    }
}

int judge(const char* path, uid_t owner, char* reason, std::size_t reason_size, Want want) {
    Walk walk;
    walk.owner = owner;
    walk.sticky_counts = true;
    walk.reason = reason;
    walk.reason_size = reason == nullptr ? 0 : reason_size;
    walk.shown[0] = '\0';
    walk.shown_length = 0;
    walk.error = 0;
    if (walk.reason_size > 0) {
        reason[0] = '\0';
    }
    int fd = walk_path(&walk, path, want);
    if (fd < 0) {
        errno = walk.error;
    }
    return fd;
}

} // namespace

int open_trusted_file(const char* path, uid_t owner, char* reason, std::size_t reason_size) {
    return judge(path, owner, reason, reason_size, Want::READING);
}

int open_trusted_directory(const char* path, uid_t owner, char* reason, std::size_t reason_size) {
    return judge(path, owner, reason, reason_size, Want::DIRECTORY);
}

bool file_is_trusted(const char* path, uid_t owner, char* reason, std::size_t reason_size) {
    int fd = judge(path, owner, reason, reason_size, Want::PATH);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}
