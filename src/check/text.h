// Small tests of text that the parts of the checker share.
#pragma once

#include "config/profile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace checker {

inline bool starts_with(const std::string& text, const char* prefix) {
    if (prefix[0] != '\0' && (text.empty() || text[0] != prefix[0])) {
        return false; // the usual answer, at once
    }
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

inline std::string lower_case(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Nothing but white space, as the scan counts it.
inline bool is_blank_text(const std::string& text) {
    return std::all_of(text.begin(), text.end(), profile_is_space);
}

inline bool all_digits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace checker
