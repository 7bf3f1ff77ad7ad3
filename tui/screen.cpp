// The screen image, the keyboard reader and the hardware cursor: the bottom
// layer of the text user interface, and the library's last-error code.
#include "tui/screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"

// Process-wide like errno: the last failure of any widget, for the caller
// that got a null or 0 back.
int ui_error = 0;

namespace {

// The screen image and the cursor's state. Process-wide: a process has one
// console, and every window and widget draws into this one image.
struct Screen {
    uint8_t image[SCR_BYTES];
    uint32_t glyphs[SCR_COLS * SCR_ROWS];
    int selected = CONSOLE_NONE;  // the backend scr_init opens
    // Cursor hiding: scopes nest; the shape is noted the first time the
    // cursor is hidden, and only a noted shape is ever shown again.
    uint8_t hide_depth = 0;
    bool shape_saved = false;
};
Screen g_screen;

void blank_image() {
    for (int i = 0; i < SCR_BYTES; i += 2) {
        g_screen.image[i] = ' ';
        g_screen.image[i + 1] = 0x07;
    }
    std::memset(g_screen.glyphs, 0, sizeof g_screen.glyphs);
}

}  // namespace

uint8_t* scr_image() { return g_screen.image; }

uint32_t* scr_glyphs() { return g_screen.glyphs; }

void scr_cell_of(char32_t ch, uint8_t* byte, uint32_t* glyph) {
    // Below 0x80 the byte is the character (control bytes show as their
    // CP437 glyphs); above, the CP437 byte when the code page has one.
    uint8_t b = ch < 0x80 ? static_cast<uint8_t>(ch) : cp437_from_unicode(ch);
    if (ch < 0x80 || b != 0) {
        *byte = b;
        *glyph = 0;
    } else {
        *byte = SCR_STAND_IN;
        *glyph = ch;
    }
}

void scr_select(int console_mode) { g_screen.selected = console_mode; }

int scr_init() {
    ConsoleMode mode = static_cast<ConsoleMode>(g_screen.selected);
    if (mode == CONSOLE_NONE) mode = con_is_terminal() ? CONSOLE_TERMINAL : CONSOLE_LINE;
    if (!con_open(mode)) return 0;
    blank_image();
    g_screen.hide_depth = 0;
    g_screen.shape_saved = false;
    ui_error = 0;
    return 1;
}

void scr_clear() {
    blank_image();
    scr_show(0, SCR_BYTES);
    scr_set_cursor(0, 0);
}

void scr_show(int offset, int length) { con_show(g_screen.image, g_screen.glyphs, offset, length); }

void scr_set_cursor(int row, int col) { con_set_cursor(row, col); }

uint16_t kbd_getkey() {
    // On a PC the cursor-block keys come with the prefix 0xE0 and keypad
    // Enter as 0xE00D; the decoder already gives them their plain codes.
    con_activate();
    return con_getkey();
}

char32_t kbd_char() { return con_key_char(); }

void kbd_bell() { con_bell(); }

uint16_t kbd_poll() {
    con_activate();
    return con_pollkey();
}

void cur_hide_begin() {
    if (++g_screen.hide_depth == 1) cur_hide();
}

void cur_hide_end() {
    if (g_screen.hide_depth == 0) return;
    if (--g_screen.hide_depth == 0) cur_show();
}

void cur_hide() {
    if (g_screen.hide_depth == 0) return;
    g_screen.shape_saved = true;
    con_cursor_visible(false);
}

void cur_show() {
    if (g_screen.shape_saved) con_cursor_visible(true);
}

std::string scr_text(int row, int col, int width) {
    std::string text;
    if (row < 0 || row >= SCR_ROWS || col < 0) return text;
    for (int c = col; c < col + width && c < SCR_COLS; ++c)
        text += static_cast<char>(g_screen.image[(row * SCR_COLS + c) * 2]);
    return text;
}

uint8_t scr_char(int row, int col) {
    if (row < 0 || row >= SCR_ROWS || col < 0 || col >= SCR_COLS) return 0;
    return g_screen.image[(row * SCR_COLS + col) * 2];
}

uint8_t scr_attr(int row, int col) {
    if (row < 0 || row >= SCR_ROWS || col < 0 || col >= SCR_COLS) return 0;
    return g_screen.image[(row * SCR_COLS + col) * 2 + 1];
}

char32_t scr_unicode(int row, int col) {
    if (row < 0 || row >= SCR_ROWS || col < 0 || col >= SCR_COLS) return 0;
    uint32_t glyph = g_screen.glyphs[row * SCR_COLS + col];
    return glyph ? glyph : cp437_to_unicode(g_screen.image[(row * SCR_COLS + col) * 2]);
}

std::string scr_utf8(int row, int col, int width) {
    std::string text;
    for (int c = col; c < col + width && c < SCR_COLS; ++c) utf8_append(&text, scr_unicode(row, c));
    return text;
}
