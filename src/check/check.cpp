// The checker's driver: the first reading, then the second, which hands each stretch to the
// judges; the report, and the menu's own loader to compare it with.
#include "check/check.h"

#include "check/findings.h"
#include "check/judges.h"
#include "check/reading.h"
#include "check/text.h"
#include "check/wording.h"
#include "config/profile.h"
#include "config/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace checker {

namespace {

// One stretch of the line being judged, as each lookup meets it.
void check_stretch(const Reading& reading, const Stretch& stretch, Findings* findings) {
    // A stretch that begins with ';' is matched against no key; only its bytes are checked at the
    // end. This goes by the stretch, not the line, so a later piece of a long line is passed over
    // in the same way.
    if (stretch.text[0] != ';') {
        bool keyed = false;
        bool explained = false;
        for (int index = 0; index < INI_LOOKUP_COUNT && !keyed; ++index) {
            const Search& search = reading.search[index];
            // What the lookup makes of this stretch, as the first reading found it: only
            // the stretch that ends a search gives other than NO_MATCH.
            LineMatch how = search.end == stretch.index ? search.how : LineMatch::NO_MATCH;
            // NOT_FOUND marks a search that never ended, so it is ruled out before the index is
            // compared. With a search that ended at stretch 4, the same key in stretch 9 goes
            // unread, while stretch 4 itself goes on to the entry or scan judge.
            if (starts_with(stretch.text, search.key_text)) {
                keyed = true;
                if (search.end != NOT_FOUND && search.end < stretch.index) {
                    check_unread_key_line(reading, index, stretch, findings);
                } else if (is_entry(search)) {
                    check_entry_line(reading, index, stretch, findings);
                } else {
                    check_scan_line(reading, index, stretch, how, findings);
                }
            } else if (how == LineMatch::ENDS_BEFORE_VALUE && search.end == stretch.index) {
                // Broken off partway through a key: the search stops all the same.
                const CheckReport& report = *findings->report;
                // The counters are compared, not the length of the list, since add stops
                // lengthening the list once a kind is being summed up. A rise means the judge has
                // explained the line, so check_other_line is not asked as well.
                int before = report.error_count + report.warning_count;
                check_scan_line(reading, index, stretch, how, findings);
                explained = explained || report.error_count + report.warning_count > before;
            }
        }
        if (!keyed && !explained && stretch.column == 1) {
            // Judged as the menu sees it: up to a NUL byte, if there is one.
            std::size_t nul = stretch.text.find('\0');
            Stretch seen = stretch;
            // Without a NUL, substr(0, npos) keeps the whole text. For "ab\0cd" nul is 2: "ab" is
            // judged and column 3 is named. A NUL at the very start leaves nothing to judge, so
            // only the NUL finding is made.
            seen.text = stretch.text.substr(0, nul);
            if (!seen.text.empty()) {
                check_other_line(reading, seen, findings);
            }
            if (nul != std::string::npos) {
                add(findings, stretch.line, false,
                    "a NUL byte at column " + std::to_string(static_cast<int>(nul) + 1) +
                        ": the menu reads this line only up to it",
                    Kind{FindingKind::NUL_IN_LINE});
            }
        }
    }
    check_bytes(reading, stretch, &findings->line);
}

// The second reading: every stretch up to where the first one stopped, judged with what
// the first one learnt.
void check_lines(std::FILE* file, const Reading& reading, Findings* findings) {
    ProfileReader reader;
    start_stretches(&reader, file);
    char buffer[PROFILE_TEXT_SIZE];
    Stretch stretch{"", 1, 1, 0};
    while (reading.stop == NOT_FOUND || stretch.index < reading.stop) {
        int length = profile_reader_line(&reader, buffer);
        if (length == 0) {
            break;
        }
        // The length is passed so that NUL bytes inside the stretch survive for check_stretch to
        // find; assigning from the bare buffer would end at the first one.
        stretch.text.assign(buffer, static_cast<std::size_t>(length));
        if (stretch.index == 0 &&
            (starts_with(stretch.text, "\xFF\xFE") || starts_with(stretch.text, "\xFE\xFF"))) {
            // Every other character a NUL byte: one finding says it all.
            add(findings, 1, true,
                "the file begins with a UTF-16 byte order mark: the menu reads single bytes, and "
                "keys written in UTF-16 are never found; save it as UTF-8 or plain ASCII",
                Kind{FindingKind::UTF16});
            return;
        }
        if (stretch.column == 1) {
            begin_line(findings);
        }
        findings->line.count += 1;
        findings->line.length += length;
        check_stretch(reading, stretch, findings);
        bool line_end = buffer[length - 1] == '\n';
        if (line_end) {
            end_line(findings);
            check_line_length(findings, stretch.line);
        }
        step(&stretch, length);
    }
    // The loop closes a line only at its line feed, so a last line without one, or one the stop
    // falls inside, is closed here. Otherwise its late messages would stay empty and its held
    // findings be lost. cut is set first because end_line hands the line to the message builders.
    if (stretch.column != 1) {
        findings->line.cut = reading.stop != NOT_FOUND;
        end_line(findings);
        check_line_length(findings, stretch.line);
    }
    // A stop before every lookup has ended gets no finding here; it shows in the report's settled
    // and still_looked_for instead.
    if (reading.stop != NOT_FOUND && reading.all_ended) {
        add(findings, reading.stop_place.line, false,
            "the rest of the file is not checked: the menu never reads past " +
                where(reading.settled_place) + ", where its last lookup ends, and the check " +
                "reads at most " + mib_text(reading.limits.after_settled) + " beyond that and " +
                mib_text(reading.limits.most) + " in all",
            Kind{FindingKind::REST_NOT_CHECKED});
    }
}

// A report of no lines read: the built-in values.
void start_report(CheckReport* report) {
    report->diagnostics.clear();
    std::memset(report->entries, 0, sizeof report->entries);
    for (int row = 0; row < INI_KEY_COUNT; ++row) {
        report->settings[row] = INI_KEYS[row].built_in;
    }
    report->error_count = 0;
    report->warning_count = 0;
    report->complete = true;
    report->settled = true;
    report->stop_line = 0;
    report->still_looked_for.clear();
    report->read_error = 0;
}

} // namespace

} // namespace checker

using namespace checker;

// The second reading needs to know where each search ended, since a key line counts as read or
// unread by that. When the first reading fails, the second is therefore skipped: read_error is set
// and check_lines judges no line.
void check_ini_file(std::FILE* first, std::FILE* second, const CheckLimits& limits,
                    CheckReport* report) {
    start_report(report);
    Reading reading;
    start_reading(&reading, limits);
    find_ends(first, &reading, report);
    if (std::ferror(first) != 0) {
        report->read_error = errno != 0 ? errno : EIO;
    } else {
        Findings findings{report, {}, {}, {}};
        begin_line(&findings);
        check_lines(second, reading, &findings);
        if (std::ferror(second) != 0) {
            report->read_error = errno != 0 ? errno : EIO;
        }
        // Has to follow the last add: it erases unused places from the list, after which the
        // indexes kept in findings no longer fit.
        sum_up(report);
    }
    report->complete = reading.stop == NOT_FOUND;
    // A file read to its end has nothing further for a lookup to find, so it is settled even if a
    // key never turned up. One cut short is settled only when every lookup ended before the stop.
    report->settled = report->complete || reading.all_ended;
    report->stop_line = reading.stop_place.line;
    report->still_looked_for = report->settled ? "" : still_looked_for(reading);
}

void check_ini(const std::string& bytes, const CheckLimits& limits, CheckReport* report) {
    // The cast only satisfies fmemopen's signature, as mode "r" does not write. The stream reads
    // the string's own memory, so it is closed before this returns.
    std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (file == nullptr) {
        start_report(report);
        report->read_error = errno != 0 ? errno : ENOMEM;
        return;
    }
    check_ini_file(file, file, limits, report);
    std::fclose(file);
}

void check_ini(const std::string& bytes, CheckReport* report) {
    check_ini(bytes, CHECK_LIMITS, report);
}

std::int32_t report_setting(const CheckReport& report, const std::int32_t* setting) {
    int row = ini_key_row(setting);
    // A pointer that matches no row gives 0, which a caller cannot tell from a setting of 0.
    return row >= 0 ? report.settings[row] : 0;
}

bool agrees_with_menu(std::FILE* file, const CheckReport& report, std::string* difference) {
    // The loader fills the global menu_table and settings, so the reset keeps an earlier load out
    // of the comparison. What this file puts there remains after the call.
    reset_menu_settings();
    read_menu_settings(file);
    for (int slot = 1; slot < MENU_SLOTS; ++slot) {
        if (std::strcmp(menu_table[slot].title, report.entries[slot].title) != 0) {
            *difference = "the title of entry " + std::to_string(slot);
            return false;
        }
        if (std::strcmp(menu_table[slot].command, report.entries[slot].command) != 0) {
            *difference = "the command of entry " + std::to_string(slot);
            return false;
        }
    }
    for (int row = 0; row < INI_KEY_COUNT; ++row) {
        const IniKey& key = INI_KEYS[row];
        if (key.setting != nullptr && *key.setting != report.settings[row]) {
            *difference = key.what;
            return false;
        }
    }
    return true;
}

bool agrees_with_menu(const std::string& bytes, const CheckReport& report,
                      std::string* difference) {
    std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    // A failed open counts as a disagreement, so true means that the loader really ran.
    if (file == nullptr) {
        *difference = "the text cannot be read from memory";
        return false;
    }
    bool agrees = agrees_with_menu(file, report, difference);
    std::fclose(file);
    return agrees;
}
