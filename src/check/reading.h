// The checker's first reading of a file: the menu's lookups, where the search of each ends
// and what it gives there, the key line each stopped search hides, and where the check
// stops reading.
#pragma once

#include "check/check.h"
#include "config/profile.h"
#include "config/settings.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace checker {

constexpr int NOT_FOUND = -1;

// Line numbers, columns and counts are ints: the limits keep them far below their range.
static_assert(CHECK_LIMITS.most + PROFILE_LINE_MAX < std::numeric_limits<int>::max() / 2);

struct Place {
    int line;
    int column;
};

// One stretch as the menu reads it (at most PROFILE_LINE_MAX characters): a line, or a
// piece of one.
struct Stretch {
    std::string text; // NUL bytes included
    int line;
    int column;         // 1-based, in characters as read
    std::int64_t index; // counted from 0 in stretches, the same in both readings
};

// One of the menu's lookups, and where its search from the top ends: the stretch and how
// (a VALUE found, or ENDS_BEFORE_VALUE: stopped), with what the stretch gave.
struct Search {
    const IniKey* key;
    int row;                          // the key's row in INI_KEYS
    int slot;                         // the entry's slot for a key with slots; else 0
    char key_text[INI_KEY_TEXT_SIZE]; // what the line must begin with: "Menu5=", "Timeout="
    char pattern[INI_KEY_TEXT_SIZE];  // what the lookup matches: "Menu5=", "Timeout=%d"
    std::int64_t end;                 // NOT_FOUND: no stretch read ends it
    Place end_place;
    LineMatch how;
    ProfileQuery found;
    // For a search that stops: the first key line below its end, which it never reads.
    std::int64_t hidden;
    Place hidden_place;
};

// What the first reading learns, before any line is judged.
struct Reading {
    Search search[INI_LOOKUP_COUNT];
    int entry_outcome[MENU_SLOTS];
    bool entry_has_nul[MENU_SLOTS];
    CheckLimits limits;
    std::int64_t stop; // the first stretch not read; NOT_FOUND: read to the end
    Place stop_place;
    bool all_ended;      // every search ends before `stop`
    Place settled_place; // where the last of them ends
};

// A lookup of an entry key (Menu1= to Menu9=) rather than of a setting.
bool is_entry(const Search& search);

// The menu's lookups in their order, each named as the menu names its key, none ended.
void start_reading(Reading* reading, const CheckLimits& limits);

// The lookup's visit of one stretch: what it gives the key's pattern, a VALUE into `query`.
LineMatch visit(const Search& search, const Stretch& stretch, ProfileQuery* query);

// Starts `reader` on `file` from its first byte: both readings take the stretches the
// menu's lookups take, through the menu's own block reader.
void start_stretches(ProfileReader* reader, std::FILE* file);

// Moves `stretch` past its text: the next one starts a line after a line feed.
void step(Stretch* stretch, int length);

// The first reading: where each of the menu's lookups ends and what it gives, the key line
// each stopped search hides, and where the check stops reading.
void find_ends(std::FILE* file, Reading* reading, CheckReport* report);

// The keys whose lookups go on past where the check stops: "Menu1=, Menu6= and Pause=".
std::string still_looked_for(const Reading& reading);

} // namespace checker
