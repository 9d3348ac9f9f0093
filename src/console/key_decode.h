// Turning the bytes a terminal sends for one key into the PC key codes the menu expects.
#pragma once

// A code outside the byte range: a key sequence we do not know. It matches no menu key.
constexpr int KEY_UNKNOWN = 256;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_LEAD_EXTENDED = 224; // cursor block keys
constexpr int KEY_LEAD_FUNCTION = 0;   // function keys

// Longest escape sequence we wait for; anything longer is taken whole as unknown.
constexpr int KEY_SEQUENCE_MAX = 32;

enum KeyDecodeStatus {
    KEY_NEED_MORE = 0, // the bytes so far may start a longer sequence
    KEY_DECODED = 1,   // `length` bytes give `count` codes
    KEY_DROPPED = 2,   // `length` bytes are a late cursor position report, not a key
};

struct KeyDecode {
    int status;
    int length;
    int count;
    int codes[2];
};

// Decodes the key at the start of `bytes` (at least one byte). `complete` says no further
// byte is coming soon, so a lone Escape or a cut-off sequence is decided now.
// `report_awaited` says a cursor position answer may still come late: a sequence shaped
// like one (ESC [ row ; column R) is then dropped. Otherwise ESC [ 1 ; m R is Shift, Ctrl
// or Alt with F3, as xterm sends it.
void decode_key(const unsigned char* bytes, int length, bool complete, bool report_awaited,
                KeyDecode* out);
