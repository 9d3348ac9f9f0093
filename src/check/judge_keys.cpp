// The judges of key lines: a key's later lines that the menu never reads, and the line of a
// key with a scanned value (Timeout=, Pause=).
#include "check/judges.h"

#include "check/text.h"
#include "check/wording.h"
#include "config/menu_table.h"
#include "config/profile.h"
#include "config/settings.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace checker {

namespace {

// The first word of `text` as the scan reads one, shortened for a message.
std::string first_word(const std::string& text) {
    char word[PROFILE_TEXT_SIZE];
    // Passing c_str() makes a NUL byte end the text, so nothing after one is shown.
    read_word(profile_skip_space(text.c_str()), word);
    std::string shown = word;
    // The cut is by bytes: a word of 25 becomes its first 20 and three dots.
    return shown.size() > 20 ? shown.substr(0, 20) + "..." : shown;
}

// Where the value the scan took ends in a line that gave one, and whether the digits
// written were beyond the range the number is held in.
const char* value_end(const Search& search, const Stretch& stretch, bool* clamped) {
    // The stretch must begin with the whole key, as its length is skipped unseen. The pointer
    // returned points into the stretch's own text and is good only as long as that is unchanged.
    const char* start = profile_skip_space(stretch.text.c_str() + std::strlen(search.key_text));
    *clamped = false;
    if (search.key->mode == PROFILE_NUMBER) {
        std::int32_t number = 0;
        const char* end = read_number(start, &number, clamped);
        // Where no number could be read, nothing was taken, so the value ends where it would have
        // begun.
        return end != nullptr ? end : start;
    }
    char word[PROFILE_TEXT_SIZE];
    // Only the end is wanted here; the word itself is dropped.
    return read_word(start, word);
}

// What stands after the value that the scan took, up to a NUL byte: ignored by the menu.
std::string after_value(const Search& search, const Stretch& stretch) {
    bool clamped = false;
    // Making a string from the pointer stops at a NUL byte. For "Timeout=30 sec\n" it holds "
    // sec\n", and the loop below leaves " sec"; for "Timeout=30\n" the line end alone is trimmed
    // to nothing, which callers take as no text. Blanks in front stay.
    std::string rest = value_end(search, stretch, &clamped);
    while (!rest.empty() && profile_is_space(rest.back())) {
        rest.pop_back();
    }
    return rest;
}

} // namespace

// Tells two reasons for a line going unread by how the key's search ended: at an earlier line
// without a value, or at an earlier line that gave one. Either is an error, because what is
// written here has no effect.
void check_unread_key_line(const Reading& reading, int search_index, const Stretch& stretch,
                           Findings* findings) {
    const Search& search = reading.search[search_index];
    if (stretch.column != 1) {
        return; // a piece of a long line: the long line's own warning covers it
    }
    if (search.how == LineMatch::ENDS_BEFORE_VALUE) {
        // The finding on the stopping line already tells of this line through hidden_text, so
        // saying it here would count the same mistake twice.
        if (search.hidden == stretch.index) {
            return; // named by the line that stops the search
        }
        add(findings, stretch.line, true,
            std::string(search.key_text) + " is given again: this line is never read, since the " +
                "search for " + search.key_text + " stops at " + where(search.end_place),
            Kind{FindingKind::KEY_AGAIN_AFTER_STOP, search_index});
        return;
    }
    add(findings, stretch.line, true,
        std::string(search.key_text) + " is given again: the menu reads only the first one, at " +
            where(search.end_place) + ", and never this line",
        Kind{FindingKind::KEY_AGAIN, search_index});
}

// Sorts the line by `how`, which is how this one stretch matched, and leaves early for each case
// without a value. What is past those returns gave the key its value, so only there are the stored
// setting, the range and the text after the value looked at.
void check_scan_line(const Reading& reading, int index, const Stretch& stretch, LineMatch how,
                     Findings* findings) {
    const Search& search = reading.search[index];
    std::string name = search.key_text;
    std::size_t key_length = name.size();
    bool number = search.key->mode == PROFILE_NUMBER;
    std::string built_in = built_in_text(*search.key);
    std::size_t nul = stretch.text.find('\0');
    // Also serves as a flag: it is empty exactly when the stretch holds no NUL byte, which the
    // last check relies on.
    std::string nul_text = nul == std::string::npos
                               ? ""
                               : " (the line holds a NUL byte at column " +
                                     std::to_string(stretch.column + static_cast<int>(nul)) +
                                     ", and the menu reads it only up to there)";
    if (stretch.column != 1 && how == LineMatch::NO_MATCH) {
        return; // a piece passed over: the long line's own warning covers it
    }
    // This case says both things in one finding, that the key sits in a piece and that it stops
    // the search, and returns, so that the two general findings below do not repeat it.
    if (stretch.column != 1 && how == LineMatch::ENDS_BEFORE_VALUE &&
        starts_with(stretch.text, search.key_text)) {
        add(findings, stretch.line, true,
            piece_text(stretch) + name + " with nothing after it" + nul_text +
                "; the menu stops looking for " + name + " there and keeps " + built_in +
                hidden_text(reading, index),
            Kind{FindingKind::VALUE_MISSING_IN_PIECE, index});
        return;
    }
    // No return: a piece that gives a value goes on to have that value judged like any other line.
    if (stretch.column != 1) {
        add(findings, stretch.line, true,
            piece_text(stretch) + name + ", so it is read as a line of its own",
            Kind{FindingKind::KEY_IN_PIECE, index});
    }
    if (how == LineMatch::ENDS_BEFORE_VALUE) {
        // The search can also end here without the whole key in the line. That is worth a finding
        // only if hidden_text has something to tell; otherwise the line is left without one.
        if (!starts_with(stretch.text, search.key_text)) {
            std::string hidden = hidden_text(reading, index);
            if (!hidden.empty()) {
                add(findings, stretch.line, true,
                    "this line breaks off at a NUL byte partway through " + name +
                        ", and the menu's search for " + name + " stops here" + hidden,
                    Kind{FindingKind::KEY_CUT_BY_NUL, index});
            }
            return;
        }
        add(findings, stretch.line, true,
            name + " has no value" + nul_text + ": the menu stops looking for " + name +
                " here and keeps " + built_in + hidden_text(reading, index),
            Kind{FindingKind::VALUE_MISSING, index});
        return;
    }
    // The word as written, for the messages: "Timeout=abc\n" gives "abc". It can differ from the
    // number taken, so the two are kept apart below.
    std::string written = first_word(stretch.text.substr(key_length));
    // Unlike a missing value, this does not stop the search: a later line may still give the
    // value, which is why the message asks effect_of_missing instead of naming the built-in value
    // outright.
    if (how == LineMatch::NO_MATCH) {
        add(findings, stretch.line, true,
            name + written + " is not a number: the menu passes this line over, and " +
                effect_of_missing(reading, index),
            Kind{FindingKind::NOT_A_NUMBER, index});
        return;
    }
    // Read only now, since before the returns above the setting need not come from this line.
    std::int32_t value = findings->report->settings[search.row];
    if (number) {
        // The wait as the countdown holds it, in 16 bits: 7000 seconds are 70000 tenths, which
        // wrap to 70000 - 65536 = 4464, or 446.4 seconds.
        std::uint16_t ticks = ticks_for_timeout(value);
        bool clamped = false;
        // Called only for `clamped`; the end it returns is not used. Digits such as 99999999999 do
        // not fit in 32 bits, so the message adds the number that was held in their place.
        value_end(search, stretch, &clamped);
        std::string taken = clamped ? " (taken as " + std::to_string(value) + ")" : "";
        if (value < search.key->lowest || value > search.key->highest) {
            // A wrapped wait can come out as exactly 0: 32768 seconds are 327680 tenths, five
            // times 65536.
            std::string waits = ticks == 0 ? "the menu does not wait at all"
                                           : "the menu waits " + seconds_text(ticks);
            add(findings, stretch.line, true,
                name + written + taken +
                    (value < 0 ? " is negative" : " is more than the countdown holds") +
                    ": it counts tenths of a second in " +
                    std::to_string(std::numeric_limits<CountdownTicks>::digits) + " bits, up to " +
                    std::to_string(search.key->highest) + " seconds, and wraps, so " + waits +
                    " instead",
                Kind{FindingKind::TIMEOUT_WRAPS, index});
        } else if (value == 0) {
            // A zero within the range is a legal choice, so this is no error, only a reminder of
            // what it does.
            add(findings, stretch.line, false,
                name + "0: the menu does not wait at all; the boot goes on as soon as it is "
                       "drawn",
                Kind{FindingKind::NO_COUNTDOWN, index});
        }
    } else {
        ProfileQuery query;
        // Asks for the word again, because the setting holds a number whether or not the word was
        // understood. The -1 is what switch_number hands back for a word that is neither, and it
        // cannot be confused with a real switch value of 0 or more.
        visit(search, stretch, &query);
        if (switch_number(query.value, -1) < 0) {
            add(findings, stretch.line, true,
                name + written + " is neither " + switch_text(search.key->highest) + " nor " +
                    switch_text(search.key->lowest) + ": the menu keeps " + built_in,
                Kind{FindingKind::NOT_A_SWITCH, index});
        }
    }
    // Checked even after a finding on the value itself, so a line can be told both that its value
    // wraps and that text follows it.
    std::string rest = after_value(search, stretch);
    if (!rest.empty()) {
        std::string taken =
            number ? std::string(search.key->what) + " is " + std::to_string(value) + " seconds"
                   : "the switch reads " + written;
        // A number is shown as it was taken, because the written word can run on past the digits,
        // as in "30sec", and would then repeat the text said to be ignored.
        std::string shown = number ? std::to_string(value) : written;
        // Only the first word of the rest is quoted. For "Pause=ON ; note" that is ";", and the
        // blanks before it are skipped so that the hint about comments is added.
        add(findings, stretch.line, false,
            "the text after " + name + shown + " (" + quoted_text(first_word(rest)) +
                ") is ignored: " + taken +
                (*profile_skip_space(rest.c_str()) == ';'
                     ? "; a ';' starts a comment only at the start of a line"
                     : ""),
            Kind{FindingKind::TEXT_AFTER_VALUE, index});
    }
    // The findings on a missing value carry this in their own text and have returned, so it is
    // said separately only for a line that gave a value.
    if (!nul_text.empty()) {
        add(findings, stretch.line, false,
            "a NUL byte at column " + std::to_string(stretch.column + static_cast<int>(nul)) +
                ": the menu reads this line only up to it",
            Kind{FindingKind::NUL_IN_KEY_LINE, index});
    }
}

} // namespace checker
