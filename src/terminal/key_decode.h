// Turning the bytes a terminal sends for one key into the PC key codes the menu expects.
//
// The terminal room: uses only the mechanisms room.
#pragma once

// A code outside the byte range: a key sequence we do not know. It matches no menu key.
constexpr int KEY_UNKNOWN = 256;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_LEAD_EXTENDED = 224; // cursor block keys
constexpr int KEY_LEAD_FUNCTION = 0;   // function keys, and Alt with a digit

// Longest escape sequence we wait for; anything longer is taken whole as unknown.
constexpr int KEY_SEQUENCE_MAX = 32;

// How a key's sequence is built around its final byte.
enum KeyForm {
    KEY_FORM_CURSOR, // ESC [ x or ESC O x, whatever parameters stand before x (modifiers)
    KEY_FORM_SS3,    // ESC O x, whatever digits stand before x
    KEY_FORM_PAIR,   // ESC [ n ; m x: two parameters, the first is n, m the modifier
    KEY_FORM_TILDE,  // ESC [ n ~, more parameters may follow n; rxvt ends with $ ^ @ for modifiers
    KEY_FORM_LINUX,  // ESC [ [ x, the Linux console's
    KEY_FORM_ALT,    // ESC x: Alt with the key x, as xterm and the Linux console send it
};

struct KeySequence {
    KeyForm form;
    unsigned char final_byte; // x above; '~' for KEY_FORM_TILDE
    int number;               // n above; 0 where the form has none
    const char* name;
    int lead;
    int scan;
};

// Every sequence of a cursor or function key the menu knows, by key in the order of the
// README's table, and in each key the order its sequences are listed there. Lower-case
// cursor letters are rxvt's arrows with Shift or Ctrl. Alt with a digit gives the codes a PC
// keyboard gives it, never the digit: a line that echoes reads back the menu's own cursor
// save and restore, ESC 7 and ESC 8, and they must choose nothing.
inline constexpr KeySequence KEY_SEQUENCES[] = {
    {KEY_FORM_CURSOR, 'A', 0, "Up", KEY_LEAD_EXTENDED, 72},
    {KEY_FORM_CURSOR, 'a', 0, "Up", KEY_LEAD_EXTENDED, 72},
    {KEY_FORM_CURSOR, 'B', 0, "Down", KEY_LEAD_EXTENDED, 80},
    {KEY_FORM_CURSOR, 'b', 0, "Down", KEY_LEAD_EXTENDED, 80},
    {KEY_FORM_CURSOR, 'D', 0, "Left", KEY_LEAD_EXTENDED, 75},
    {KEY_FORM_CURSOR, 'd', 0, "Left", KEY_LEAD_EXTENDED, 75},
    {KEY_FORM_CURSOR, 'C', 0, "Right", KEY_LEAD_EXTENDED, 77},
    {KEY_FORM_CURSOR, 'c', 0, "Right", KEY_LEAD_EXTENDED, 77},
    {KEY_FORM_CURSOR, 'H', 0, "Home", KEY_LEAD_EXTENDED, 71},
    {KEY_FORM_TILDE, '~', 1, "Home", KEY_LEAD_EXTENDED, 71},
    {KEY_FORM_TILDE, '~', 7, "Home", KEY_LEAD_EXTENDED, 71},
    {KEY_FORM_CURSOR, 'F', 0, "End", KEY_LEAD_EXTENDED, 79},
    {KEY_FORM_TILDE, '~', 4, "End", KEY_LEAD_EXTENDED, 79},
    {KEY_FORM_TILDE, '~', 8, "End", KEY_LEAD_EXTENDED, 79},
    {KEY_FORM_TILDE, '~', 2, "Insert", KEY_LEAD_EXTENDED, 82},
    {KEY_FORM_TILDE, '~', 3, "Delete", KEY_LEAD_EXTENDED, 83},
    {KEY_FORM_TILDE, '~', 5, "Page Up", KEY_LEAD_EXTENDED, 73},
    {KEY_FORM_TILDE, '~', 6, "Page Down", KEY_LEAD_EXTENDED, 81},
    {KEY_FORM_SS3, 'P', 0, "F1", KEY_LEAD_FUNCTION, 59},
    {KEY_FORM_PAIR, 'P', 1, "F1", KEY_LEAD_FUNCTION, 59},
    {KEY_FORM_TILDE, '~', 11, "F1", KEY_LEAD_FUNCTION, 59},
    {KEY_FORM_LINUX, 'A', 0, "F1", KEY_LEAD_FUNCTION, 59},
    {KEY_FORM_SS3, 'Q', 0, "F2", KEY_LEAD_FUNCTION, 60},
    {KEY_FORM_PAIR, 'Q', 1, "F2", KEY_LEAD_FUNCTION, 60},
    {KEY_FORM_TILDE, '~', 12, "F2", KEY_LEAD_FUNCTION, 60},
    {KEY_FORM_LINUX, 'B', 0, "F2", KEY_LEAD_FUNCTION, 60},
    {KEY_FORM_SS3, 'R', 0, "F3", KEY_LEAD_FUNCTION, 61},
    {KEY_FORM_PAIR, 'R', 1, "F3", KEY_LEAD_FUNCTION, 61},
    {KEY_FORM_TILDE, '~', 13, "F3", KEY_LEAD_FUNCTION, 61},
    {KEY_FORM_LINUX, 'C', 0, "F3", KEY_LEAD_FUNCTION, 61},
    {KEY_FORM_SS3, 'S', 0, "F4", KEY_LEAD_FUNCTION, 62},
    {KEY_FORM_PAIR, 'S', 1, "F4", KEY_LEAD_FUNCTION, 62},
    {KEY_FORM_TILDE, '~', 14, "F4", KEY_LEAD_FUNCTION, 62},
    {KEY_FORM_LINUX, 'D', 0, "F4", KEY_LEAD_FUNCTION, 62},
    {KEY_FORM_TILDE, '~', 15, "F5", KEY_LEAD_FUNCTION, 63},
    {KEY_FORM_LINUX, 'E', 0, "F5", KEY_LEAD_FUNCTION, 63},
    {KEY_FORM_TILDE, '~', 17, "F6", KEY_LEAD_FUNCTION, 64},
    {KEY_FORM_TILDE, '~', 18, "F7", KEY_LEAD_FUNCTION, 65},
    {KEY_FORM_TILDE, '~', 19, "F8", KEY_LEAD_FUNCTION, 66},
    {KEY_FORM_TILDE, '~', 20, "F9", KEY_LEAD_FUNCTION, 67},
    {KEY_FORM_TILDE, '~', 21, "F10", KEY_LEAD_FUNCTION, 68},
    {KEY_FORM_TILDE, '~', 23, "F11", KEY_LEAD_FUNCTION, 133},
    {KEY_FORM_TILDE, '~', 24, "F12", KEY_LEAD_FUNCTION, 134},
    {KEY_FORM_ALT, '1', 0, "Alt+1", KEY_LEAD_FUNCTION, 120},
    {KEY_FORM_ALT, '2', 0, "Alt+2", KEY_LEAD_FUNCTION, 121},
    {KEY_FORM_ALT, '3', 0, "Alt+3", KEY_LEAD_FUNCTION, 122},
    {KEY_FORM_ALT, '4', 0, "Alt+4", KEY_LEAD_FUNCTION, 123},
    {KEY_FORM_ALT, '5', 0, "Alt+5", KEY_LEAD_FUNCTION, 124},
    {KEY_FORM_ALT, '6', 0, "Alt+6", KEY_LEAD_FUNCTION, 125},
    {KEY_FORM_ALT, '7', 0, "Alt+7", KEY_LEAD_FUNCTION, 126},
    {KEY_FORM_ALT, '8', 0, "Alt+8", KEY_LEAD_FUNCTION, 127},
    {KEY_FORM_ALT, '9', 0, "Alt+9", KEY_LEAD_FUNCTION, 128},
    {KEY_FORM_ALT, '0', 0, "Alt+0", KEY_LEAD_FUNCTION, 129},
};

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
// byte is coming soon, so a lone Escape or a cut-off sequence is decided now. No sequence
// gives a digit's code or a scan code that the menu takes as one; Alt with Escape is Escape.
// `report_awaited` says a cursor position answer may still come late: a sequence shaped
// like one (ESC [ row ; column R) is then dropped. Otherwise ESC [ 1 ; m R is Shift, Ctrl
// or Alt with F3, as xterm sends it.
void decode_key(const unsigned char* bytes, int length, bool complete, bool report_awaited,
                KeyDecode* out);
