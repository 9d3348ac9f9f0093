#include "config/profile_path.h"

#include "base/files.h"

#include <cstring>

void cut_file_name(char* path, int keep_separator) {
    char* last = std::strrchr(path, '/');
    if (last == nullptr) {
        if (!get_current_directory(path, PATH_SIZE - 1)) {
            path[0] = '\0'; // no directory to stand for: an empty path, never a guess
            return;
        }
        std::size_t length = std::strlen(path);
        if (std::strcmp(path, "/") != 0) {
            path[length++] = '/';
            path[length] = '\0';
        }
        last = path + length - 1;
    }
    if (last == path) {
        // Directly in the root: the root itself, with either value.
        path[1] = '\0';
        return;
    }
    last[keep_separator == 1 ? 1 : 0] = '\0';
}

bool profile_directory(char* directory, const char* full_path) {
    directory[0] = '\0';
    std::size_t full_length = strnlen(full_path, FULL_PATH_SIZE);
    if (full_length == 0 || full_length >= FULL_PATH_SIZE) {
        return false;
    }
    std::memcpy(directory, full_path, full_length + 1);
    cut_file_name(directory, 1);
    return directory[0] != '\0';
}

bool make_profile_path(char* destination, const char* full_path, const char* file_name) {
    destination[0] = '\0';
    char directory[FULL_PATH_SIZE];
    if (!profile_directory(directory, full_path)) {
        return false;
    }
    std::size_t directory_length = std::strlen(directory);
    std::size_t name_length = std::strlen(file_name);
    if (directory_length + name_length >= PATH_SIZE) {
        return false;
    }
    std::memcpy(destination, directory, directory_length);
    std::memcpy(destination + directory_length, file_name, name_length + 1);
    return true;
}

IniBeside find_ini_beside(const char* program_full_path, char* ini_path, char* directory) {
    ini_path[0] = '\0';
    if (!profile_directory(directory, program_full_path)) {
        return INI_BESIDE_NO_DIRECTORY;
    }
    if (!make_profile_path(ini_path, program_full_path, INI_FILE_NAME)) {
        return INI_BESIDE_TOO_LONG;
    }
    return INI_BESIDE_FOUND;
}
