#include "config/profile.h"

#include <cstring>

namespace {

constexpr int CTRL_Z = 26;

} // namespace

bool profile_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* profile_skip_space(const char* p) {
    while (profile_is_space(*p)) {
        ++p;
    }
    return p;
}

const char* read_number(const char* p, std::int32_t* number, bool* clamped) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return nullptr;
    }
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    bool over = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (magnitude < limit) {
            magnitude = magnitude * 10 + (*p - '0');
            if (magnitude > limit) {
                magnitude = limit;
                over = true;
            }
        } else {
            over = true;
        }
    }
    *number = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    if (clamped != nullptr) {
        *clamped = over;
    }
    return p;
}

const char* read_word(const char* p, char value[PROFILE_TEXT_SIZE]) {
    int length = 0;
    while (p[length] != '\0' && !profile_is_space(p[length]) && length < PROFILE_TEXT_SIZE - 1) {
        value[length] = p[length];
        ++length;
    }
    value[length] = '\0';
    return p + length;
}

namespace {

// Walks `pattern` over `line` as the formatted scan does: literal characters must match
// exactly, white space in the pattern matches any run of it, and the one conversion
// (which must be `conversion`) stores its value.
int scan_line(const char* line, const char* pattern, char conversion, std::int32_t* number,
              char* value) {
    const char* p = line;
    const char* f = pattern;
    for (std::size_t i = 0; i < PROFILE_TEXT_SIZE && *f != '\0'; ++i) {
        if (profile_is_space(*f)) {
            p = profile_skip_space(p);
            ++f;
            continue;
        }
        if (*f == '%' && f[1] != '%') {
            if (f[1] != conversion) {
                return 0;
            }
            p = profile_skip_space(p);
            if (*p == '\0') {
                return -1;
            }
            if (conversion == 'd') {
                return read_number(p, number, nullptr) != nullptr ? 1 : 0;
            }
            read_word(p, value);
            return 1;
        }
        if (*f == '%') {
            ++f; // "%%" stands for one "%"
        }
        if (*p == '\0') {
            return -1;
        }
        if (*p != *f) {
            return 0;
        }
        ++p;
        ++f;
    }
    return 0; // a pattern without a conversion stores nothing
}

void upper_case(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') {
            *text = static_cast<char>(*text - 'a' + 'A');
        }
    }
}

void copy_text(char* destination, const char* source) {
    std::size_t length = strnlen(source, PROFILE_TEXT_SIZE - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

} // namespace

int read_profile_line(std::FILE* file, char line[PROFILE_TEXT_SIZE]) {
    int length = 0;
    while (length < PROFILE_LINE_MAX) {
        int c = std::getc(file);
        if (c == EOF) {
            break;
        }
        if (c == '\r' || c == CTRL_Z) {
            int next = std::getc(file);
            if (c == '\r' && next == '\n') {
                c = '\n';
            } else if (c == CTRL_Z && next == EOF) {
                break;
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
        }
        line[length++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    line[length] = '\0';
    return length;
}

int scan_number(const char* line, const char* pattern, std::int32_t* number) {
    return scan_line(line, pattern, 'd', number, nullptr);
}

int scan_word(const char* line, const char* pattern, char value[PROFILE_TEXT_SIZE]) {
    return scan_line(line, pattern, 's', nullptr, value);
}

std::int32_t switch_number(char word[PROFILE_TEXT_SIZE], std::int32_t otherwise) {
    upper_case(word);
    if (std::strcmp(word, "ON") == 0) {
        return 1;
    }
    if (std::strcmp(word, "OFF") == 0) {
        return 0;
    }
    return otherwise;
}

std::int32_t profile_match_line(ProfileQuery* query, const char* key, const char* line,
                                int line_length) {
    if (line[0] == ';') {
        return 0;
    }
    switch (query->mode) {
    case PROFILE_TEXT:
    case PROFILE_SWITCH:
        return scan_word(line, key, query->value);
    case PROFILE_NUMBER:
        return scan_number(line, key, &query->number);
    case PROFILE_LINE: {
        std::size_t key_length = std::strlen(key);
        if (std::strncmp(line, key, key_length) != 0) {
            return 0;
        }
        // A NUL byte would cut the text short, and a menu command must never run in
        // part: such a line gives nothing.
        bool whole = std::strlen(line) == static_cast<std::size_t>(line_length);
        copy_text(query->value, whole ? line + key_length : "");
        return 1;
    }
    default:
        return 0;
    }
}

std::int32_t profile_lookup(ProfileQuery* query) {
    if (query->file == nullptr) {
        return 0;
    }
    std::rewind(query->file);
    char key[PROFILE_TEXT_SIZE];
    copy_text(key, query->key);
    char line[PROFILE_TEXT_SIZE];
    std::int32_t result = 0;
    while (result == 0) {
        int line_length = read_profile_line(query->file, line);
        if (line_length == 0) {
            result = -1;
            break;
        }
        result = profile_match_line(query, key, line, line_length);
    }
    if (result == -1) {
        copy_text(query->value, query->default_text);
        query->number = query->default_number;
    } else if (query->mode == PROFILE_SWITCH) {
        query->number = switch_number(query->value, query->default_number);
    }
    return result;
}
