// Any bytes from the terminal: the key decoder must make progress, never take a sequence
// for Escape or a digit, and decide a key the same way whatever follows it.
#include "terminal/key_decode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void check_one(const unsigned char* bytes, int length, bool complete, bool report_awaited) {
    KeyDecode decoded;
    decode_key(bytes, length, complete, report_awaited, &decoded);
    if (decoded.status == KEY_NEED_MORE) {
        check(!complete, "a complete input is always decided");
        check(bytes[0] == KEY_ESCAPE, "only an Escape waits for more");
        check(length < KEY_SEQUENCE_MAX + 1, "waiting is bounded");
        return;
    }
    check(decoded.length >= 1 && decoded.length <= length, "consumes what is there");
    if (decoded.status == KEY_DROPPED) {
        check(decoded.count == 0 && bytes[0] == KEY_ESCAPE, "only a report is dropped");
        check(report_awaited, "dropped only while an answer may still come");
        return;
    }
    check(decoded.status == KEY_DECODED, "status is known");
    check(decoded.count == 1 || decoded.count == 2, "one or two codes");
    for (int i = 0; i < decoded.count; ++i) {
        check(decoded.codes[i] >= 0 && decoded.codes[i] <= KEY_UNKNOWN, "codes in range");
    }
    if (bytes[0] != KEY_ESCAPE) {
        check(decoded.length == 1 && decoded.count == 1 && decoded.codes[0] == bytes[0],
              "a plain byte is its own code");
    }
    if (decoded.count == 2) {
        check(decoded.codes[0] == KEY_LEAD_EXTENDED || decoded.codes[0] == KEY_LEAD_FUNCTION,
              "two codes start with a lead code");
    }
    if (bytes[0] == KEY_ESCAPE) {
        // The menu takes a scan code from 48 to 57 as a digit: a sequence read back from a
        // line that echoes (ESC 7, ESC 8 among them) must choose nothing.
        for (int i = 0; i < decoded.count; ++i) {
            check(decoded.codes[i] < '0' || decoded.codes[i] > '9', "no sequence gives a digit");
        }
    }
    if (decoded.count == 1 && decoded.codes[0] == KEY_ESCAPE) {
        for (int i = 0; i < decoded.length; ++i) {
            check(bytes[i] == KEY_ESCAPE, "only Escape bytes give Escape");
        }
    }
    // What follows a decided key does not change it.
    if (!complete && decoded.length < length) {
        KeyDecode shorter;
        decode_key(bytes, decoded.length, false, report_awaited, &shorter);
        if (shorter.status != KEY_NEED_MORE) {
            check(shorter.status == decoded.status && shorter.length == decoded.length &&
                      shorter.count == decoded.count &&
                      (decoded.count == 0 || shorter.codes[0] == decoded.codes[0]),
                  "a key is decided the same whatever follows");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Decode the whole input key by key, as the console does, both while bytes may
    // still come and once nothing more will, with and without a late answer awaited.
    for (bool report_awaited : {false, true}) {
        for (bool complete : {false, true}) {
            std::size_t at = 0;
            while (at < size) {
                int left = static_cast<int>(size - at > 64 ? 64 : size - at);
                check_one(data + at, left, complete, report_awaited);
                KeyDecode decoded;
                decode_key(data + at, left, true, report_awaited, &decoded);
                check(decoded.status != KEY_NEED_MORE && decoded.length >= 1, "progress");
                at += static_cast<std::size_t>(decoded.length);
            }
        }
    }
    return 0;
}
