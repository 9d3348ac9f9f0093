// Any bytes as an INI file: the checker's own line-by-line reading must give exactly the
// entries and settings that the menu's loader gives, and name only lines that exist. Read
// again with limits small enough to stop it partway, it must still agree whenever it says
// that every lookup ended before it stopped. The programs its entries run are each a name
// of one line, once.
#include "check/check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

void expect_sound(const std::string& bytes, const CheckReport& report) {
    if (report.read_error != 0) {
        fail("read error", std::to_string(report.read_error));
    }
    if (report.settled) {
        // The loader reads the same bytes from memory through fmemopen.
        std::string difference;
        if (!agrees_with_menu(bytes, report, &difference)) {
            fail("checker and menu disagree on", difference);
        }
    } else if (report.complete || report.still_looked_for.empty()) {
        fail("unsettled", "a check read to the end, or with no key left to look for");
    }
    int lines = 1;
    for (char c : bytes) {
        lines += c == '\n' ? 1 : 0;
    }
    int errors = 0;
    int findings = 0;
    int last_line = 0;
    for (const CheckDiagnostic& diagnostic : report.diagnostics) {
        if (diagnostic.line < 1 || diagnostic.line > lines || diagnostic.message.empty() ||
            diagnostic.repeats < 0) {
            fail("diagnostic", "on line " + std::to_string(diagnostic.line) + " of " +
                                   std::to_string(lines) + ": '" + diagnostic.message + "'");
        }
        if (diagnostic.repeats > 0 && diagnostic.line < last_line) {
            fail("sum", "up to line " + std::to_string(diagnostic.line) + " after line " +
                            std::to_string(last_line));
        }
        last_line = diagnostic.line;
        int count = diagnostic.repeats > 0 ? diagnostic.repeats : 1;
        findings += count;
        errors += diagnostic.error ? count : 0;
    }
    if (errors != report.error_count || findings != errors + report.warning_count) {
        fail("counts", "they do not match the diagnostics");
    }
    // --programs: one name a line, each once.
    std::vector<std::string> programs = report_programs(report);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const std::string& name = programs[i];
        if (name.empty() || name.find('\n') != std::string::npos ||
            std::find(programs.begin(), programs.begin() + static_cast<std::ptrdiff_t>(i), name) !=
                programs.begin() + static_cast<std::ptrdiff_t>(i)) {
            fail("program", "'" + name + "'");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckReport report;
    check_ini(bytes, &report);
    if (!report.complete) {
        fail("incomplete", "a fuzz input is far below the limits");
    }
    expect_sound(bytes, report);
    // Limits from the input's own size and last byte, so that every way of stopping is met.
    std::int64_t most = static_cast<std::int64_t>(size / 2);
    std::int64_t after = size > 0 ? data[size - 1] % 64 : 0;
    check_ini(bytes, CheckLimits{most, after}, &report);
    expect_sound(bytes, report);
    return 0;
}
