#include "config/profile.h"

#include <cstring>

namespace {

constexpr int CTRL_Z = 26;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skip_space(const char* p) {
    while (is_space(*p)) {
        ++p;
    }
    return p;
}

// "%d": optional sign, then decimal digits, clamped to the signed 32-bit range.
int convert_number(const char* p, std::int32_t* number) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return 0;
    }
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (magnitude < limit) {
            magnitude = magnitude * 10 + (*p - '0');
            if (magnitude > limit) {
                magnitude = limit;
            }
        }
    }
    *number = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return 1;
}

// "%s": the characters up to the next white space.
int convert_word(const char* p, char* value) {
    int length = 0;
    while (p[length] != '\0' && !is_space(p[length]) && length < PROFILE_TEXT_SIZE - 1) {
        value[length] = p[length];
        ++length;
    }
    value[length] = '\0';
    return 1;
}

// Walks `pattern` over `line` as the formatted scan does: literal characters must match
// exactly, white space in the pattern matches any run of it, and the one conversion
// (which must be `conversion`) stores its value.
int scan_line(const char* line, const char* pattern, char conversion, std::int32_t* number,
              char* value) {
    const char* p = line;
    const char* f = pattern;
    for (std::size_t i = 0; i < PROFILE_TEXT_SIZE && *f != '\0'; ++i) {
        if (is_space(*f)) {
            p = skip_space(p);
            ++f;
            continue;
        }
        if (*f == '%' && f[1] != '%') {
            if (f[1] != conversion) {
                return 0;
            }
            p = skip_space(p);
            if (*p == '\0') {
                return -1;
            }
            return conversion == 'd' ? convert_number(p, number) : convert_word(p, value);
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

std::int32_t profile_lookup(ProfileQuery* query) {
    std::int32_t result = 0;
    if (query->file == nullptr) {
        return result;
    }
    std::rewind(query->file);
    char key[PROFILE_TEXT_SIZE];
    copy_text(key, query->key);
    std::size_t key_length = std::strlen(key);
    char line[PROFILE_TEXT_SIZE];
    while (result == 0) {
        int line_length = read_profile_line(query->file, line);
        if (line_length == 0) {
            result = -1;
            break;
        }
        if (line[0] == ';') {
            continue;
        }
        switch (query->mode) {
        case PROFILE_TEXT:
        case PROFILE_SWITCH:
            result = scan_word(line, key, query->value);
            break;
        case PROFILE_NUMBER:
            result = scan_number(line, key, &query->number);
            break;
        case PROFILE_LINE:
            if (std::strncmp(line, key, key_length) == 0) {
                // A NUL byte would cut the text short, and a menu command must never
                // run in part: such a line gives nothing.
                bool whole = std::strlen(line) == static_cast<std::size_t>(line_length);
                copy_text(query->value, whole ? line + key_length : "");
                result = 1;
            }
            break;
        default:
            break;
        }
    }
    if (result == -1) {
        copy_text(query->value, query->default_text);
        query->number = query->default_number;
    } else if (query->mode == PROFILE_SWITCH) {
        query->number = switch_number(query->value, query->default_number);
    }
    return result;
}
