// The wording of the checker's findings: how they name keys, values, places and lengths,
// and what the menu takes instead of a line it does not read.
#pragma once

#include "check/findings.h"
#include "check/reading.h"
#include "config/settings.h"

#include <cstdint>
#include <string>

namespace checker {

// A switch's value as written: ON or OFF.
std::string switch_text(std::int32_t value);

// The value a key keeps when its line is not read, and the verb that goes with it.
std::string built_in_text(const IniKey& key);

// The same with its verb: "the built-in 15 seconds stay".
std::string built_in_stays(const IniKey& key);

// "Menu2= to Menu9=": the entry keys a person can set (slot 1 is the shell's).
std::string entry_keys_text();

// Every key the menu reads: "Menu2= to Menu9=, Timeout= and Pause=".
std::string all_keys_text();

// Where entry 1's shell comes from: "COMSPEC, else SHELL, else /bin/sh".
std::string shell_text();

// A count of characters in whole MiB: "4 MiB".
std::string mib_text(std::int64_t characters);

// A place as findings name it: "line 5", "line 5, column 256".
std::string where(Place place);

// What the menu takes instead of a key line it does not read.
std::string effect_of_missing(const Reading& reading, int index);

// ", so line 9 is never read": the key line a stopped search hides; "" for none.
std::string hidden_text(const Reading& reading, int index);

// A line's length with its line end, "303 characters long", or as far as it was read.
std::string length_text(const Line& line);

// How a finding about a piece of a long line begins, up to the key the piece begins with.
std::string piece_text(const Stretch& stretch);

} // namespace checker
