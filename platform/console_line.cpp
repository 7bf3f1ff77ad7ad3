// Line console for batch runs and for output that is not a terminal: the
// screen image is kept but never drawn; only the text of the windows'
// control-character writer goes to standard output, as plain lines.
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/console_backend.h"

namespace {

// A copy of the printed text, kept only while a test asks for it: a batch
// run prints a line per message and must not keep them all.
bool g_capture = false;
std::string g_output;
KeyInput g_input;

void line_activate() {}
void line_show(const uint8_t*, const uint32_t*, int, int) {}
void line_set_cursor(int, int) {}
void line_cursor_visible(bool) {}
void line_restore() {}

void line_text_utf8(const char* text, size_t length) {
    // fwrite on stdout keeps the text in order with the program's printf.
    std::fwrite(text, 1, length, stdout);
    if (g_capture) g_output.append(text, length);
}

// Text in the PC code page becomes UTF-8. Line feed, carriage return, tab
// and backspace pass as they are; any other control byte shows as the glyph
// the screen has for it, so the output never carries escape sequences.
constexpr bool passes(uint8_t ch) {
    return ch == '\n' || ch == '\r' || ch == '\t' || ch == '\b' || (ch >= 0x20 && ch < 0x7F);
}
// A batch run prints a line per message: one look-up per byte.
constexpr auto kPassesAsIs = [] {
    std::array<bool, 256> table{};
    for (int ch = 0; ch < 256; ++ch) table[ch] = passes(static_cast<uint8_t>(ch));
    return table;
}();
bool passes_as_is(uint8_t ch) { return kPassesAsIs[ch]; }

void line_text(const char* text, size_t length) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    // Plain ASCII, as most lines are, goes out without a copy.
    if (std::all_of(bytes, bytes + length, passes_as_is)) {
        line_text_utf8(text, length);
        return;
    }
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        uint8_t ch = bytes[i];
        if (passes_as_is(ch))
            out += static_cast<char>(ch);
        else
            out += cp437_to_utf8(ch);
    }
    line_text_utf8(out.data(), out.size());
}

uint16_t line_getkey(char32_t* ch) {
    std::fflush(stdout);  // a prompt must be out before we wait
    g_input.fd = STDIN_FILENO;
    uint16_t key = key_input_next(&g_input, 50);
    *ch = g_input.ch;
    return key ? key : 0x011B;  // end of input answers Esc
}

void line_bell() { std::fputc('\a', stderr); }

uint16_t line_pollkey() {
    g_input.fd = STDIN_FILENO;
    return key_input_poll(&g_input, 50);
}

}  // namespace

const ConsoleBackend con_line_backend = {
    line_activate, line_show,      line_set_cursor, line_cursor_visible, line_getkey,
    line_text,     line_text_utf8, line_bell,       line_restore,        line_pollkey,
};

void con_line_reset() {
    g_output.clear();
    g_input = KeyInput();
}

void con_line_capture(bool on) {
    g_capture = on;
    g_output.clear();
}

std::string con_line_output() { return g_output; }
