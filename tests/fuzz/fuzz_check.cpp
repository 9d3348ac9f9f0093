// Any bytes as an INI file: the checker's own line-by-line reading must give exactly the
// entries and settings that the menu's loader gives, and name only lines that exist.
#include "check/check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckReport report;
    check_ini(bytes, &report);
    // The loader reads the same bytes from memory through fmemopen.
    std::string difference = compare_with_menu(bytes, report);
    if (!difference.empty()) {
        std::fprintf(stderr, "checker and menu disagree on %s\n", difference.c_str());
        std::abort();
    }
    int lines = 1;
    for (char c : bytes) {
        lines += c == '\n' ? 1 : 0;
    }
    int errors = 0;
    for (const CheckDiagnostic& diagnostic : report.diagnostics) {
        if (diagnostic.line < 1 || diagnostic.line > lines || diagnostic.message.empty()) {
            std::fprintf(stderr, "diagnostic on line %d of %d: '%s'\n", diagnostic.line, lines,
                         diagnostic.message.c_str());
            std::abort();
        }
        errors += diagnostic.error ? 1 : 0;
    }
    if (errors != report.error_count ||
        static_cast<int>(report.diagnostics.size()) != errors + report.warning_count) {
        std::fprintf(stderr, "the counts do not match the diagnostics\n");
        std::abort();
    }
    return 0;
}
