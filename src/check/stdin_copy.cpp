#include "check/stdin_copy.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

ssize_t copying_read(void* cookie, char* buffer, std::size_t size) {
    StdinCopy* stdin_copy = static_cast<StdinCopy*>(cookie);
    ssize_t count = 0;
    do {
        count = read(STDIN_FILENO, buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count > 0 && std::fwrite(buffer, 1, static_cast<std::size_t>(count), stdin_copy->copy) !=
                         static_cast<std::size_t>(count)) {
        stdin_copy->copy_error = errno != 0 ? errno : EIO;
        errno = stdin_copy->copy_error;
        return -1;
    }
    return count;
}

// An unnamed file under `directory`, gone once closed.
bool make_copy_file(const std::string& directory, std::FILE** file, int* error) {
    std::string name = directory + "/morvane-check.XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = errno;
        return false;
    }
    unlink(name.c_str());
    *file = fdopen(fd, "w+");
    if (*file == nullptr) {
        *error = errno;
        close(fd);
        return false;
    }
    return true;
}

} // namespace

bool open_stdin_copy(StdinCopy* stdin_copy, std::FILE** input, StdinCopyFailure* failure,
                     int* error) {
    const char* tmpdir = std::getenv("TMPDIR");
    stdin_copy->directory = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    stdin_copy->copy = nullptr;
    stdin_copy->copy_error = 0;
    // Else the copy could become descriptor 0 and be read as the input.
    if (fcntl(STDIN_FILENO, F_GETFL) < 0) {
        *failure = StdinCopyFailure::UNREADABLE;
        *error = errno;
        return false;
    }
    if (!make_copy_file(stdin_copy->directory, &stdin_copy->copy, error)) {
        *failure = StdinCopyFailure::NO_COPY_FILE;
        return false;
    }
    *input = fopencookie(stdin_copy, "r",
                         cookie_io_functions_t{copying_read, nullptr, nullptr, nullptr});
    if (*input == nullptr) {
        *failure = StdinCopyFailure::UNREADABLE;
        *error = errno;
        std::fclose(stdin_copy->copy);
        stdin_copy->copy = nullptr;
        return false;
    }
    return true;
}
