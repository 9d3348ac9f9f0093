// The INI reading as the menu did it before it read in one pass through a block: each lookup
// from the top of the file, a byte at a time. Kept here, and only here, as the reference the
// tests and the fuzzer hold the menu's reading to; with the inputs that do so most sharply.
#pragma once

#include "config/menu_table.h"
#include "config/profile.h"
#include "config/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace reference {

constexpr int CTRL_Z = 26;

inline int read_profile_line(std::FILE* file, char line[PROFILE_TEXT_SIZE]) {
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

inline void copy_text(char* destination, const char* source) {
    std::size_t length = strnlen(source, PROFILE_TEXT_SIZE - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

inline std::int32_t profile_lookup(ProfileQuery* query) {
    if (query->file == nullptr) {
        return 0;
    }
    std::rewind(query->file);
    char key[PROFILE_TEXT_SIZE];
    copy_text(key, query->key);
    char line[PROFILE_TEXT_SIZE];
    std::int32_t result = 0;
    while (result == 0) {
        int line_length = reference::read_profile_line(query->file, line);
        if (line_length == 0) {
            result = -1;
            break;
        }
        LineMatch match = profile_match_line(query, key, line, line_length);
        result = match == LineMatch::VALUE ? 1 : match == LineMatch::ENDS_BEFORE_VALUE ? -1 : 0;
    }
    if (result == -1) {
        copy_text(query->value, query->default_text);
        query->number = query->default_number;
    } else if (query->mode == PROFILE_SWITCH) {
        query->number = switch_number(query->value, query->default_number);
    }
    return result;
}

inline void read_menu_settings(std::FILE* file) {
    ProfileQuery query;
    std::memset(&query, 0, sizeof query);
    query.file = file;
    for (const IniKey& key : INI_KEYS) {
        for (int slot = key.first_slot; slot <= key.last_slot; ++slot) {
            query.mode = key.mode;
            ini_key_text(key, slot, true, query.key);
            query.default_text[0] = '\0';
            query.number = query.default_number = key.setting != nullptr ? *key.setting : 0;
            reference::profile_lookup(&query);
            if (key.setting != nullptr) {
                *key.setting = query.number;
            } else {
                store_menu_entry(&menu_table[slot], query.value);
            }
        }
    }
}

struct Input {
    std::string name;
    std::string bytes;
};

// Comment lines, then `text` from byte `offset` on.
inline std::string at_offset(std::size_t offset, const std::string& text) {
    std::string filler;
    while (filler.size() < offset) {
        std::size_t left = offset - filler.size();
        std::size_t line = left < 80 ? left : 60;
        if (line > 1) {
            filler += ';';
            filler.append(line - 2, 'f');
        }
        filler += '\n';
    }
    return filler + text;
}

// INI-like bytes of about `size`: keys of every kind, their near misses, comments, long
// lines, CR, LF, NUL and Ctrl-Z, from a fixed seed.
inline std::string mixed_bytes(unsigned seed, std::size_t size) {
    static const char* const PIECES[] = {"Menu1=One!one\n",
                                         "Menu2=Two!two\r\n",
                                         "Menu5=",
                                         "Menu9=Nine!nine",
                                         "Timeout=",
                                         "Timeout=12\n",
                                         "Timeout=x\n",
                                         "Pause=",
                                         "Pause=on\r\n",
                                         "Pause=maybe\n",
                                         ";Menu3=no!no\n",
                                         "menu4=case!no\n",
                                         "\n",
                                         "\r\n",
                                         "\r",
                                         "" /* a NUL byte */,
                                         "\x1a",
                                         " ",
                                         "\t",
                                         "=",
                                         "!",
                                         "%d",
                                         "Menu",
                                         "xyz"};
    std::string text;
    unsigned state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        unsigned pick = (state >> 16) % 28;
        if (pick < 24) {
            text += pick == 15 ? std::string(1, '\0') : std::string(PIECES[pick]);
        } else {
            text += std::string(200 + (state >> 8) % 120, pick == 24 ? 'L' : ' ');
        }
    }
    return text;
}

// The cases where a reader can go wrong: stretch boundaries, CR and Ctrl-Z at their edges and
// at the end of the menu's block, NUL bytes, keys on the first and the last line, keys
// given twice, files over several blocks; then the fuzzer's seeds.
inline std::vector<Input> reading_inputs() {
    using namespace std::string_literals;
    std::vector<Input> inputs = {
        {"empty", ""},
        {"worked_example", "; boot menu\nMenu2=Check disk!chkdsk /f\nMenu3=Restore!restore.cmd\n"
                           "menu4=Never shown!other.cmd\nTimeout=30\nPause=on\n"},
        {"ctrl_z_at_end", "Menu2=a!b\nTimeout=5\x1a"},
        {"ctrl_z_alone", "\x1a"},
        {"two_ctrl_z_at_end", "Menu2=a!b\x1a\x1a"},
        {"ctrl_z_after_line_feed", "Menu2=a!b\n\x1a"},
        {"ctrl_z_after_cr", "Menu2=a!b\r\x1a"},
        {"ctrl_z_in_the_middle", "Timeout=\x1a"
                                 "5\nMenu2=a\x1a!b\nTimeout=6\n\x1aPause=ON\n"},
        {"ctrl_z_before_crlf", "Menu2=a!b\x1a\r\nTimeout=7\r\n"},
        {"nul_lines", "\0\0\0\nMenu2=a!b\n\0\nTimeout=4\nPause=on\n"s},
        {"nul_in_keys", "Time\0out=5\nMenu3=x\0y!z\nMenu3=c!d\n"s},
        {"nuls_over_a_stretch", std::string(300, '\0') + "\nMenu6=After!nuls\nTimeout=8\n"},
        {"first_and_last_line", "Menu1=First!one\n" + std::string(3000, '\n') + "Menu9=Last!nine"},
        {"timeout_on_last_line", "Menu2=a!b\n;\n;\nTimeout=44"},
        {"keys_given_twice", "Menu2=one!1\nMenu2=two!2\nTimeout=3\nTimeout=4\nPause=OFF\n"
                             "Pause=ON\n"},
        {"blank_values_first", "Timeout=\nTimeout=4\nPause=\t\nPause=ON\nMenu7=\nMenu7=x!y\n"},
        {"lone_cr_lines", "\r\r\rMenu2=a!b\r\nTimeout=\r9\n\r"},
        {"cr_at_end", "Menu2=a!b\r"},
    };
    for (std::size_t n : {253, 254, 255, 256, 257, 509, 510, 511}) {
        std::string x(n, 'x');
        std::string suffix = std::to_string(n);
        inputs.push_back({"line_of_" + suffix, x + "\nTimeout=5\nMenu2=a!b\n"});
        inputs.push_back({"crlf_line_of_" + suffix, x + "\r\nTimeout=5\r\nMenu2=a!b\r\n"});
        inputs.push_back({"key_after_" + suffix, x + "Menu3=c!d\nPause=ON\nTimeout=2\n"});
        inputs.push_back({"entry_of_" + suffix, "Menu4=T!" + std::string(n - 8, 'c') + "\r\n"});
        inputs.push_back({"cr_then_key_after_" + suffix, x + "\rTimeout=7\nMenu5=e!f\r\r\n"});
        inputs.push_back({"blanks_before_key_" + suffix, std::string(n, ' ') + "Timeout=6\n"});
    }
    // The first block ends at PROFILE_BLOCK_SIZE: a CR, a Ctrl-Z and the file's end on
    // either side of it.
    const std::size_t BLOCK = PROFILE_BLOCK_SIZE;
    const std::string edge = "Menu4=Edge!cmd";
    for (std::size_t at : {BLOCK - 2, BLOCK - 1, BLOCK, BLOCK + 1}) {
        std::string suffix = std::to_string(at);
        inputs.push_back(
            {"cr_lf_at_" + suffix, at_offset(at - edge.size(), edge + "\r\nTimeout=3\r\n")});
        inputs.push_back(
            {"ctrl_z_at_" + suffix, at_offset(at - edge.size(), edge + "\x1a!z\nPause=ON")});
        inputs.push_back({"ctrl_z_ends_file_at_" + suffix, at_offset(at - 9, "Timeout=9\x1a")});
        inputs.push_back({"file_ends_at_" + suffix, at_offset(at - 9, "Timeout=11")});
    }
    inputs.push_back({"key_beyond_several_blocks",
                      at_offset(5 * BLOCK + 123, "Menu8=Far!away\r\nPause=on\x1a")});
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        inputs.push_back({"mixed_" + std::to_string(seed), mixed_bytes(seed, 3 * BLOCK)});
    }
    // Named by the build: __FILE__ is relative in a package build.
    const std::filesystem::path corpus = MORVANE_INI_CORPUS;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A seed's first byte chooses the fuzzer's check; the file is the rest.
        inputs.push_back({"corpus_" + entry.path().stem().string(), bytes.substr(1)});
    }
    return inputs;
}

} // namespace reference

// What a loading left: the whole menu table and both settings.
struct Loaded {
    MenuEntry table[MENU_SLOTS];
    std::int32_t timeout;
    std::int32_t pause;
};

inline Loaded loaded_now() {
    Loaded loaded;
    std::memcpy(loaded.table, menu_table, sizeof menu_table);
    loaded.timeout = timeout_seconds;
    loaded.pause = pause_after_command;
    return loaded;
}

// A query for `key` in `mode` as the comparisons start it: every byte of it set, so that
// what a lookup stores, and what it leaves alone, both show.
inline ProfileQuery filled_query(std::FILE* file, const std::string& key, int mode) {
    ProfileQuery query;
    std::memset(&query, 'Q', sizeof query);
    query.file = file;
    query.mode = mode;
    std::snprintf(query.key, sizeof query.key, "%s", key.c_str());
    std::snprintf(query.value, sizeof query.value, "before");
    std::snprintf(query.default_text, sizeof query.default_text, "default");
    query.default_number = 77;
    query.number = 55;
    return query;
}
