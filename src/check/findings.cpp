/*
 * Counts each finding and keeps the list of diagnostics short: the first few of a kind are stored
 * in full, the rest only tallied in one place after them. A line runs from begin_line to end_line,
 * and messages that depend on the whole line are filled in at its end. Places in the list are
 * remembered by index, so sum_up, which erases some, must come after the last end_line.
 */
#include "check/findings.h"

#include <algorithm>

namespace checker {

namespace {

// Findings of one kind shown one by one before the rest are summed up, as compilers do:
// a file of a million alike lines must neither fill the memory nor the screen.
constexpr int SHOWN_OF_A_KIND = 3;

} // namespace

bool add(Findings* findings, int line, bool error, std::string_view message, Kind kind,
         std::size_t* at) {
    CheckReport* report = findings->report;
    if (error) {
        ++report->error_count;
    } else {
        ++report->warning_count;
    }
    KindCount& count = findings->kinds[kind];
    std::vector<CheckDiagnostic>& diagnostics = report->diagnostics;
    if (count.shown < SHOWN_OF_A_KIND) {
        ++count.shown;
        diagnostics.push_back(CheckDiagnostic{line, error, std::string(message), 0});
        if (at != nullptr) {
            *at = diagnostics.size() - 1;
        }
        if (count.shown == SHOWN_OF_A_KIND) {
            // Its place is kept right after the last one shown; it is dropped if unused.
            count.summary = diagnostics.size();
            diagnostics.push_back(CheckDiagnostic{line, error, "", 0});
        }
        return true;
    }
    CheckDiagnostic& summary = diagnostics[count.summary];
    ++summary.repeats;
    summary.line = std::max(summary.line, line);
    return false;
}

void add_at_line_end(Findings* findings, int line, bool error,
                     std::function<std::string(const Line&)> message, Kind kind) {
    std::size_t at = 0;
    if (add(findings, line, error, "", kind, &at)) {
        findings->at_line_end.emplace_back(at, std::move(message));
    }
}

void sum_up(CheckReport* report) {
    std::vector<CheckDiagnostic>& diagnostics = report->diagnostics;
    // No message and no repeats marks a reserved place never used. A late message not yet filled
    // in would look the same and be erased.
    diagnostics.erase(std::remove_if(diagnostics.begin(), diagnostics.end(),
                                     [](const CheckDiagnostic& diagnostic) {
                                         return diagnostic.message.empty() &&
                                                diagnostic.repeats == 0;
                                     }),
                      diagnostics.end());
    for (CheckDiagnostic& diagnostic : diagnostics) {
        if (diagnostic.repeats > 0) {
            diagnostic.message = diagnostic.repeats == 1
                                     ? "the same on line " + std::to_string(diagnostic.line)
                                     : "the same on " + std::to_string(diagnostic.repeats) +
                                           " more lines, up to line " +
                                           std::to_string(diagnostic.line);
        }
    }
}

void begin_line(Findings* findings) {
    Line& line = findings->line;
    line.count = 0;
    line.length = 0;
    line.cut = false;
    line.errors_before = findings->report->error_count;
    line.carriage_return = false;
    line.ctrl_z = false;
    line.bytes.clear();
}

void end_line(Findings* findings) {
    Line& line = findings->line;
    for (auto& [at, message] : findings->at_line_end) {
        findings->report->diagnostics[at].message = message(line);
    }
    findings->at_line_end.clear();
    // Held findings are added only now, so they are listed after those the line's judges added
    // directly.
    for (const Held& held : line.bytes) {
        add(findings, held.line, held.error, held.message, Kind{held.kind});
    }
}

} // namespace checker
