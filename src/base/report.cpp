// The teller the program gave, and the text composed for it.
#include "base/report.h"

#include <cstdarg>
#include <cstdio>

namespace {

void (*teller)(const char* text) = nullptr;

} // namespace

void set_problem_teller(void (*tell)(const char* text)) {
    teller = tell;
}

void tell_problem(const char* format, ...) {
    if (teller == nullptr) {
        return;
    }
    static char text[PROBLEM_TEXT_SIZE];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    teller(text);
}
