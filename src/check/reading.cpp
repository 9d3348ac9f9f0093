/*
 * Reads the file once, stretch by stretch, and lets each of the menu's lookups that has not yet
 * ended try its pattern on the stretch. start_reading has to fill the Reading before find_ends
 * runs, since NOT_FOUND is what tells an open search from an ended one. The values found go into
 * the CheckReport and the places into the Reading, from which still_looked_for names the searches
 * left open.
 */
#include "check/reading.h"

#include "check/text.h"

#include <cstring>
#include <vector>

namespace checker {

namespace {

// The block the readings read through, one after the other.
char stretch_block[PROFILE_BLOCK_SIZE];

// Where a search ends, and what it gives there.
void end_search(Reading* reading, Search* search, const Stretch& stretch, LineMatch how,
                CheckReport* report) {
    search->end = stretch.index;
    search->end_place = Place{stretch.line, stretch.column};
    search->how = how;
    // A search that stops before a value has an end too, but the report keeps what it held for
    // that setting or entry.
    if (how != LineMatch::VALUE) {
        return;
    }
    if (!is_entry(*search)) {
        report->settings[search->row] =
            search->key->mode == PROFILE_SWITCH
                ? switch_number(search->found.value, search->key->built_in)
                : search->found.number;
        return;
    }
    int slot = search->slot;
    reading->entry_has_nul[slot] = stretch.text.find('\0') != std::string::npos;
    reading->entry_outcome[slot] = store_menu_entry(&report->entries[slot], search->found.value);
}

} // namespace

bool is_entry(const Search& search) {
    return search.key->setting == nullptr;
}

void start_reading(Reading* reading, const CheckLimits& limits) {
    int index = 0;
    for (int row = 0; row < INI_KEY_COUNT; ++row) {
        const IniKey& key = INI_KEYS[row];
        for (int slot = key.first_slot; slot <= key.last_slot; ++slot) {
            // The index runs on across the keys, so the slots of all rows together have to fit
            // search[INI_LOOKUP_COUNT]; a key without slots still takes one place.
            Search& search = reading->search[index++];
            search.key = &key;
            search.row = row;
            search.slot = slot;
            ini_key_text(key, slot, false, search.key_text);
            ini_key_text(key, slot, true, search.pattern);
            search.end = NOT_FOUND;
            search.end_place = Place{0, 0};
            search.how = LineMatch::NO_MATCH;
            std::memset(&search.found, 0, sizeof search.found);
            search.hidden = NOT_FOUND;
            search.hidden_place = Place{0, 0};
        }
    }
    for (int slot = 0; slot < MENU_SLOTS; ++slot) {
        reading->entry_outcome[slot] = ENTRY_NO_TITLE;
        reading->entry_has_nul[slot] = false;
    }
    reading->limits = limits;
    reading->stop = NOT_FOUND;
    reading->stop_place = Place{0, 0};
    reading->all_ended = false;
    reading->settled_place = Place{0, 0};
}

LineMatch visit(const Search& search, const Stretch& stretch, ProfileQuery* query) {
    query->mode = search.key->mode;
    return profile_match_line(query, search.pattern, stretch.text.c_str(),
                              static_cast<int>(stretch.text.size()));
}

void step(Stretch* stretch, int length) {
    // The length has to be at least 1, which find_ends ensures by leaving its loop on 0. A piece
    // of 100 characters without a line feed, begun at column 1, puts the next at column 101 of the
    // same line.
    if (stretch->text[static_cast<std::size_t>(length) - 1] == '\n') {
        ++stretch->line;
        stretch->column = 1;
    } else {
        stretch->column += length;
    }
    ++stretch->index;
}

void start_stretches(ProfileReader* reader, std::FILE* file) {
    // Readers started here share stretch_block, so one reading has to be over before the next
    // begins.
    profile_reader_start(reader, file, stretch_block, sizeof stretch_block);
}

void find_ends(std::FILE* file, Reading* reading, CheckReport* report) {
    ProfileReader reader;
    start_stretches(&reader, file);
    char buffer[PROFILE_TEXT_SIZE];
    Stretch stretch{"", 1, 1, 0};
    std::int64_t read = 0;
    std::int64_t settled_at = NOT_FOUND; // characters read when the last search ended
    int searching = INI_LOOKUP_COUNT;
    for (;;) {
        int length = profile_reader_line(&reader, buffer);
        if (length == 0) {
            break;
        }
        // The menu never reads past the last end; a little further is read for the findings.
        if (read >= reading->limits.most || (settled_at != NOT_FOUND && stretch.column == 1 &&
                                             read - settled_at >= reading->limits.after_settled)) {
            // The stretch just fetched is dropped, and its place is the stop. The total may pass
            // limits.most: with a limit of 100 and 90 read, a stretch of 30 is still taken, and
            // the next one stops at 120. The limit after the last end waits for column 1, so as
            // not to cut a line in two.
            reading->stop = stretch.index;
            reading->stop_place = Place{stretch.line, stretch.column};
            break;
        }
        read += length;
        stretch.text.assign(buffer, static_cast<std::size_t>(length));
        for (Search& search : reading->search) {
            // An ended search is not visited again, so the first line that ends it decides and a
            // later duplicate of the key changes nothing.
            if (search.end == NOT_FOUND) {
                LineMatch how = visit(search, stretch, &search.found);
                if (how != LineMatch::NO_MATCH) {
                    end_search(reading, &search, stretch, how, report);
                    if (--searching == 0) {
                        settled_at = read;
                        reading->settled_place = Place{stretch.line, stretch.column};
                    }
                }
            } else if (search.how == LineMatch::ENDS_BEFORE_VALUE && search.hidden == NOT_FOUND &&
                       stretch.column == 1 && starts_with(stretch.text, search.key_text)) {
                // Reached from the stretch after the end at the earliest; column 1 keeps the
                // middle of a long line from passing for a key line.
                search.hidden = stretch.index;
                search.hidden_place = Place{stretch.line, stretch.column};
            }
        }
        step(&stretch, length);
    }
    reading->all_ended = searching == 0;
}

std::string still_looked_for(const Reading& reading) {
    std::vector<std::string> keys;
    for (const Search& search : reading.search) {
        if (search.end == NOT_FOUND) {
            keys.push_back(search.key_text);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // With three keys the joints are nothing, a comma and "and"; with two, i = 1 is already
        // the last and gets "and".
        text += (i == 0 ? "" : i + 1 < keys.size() ? ", " : " and ") + keys[i];
    }
    return text;
}

} // namespace checker
