#include "config/profile.h"

#include <algorithm>
#include <array>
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
LineMatch scan_line(const char* line, const char* pattern, char conversion, std::int32_t* number,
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
                return LineMatch::NO_MATCH;
            }
            p = profile_skip_space(p);
            if (*p == '\0') {
                return LineMatch::ENDS_BEFORE_VALUE;
            }
            if (conversion == 'd') {
                return read_number(p, number, nullptr) != nullptr ? LineMatch::VALUE
                                                                  : LineMatch::NO_MATCH;
            }
            read_word(p, value);
            return LineMatch::VALUE;
        }
        if (*f == '%') {
            ++f; // "%%" stands for one "%"
        }
        if (*p == '\0') {
            return LineMatch::ENDS_BEFORE_VALUE;
        }
        if (*p != *f) {
            return LineMatch::NO_MATCH;
        }
        ++p;
        ++f;
    }
    return LineMatch::NO_MATCH; // a pattern without a conversion stores nothing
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

LineMatch scan_number(const char* line, const char* pattern, std::int32_t* number) {
    return scan_line(line, pattern, 'd', number, nullptr);
}

LineMatch scan_word(const char* line, const char* pattern, char value[PROFILE_TEXT_SIZE]) {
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

LineMatch profile_match_line(ProfileQuery* query, const char* key, const char* line,
                             int line_length) {
    if (line[0] == ';') {
        return LineMatch::NO_MATCH;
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
            return LineMatch::NO_MATCH;
        }
        // A NUL byte would cut the text short, and a menu command must never run in
        // part: such a line gives nothing.
        bool whole = std::strlen(line) == static_cast<std::size_t>(line_length);
        copy_text(query->value, whole ? line + key_length : "");
        return LineMatch::VALUE;
    }
    default:
        return LineMatch::NO_MATCH;
    }
}

namespace {

// The block of every lookup: the menu reads one file at a time, from one thread.
char lookup_block[PROFILE_BLOCK_SIZE];

// Has at least PROFILE_BLOCK_LEAST bytes at hand, unless the file ends before.
void refill(ProfileReader* reader) {
    std::size_t kept = reader->end - reader->start;
    if (reader->at_end || kept >= PROFILE_BLOCK_LEAST) {
        return;
    }
    std::memmove(reader->block, reader->block + reader->start, kept);
    reader->start = 0;
    reader->end = kept;
    std::size_t wanted = reader->size - kept;
    std::size_t got = std::fread(reader->block + kept, 1, wanted, reader->file);
    reader->end += got;
    // A short read is the end of the file, or an error, which ends the reading as well.
    reader->at_end = got < wanted;
}

// A stretch in the block, good until the next one is taken.
struct Stretch {
    const char* bytes;
    int length; // in characters as read
    bool crlf;  // its last character is the LF of a CR LF
};

// The next stretch; false at the end.
bool next_stretch(ProfileReader* reader, Stretch* stretch) {
    refill(reader);
    std::size_t at_hand = reader->end - reader->start;
    const char* bytes = reader->block + reader->start;
    if (at_hand == 0) {
        return false;
    }
    // A CR is taken with the LF after it even when it is the stretch's last character,
    // hence one byte more than a stretch holds.
    const void* found = std::memchr(bytes, '\n', std::min(at_hand, PROFILE_BLOCK_LEAST));
    std::size_t taken;
    std::size_t length;
    bool crlf = false;
    if (found != nullptr) {
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        crlf = at > 0 && bytes[at - 1] == '\r';
        if (crlf) {
            taken = at + 1;
            length = at;
        } else if (at < PROFILE_LINE_MAX) {
            taken = length = at + 1;
        } else {
            taken = length = PROFILE_LINE_MAX;
        }
    } else {
        taken = length = std::min(at_hand, static_cast<std::size_t>(PROFILE_LINE_MAX));
        if (reader->at_end && taken == at_hand && bytes[taken - 1] == CTRL_Z) {
            --length; // the file's last byte
        }
    }
    reader->start += taken;
    stretch->bytes = bytes;
    stretch->length = static_cast<int>(length);
    stretch->crlf = crlf;
    return length > 0;
}

void copy_stretch(const Stretch& stretch, char line[PROFILE_TEXT_SIZE]) {
    std::size_t length = static_cast<std::size_t>(stretch.length);
    std::memcpy(line, stretch.bytes, length);
    if (stretch.crlf) {
        line[length - 1] = '\n';
    }
    line[length] = '\0';
}

unsigned char first_character(const Stretch& stretch) {
    return static_cast<unsigned char>(stretch.crlf && stretch.length == 1 ? '\n'
                                                                          : stretch.bytes[0]);
}

// Empty lines are stretches of their own, which a pass that no such line concerns skips
// without a look at each: a run of them in pieces compared at once, then byte by byte.
constexpr std::size_t EMPTY_LINES_PIECE = 64;
constexpr std::array<char, EMPTY_LINES_PIECE> EMPTY_LINES = [] {
    std::array<char, EMPTY_LINES_PIECE> lines{};
    lines.fill('\n');
    return lines;
}();

void skip_empty_lines(ProfileReader* reader) {
    const char* block = reader->block;
    while (reader->end - reader->start >= EMPTY_LINES_PIECE &&
           std::memcmp(block + reader->start, EMPTY_LINES.data(), EMPTY_LINES_PIECE) == 0) {
        reader->start += EMPTY_LINES_PIECE;
    }
    while (reader->start < reader->end && block[reader->start] == '\n') {
        ++reader->start;
    }
}

// Which lines a query's search can turn on, by their first character. A line that begins
// with neither the key's first character nor, for a scan, a NUL byte (the line ends before
// the key) gives 0, and a comment too: it need not be looked at.
constexpr int LEAD_ANY = -1;  // the key begins with a blank or a conversion: any line
constexpr int LEAD_NONE = -2; // an unknown mode: no line

int lead_of(std::int32_t mode, const char* key) {
    switch (mode) {
    case PROFILE_LINE:
        return key[0] == '\0' ? LEAD_ANY : static_cast<unsigned char>(key[0]);
    case PROFILE_TEXT:
    case PROFILE_SWITCH:
    case PROFILE_NUMBER:
        if (key[0] == '\0' || key[0] == '%' || profile_is_space(key[0])) {
            return LEAD_ANY;
        }
        return static_cast<unsigned char>(key[0]);
    default:
        return LEAD_NONE;
    }
}

bool concerns(int lead, std::int32_t mode, unsigned char first) {
    if (lead == LEAD_ANY) {
        return true;
    }
    return lead >= 0 && (first == lead || (first == '\0' && mode != PROFILE_LINE));
}

// The most queries one pass keeps apart; more take further passes.
constexpr int PASS_QUERIES_MAX = 16;

struct Pass {
    ProfileQuery* queries;
    std::int32_t* results; // 0 while a query is open
    int count;
    int open;
    char keys[PASS_QUERIES_MAX][PROFILE_TEXT_SIZE];
    int leads[PASS_QUERIES_MAX];
    int any;          // open queries that any line concerns
    int wanting[256]; // open queries that a line beginning with this byte concerns
};

void count_interest(Pass* pass, int index, int step) {
    int lead = pass->leads[index];
    if (lead == LEAD_ANY) {
        pass->any += step;
    } else if (lead >= 0) {
        pass->wanting[lead] += step;
        if (pass->queries[index].mode != PROFILE_LINE) {
            pass->wanting[0] += step;
        }
    }
}

// A query no line has answered yet; a file that ends first leaves it PROFILE_DEFAULTED.
constexpr std::int32_t UNANSWERED = PROFILE_NO_FILE;

void start_pass(Pass* pass, ProfileQuery* queries, int count, std::int32_t* results) {
    std::memset(pass, 0, sizeof *pass);
    pass->queries = queries;
    pass->results = results;
    pass->count = count;
    pass->open = count;
    for (int i = 0; i < count; ++i) {
        results[i] = UNANSWERED;
        copy_text(pass->keys[i], queries[i].key);
        pass->leads[i] = lead_of(queries[i].mode, pass->keys[i]);
        count_interest(pass, i, 1);
    }
}

void run_pass(ProfileReader* reader, Pass* pass) {
    char line[PROFILE_TEXT_SIZE];
    Stretch stretch;
    while (pass->open > 0) {
        if (pass->any == 0 && pass->wanting[static_cast<unsigned char>('\n')] == 0) {
            skip_empty_lines(reader);
        }
        if (!next_stretch(reader, &stretch)) {
            break;
        }
        unsigned char first = first_character(stretch);
        if (pass->any == 0 && pass->wanting[first] == 0) {
            continue;
        }
        copy_stretch(stretch, line);
        for (int i = 0; i < pass->count; ++i) {
            ProfileQuery* query = &pass->queries[i];
            if (pass->results[i] != UNANSWERED || !concerns(pass->leads[i], query->mode, first)) {
                continue;
            }
            LineMatch match = profile_match_line(query, pass->keys[i], line, stretch.length);
            if (match != LineMatch::NO_MATCH) {
                pass->results[i] = match == LineMatch::VALUE ? PROFILE_FOUND : PROFILE_DEFAULTED;
                count_interest(pass, i, -1);
                --pass->open;
            }
        }
    }
}

void end_lookup(ProfileQuery* query, std::int32_t* result) {
    if (*result == UNANSWERED) {
        *result = PROFILE_DEFAULTED; // the file ended first
    }
    if (*result == PROFILE_DEFAULTED) {
        copy_text(query->value, query->default_text);
        query->number = query->default_number;
    } else if (query->mode == PROFILE_SWITCH) {
        query->number = switch_number(query->value, query->default_number);
    }
}

} // namespace

void profile_reader_start(ProfileReader* reader, std::FILE* file, char* block, std::size_t size) {
    reader->file = file;
    reader->block = block;
    reader->size = size;
    reader->start = 0;
    reader->end = 0;
    reader->at_end = file == nullptr;
    if (file != nullptr) {
        std::rewind(file);
    }
}

int profile_reader_line(ProfileReader* reader, char line[PROFILE_TEXT_SIZE]) {
    Stretch stretch;
    if (!next_stretch(reader, &stretch)) {
        line[0] = '\0';
        return 0;
    }
    copy_stretch(stretch, line);
    return stretch.length;
}

void profile_lookup_through(ProfileReader* reader, ProfileQuery* queries, int count,
                            std::int32_t* results) {
    if (reader->file == nullptr) {
        for (int i = 0; i < count; ++i) {
            results[i] = PROFILE_NO_FILE;
        }
        return;
    }
    for (int first = 0; first < count; first += PASS_QUERIES_MAX) {
        if (first > 0) {
            profile_reader_start(reader, reader->file, reader->block, reader->size);
        }
        Pass pass;
        start_pass(&pass, queries + first, std::min(count - first, PASS_QUERIES_MAX),
                   results + first);
        run_pass(reader, &pass);
        for (int i = 0; i < pass.count; ++i) {
            end_lookup(&pass.queries[i], &pass.results[i]);
        }
    }
}

void profile_lookup_all(ProfileQuery* queries, int count, std::int32_t* results) {
    if (count <= 0) {
        return;
    }
    ProfileReader reader;
    profile_reader_start(&reader, queries[0].file, lookup_block, sizeof lookup_block);
    profile_lookup_through(&reader, queries, count, results);
}

std::int32_t profile_lookup(ProfileQuery* query) {
    std::int32_t result = PROFILE_NO_FILE;
    profile_lookup_all(query, 1, &result);
    return result;
}
