// Standard input read twice: copied as it is read into an unnamed file of its own, which the
// second reading and the menu's loader read again from the top, since a pipe cannot be read
// twice.
#pragma once

#include <cstdio>
#include <string>

struct StdinCopy {
    std::FILE* copy;       // the copy, read again from the top; nullptr until it is made
    int copy_error;        // errno of a write to the copy that failed; 0: none
    std::string directory; // where the copy is made: $TMPDIR, else /tmp
};

enum class StdinCopyFailure {
    UNREADABLE,   // standard input is closed, or cannot be read through a stream
    NO_COPY_FILE, // no file can be made in the directory for the copy
};

// Opens standard input as `*input`, a stream that copies what it reads into a file it makes,
// `stdin_copy->copy`; `stdin_copy` must outlive the stream. False when it cannot, with
// nothing left open: `*failure` says what failed and `*error` its errno.
bool open_stdin_copy(StdinCopy* stdin_copy, std::FILE** input, StdinCopyFailure* failure,
                     int* error);
