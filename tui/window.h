// Overlapping text windows kept in a stack. Each window keeps its own cells
// so the screen under a closed window can be rebuilt from those below.
// All program output goes through the current (top) window.
#pragma once
#include <cstdint>
#include <string_view>

struct Window {
    uint8_t* cells;                    // (CP437 byte, attribute) per cell, frame included
    uint32_t* glyphs;                  // per cell: a character CP437 lacks, else 0
    int32_t top, bottom, left, right;  // bottom and right one past the last
    uint8_t fill;
    int32_t attribute;
    uint8_t border;  // 0 none, 1-4 frame styles
    int32_t border_attribute;
    uint8_t shadow;  // 0 none, 1 lower left, 2 lower right, 3 upper left, 4 upper right
    int32_t shadow_attribute;
    uint8_t cursor_col, cursor_row;
    uint8_t width, height;  // inner area
    int32_t inset;          // 2 when framed
    Window* next;
    Window* previous;
};

// Where a window goes and how it looks, named at the call site:
//     win_open({.at = {5, 18, 4, 23}, .attribute = 0x1F, .border = {1, 0x1E}, .shadow = {2, 8}});
struct WindowRect {
    int top, bottom, left, right;  // bottom and right one past the last row and column
};
struct WindowBorder {
    int style = 0;  // 0 none, 1-4 frame styles
    int32_t attribute = 0;
};
struct WindowShadow {
    int side = 0;  // 0 none, 1 lower left, 2 lower right, 3 upper left, 4 upper right
    int32_t attribute = 0;
};
struct WindowLayout {
    WindowRect at;
    uint8_t fill = ' ';
    int32_t attribute = 0x07;
    WindowBorder border;
    WindowShadow shadow;
    const char* title = nullptr;  // shown in a framed window's top line
};

// Opens a window on top of the stack; null with ui_error 1 for a rectangle
// off the screen or too small for its frame, 2 without memory.
Window* win_open(const WindowLayout& layout);
void win_close();
void win_close_all();
Window* win_raise(Window* window);
Window* win_current();

void win_clear();
void win_border_text(const char* text, int which, int column, int32_t attribute);
void win_border_text_unicode(std::u32string_view text, int which, int column, int32_t attribute);
void win_scroll_up();
void win_scroll_down();
void win_scroll_region_up(int top, int bottom, int left, int right);
void win_scroll_region_down(int top, int bottom, int left, int right);

int win_gotoxy(int column, int row);
int win_puts_at(int column, int row, int32_t attribute, const char* text);
void win_puts(const char* text);
void win_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void win_printf_at(int column, int row, int32_t attribute, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Formats as win_printf_at does, then writes the text as win_puts_at does:
// every byte is a character, shown in its CP437 glyph; a backspace, line
// feed or carriage return never moves the cursor. For text from other
// systems (packets, nodelists), which is drawn and never acted on.
void win_printf_glyphs_at(int column, int row, int32_t attribute, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void win_puts_centred(const char* text);
int win_puts_in(Window* window, int column, int row, int32_t attribute, const char* text);
// Unicode text, characters CP437 lacks included, at (column, row) as with
// win_puts_at: nothing in it is interpreted (a control character shows as
// its glyph), and what passes the right edge is cut. The _utf8 form takes
// UTF-8 (an invalid byte shows as U+FFFD).
int win_puts_unicode_at(int column, int row, int32_t attribute, std::u32string_view text);
int win_puts_utf8_at(int column, int row, int32_t attribute, std::string_view utf8);
// Hands Unicode text to the line console, which prints what the writer
// writes; the screen is not touched.
void win_echo_unicode(std::u32string_view text);
