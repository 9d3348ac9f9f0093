// Text as it may be written where a reader must see it as it is: on a terminal, in a log.
//
// The mechanisms room: includes nothing of the project's own.
#pragma once

#include "base/files.h"

#include <cstddef>

// A name as it may be written to a terminal: control characters and DEL as \xHH, a
// backslash as \\; cut between escapes to fit `size`. ESCAPED_NAME_SIZE holds any path.
constexpr std::size_t ESCAPED_NAME_SIZE = 4 * FULL_PATH_SIZE;
void escape_name(const char* name, char* out, std::size_t size);
