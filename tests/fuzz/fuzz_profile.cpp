// Any bytes as an INI file: the lookup and the loader must hold their invariants.
//
// The first byte of an input chooses the check (odd: the loader; even: one lookup key in
// every mode), the rest is the file; the seeds in ini_corpus start with "1" for that. Each
// run thus reads the file a few times rather than dozens, from memory (fmemopen) rather
// than from a file written per input. Now and then the input also goes through a real
// file on disk, opened and loaded as the menu does it, and must give what memory gave.
// Every lookup, every stretch and the loading must also be exactly what the reference (the
// reading as it was, a byte at a time from the top for every key) makes of the input, read
// through the menu's block and through a small one whose end falls inside the file.
#include "../config/profile_reference.h"
#include "base/files.h"
#include "config/menu_table.h"
#include "config/profile.h"
#include "config/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool terminated(const char* field, std::size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

// The file as text: CR LF as LF, a final Ctrl-Z dropped.
std::string as_text(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[size - 1] == 26) {
        --size;
    }
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') {
            continue;
        }
        text += static_cast<char>(data[i]);
    }
    return text;
}

// The first input and every FILE_CHECK_EVERY-th after it go through a file on disk too; a
// failing input run on its own is a first input, so a finding always reproduces.
constexpr unsigned FILE_CHECK_EVERY = 1024;

const std::string& ini_path() {
    static const std::string path = "/tmp/morvane-fuzz-" + std::to_string(getpid()) + ".ini";
    return path;
}

void write_ini(const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen(ini_path().c_str(), "wb");
    check(out != nullptr, "temporary INI can be written");
    if (size > 0) {
        std::fwrite(data, 1, size, out);
    }
    std::fclose(out);
}

std::FILE* open_in_memory(const std::uint8_t* data, std::size_t size) {
    // Opened for reading only, so the bytes are never written through the cast.
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    check(file != nullptr, "the input opens as a memory file");
    return file;
}

// A block just over the least, its size taken from the input, so that its end falls
// everywhere in the stretches.
std::size_t small_block_size(const std::uint8_t* data, std::size_t size) {
    std::size_t mix = size * 7;
    for (std::size_t i = 0; i < size && i < 8; ++i) {
        mix += data[i];
    }
    return PROFILE_BLOCK_LEAST + mix % 300;
}

// The stretches through a block of `block_size` bytes (on the heap, so that the sanitizer
// sees any access beyond it) are those of the byte reader.
void check_stretches(std::FILE* file, std::size_t block_size) {
    std::vector<std::string> expected;
    char line[PROFILE_TEXT_SIZE];
    std::rewind(file);
    for (int length; (length = reference::read_profile_line(file, line)) > 0;) {
        expected.emplace_back(line, static_cast<std::size_t>(length));
    }
    for (std::size_t size : {block_size, PROFILE_BLOCK_SIZE}) {
        std::vector<char> block(size);
        ProfileReader reader;
        profile_reader_start(&reader, file, block.data(), size);
        std::size_t index = 0;
        for (int length; (length = profile_reader_line(&reader, line)) > 0; ++index) {
            check(index < expected.size() &&
                      expected[index] == std::string(line, static_cast<std::size_t>(length)),
                  "the block reader gives the byte reader's stretches");
        }
        check(index == expected.size(), "the block reader ends where the byte reader does");
    }
}

// One lookup key, chosen by `selector`, in every mode (the two unknown ones too).
void check_lookups(std::FILE* file, unsigned selector, const std::uint8_t* data, std::size_t size) {
    const std::size_t KEY_COUNT = 11;
    std::string key;
    switch (selector % KEY_COUNT) {
    case 0:
        key = "Menu2=";
        break;
    case 1:
        key = "Timeout=%d";
        break;
    case 2:
        key = "Pause=%s";
        break;
    case 3: {
        // A key made of the file's own first bytes, so the fuzzer can make it match.
        std::size_t length = selector / KEY_COUNT;
        key.assign(reinterpret_cast<const char*>(data), length < size ? length : size);
        break;
    }
    case 4:
        key = "";
        break;
    case 5:
        key = "=%s";
        break;
    case 6:
        key = "%d";
        break;
    case 7:
        key = "%%%d";
        break;
    case 8:
        key = " Menu %s";
        break;
    case 9:
        key = std::string(255, 'K');
        break;
    default:
        key = std::string(250, 'K') + "=%d";
        break;
    }
    ProfileQuery expected[6];
    std::int32_t expected_results[6];
    ProfileQuery together[6];
    for (int mode = 0; mode <= 5; ++mode) {
        ProfileQuery query = filled_query(file, key, mode);
        together[mode] = query;
        expected[mode] = query;
        expected_results[mode] = reference::profile_lookup(&expected[mode]);
        std::int32_t result = profile_lookup(&query);
        check(result == expected_results[mode], "the lookup's result is the reference's");
        check(std::memcmp(&query, &expected[mode], sizeof query) == 0,
              "the lookup leaves the query as the reference does");
        check(result == 1 || result == -1, "result is 1 or -1 with a file");
        check(terminated(query.value, sizeof query.value), "value terminated");
        if (result == -1) {
            check(std::strcmp(query.value, "default") == 0, "default text stored");
            check(query.number == 77, "default number stored");
        } else if (mode == PROFILE_SWITCH) {
            check(query.number == 0 || query.number == 1 || query.number == 77,
                  "switch gives 0, 1 or the default");
        } else if (mode == PROFILE_LINE || mode == PROFILE_TEXT) {
            check(query.number == 55, "number untouched by a text hit");
        }
        if (result == 1 && mode == PROFILE_NUMBER) {
            check(std::strcmp(query.value, "before") == 0, "value untouched by a number hit");
        }
    }
    // All six in one pass, through a small block: each as if looked up alone.
    std::vector<char> block(small_block_size(data, size));
    ProfileReader reader;
    profile_reader_start(&reader, file, block.data(), block.size());
    std::int32_t results[6];
    profile_lookup_through(&reader, together, 6, results);
    for (int mode = 0; mode <= 5; ++mode) {
        check(results[mode] == expected_results[mode], "one pass gives the reference's results");
        check(std::memcmp(&together[mode], &expected[mode], sizeof expected[mode]) == 0,
              "one pass leaves each query as the reference does");
    }
    ProfileQuery no_file;
    std::memset(&no_file, 0, sizeof no_file);
    no_file.mode = PROFILE_LINE;
    check(profile_lookup(&no_file) == 0, "no file gives 0");
}

void check_loader(const std::uint8_t* data, std::size_t size) {
    reset_menu_settings();
    std::FILE* file = open_in_memory(data, size);
    reference::read_menu_settings(file);
    Loaded expected = loaded_now();
    reset_menu_settings();
    read_menu_settings(file);
    Loaded got = loaded_now();
    check(std::memcmp(&expected, &got, sizeof expected) == 0,
          "the loader loads what the reference loads");
    check_stretches(file, small_block_size(data, size));
    std::fclose(file);
    check(pause_after_command == 0 || pause_after_command == 1, "pause is 0 or 1");
    std::string text = as_text(data, size);
    for (int slot = 0; slot < MENU_SLOTS; ++slot) {
        const MenuEntry& entry = menu_table[slot];
        check(terminated(entry.title, sizeof entry.title), "title terminated in its field");
        check(terminated(entry.command, sizeof entry.command), "command terminated in its field");
        if (slot == 0) {
            check(entry.title[0] == '\0' && entry.command[0] == '\0', "slot 0 stays empty");
            continue;
        }
        if (entry.title[0] == '\0') {
            check(entry.command[0] == '\0', "an entry without a title has no command");
            continue;
        }
        check(std::strchr(entry.title, '!') == nullptr, "title ends before the first bang");
        if (entry.command[0] == '\0') {
            continue;
        }
        // The whole command as it stands in the file, up to its line end: never a piece.
        std::string line = "Menu" + std::to_string(slot) + "=" + entry.title + "!" + entry.command;
        if (line.back() == '\n') {
            check(text.find(line) != std::string::npos, "entry stands in the file as read");
        } else {
            check(text.size() >= line.size() &&
                      text.compare(text.size() - line.size(), line.size(), line) == 0,
                  "a command without a line feed ends the file");
        }
    }
}

// The menu's own way in: the file on disk, opened and loaded by path.
void check_file_gives_the_same(const std::uint8_t* data, std::size_t size) {
    reset_menu_settings();
    std::FILE* memory = open_in_memory(data, size);
    read_menu_settings(memory);
    std::fclose(memory);
    Loaded from_memory = loaded_now();
    write_ini(data, size);
    std::FILE* file = open_regular_file(ini_path().c_str());
    check(file != nullptr, "a regular file opens");
    std::fclose(file);
    reset_menu_settings();
    load_menu_settings(ini_path().c_str());
    Loaded from_disk = loaded_now();
    check(std::memcmp(&from_memory, &from_disk, sizeof from_disk) == 0,
          "the file on disk loads as the memory file did");
    std::remove(ini_path().c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static unsigned inputs = 0;
    unsigned selector = data[0];
    ++data;
    --size;
    if (selector % 2 == 1) {
        check_loader(data, size);
    } else {
        std::FILE* file = open_in_memory(data, size);
        check_lookups(file, selector / 2, data, size);
        check_stretches(file, small_block_size(data, size));
        std::fclose(file);
    }
    if (inputs++ % FILE_CHECK_EVERY == 0) {
        check_file_gives_the_same(data, size);
    }
    return 0;
}
