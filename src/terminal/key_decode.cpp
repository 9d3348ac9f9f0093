#include "terminal/key_decode.h"

namespace {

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

// What ESC O and ESC [ [ sequences match with: they have no parameters a row looks at.
constexpr CsiParameters NO_PARAMETERS = {{-1, -1}, 0, true};

// Where a sequence's bytes after ESC begin: ESC [, ESC O, the Linux console's ESC [ [, or
// at once with the key Alt was held for.
enum KeyIntro { INTRO_CSI, INTRO_SS3, INTRO_LINUX, INTRO_ALT };

// Whether a sequence ending in `final_byte` is the one `row` stands for.
bool row_matches(const KeySequence& row, KeyIntro intro, unsigned char final_byte,
                 const CsiParameters& params) {
    switch (row.form) {
    case KEY_FORM_CURSOR:
        return (intro == INTRO_CSI || intro == INTRO_SS3) && row.final_byte == final_byte;
    case KEY_FORM_SS3:
        return intro == INTRO_SS3 && row.final_byte == final_byte;
    case KEY_FORM_PAIR:
        return intro == INTRO_CSI && row.final_byte == final_byte && params.count == 2 &&
               params.values[0] == row.number;
    case KEY_FORM_TILDE:
        return intro == INTRO_CSI &&
               (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') &&
               params.values[0] == row.number;
    case KEY_FORM_LINUX:
        return intro == INTRO_LINUX && row.final_byte == final_byte;
    case KEY_FORM_ALT:
        return intro == INTRO_ALT && row.final_byte == final_byte;
    }
    return false;
}

// The sequence's `length` bytes give the codes of its row in the table; false when no row
// has them.
bool set_row(KeyDecode* out, int length, KeyIntro intro, unsigned char final_byte,
             const CsiParameters& params) {
    for (const KeySequence& row : KEY_SEQUENCES) {
        if (row_matches(row, intro, final_byte, params)) {
            set_codes(out, length, row.lead, row.scan);
            return true;
        }
    }
    return false;
}

// The same, or one unknown key.
void set_key(KeyDecode* out, int length, KeyIntro intro, unsigned char final_byte,
             const CsiParameters& params) {
    if (!set_row(out, length, intro, final_byte, params)) {
        set_code(out, length, KEY_UNKNOWN);
    }
}

// Bytes after ESC [ (from index 2 on).
void decode_csi(const unsigned char* bytes, int length, bool complete, bool report_awaited,
                KeyDecode* out) {
    if (length < 3) {
        set_at_end(out, complete, 2, '['); // Alt+[
        return;
    }
    if (bytes[2] == '[') { // the Linux console's ESC [ [ x
        if (length < 4) {
            set_at_end(out, complete, 3, KEY_UNKNOWN);
            return;
        }
        unsigned char c = bytes[3];
        if (c >= 0x40 && c <= 0x7e) {
            set_key(out, 4, INTRO_LINUX, c, NO_PARAMETERS);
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
        if (!params.plain) {
            set_code(out, sequence_length, KEY_UNKNOWN);
        } else if (report_awaited && c == 'R' && params.count == 2 && params.values[0] >= 0 &&
                   params.values[1] >= 0) {
            out->status = KEY_DROPPED; // a cursor position report that came late
            out->length = sequence_length;
            out->count = 0;
            out->codes[0] = 0;
            out->codes[1] = 0;
        } else {
            set_key(out, sequence_length, INTRO_CSI, c, params);
        }
        return;
    }
    set_at_end(out, complete, length, KEY_UNKNOWN); // cut off: taken whole, never as Escape
}

// Bytes after ESC O (from index 2 on): a final byte, optionally with a modifier parameter
// before it.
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
        set_key(out, i + 1, INTRO_SS3, c, NO_PARAMETERS);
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
    // Alt sends ESC before the key. Alt with a digit has codes of its own in the table;
    // with any other key it gives that key's own codes.
    if (set_row(out, 2, INTRO_ALT, bytes[1], NO_PARAMETERS)) {
        return;
    }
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
