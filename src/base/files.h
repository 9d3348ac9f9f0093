// Files and paths: the program's own path, the current directory, PATH, regular files, and
// where the program runs (an initramfs, as root).
//
// The mechanisms room: includes nothing of the project's own.
#pragma once

#include <cstddef>
#include <cstdio>

// Big enough for any path the system gives, so it is never cut silently.
constexpr std::size_t FULL_PATH_SIZE = 4096;

// The absolute path of the running program file; false when it cannot be found.
bool get_program_full_path(const char* program_path, char* out, std::size_t capacity);
// `program_path` made absolute: resolved against the current directory when it holds a
// slash, otherwise searched along PATH. `out` holds FULL_PATH_SIZE bytes. False when no
// such file is found.
bool resolve_program_path(const char* program_path, char* out);
// The current directory; false when it cannot be had within `capacity` bytes.
bool get_current_directory(char* out, std::size_t capacity);
// Why a file was not opened: a named kind, with the system's own error beside it.
enum OpenFailure {
    OPEN_SYSTEM_ERROR, // `system_error` says why: ENOENT, EACCES, EISDIR for a directory...
    OPEN_NOT_REGULAR,  // a pipe, a device, a socket
    OPEN_REFUSED,      // others than root could have changed it (root/menu_file.h)
};
struct OpenError {
    OpenFailure failure;
    int system_error; // errno's value with OPEN_SYSTEM_ERROR, else 0
};
// Opens a regular file for reading. Anything else (a directory, a device, a pipe that
// would block) counts as a file that cannot be opened. On failure (nullptr) `error`, when
// given, says why, and errno holds the system's error (EISDIR for what is no regular file).
std::FILE* open_regular_file(const char* path, OpenError* error = nullptr);

// Whether the menu runs inside an initramfs, before the root file system is mounted: the
// file that systemd and dracut take for the mark of one exists (initrd_release_path, which
// tests point elsewhere). There the passwd holds no password of the machine's root.
extern const char* initrd_release_path;
bool in_initramfs();

// Whether the program runs as root, and so runs its INI file's commands as root: the one
// test of what running as root requires (the INI file trusted, the records, the rescue
// shell).
bool running_as_root();
