// Key-name detection: which of the menu's keys a name is whatever its case, the key a text
// begins with as the menu reads keys, and the key a misspelt name most likely meant.
#pragma once

#include "check/reading.h"

#include <cstddef>
#include <string>

namespace checker {

// A name that is one of the menu's keys whatever its case.
struct KnownName {
    int search;            // the lookup it names; NOT_FOUND for an entry key's name with no
                           // number or with one the menu has no slot for
    std::string canonical; // as the menu writes it: "Menu5", "Timeout"
    std::string number;    // an entry key's number as written
};

// Which key `name` is, whatever its case; false for a name that is none of them.
bool known_key(const Reading& reading, const std::string& name, KnownName* known);

// Whether a key begins at `at` of `text`, exactly as the menu reads keys; which one in
// `*key` ("Timeout=").
bool exact_key_at(const Reading& reading, const std::string& text, std::size_t at,
                  std::string* key);

// Whether `name` is a misspelt key, and which key it most likely meant in `*meant`
// ("Timout" gives "Timeout"). A slip of one letter in three is taken as meant.
bool near_key(const std::string& name, std::string* meant);

} // namespace checker
