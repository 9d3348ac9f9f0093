// Where the INI file lives: beside the program file.
//
// The configuration room: uses the root, terminal and mechanisms rooms below it.
#pragma once

#include <cstddef>

constexpr std::size_t PATH_SIZE = 256; // 255 characters and the terminator
constexpr const char INI_FILE_NAME[] = "Morvane.INI";

// Cuts `path` (a buffer of at least PATH_SIZE bytes) back to its directory, in place.
// With `keep_separator` 1 the "/" that ends the directory stays. A bare file name is
// replaced by the current directory; a file directly in "/" keeps the root "/".
void cut_file_name(char* path, int keep_separator);

// Puts the directory of `full_path` followed by `file_name` into `destination` (PATH_SIZE
// bytes). Returns false, leaving `destination` empty, when the result would not fit: a
// path too long is never cut into a different one.
bool make_profile_path(char* destination, const char* full_path, const char* file_name);

// The directory that make_profile_path puts before the file name, with its closing "/",
// into `directory` (FULL_PATH_SIZE bytes), whatever its length: what a message names when
// the whole path does not fit. False, leaving it empty, when there is none.
bool profile_directory(char* directory, const char* full_path);

// Where the INI file beside the program stands, as both programs find it.
enum IniBeside {
    INI_BESIDE_FOUND,        // its path is in `ini_path`
    INI_BESIDE_NO_DIRECTORY, // the program's own directory is not known
    INI_BESIDE_TOO_LONG,     // its path would not fit PATH_SIZE; `directory` names it
};
// The INI file beside the program file `program_full_path` ("" when it could not be
// found): its path into `ini_path` (PATH_SIZE bytes), and its directory with its closing
// "/" into `directory` (FULL_PATH_SIZE bytes), whatever its length, for a message.
IniBeside find_ini_beside(const char* program_full_path, char* ini_path, char* directory);
