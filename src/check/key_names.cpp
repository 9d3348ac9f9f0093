/*
 * Matches names against the menu's keys at three levels of strictness: byte for byte with the '=',
 * whatever the case, and within a few slips of spelling. The first two walk the lookups of a
 * Reading, so they can say which lookup is meant; the last walks the table of keys. Nothing is
 * kept between calls. The loosest match also accepts a correct name, so it is of use only after
 * the case-blind one has failed.
 */
#include "check/key_names.h"

#include "check/text.h"
#include "config/settings.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace checker {

namespace {

// Counts the fewest insertions, deletions and replacements that turn a into b, keeping one row of
// the table: "timout" to "timeout" is 1.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value for j - 1, which row[j - 1] has already lost.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

bool known_key(const Reading& reading, const std::string& name, KnownName* known) {
    std::string lower = lower_case(name);
    for (const Search& search : reading.search) {
        if (search.slot != search.key->first_slot) {
            continue; // the key's other slots: the same name
        }
        std::string key_name = search.key->name;
        std::string key_lower = lower_case(key_name);
        if (!is_entry(search)) {
            if (lower == key_lower) {
                *known = KnownName{static_cast<int>(&search - reading.search), key_name, ""};
                return true;
            }
            continue;
        }
        // A name shorter than the key also compares unequal, so the substr below stays in range.
        if (lower.compare(0, key_lower.size(), key_lower) != 0) {
            continue;
        }
        std::string digits = lower.substr(key_lower.size());
        if (!all_digits(digits)) {
            continue;
        }
        known->canonical = key_name + digits;
        known->number = digits;
        known->search = NOT_FOUND;
        for (const Search& entry : reading.search) {
            // Compared as text, so "menu05" does not name slot 5 and stays NOT_FOUND.
            if (entry.key == search.key && digits == std::to_string(entry.slot)) {
                known->search = static_cast<int>(&entry - reading.search);
            }
        }
        return true;
    }
    return false;
}

bool exact_key_at(const Reading& reading, const std::string& text, std::size_t at,
                  std::string* key) {
    for (const Search& search : reading.search) {
        // compare throws when `at` is past the end of the text; `at` equal to its size is allowed
        // and matches nothing.
        if (text.compare(at, std::strlen(search.key_text), search.key_text) == 0) {
            *key = search.key_text;
            return true;
        }
    }
    return false;
}

bool near_key(const std::string& name, std::string* meant) {
    std::string lower = lower_case(name);
    // For a name of digits alone, npos + 1 wraps to 0 and the stem is empty.
    std::size_t digits = lower.find_last_not_of("0123456789") + 1;
    std::string stem = lower.substr(0, digits);
    std::string number = lower.substr(digits);
    for (const IniKey& key : INI_KEYS) {
        std::string key_lower = lower_case(key.name);
        // Rounded down: "timeout" allows 2 slips, "menu" 1. The first key within its limit wins,
        // not the nearest.
        std::size_t slips = key_lower.size() / 3;
        if (key.setting == nullptr) {
            if (!number.empty() && edit_distance(stem, key_lower) <= slips) {
                *meant = key.name + number;
                return true;
            }
        } else if (stem.size() >= 4 && edit_distance(lower, key_lower) <= slips) {
            *meant = key.name;
            return true;
        }
    }
    return false;
}

} // namespace checker
