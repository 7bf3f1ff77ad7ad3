// Keyboard input from a terminal: decodes the byte sequences that terminals
// send (plain bytes, UTF-8, ESC prefixes for Alt, CSI and SS3 sequences for
// cursor and function keys) into the PC key codes the user interface uses,
// and reads them from a file descriptor with the lone-ESC delay.
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/keys.h"

namespace {

constexpr size_t kLongestSequence = 32;

// PC scan codes of the letters a to z.
const uint8_t kLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// Scan codes of the other printable keys of the US layout, both shift states.
struct PunctScan {
    const char* chars;
    uint8_t scan;
};
const PunctScan kPunctScan[] = {
    {" ", 0x39},   {"1!", 0x02}, {"2@", 0x03}, {"3#", 0x04}, {"4$", 0x05},  {"5%", 0x06},
    {"6^", 0x07},  {"7&", 0x08}, {"8*", 0x09}, {"9(", 0x0A}, {"0)", 0x0B},  {"-_", 0x0C},
    {"=+", 0x0D},  {"[{", 0x1A}, {"]}", 0x1B}, {";:", 0x27}, {"'\"", 0x28}, {"`~", 0x29},
    {"\\|", 0x2B}, {",<", 0x33}, {".>", 0x34}, {"/?", 0x35},
};

enum Modifier { MOD_NONE = 0, MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4 };

// Cursor block keys: plain, Ctrl and Alt scan codes (Shift adds nothing).
enum NavKey {
    NAV_UP,
    NAV_DOWN,
    NAV_LEFT,
    NAV_RIGHT,
    NAV_HOME,
    NAV_END,
    NAV_PGUP,
    NAV_PGDN,
    NAV_INS,
    NAV_DEL
};
const uint8_t kNavScan[][3] = {
    {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4B, 0x73, 0x9B}, {0x4D, 0x74, 0x9D},
    {0x47, 0x77, 0x97}, {0x4F, 0x75, 0x9F}, {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1},
    {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
};

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

uint8_t letter_scan(int c) { return kLetterScan[(c | 0x20) - 'a']; }

uint16_t nav_key(NavKey key, int mods) {
    int column = (mods & MOD_CTRL) ? 1 : (mods & MOD_ALT) ? 2 : 0;
    return static_cast<uint16_t>(kNavScan[key][column] << 8);
}

// F1..F12 (number 1..12) with the PC codes for Shift, Ctrl and Alt.
uint16_t function_key(int number, int mods) {
    if (number < 1 || number > 12) return 0;
    int scan;
    if (number <= 10) {
        int base = (mods & MOD_CTRL)    ? 0x5E
                   : (mods & MOD_ALT)   ? 0x68
                   : (mods & MOD_SHIFT) ? 0x54
                                        : 0x3B;
        scan = base + number - 1;
    } else {
        int base = (mods & MOD_CTRL)    ? 0x89
                   : (mods & MOD_ALT)   ? 0x8B
                   : (mods & MOD_SHIFT) ? 0x87
                                        : 0x85;
        scan = base + number - 11;
    }
    return static_cast<uint16_t>(scan << 8);
}

// The cursor keys and F1-F4 end CSI and SS3 sequences alike; 0 for any
// other final byte.
uint16_t cursor_or_function_key(int final, int mods) {
    switch (final) {
    case 'A': return nav_key(NAV_UP, mods);
    case 'B': return nav_key(NAV_DOWN, mods);
    case 'C': return nav_key(NAV_RIGHT, mods);
    case 'D': return nav_key(NAV_LEFT, mods);
    case 'H': return nav_key(NAV_HOME, mods);
    case 'F': return nav_key(NAV_END, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return function_key(final - 'P' + 1, mods);
    default: return 0;
    }
}

// Alt with a letter, a digit, '-' or '='; 0 for any other character.
uint16_t alt_key(int c) {
    if (is_letter(c)) return static_cast<uint16_t>(letter_scan(c) << 8);
    if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x78 + c - '1') << 8);
    if (c == '0') return 0x8100;
    if (c == '-') return 0x8200;
    if (c == '=') return 0x8300;
    return 0;
}

// Modifier bits from an xterm modifier parameter (1 + bit mask; 0 = none).
int modifiers(int param) {
    if (param <= 1) return MOD_NONE;
    int bits = param - 1;
    int mods = 0;
    if (bits & 1) mods |= MOD_SHIFT;
    if (bits & (2 | 8))  // Alt, or Meta as Alt
        mods |= MOD_ALT;
    if (bits & 4) mods |= MOD_CTRL;
    return mods;
}

// A typed character beyond ASCII: its CP437 key, KEY_UNICODE (the character
// in *ch) when CP437 lacks it, or 0 for no character (a C1 control, an
// invalid code point).
uint16_t unicode_key(char32_t code, char32_t* ch) {
    if (code >= 0x80 && code <= 0x9F) return 0;
    if (uint8_t byte = cp437_from_unicode(code)) return key_for_char(byte);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    *ch = code;
    return KEY_UNICODE;
}

// A character code point reported with modifiers (CSI u, modifyOtherKeys).
uint16_t char_with_modifiers(int code, int mods, char32_t* ch) {
    if (code == 13) return (mods & MOD_CTRL) ? KEY_CTRL_ENTER : KEY_ENTER;
    if (code == 27) return KEY_ESC;
    if (code == 9) return (mods & MOD_SHIFT) ? KEY_SHIFT_TAB : KEY_TAB;
    if (code == 127 || code == 8) return KEY_BACKSPACE;
    if (code < 0x80) {
        if ((mods & MOD_ALT) && alt_key(code)) return alt_key(code);
        if ((mods & MOD_CTRL) && is_letter(code))
            return static_cast<uint16_t>(letter_scan(code) << 8 | ((code | 0x20) - 0x60));
        if ((mods & MOD_SHIFT) && code >= 'a' && code <= 'z') code -= 0x20;
        return key_for_char(static_cast<uint8_t>(code));
    }
    return code > 0 ? unicode_key(static_cast<char32_t>(code), ch) : 0;
}

struct Csi {
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    bool is_private = false;  // '<', '=', '>' or '?' first: mouse and reports
    unsigned char final = 0;
};

// Keys of "ESC [ params ~".
uint16_t tilde_key(const Csi& csi, char32_t* ch) {
    int mods = modifiers(csi.params[1]);
    switch (csi.params[0]) {
    case 1:
    case 7: return nav_key(NAV_HOME, mods);
    case 4:
    case 8: return nav_key(NAV_END, mods);
    case 2: return nav_key(NAV_INS, mods);
    case 3: return nav_key(NAV_DEL, mods);
    case 5: return nav_key(NAV_PGUP, mods);
    case 6: return nav_key(NAV_PGDN, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return function_key(csi.params[0] - 10, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return function_key(csi.params[0] - 11, mods);
    case 23:
    case 24: return function_key(csi.params[0] - 12, mods);
    case 27:  // xterm modifyOtherKeys: ESC [ 27 ; modifier ; code ~
        return char_with_modifiers(csi.params[2], modifiers(csi.params[1]), ch);
    default: return 0;
    }
}

uint16_t csi_key(const Csi& csi, char32_t* ch) {
    if (csi.is_private) return 0;
    int mods = modifiers(csi.params[1]);
    if (uint16_t key = cursor_or_function_key(csi.final, mods)) return key;
    switch (csi.final) {
    case 'Z': return KEY_SHIFT_TAB;
    case '~': return tilde_key(csi, ch);
    case 'u': return char_with_modifiers(csi.params[0], modifiers(csi.params[1]), ch);
    default: return 0;
    }
}

// ESC [ ...: bytes[0] and bytes[1] are already known.
uint16_t decode_csi(const unsigned char* bytes, size_t length, size_t* used, char32_t* ch) {
    size_t i = 2;
    if (length > 2 && bytes[2] == '[') {  // linux console F1..F5: ESC [ [ A..E
        if (length < 4) return 0;
        *used = 4;
        return (bytes[3] >= 'A' && bytes[3] <= 'E') ? function_key(bytes[3] - 'A' + 1, 0) : 0;
    }
    Csi csi;
    bool in_number = false;
    for (; i < length && bytes[i] >= 0x30 && bytes[i] <= 0x3F; ++i) {
        unsigned char b = bytes[i];
        if (is_digit(b)) {
            if (!in_number && csi.count < 4) ++csi.count;
            in_number = true;
            if (csi.count <= 4 && csi.params[csi.count - 1] < 100000)
                csi.params[csi.count - 1] = csi.params[csi.count - 1] * 10 + (b - '0');
        } else if (b == ';') {
            if (!in_number && csi.count < 4) ++csi.count;  // an empty parameter
            in_number = false;
        } else {
            csi.is_private = true;
        }
    }
    while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
    if (i >= length) {
        if (length > kLongestSequence) {  // no end in sight: drop it
            *used = length;
        }
        return 0;
    }
    if (bytes[i] < 0x40 || bytes[i] > 0x7E) {  // broken off by another byte
        *used = i;
        return 0;
    }
    csi.final = bytes[i];
    *used = i + 1;
    return csi_key(csi, ch);
}

// ESC O x (application cursor and keypad keys), also ESC O <modifier> x.
uint16_t decode_ss3(const unsigned char* bytes, size_t length, size_t* used) {
    if (length < 3) return 0;
    int mods = 0;
    size_t i = 2;
    if (is_digit(bytes[2])) {
        if (length < 4) return 0;
        mods = modifiers(bytes[2] - '0');
        i = 3;
    }
    unsigned char x = bytes[i];
    *used = i + 1;
    if (uint16_t key = cursor_or_function_key(x, mods)) return key;
    switch (x) {
    case 'M': return KEY_ENTER;  // keypad Enter in application mode
    default: break;
    }
    static const char kKeypad[] = "*+,-./0123456789";  // ESC O j .. ESC O y
    if (x >= 'j' && x <= 'y') return key_for_char(static_cast<uint8_t>(kKeypad[x - 'j']));
    if (x == 'X') return key_for_char('=');
    return 0;
}

uint16_t decode_escape(const unsigned char* bytes, size_t length, size_t* used, char32_t* ch) {
    if (length < 2) return 0;
    if (bytes[1] == '[') return decode_csi(bytes, length, used, ch);
    if (bytes[1] == 'O') return decode_ss3(bytes, length, used);
    if (uint16_t alt = alt_key(bytes[1])) {
        *used = 2;
        return alt;
    }
    *used = 1;  // ESC before anything else is Esc on its own
    return KEY_ESC;
}

uint16_t decode_utf8(const unsigned char* bytes, size_t length, size_t* used, char32_t* ch) {
    unsigned char lead = bytes[0];
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4) {
        *used = 1;
        return 0;
    }
    for (size_t i = 1; i < n && i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            *used = 1;
            return 0;
        }
    }
    if (length < n) return 0;
    char32_t cp = 0;
    *used = n;
    if (utf8_next(bytes, length, &cp) != n)
        return 0;  // overlong, a surrogate, beyond U+10FFFF: no character
    return unicode_key(cp, ch);
}

}  // namespace

uint16_t key_for_char(uint8_t ch) {
    switch (ch) {
    case 0x00: return 0x0300;  // Ctrl+@ / Ctrl+Space
    case 0x08:
    case 0x7F: return KEY_BACKSPACE;
    case 0x09: return KEY_TAB;
    case 0x0A: return KEY_CTRL_ENTER;  // Ctrl+J: a bare line feed
    case 0x0D: return KEY_ENTER;
    case 0x1B: return KEY_ESC;
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    default: break;
    }
    if (ch < 0x1B)  // Ctrl+letter: the letter's scan code, the control character
        return static_cast<uint16_t>(kLetterScan[ch - 1] << 8 | ch);
    if (ch >= 0x80) return ch;
    if (is_letter(ch)) return static_cast<uint16_t>(letter_scan(ch) << 8 | ch);
    for (const PunctScan& p : kPunctScan)
        if (std::strchr(p.chars, ch)) return static_cast<uint16_t>(p.scan << 8 | ch);
    return ch;
}

uint16_t key_decode(const unsigned char* bytes, size_t length, size_t* used, char32_t* ch) {
    *used = 0;
    char32_t unused = 0;
    if (!ch) ch = &unused;
    *ch = 0;
    if (length == 0) return 0;
    if (bytes[0] == 0x1B) return decode_escape(bytes, length, used, ch);
    if (bytes[0] >= 0x80) return decode_utf8(bytes, length, used, ch);
    *used = 1;
    return key_for_char(bytes[0]);
}

uint16_t key_decode_final(const unsigned char* bytes, size_t length, size_t* used, char32_t* ch) {
    uint16_t key = key_decode(bytes, length, used, ch);
    if (*used > 0 || length == 0) return key;
    if (bytes[0] == 0x1B) {
        // Only a prefix arrived: ESC O is Alt+O typed; ESC [ is Esc and '['.
        if (length >= 2 && alt_key(bytes[1])) {
            *used = 2;
            return alt_key(bytes[1]);
        }
        *used = 1;
        return KEY_ESC;
    }
    *used = 1;  // a UTF-8 sequence cut short
    return 0;
}

namespace {

enum WaitResult { WAIT_TIMEOUT, WAIT_INPUT, WAIT_WOKEN };

WaitResult wait_for_input(const KeyInput* input, int timeout_ms) {
    pollfd fds[2] = {{input->fd, POLLIN, 0}, {input->wake_fd, POLLIN, 0}};
    nfds_t count = input->wake_fd >= 0 ? 2 : 1;
    for (;;) {
        int r = poll(fds, count, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return WAIT_INPUT;  // let read() report the error as end of input
        if (r == 0) return WAIT_TIMEOUT;
        if (count == 2 && (fds[1].revents & POLLIN)) return WAIT_WOKEN;
        return WAIT_INPUT;
    }
}

void fill_buffer(KeyInput* input) {
    size_t room = sizeof input->buffer - input->length;
    for (;;) {
        ssize_t n = read(input->fd, input->buffer + input->length, room);
        if (n > 0) {
            input->length += static_cast<size_t>(n);
            return;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        input->eof = true;
        return;
    }
}

void consume(KeyInput* input, size_t used) {
    if (used > input->length) used = input->length;
    std::memmove(input->buffer, input->buffer + used, input->length - used);
    input->length -= used;
}

}  // namespace

uint16_t key_input_poll(KeyInput* input, int esc_delay_ms) {
    if (input->length == 0 && !input->eof && wait_for_input(input, 0) == WAIT_INPUT)
        fill_buffer(input);
    while (input->length > 0) {
        size_t used = 0;
        uint16_t key = key_decode(input->buffer, input->length, &used, &input->ch);
        if (used == 0) {
            if (!input->eof && input->length < sizeof input->buffer &&
                wait_for_input(input, esc_delay_ms) == WAIT_INPUT) {
                fill_buffer(input);
                continue;
            }
            key = key_decode_final(input->buffer, input->length, &used, &input->ch);
        }
        consume(input, used);
        if (key) return key;
    }
    return 0;
}

uint16_t key_input_next(KeyInput* input, int esc_delay_ms) {
    for (;;) {
        if (input->length > 0) {
            size_t used = 0;
            uint16_t key = key_decode(input->buffer, input->length, &used, &input->ch);
            if (used == 0) {
                // Incomplete: the rest of a sequence arrives within moments;
                // if nothing comes, take the bytes as they are.
                WaitResult w = WAIT_TIMEOUT;
                if (!input->eof && input->length < sizeof input->buffer)
                    w = wait_for_input(input, esc_delay_ms);
                if (w == WAIT_WOKEN) return 0;
                if (w == WAIT_INPUT) {
                    fill_buffer(input);
                    continue;
                }
                key = key_decode_final(input->buffer, input->length, &used, &input->ch);
            }
            consume(input, used);
            if (key) return key;
            continue;
        }
        if (input->eof) return 0;
        if (wait_for_input(input, -1) == WAIT_WOKEN) return 0;
        fill_buffer(input);
    }
}
