// Whether a file is one that nobody but root could have changed: the INI file whose
// commands the menu runs as root, the run directory root writes in.
//
// The mechanisms room: includes nothing of the project's own but the files beside it.
#pragma once

#include "base/files.h"

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

// How many symbolic links a walk follows, as the kernel's own limit (ELOOP beyond it).
constexpr int TRUST_LINK_LIMIT = 40;
// Holds any reason in full: a path and the words after it.
constexpr std::size_t TRUST_REASON_SIZE = FULL_PATH_SIZE + 96;

// Opens `path` for reading when the file and every directory on the way to it, through
// every symbolic link (each link's own directory, then its target walked in turn), can be
// changed by nobody but root and `owner` (0: root alone; tests pass their own uid):
//  - each belongs to root or to `owner`, the links among them too;
//  - none but the links is writable by group or others. Unlike sudo, which lets the
//    group it is told to trust write, a group write bit is refused whatever the group,
//    as OpenSSH's StrictModes refuses it: group 0 is not root. With an ACL the group bits
//    are its mask: the ACL is read, and refused when it lets another user or group write
//    ("is writable through its ACL by user alice"), taken when it lets only root and the
//    owner write (the owning group's entry counts as the group bits would);
//  - a directory with the sticky bit (/tmp) may be writable by anyone: others cannot
//    replace what root owns there, and what stands in it must belong to root as above;
//  - the last is a regular file: a device, a FIFO or a socket is that, whoever may write
//    it.
// The walk opens each component below the one before (O_PATH, O_NOFOLLOW), so that what
// is examined is what is read: the descriptor returned (read-only, close-on-exec) is of
// the very file examined; a file put in its place meanwhile is refused, never read. A relative
// `path` is walked from
// "/" through the current directory. Returns -1 when refused or on an error, with the
// reason in `reason` (cut to `reason_size`), naming the file or directory at fault:
//   "/etc/morvane/Morvane.INI is writable by group staff" (the number without a name)
//   "/etc/morvane/Morvane.INI is writable through its ACL by user alice"
//   "/etc/morvane is writable by everyone"
//   "/etc/morvane/Morvane.INI belongs to user alice"
//   "/etc/morvane/Morvane.INI is not a regular file"
//   "/etc/morvane cannot be examined: No such file or directory"
// errno tells them apart: EPERM for an owner or a write bit (and for a file replaced while
// examined), EISDIR for what is no regular file, as open_regular_file says it, and the
// system's own error for a walk that failed (ENOENT, ENOTDIR, ELOOP, ...). No memory is
// allocated; nothing is left open but the descriptor returned.
int open_trusted_file(const char* path, uid_t owner, char* reason, std::size_t reason_size);

// The same walk for the directory at `path`, opened (read-only, O_DIRECTORY, close-on-exec)
// for the files root keeps in it, which are opened below the descriptor: the directory
// itself must not be writable by group or others even with the sticky bit (another user
// could put a name there before root does), and is opened without following a link
// ("/run/morvane is a symbolic link", ELOOP); what is no directory gives ENOTDIR ("... is
// not a directory"). errno and `reason` otherwise as above.
int open_trusted_directory(const char* path, uid_t owner, char* reason, std::size_t reason_size);

// The same judgement, errno as above, without opening the file. A file judged so may be
// replaced by root or `owner` before it is opened: read through open_trusted_file.
bool file_is_trusted(const char* path, uid_t owner, char* reason, std::size_t reason_size);
