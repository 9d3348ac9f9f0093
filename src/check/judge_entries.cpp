// The judge of an entry's line: what the menu shows and runs for it, or why it leaves it
// out.
#include "check/judges.h"

#include "base/text.h"
#include "check/wording.h"
#include "config/menu_table.h"
#include "config/settings.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace checker {

namespace {

// Goes through the text one character at a time and stops at the first byte that starts no valid
// one. `*bad` is set only when the result is false: "ab" followed by 0xFF gives 2, counted from 0.
// An empty text is valid.
bool valid_utf8(const std::string& text, std::size_t* bad) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = utf8_character(bytes + i, text.size() - i);
        // A length of 0 marks a malformed character. Returning here also keeps the loop from
        // standing still, since `i` would not grow.
        if (length == 0) {
            *bad = i;
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

// Works from what the reading already decided: the outcome for the slot says whether the entry was
// left out, and the stored entry says what the menu holds. A left-out entry gets its reason and
// nothing more. One that was kept can collect several findings, on its title, its width and its
// command.
void check_entry_line(const Reading& reading, int index, const Stretch& stretch,
                      Findings* findings) {
    int slot = reading.search[index].slot;
    std::string entry = "entry " + std::to_string(slot);
    std::string key = reading.search[index].key_text;
    std::size_t key_length = key.size();
    // No return here: that the entry sits in a piece of a longer line is said in addition to
    // whatever is wrong with the entry itself.
    if (stretch.column != 1) {
        add(findings, stretch.line, true,
            piece_text(stretch) + key + ", so it sets " + entry + " as a line of its own",
            Kind{FindingKind::ENTRY_IN_PIECE, index});
    }
    // Must come before the outcome and the stored entry are looked at, since the line is ignored
    // whatever it says.
    if (slot == SHELL_SLOT) {
        add(findings, stretch.line, true,
            key + " is ignored: " + entry + " is always the shell (" + shell_text() + "); use " +
                entry_keys_text(),
            Kind{FindingKind::SHELL_ENTRY, index});
        return;
    }
    const MenuEntry& stored = findings->report->entries[slot];
    std::string value = stretch.text.substr(key_length);
    // Tells a stretch that reached the end of its line from one that broke off before it. The last
    // line of a file may also lack the line end.
    bool at_line_end = !stretch.text.empty() && stretch.text.back() == '\n';
    switch (reading.entry_outcome[slot]) {
    case ENTRY_NO_TITLE:
        // One outcome has three causes, so their order matters: a NUL byte first, as the bytes
        // around it could pass for either of the others, then nothing after the key, and what
        // remains is a value with no title before its '!'.
        if (reading.entry_has_nul[slot]) {
            add(findings, stretch.line, true,
                entry + " is left out: its line holds a NUL byte (at column " +
                    std::to_string(stretch.column + static_cast<int>(stretch.text.find('\0'))) +
                    "), and a command is never run in part",
                Kind{FindingKind::ENTRY_NUL, index});
        } else if (value.empty()) {
            add(findings, stretch.line, false, key + " is empty: " + entry + " is not shown",
                Kind{FindingKind::ENTRY_EMPTY, index});
        } else {
            add(findings, stretch.line, true,
                entry + " is left out: there is no title before the '!'",
                Kind{FindingKind::ENTRY_WITHOUT_TITLE, index});
        }
        return;
    case ENTRY_TITLE_TOO_LONG:
    case ENTRY_COMMAND_TOO_LONG: {
        // Said once the whole line is read: a line read in pieces is named by its length.
        int outcome = reading.entry_outcome[slot];
        // The text is made in end_line, after this function has returned, so the lambda holds
        // copies of all it needs. Capturing `value` or `entry` by reference would leave it reading
        // destroyed strings.
        add_at_line_end(
            findings, stretch.line, true,
            [entry, value, at_line_end, outcome](const Line& line) {
                // With more than one stretch and no line end in this one, the sizes below would
                // measure only a piece, so the length of the whole line is given instead. A
                // stretch that does hold the line end is measured by its title or command.
                if ((line.count > 1 || line.cut) && !at_line_end) {
                    return entry + " is left out: its line is " + length_text(line) +
                           ", and the menu reads at most " + std::to_string(PROFILE_LINE_MAX) +
                           " at a time";
                }
                if (outcome == ENTRY_TITLE_TOO_LONG) {
                    bool bang = value.find('!') != std::string::npos;
                    std::string title = value.substr(0, std::strcspn(value.c_str(), "!"));
                    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which
                    // gives one for each character: "Café" is 5 bytes but 4 letters. The two sizes
                    // differ only when such bytes are present, and then both are told, as the
                    // limit is in bytes.
                    std::size_t letters = static_cast<std::size_t>(std::count_if(
                        title.begin(), title.end(), [](char c) { return (c & 0xC0) != 0x80; }));
                    std::string size = std::to_string(title.size()) + " characters long";
                    if (letters != title.size()) {
                        size = std::to_string(title.size()) + " bytes long (" +
                               std::to_string(letters) +
                               " characters: one outside ASCII takes two bytes or more)";
                    }
                    return entry + " is left out: its title is " + size +
                           (bang ? ""
                                 : " with the line end, which belongs to it when there is no '!'") +
                           ", and at most " + std::to_string(sizeof(MenuEntry::title) - 1) + " fit";
                }
                // What follows the '!', line end included: for "ab!ls\n" that is 6 - 2 - 1 = 3.
                // The value must hold a '!' for this to count anything.
                std::size_t command = value.size() - std::strcspn(value.c_str(), "!") - 1;
                return entry + " is left out: its command is " + std::to_string(command) +
                       " characters long with its line end, and at most " +
                       std::to_string(sizeof(MenuEntry::command) - 1) + " fit";
            },
            Kind{FindingKind::ENTRY_TOO_LONG, index});
        return;
    }
    default:
        break;
    }
    std::string title = stored.title;
    std::string command = stored.command;
    bool has_bang = value.find('!') != std::string::npos;
    // Returns at once, since such a line has no '!' either and would otherwise be reported a
    // second time below.
    if (title == "\n") {
        add(findings, stretch.line, false,
            key + " has nothing after it: the menu shows '" + std::to_string(slot) +
                ")' with no title and an empty line below it, and choosing " +
                std::to_string(slot) + " only beeps",
            Kind{FindingKind::ENTRY_LINE_END_ONLY, index});
        return;
    }
    // Without a '!' the title takes the rest of the line, line end included. Only a last line that
    // the file does not end with a line feed, or a piece, comes without it.
    if (!has_bang) {
        add(findings, stretch.line, false,
            entry + " has no '!', so no command: choosing " + std::to_string(slot) + " only beeps" +
                (title.back() == '\n'
                     ? ", and the title keeps the line end, so an empty line follows it on the "
                       "menu"
                     : ""),
            Kind{FindingKind::ENTRY_WITHOUT_BANG, index});
    } else if (command == "\n") {
        // A lone line end still counts as a command and is run, while an empty string, judged
        // next, means the text ended right at the '!', and the choice only beeps.
        add(findings, stretch.line, false,
            entry + " has nothing after the '!': choosing " + std::to_string(slot) +
                " runs an empty command line, which does nothing, and the menu is drawn again",
            Kind{FindingKind::ENTRY_EMPTY_COMMAND_LINE, index});
    } else if (command.empty()) {
        add(findings, stretch.line, false,
            entry + " has nothing after the '!': choosing " + std::to_string(slot) + " only beeps",
            Kind{FindingKind::ENTRY_WITHOUT_COMMAND, index});
    }
    // The line end has been reported where it matters; it is taken off so that the checks below
    // see only the visible title.
    if (!title.empty() && title.back() == '\n') {
        title.pop_back();
    }
    std::size_t bad = 0;
    if (!valid_utf8(title, &bad)) {
        char byte[8];
        // The cast keeps a byte of 0x80 or more from turning negative where char is signed, which
        // would print as 0xFFFFFF.. and be cut short. "0xFF" and its NUL take 5 of the 8 bytes.
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(title[bad]));
        // `bad` counts from 0 within the title and the title starts right after the key: in column
        // 1, with a key of 6 bytes and `bad` at 3, the byte is in column 10.
        add(findings, stretch.line, false,
            "the title of " + entry + " is not valid UTF-8 (byte " + byte + " at column " +
                std::to_string(stretch.column + static_cast<int>(key_length + bad)) +
                "): a UTF-8 terminal shows it as other characters or as replacement marks",
            Kind{FindingKind::TITLE_NOT_UTF8, index});
    }
    // Measured on the menu's own line, as the menu follows the cursor over it.
    int end = entry_line_width(slot, title.c_str());
    // The width covers the number as well as the title. Measuring the same line with an empty
    // title gives what the number alone takes, and the rest of the columns is what fits.
    if (end > FALLBACK_SCREEN_COLUMNS) {
        add(findings, stretch.line, false,
            "the title of " + entry + " is too wide: beside its number it needs " +
                std::to_string(end) + " of " + std::to_string(FALLBACK_SCREEN_COLUMNS) +
                " columns, so its menu line wraps (" +
                std::to_string(FALLBACK_SCREEN_COLUMNS - entry_line_width(slot, "")) +
                " characters fit)",
            Kind{FindingKind::TITLE_TOO_WIDE, index});
    }
    // An empty command or a lone line end was dealt with above and has no words to judge. Faults
    // in the title do not keep the command from being checked.
    if (!command.empty() && command != "\n") {
        check_command(index, slot, command, stretch.line, findings);
    }
}

} // namespace checker
