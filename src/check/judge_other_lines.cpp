// The judges of the lines that are no key the menu reads, of the bytes of any line, and of a
// line's length.
#include "check/judges.h"

#include "check/key_names.h"
#include "check/text.h"
#include "check/wording.h"

#include <cctype>
#include <string>
#include <vector>

namespace checker {

// Tests run from the most specific to the most general, and each one that applies adds a single
// finding and returns, so a line gets at most one finding here. The order matters: a name that is
// a key in another case must be caught before near_key sees it, because near_key also accepts a
// distance of zero.
void check_other_line(const Reading& reading, const Stretch& stretch, Findings* findings) {
    const std::string& text = stretch.text;
    // Tested before the name is cut out, since the mark's bytes would stand in front of the key
    // and no name would be found.
    if (stretch.line == 1 && starts_with(text, "\xEF\xBB\xBF")) {
        std::string key;
        // The mark is three bytes long, so a key it hides begins at offset 3. Only a key that is
        // really lost makes this an error; otherwise it is a warning.
        if (exact_key_at(reading, text, 3, &key)) {
            add(findings, 1, true,
                "the file begins with a UTF-8 byte order mark, which the menu reads as text, so "
                "the " +
                    key + " on this line is not read as a key; save the file without it",
                Kind{FindingKind::BOM_HIDES_KEY});
        } else {
            add(findings, 1, false,
                "the file begins with a UTF-8 byte order mark, which the menu reads as text: a "
                "key on the first line would not be read; save the file without it",
                Kind{FindingKind::BOM});
        }
        return;
    }
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) {
        ++start;
    }
    // Must come before text[start] is read below: on a line of blanks alone, start can be the
    // length of the text.
    if (is_blank_text(text)) {
        return; // a blank line
    }
    // The name runs over letters, digits and underscores. The cast is needed because isalnum is
    // undefined for the negative values a plain char can hold.
    std::size_t end = start;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_')) {
        ++end;
    }
    // Blanks before the '=' are stepped over but remembered: for "menu5 =x", end is 5 and equals
    // is 6, so the line still counts as having an '=' and the gap can be given as a reason.
    std::size_t equals = end;
    while (equals < text.size() && is_blank(text[equals])) {
        ++equals;
    }
    bool has_equals = equals < text.size() && text[equals] == '=';
    std::string name = text.substr(start, end - start);
    KnownName known;
    bool is_key = !name.empty() && known_key(reading, name, &known);
    // The part of the line that findings quote, leading blanks included, up to the '=' or, without
    // one, to the end of the name.
    std::string written = text.substr(0, has_equals ? equals + 1 : end);
    // The name of an entry key with no number, or with one that has no slot. Spelling reasons are
    // left out, as correcting them would still not make it a key.
    if (is_key && known.search == NOT_FOUND) {
        std::string number = known.number.empty() ? "no entry number" : "no entry " + known.number;
        add(findings, stretch.line, true,
            quoted_text(written) + " is not a key: the menu has " + number + "; entries are " +
                entry_keys_text() + " (entry " + std::to_string(SHELL_SLOT) +
                " is the shell), so this line is ignored",
            Kind{FindingKind::NO_SUCH_ENTRY});
        return;
    }
    if (is_key) {
        const std::string& canonical = known.canonical;
        std::vector<std::string> reasons;
        // One bit for each reason: 1 for the column, 2 for the case, 4 for no '=', 8 for a blank
        // before it. " timeout =5" gives 1 + 2 + 8 = 11. 4 and 8 exclude each other.
        int variant = 0; // which reasons: each mix is a kind of its own
        if (start > 0) {
            reasons.push_back("a key must start in the first column");
            variant |= 1;
        }
        if (name != canonical) {
            reasons.push_back("keys are case-sensitive");
            variant |= 2;
        }
        if (!has_equals) {
            reasons.push_back("there is no '=' after the key");
            variant |= 4;
        } else if (equals > end) {
            reasons.push_back("no blank may stand before the '='");
            variant |= 8;
        }
        std::string why;
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            why += (i == 0 ? "" : ", and ") + reasons[i];
        }
        add(findings, stretch.line, true,
            quoted_text(written) + " is not read as " + canonical + "=: " + why + "; " +
                effect_of_missing(reading, known.search),
            Kind{FindingKind::KEY_MISWRITTEN, known.search, variant});
        return;
    }
    // A heading yields no name, so without this test it would fall through to the last warning. A
    // line with no line feed is quoted whole, since find then returns npos.
    if (text[start] == '[') {
        add(findings, stretch.line, false,
            "the menu has no sections: " + quoted_text(text.substr(0, text.find('\n'))) +
                " is an ordinary line, and every key is looked up in the whole file",
            Kind{FindingKind::SECTION_HEADING});
        return;
    }
    std::string meant;
    // The '=' is required so that ordinary prose whose first word resembles a key is not taken for
    // a misspelling.
    if (has_equals && near_key(name, &meant)) {
        add(findings, stretch.line, true,
            quoted_text(written) + " is not a key the menu knows: did you mean " + meant +
                "=? This line is ignored",
            Kind{FindingKind::MISSPELT_KEY});
        return;
    }
    if (!name.empty() && has_equals) {
        add(findings, stretch.line, false,
            "unknown key " + quoted_text(written) + ": the menu reads only " + all_keys_text() +
                ", so this line is ignored",
            Kind{FindingKind::UNKNOWN_KEY});
        return;
    }
    // What remains has no '=' after its first word, or no name at all, as in "=5".
    add(findings, stretch.line, false,
        "this line is neither a key nor a comment (a comment starts with ';'); the menu "
        "ignores it",
        Kind{FindingKind::NEITHER_KEY_NOR_COMMENT});
}

// The two flags live in the Line, not in the stretch, so a line that arrives in several stretches
// still gets each finding once.
void check_bytes(const Reading& reading, const Stretch& stretch, Line* line) {
    for (std::size_t at = 0; at < stretch.text.size(); ++at) {
        char c = stretch.text[at];
        // Goes on only for the first carriage return or the first Ctrl-Z (byte 26) of the line. No
        // following line feed is looked for here, so a carriage return found in the text counts as
        // a lone one.
        if ((c != '\r' || line->carriage_return) && (c != 26 || line->ctrl_z)) {
            continue;
        }
        // The stretch's own column is added, so the number counts from the start of the whole
        // line: a stretch at column 256 with the byte at index 3 gives 259.
        std::string column = std::to_string(stretch.column + static_cast<int>(at));
        if (c == '\r') {
            line->carriage_return = true;
            std::size_t next = at + 1;
            // Blanks after the carriage return are skipped, so "\r  Timeout=" is still reported as
            // a hidden key. At the end of the text, next equals its size, which exact_key_at
            // accepts.
            while (next < stretch.text.size() && is_blank(stretch.text[next])) {
                ++next;
            }
            std::string key;
            if (exact_key_at(reading, stretch.text, next, &key)) {
                line->bytes.push_back(
                    Held{stretch.line, true,
                         "a carriage return at column " + column +
                             " is not followed by a line feed, so the menu does not end the line "
                             "there: the " +
                             key + " after it is not read as a key",
                         FindingKind::CR_HIDES_KEY});
            } else {
                line->bytes.push_back(
                    Held{stretch.line, false,
                         "a carriage return at column " + column +
                             " is not followed by a line feed: the menu reads it as an ordinary "
                             "character, not as a line end",
                         FindingKind::LONE_CR});
            }
        } else {
            line->ctrl_z = true;
            line->bytes.push_back(Held{stretch.line, false,
                                       "a Ctrl-Z at column " + column +
                                           " is read as an ordinary character: only a Ctrl-Z that "
                                           "is the file's very last byte ends the text",
                                       FindingKind::CTRL_Z});
        }
    }
}

void check_line_length(Findings* findings, int number) {
    const Line& line = findings->line;
    // A count above 1 means the line came in more than one piece. The error count is compared with
    // the one kept in errors_before, so the warning is dropped once an error has been added since.
    if (line.count > 1 && findings->report->error_count == line.errors_before) {
        add(findings, number, false,
            "this line is " + length_text(line) + (line.cut ? "" : " with its line end") +
                ": the menu reads lines in pieces of " + std::to_string(PROFILE_LINE_MAX) +
                " and takes each piece as a line of its own",
            Kind{FindingKind::LONG_LINE});
    }
}

} // namespace checker
