// What running as root requires: the INI file read only when nobody but root could have
// changed it, since the menu runs its commands as root.
//
// The root room: uses the command, terminal and mechanisms rooms below it, never the
// consoles room beside it.
#pragma once

#include "base/files.h"

#include <cstddef>
#include <cstdio>

// Whether the menu reads its INI file only when root alone could have changed it: when it
// runs as root, and so runs the file's commands as root.
bool menu_file_checked();

// Opens the INI file as the menu reads it. When menu_file_checked(), through
// open_trusted_file(path, 0): a file that others could have changed gives nullptr with
// OPEN_REFUSED in `error` and the reason in `refusal` (cut to `refusal_size`); one that is
// missing, no regular file or cannot be read gives `error` as open_regular_file gives it,
// so that its message stays the same. Otherwise open_regular_file itself.
std::FILE* open_menu_file(const char* path, OpenError* error, char* refusal,
                          std::size_t refusal_size);
