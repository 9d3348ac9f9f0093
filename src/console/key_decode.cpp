#include "console/key_decode.h"

namespace {

constexpr int SCAN_UP = 72;
constexpr int SCAN_DOWN = 80;
constexpr int SCAN_RIGHT = 77;
constexpr int SCAN_LEFT = 75;
constexpr int SCAN_HOME = 71;
constexpr int SCAN_END = 79;
constexpr int SCAN_INSERT = 82;
constexpr int SCAN_DELETE = 83;
constexpr int SCAN_PAGE_UP = 73;
constexpr int SCAN_PAGE_DOWN = 81;
constexpr int SCAN_F1 = 59; // F1 to F10 are 59 to 68
constexpr int SCAN_F11 = 133;
constexpr int SCAN_F12 = 134;

void set_codes(KeyDecode* out, int length, int lead, int scan) {
    out->status = KEY_DECODED;
    out->length = length;
    out->count = 2;
    out->codes[0] = lead;
    out->codes[1] = scan;
}

void set_code(KeyDecode* out, int length, int code) {
    out->status = KEY_DECODED;
    out->length = length;
    out->count = 1;
    out->codes[0] = code;
    out->codes[1] = 0;
}

void set_need_more(KeyDecode* out) {
    out->status = KEY_NEED_MORE;
    out->length = 0;
    out->count = 0;
    out->codes[0] = 0;
    out->codes[1] = 0;
}

// The input so far ends inside a possible sequence: when nothing more is coming it is
// decided now as `length` bytes giving `code`, otherwise we wait for more.
void set_at_end(KeyDecode* out, bool complete, int length, int code) {
    if (complete) {
        set_code(out, length, code);
    } else {
        set_need_more(out);
    }
}

// The final letter of a cursor key, in the CSI or SS3 form; rxvt's lower-case letters
// are its shifted arrows. Returns false for a letter that is no cursor key.
bool cursor_letter(unsigned char letter, int* scan) {
    switch (letter) {
    case 'A':
    case 'a':
        *scan = SCAN_UP;
        return true;
    case 'B':
    case 'b':
        *scan = SCAN_DOWN;
        return true;
    case 'C':
    case 'c':
        *scan = SCAN_RIGHT;
        return true;
    case 'D':
    case 'd':
        *scan = SCAN_LEFT;
        return true;
    case 'H':
        *scan = SCAN_HOME;
        return true;
    case 'F':
        *scan = SCAN_END;
        return true;
    default:
        return false;
    }
}

// ESC [ n ~ (and rxvt's $ ^ @ for the modified forms). Sets lead and scan for a known n.
bool tilde_key(int n, int* lead, int* scan) {
    *lead = KEY_LEAD_EXTENDED;
    switch (n) {
    case 1:
    case 7:
        *scan = SCAN_HOME;
        return true;
    case 2:
        *scan = SCAN_INSERT;
        return true;
    case 3:
        *scan = SCAN_DELETE;
        return true;
    case 4:
    case 8:
        *scan = SCAN_END;
        return true;
    case 5:
        *scan = SCAN_PAGE_UP;
        return true;
    case 6:
        *scan = SCAN_PAGE_DOWN;
        return true;
    default:
        break;
    }
    *lead = KEY_LEAD_FUNCTION;
    if (n >= 11 && n <= 15) {
        *scan = SCAN_F1 + (n - 11);
        return true;
    }
    if (n >= 17 && n <= 21) {
        *scan = SCAN_F1 + 5 + (n - 17);
        return true;
    }
    if (n == 23) {
        *scan = SCAN_F11;
        return true;
    }
    if (n == 24) {
        *scan = SCAN_F12;
        return true;
    }
    return false;
}

// Up to two numeric parameters of a CSI; `plain` is false when any other parameter
// character (a private marker such as "?" or "<") stands in them.
struct CsiParameters {
    int values[2];
    int count;
    bool plain;
};

void parse_parameters(const unsigned char* p, int length, CsiParameters* out) {
    out->values[0] = -1;
    out->values[1] = -1;
    out->count = 0;
    out->plain = true;
    int current = -1;
    int index = 0;
    for (int i = 0; i < length; ++i) {
        unsigned char c = p[i];
        if (c >= '0' && c <= '9') {
            int digit = c - '0';
            current = current < 0 ? digit : (current > 9999 ? current : current * 10 + digit);
        } else if (c == ';') {
            if (index < 2) {
                out->values[index] = current;
            }
            ++index;
            current = -1;
        } else {
            out->plain = false;
        }
    }
    if (length > 0) {
        if (index < 2) {
            out->values[index] = current;
        }
        ++index;
    }
    out->count = index;
}

// xterm's F1 to F4 with a modifier: ESC [ 1 ; m P/Q/R/S. Sets the scan code for a final
// letter P to S.
bool modified_f_key(unsigned char letter, int* scan) {
    if (letter < 'P' || letter > 'S') {
        return false;
    }
    *scan = SCAN_F1 + (letter - 'P');
    return true;
}

// Bytes after ESC [ (from index 2 on).
void decode_csi(const unsigned char* bytes, int length, bool complete, bool report_awaited,
                KeyDecode* out) {
    if (length < 3) {
        set_at_end(out, complete, 2, '['); // Alt+[
        return;
    }
    if (bytes[2] == '[') { // the Linux console's F1 to F5: ESC [ [ A to E
        if (length < 4) {
            set_at_end(out, complete, 3, KEY_UNKNOWN);
            return;
        }
        unsigned char c = bytes[3];
        if (c >= 'A' && c <= 'E') {
            set_codes(out, 4, KEY_LEAD_FUNCTION, SCAN_F1 + (c - 'A'));
        } else if (c >= 0x40 && c <= 0x7e) {
            set_code(out, 4, KEY_UNKNOWN);
        } else {
            set_code(out, 3, KEY_UNKNOWN);
        }
        return;
    }
    for (int i = 2; i < length; ++i) {
        unsigned char c = bytes[i];
        bool parameter = c >= 0x30 && c <= 0x3f;
        bool intermediate = c >= 0x20 && c <= 0x2f && c != '$';
        if (parameter || intermediate) {
            if (i + 1 >= KEY_SEQUENCE_MAX) {
                set_code(out, i + 1, KEY_UNKNOWN);
                return;
            }
            continue;
        }
        if (!((c >= 0x40 && c <= 0x7e) || c == '$')) {
            // Not part of any sequence: the sequence ends before it, unknown.
            set_code(out, i, KEY_UNKNOWN);
            return;
        }
        int sequence_length = i + 1;
        CsiParameters params;
        parse_parameters(bytes + 2, i - 2, &params);
        int scan = 0;
        int lead = 0;
        if (!params.plain) {
            set_code(out, sequence_length, KEY_UNKNOWN);
        } else if (report_awaited && c == 'R' && params.count == 2 && params.values[0] >= 0 &&
                   params.values[1] >= 0) {
            out->status = KEY_DROPPED; // a cursor position report that came late
            out->length = sequence_length;
            out->count = 0;
            out->codes[0] = 0;
            out->codes[1] = 0;
        } else if (params.count == 2 && params.values[0] == 1 && modified_f_key(c, &scan)) {
            set_codes(out, sequence_length, KEY_LEAD_FUNCTION, scan);
        } else if (cursor_letter(c, &scan)) {
            set_codes(out, sequence_length, KEY_LEAD_EXTENDED, scan);
        } else if ((c == '~' || c == '$' || c == '^' || c == '@') &&
                   tilde_key(params.values[0], &lead, &scan)) {
            set_codes(out, sequence_length, lead, scan);
        } else {
            set_code(out, sequence_length, KEY_UNKNOWN);
        }
        return;
    }
    set_at_end(out, complete, length, KEY_UNKNOWN); // cut off: taken whole, never as Escape
}

// Bytes after ESC O (from index 2 on): cursor keys and F1 to F4, optionally with a
// modifier parameter before the final letter.
void decode_ss3(const unsigned char* bytes, int length, bool complete, KeyDecode* out) {
    if (length < 3) {
        set_at_end(out, complete, 2, 'O'); // Alt+O
        return;
    }
    for (int i = 2; i < length; ++i) {
        unsigned char c = bytes[i];
        if ((c >= '0' && c <= '9') || c == ';') {
            if (i + 1 >= KEY_SEQUENCE_MAX) {
                set_code(out, i + 1, KEY_UNKNOWN);
                return;
            }
            continue;
        }
        if (c < 0x40 || c > 0x7e) {
            set_code(out, i, KEY_UNKNOWN);
            return;
        }
        int scan = 0;
        if (cursor_letter(c, &scan)) {
            set_codes(out, i + 1, KEY_LEAD_EXTENDED, scan);
        } else if (c >= 'P' && c <= 'S') {
            set_codes(out, i + 1, KEY_LEAD_FUNCTION, SCAN_F1 + (c - 'P'));
        } else {
            set_code(out, i + 1, KEY_UNKNOWN);
        }
        return;
    }
    set_at_end(out, complete, length, KEY_UNKNOWN);
}

void decode_from(const unsigned char* bytes, int length, bool complete, bool report_awaited,
                 bool alt_allowed, KeyDecode* out) {
    if (bytes[0] != KEY_ESCAPE) {
        set_code(out, 1, bytes[0]);
        return;
    }
    if (length < 2) {
        set_at_end(out, complete, 1, KEY_ESCAPE);
        return;
    }
    if (bytes[1] == '[') {
        decode_csi(bytes, length, complete, report_awaited, out);
        return;
    }
    if (bytes[1] == 'O') {
        decode_ss3(bytes, length, complete, out);
        return;
    }
    if (bytes[1] == KEY_ESCAPE && !alt_allowed) {
        set_code(out, 1, KEY_ESCAPE); // two Escapes in a row: the first stands alone
        return;
    }
    // Alt sends ESC before the key: Alt with a key gives that key's own codes.
    decode_from(bytes + 1, length - 1, complete, report_awaited, false, out);
    if (out->status == KEY_DROPPED) {
        // A late answer right behind an Escape: the Escape was typed, the answer is not a key.
        set_code(out, 1, KEY_ESCAPE);
    } else if (out->status != KEY_NEED_MORE) {
        out->length += 1;
    }
}

} // namespace

void decode_key(const unsigned char* bytes, int length, bool complete, bool report_awaited,
                KeyDecode* out) {
    decode_from(bytes, length, complete, report_awaited, true, out);
}
