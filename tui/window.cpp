// The window stack: opening, closing (rebuilding the screen from the
// windows that remain), raising, frames, titles and shadows, and all text
// output into the current window, including the control-character writer
// and scrolling.
#include "tui/window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/console.h"
#include "tui/screen.h"

namespace {

// The window stack. Process-wide: the windows share the one screen, and a
// window closed anywhere gives back what those below it show.
struct WindowStack {
    Window* bottom = nullptr;
    Window* current = nullptr;  // the top, where output goes
};
WindowStack g_stack;

// Line characters of the frame styles 1-4: horizontal, vertical, top-left,
// top-right, bottom-right, bottom-left.
const uint8_t kFrames[4][6] = {
    {196, 179, 218, 191, 217, 192},
    {205, 186, 201, 187, 188, 200},
    {205, 179, 213, 184, 190, 212},
    {196, 186, 214, 183, 189, 211},
};

int outer_width(const Window* w) { return w->right - w->left; }
int outer_height(const Window* w) { return w->bottom - w->top; }
int frame(const Window* w) { return w->border ? 1 : 0; }

// A cell of a window or of the screen: its (byte, attribute) pair and its
// glyph (a character CP437 lacks, else 0). Every write sets both, so a byte
// written over a glyph shows as itself again.
struct Cell {
    uint8_t* c;
    uint32_t* g;
    uint8_t& operator[](int i) const { return c[i]; }
};

// Cell (x, y) of the whole window, frame included.
Cell cell(const Window* w, int x, int y) {
    size_t index = static_cast<size_t>(y) * outer_width(w) + x;
    return {w->cells + index * 2, w->glyphs + index};
}

Cell inner_cell(const Window* w, int x, int y) { return cell(w, x + frame(w), y + frame(w)); }

Cell screen_cell(int row, int col) {
    int index = row * SCR_COLS + col;
    return {scr_image() + index * 2, scr_glyphs() + index};
}

void set_cell(Cell c, uint8_t ch, uint8_t attribute, uint32_t glyph = 0) {
    c.c[0] = ch;
    c.c[1] = attribute;
    *c.g = glyph;
}

// Copies `count` cells; the ranges may overlap.
void copy_cells(Cell to, Cell from, size_t count) {
    std::memmove(to.c, from.c, count * 2);
    std::memmove(to.g, from.g, count * sizeof(uint32_t));
}

bool contains(const Window* w, int row, int col) {
    return row >= w->top && row < w->bottom && col >= w->left && col < w->right;
}

// The window's rectangle moved toward its shadow: one row down (1, 2) or up
// (3, 4), two columns left (1, 3) or right (2, 4).
bool in_moved_rectangle(const Window* w, int row, int col) {
    if (w->shadow == 0) return false;
    int dr = (w->shadow == 1 || w->shadow == 2) ? 1 : -1;
    int dc = (w->shadow == 1 || w->shadow == 3) ? -2 : 2;
    return row >= w->top + dr && row < w->bottom + dr && col >= w->left + dc && col < w->right + dc;
}

bool is_open(const Window* w) {
    for (const Window* x = g_stack.bottom; x; x = x->next)
        if (x == w) return true;
    return false;
}

// The shadow darkens only the attributes; the characters stay readable.
void draw_shadow(const Window* w) {
    if (w->shadow == 0) return;
    for (int row = w->top - 1; row <= w->bottom; ++row) {
        for (int col = w->left - 2; col < w->right + 2; ++col) {
            if (row < 0 || row >= SCR_ROWS || col < 0 || col >= SCR_COLS) continue;
            if (in_moved_rectangle(w, row, col) && !contains(w, row, col))
                screen_cell(row, col)[1] = static_cast<uint8_t>(w->shadow_attribute);
        }
    }
}

void redraw(const Window* w) {
    for (int y = 0; y < outer_height(w); ++y)
        copy_cells(screen_cell(w->top + y, w->left), cell(w, 0, y),
                   static_cast<size_t>(outer_width(w)));
    draw_shadow(w);
    scr_show(0, SCR_BYTES);
}

void push(Window* w) {
    w->next = nullptr;
    w->previous = g_stack.current;
    if (g_stack.current)
        g_stack.current->next = w;
    else
        g_stack.bottom = w;
    g_stack.current = w;
}

void unlink(Window* w) {
    if (w->previous)
        w->previous->next = w->next;
    else
        g_stack.bottom = w->next;
    if (w->next)
        w->next->previous = w->previous;
    else
        g_stack.current = w->previous;
    w->next = w->previous = nullptr;
}

bool shadow_fits(const Window* w, uint8_t shadow) {
    switch (shadow) {
    case 1: return w->left > 1 && w->bottom < SCR_ROWS;
    case 2: return w->right < SCR_COLS - 1 && w->bottom < SCR_ROWS;
    case 3: return w->left > 1 && w->top > 0;
    case 4: return w->right < SCR_COLS - 1 && w->top > 0;
    default: return false;
    }
}

void fill_cells(Window* w, const char* title) {
    int width = outer_width(w), height = outer_height(w);
    uint8_t attribute = static_cast<uint8_t>(w->attribute);
    if (!w->border) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) set_cell(cell(w, x, y), w->fill, attribute);
        return;
    }
    const uint8_t* f = kFrames[w->border - 1];
    uint8_t frame_attribute = static_cast<uint8_t>(w->border_attribute);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool first_col = x == 0, last_col = x == width - 1;
            uint8_t ch = w->fill;
            if (y == 0)
                ch = first_col ? f[2] : last_col ? f[3] : f[0];
            else if (y == height - 1)
                ch = first_col ? f[5] : last_col ? f[4] : f[0];
            else if (first_col || last_col)
                ch = f[1];
            bool inside = y > 0 && y < height - 1 && !first_col && !last_col;
            set_cell(cell(w, x, y), ch, inside ? attribute : frame_attribute);
        }
    }
    size_t length = title ? std::strlen(title) : 0;
    if (length > 0 && length < static_cast<size_t>(width)) {
        int start = (width - static_cast<int>(length)) / 2;
        for (size_t i = 0; i < length; ++i)
            set_cell(cell(w, start + static_cast<int>(i), 0), static_cast<uint8_t>(title[i]),
                     frame_attribute);
    }
}

// The screen cell (row, col) as the remaining windows show it: the
// character and attribute of the highest window that holds it, unless the
// shadow of a window above that one falls on it.
void rebuild_cell(int row, int col) {
    const Window* shadow_from = nullptr;
    for (const Window* w = g_stack.current; w; w = w->previous) {
        if (contains(w, row, col)) {
            Cell c = cell(w, col - w->left, row - w->top);
            uint8_t attribute =
                shadow_from ? static_cast<uint8_t>(shadow_from->shadow_attribute) : c[1];
            set_cell(screen_cell(row, col), c[0], attribute, *c.g);
            return;
        }
        if (!shadow_from && in_moved_rectangle(w, row, col)) shadow_from = w;
    }
    set_cell(screen_cell(row, col), ' ', 0x07);
}

// Copies inner row y of the current window to the screen and shows it.
void show_row(const Window* w, int y) {
    if (y < 0 || y >= w->height || w->width == 0) return;
    int row = w->top + frame(w) + y, col = w->left + frame(w);
    copy_cells(screen_cell(row, col), inner_cell(w, 0, y), w->width);
    scr_show((row * SCR_COLS + col) * 2, w->width * 2);
}

void blank_inner(const Window* w, int y, int from, int to) {
    for (int x = from; x < to; ++x)
        set_cell(inner_cell(w, x, y), ' ', static_cast<uint8_t>(w->attribute));
}

void copy_inner(const Window* w, int to_y, int from_y, int from, int to) {
    copy_cells(inner_cell(w, from, to_y), inner_cell(w, from, from_y),
               static_cast<size_t>(to - from));
}

// Next line for the writer: scrolls when it would leave the inner area.
int next_line(Window* w, int y) {
    show_row(w, y);
    if (++y > w->height - 1) {
        win_scroll_up();
        y = w->height - 1;
    }
    return y;
}

// The control-character writer behind win_puts, win_printf and
// win_printf_at. A row that is full wraps only when the next character
// comes, so a text that fills the row exactly leaves the cursor past it.
void write_text(Window* w, const char* text, uint8_t attribute) {
    if (w->width == 0 || w->height == 0) return;
    int x = w->cursor_col, y = w->cursor_row;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '\n') {
            y = next_line(w, y);
            x = 0;
        } else if (*p == '\b') {
            if (x > 0) --x;
        } else if (*p == '\r') {
            x = 0;
        } else {
            if (x >= w->width) {
                y = next_line(w, y);
                x = 0;
            }
            // A cursor placed outside the inner area stores nothing.
            if (x < w->width && y < w->height) set_cell(inner_cell(w, x, y), *p, attribute);
            ++x;
        }
    }
    w->cursor_col = static_cast<uint8_t>(x);
    w->cursor_row = static_cast<uint8_t>(y);
    show_row(w, y);
    win_gotoxy(x, y);
}

// The line console prints what the writer writes, as plain text.
void echo_text(const char* text) { con_text(text, std::strlen(text)); }

}  // namespace

Window* win_open(const WindowLayout& layout) {
    con_activate();
    int top = layout.at.top, bottom = layout.at.bottom, left = layout.at.left,
        right = layout.at.right;
    int style = layout.border.style, side = layout.shadow.side;
    uint8_t border = style >= 0 && style <= 4 ? static_cast<uint8_t>(style) : 0;
    uint8_t shadow = side >= 0 && side <= 4 ? static_cast<uint8_t>(side) : 0;
    // An empty rectangle, or a frame with no room for its corners, cannot be
    // drawn: it counts as a position off the screen.
    int min_size = border ? 2 : 1;
    if (top < 0 || left < 0 || bottom > SCR_ROWS || right > SCR_COLS || bottom - top < min_size ||
        right - left < min_size) {
        ui_error = 1;
        return nullptr;
    }
    Window* w = new (std::nothrow) Window();
    size_t count = static_cast<size_t>(bottom - top) * (right - left);
    uint8_t* cells = new (std::nothrow) uint8_t[count * 2];
    uint32_t* glyphs = new (std::nothrow) uint32_t[count]();
    if (!w || !cells || !glyphs) {
        delete w;
        delete[] cells;
        delete[] glyphs;
        ui_error = 2;
        return nullptr;
    }
    w->cells = cells;
    w->glyphs = glyphs;
    w->top = top;
    w->bottom = bottom;
    w->left = left;
    w->right = right;
    w->fill = layout.fill;
    w->attribute = layout.attribute;
    w->border = border;
    w->border_attribute = layout.border.attribute;
    w->shadow = shadow_fits(w, shadow) ? shadow : 0;
    w->shadow_attribute = layout.shadow.attribute;
    w->cursor_col = w->cursor_row = 0;
    push(w);
    fill_cells(w, border ? layout.title : nullptr);
    w->inset = border ? 2 : 0;
    w->width = static_cast<uint8_t>(right - left - w->inset);
    w->height = static_cast<uint8_t>(bottom - top - w->inset);
    redraw(w);
    ui_error = 0;
    return w;
}

void win_close() {
    Window* w = g_stack.current;
    if (!w) return;
    unlink(w);
    int top = w->top, bottom = w->bottom, left = w->left, right = w->right;
    if (w->shadow == 1 || w->shadow == 3) left -= 2;
    if (w->shadow == 2 || w->shadow == 4) right += 2;
    if (w->shadow == 1 || w->shadow == 2) bottom += 1;
    if (w->shadow == 3 || w->shadow == 4) top -= 1;
    for (int row = top; row < bottom; ++row)
        for (int col = left; col < right; ++col)
            if (row >= 0 && row < SCR_ROWS && col >= 0 && col < SCR_COLS) rebuild_cell(row, col);
    delete[] w->cells;
    delete[] w->glyphs;
    delete w;
    scr_show(0, SCR_BYTES);
}

void win_close_all() {
    while (g_stack.current) win_close();
}

Window* win_raise(Window* window) {
    if (!window || !is_open(window)) {
        ui_error = 3;
        return nullptr;
    }
    if (window == g_stack.current) return window;
    unlink(window);
    push(window);
    redraw(window);
    return window;
}

Window* win_current() { return g_stack.current; }

void win_clear() {
    Window* w = g_stack.current;
    if (!w) return;
    for (int y = 0; y < w->height; ++y)
        for (int x = 0; x < w->width; ++x)
            set_cell(inner_cell(w, x, y), w->fill, static_cast<uint8_t>(w->attribute));
    redraw(w);
    win_gotoxy(0, 0);
}

void win_border_text(const char* text, int which, int column, int32_t attribute) {
    Window* w = g_stack.current;
    if (!w || !w->border || !text || column < 0) return;
    size_t length = std::strlen(text);
    if (static_cast<size_t>(column) + length > static_cast<size_t>(outer_width(w))) return;
    int y = which == 1 ? 0 : outer_height(w) - 1;
    for (size_t i = 0; i < length; ++i)
        set_cell(cell(w, column + static_cast<int>(i), y), static_cast<uint8_t>(text[i]),
                 static_cast<uint8_t>(attribute));
    redraw(w);
}

void win_border_text_unicode(std::u32string_view text, int which, int column, int32_t attribute) {
    Window* w = g_stack.current;
    if (!w || !w->border || column < 0) return;
    if (static_cast<size_t>(column) + text.size() > static_cast<size_t>(outer_width(w))) return;
    int y = which == 1 ? 0 : outer_height(w) - 1;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t byte = 0;
        uint32_t glyph = 0;
        scr_cell_of(text[i], &byte, &glyph);
        set_cell(cell(w, column + static_cast<int>(i), y), byte, static_cast<uint8_t>(attribute),
                 glyph);
    }
    redraw(w);
}

void win_scroll_up() {
    Window* w = g_stack.current;
    if (!w || w->height == 0) return;
    for (int y = 1; y < w->height; ++y) copy_inner(w, y - 1, y, 0, w->width);
    blank_inner(w, w->height - 1, 0, w->width);
    redraw(w);
}

void win_scroll_down() {
    Window* w = g_stack.current;
    if (!w || w->height == 0) return;
    for (int y = w->height - 1; y > 0; --y) copy_inner(w, y, y - 1, 0, w->width);
    blank_inner(w, 0, 0, w->width);
    redraw(w);
}

namespace {

// The limits of a region scroll are those of the whole window; rows and
// columns of the region beyond the inner area are left out, so a region
// never reaches into the frame or past the cell buffer.
bool region_ok(const Window* w, int top, int bottom, int left, int right) {
    return top >= 0 && bottom >= 0 && left >= 0 && right >= 0 && left <= outer_width(w) &&
           right <= outer_width(w) && top <= outer_height(w) && bottom <= outer_height(w);
}

// The current window when the region lies inside it, else null; `r` is the
// region's right edge cut at the inner width.
Window* scroll_window(int top, int bottom, int left, int right, int& r) {
    Window* w = g_stack.current;
    if (!w || !region_ok(w, top, bottom, left, right)) return nullptr;
    r = right < w->width ? right : w->width;
    return w;
}

}  // namespace

void win_scroll_region_up(int top, int bottom, int left, int right) {
    int r = 0;
    Window* w = scroll_window(top, bottom, left, right, r);
    if (w && left < r) {
        for (int y = top; y < bottom && y < w->height; ++y) {
            if (y + 1 < w->height)
                copy_inner(w, y, y + 1, left, r);
            else
                blank_inner(w, y, left, r);
        }
        if (bottom < w->height) blank_inner(w, bottom, left, r);
    }
    if (w) redraw(w);
}

void win_scroll_region_down(int top, int bottom, int left, int right) {
    int r = 0;
    Window* w = scroll_window(top, bottom, left, right, r);
    if (w && left < r) {
        // Rows top..bottom move down one; a row pushed below the last
        // inner row is dropped.
        for (int y = bottom; y >= top; --y) {
            if (y + 1 < w->height) copy_inner(w, y + 1, y, left, r);
        }
        if (top < w->height) blank_inner(w, top, left, r);
    }
    if (w) redraw(w);
}

int win_gotoxy(int column, int row) {
    if (column > SCR_COLS || row > SCR_ROWS || column < 0 || row < 0) {
        ui_error = 1;
        return 0;
    }
    Window* w = g_stack.current;
    if (!w) {
        ui_error = 4;
        return 0;
    }
    w->cursor_col = static_cast<uint8_t>(column);
    w->cursor_row = static_cast<uint8_t>(row);
    scr_set_cursor(w->top + row + frame(w), w->left + column + frame(w));
    return 1;
}

int win_puts_at(int column, int row, int32_t attribute, const char* text) {
    Window* w = g_stack.current;
    if (!w) {
        ui_error = 4;
        return 0;
    }
    ui_error = 0;
    if (column < 0 || row < 0 || column >= w->width || row >= w->height || !text) return 1;
    int count = 0;
    while (text[count] && column + count < w->width) ++count;
    int screen_row = w->top + frame(w) + row, screen_col = w->left + frame(w) + column;
    for (int i = 0; i < count; ++i) {
        uint8_t ch = static_cast<uint8_t>(text[i]);
        set_cell(inner_cell(w, column + i, row), ch, static_cast<uint8_t>(attribute));
        set_cell(screen_cell(screen_row, screen_col + i), ch, static_cast<uint8_t>(attribute));
    }
    if (count > 0) scr_show((screen_row * SCR_COLS + screen_col) * 2, count * 2);
    w->cursor_col = static_cast<uint8_t>(column + count);
    w->cursor_row = static_cast<uint8_t>(row);
    return 1;
}

void win_puts(const char* text) {
    if (!g_stack.current || !text) return;
    write_text(g_stack.current, text, static_cast<uint8_t>(g_stack.current->attribute));
    echo_text(text);
}

void win_printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    win_puts(buffer);
}

void win_printf_at(int column, int row, int32_t attribute, const char* format, ...) {
    Window* w = g_stack.current;
    if (!w) return;
    w->cursor_col = static_cast<uint8_t>(column);
    w->cursor_row = static_cast<uint8_t>(row);
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    write_text(w, buffer, static_cast<uint8_t>(attribute));
    echo_text(buffer);
}

void win_printf_glyphs_at(int column, int row, int32_t attribute, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    win_puts_at(column, row, attribute, buffer);
}

void win_puts_centred(const char* text) {
    Window* w = g_stack.current;
    if (!w || !text) return;
    size_t length = std::strlen(text);
    if (length > w->width) return;
    win_puts_at((w->width - static_cast<int>(length)) / 2, w->cursor_row, w->attribute, text);
    con_text_line(text, length);
}

int win_puts_in(Window* window, int column, int row, int32_t attribute, const char* text) {
    if (!window || !is_open(window)) {
        ui_error = 3;
        return 0;
    }
    Window* saved = g_stack.current;
    g_stack.current = window;
    int result = win_puts_at(column, row, attribute, text);
    g_stack.current = saved;
    return result;
}

int win_puts_unicode_at(int column, int row, int32_t attribute, std::u32string_view text) {
    Window* w = g_stack.current;
    if (!w) {
        ui_error = 4;
        return 0;
    }
    ui_error = 0;
    if (column < 0 || row < 0 || column >= w->width || row >= w->height) return 1;
    int count =
        static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(w->width - column)));
    int screen_row = w->top + frame(w) + row, screen_col = w->left + frame(w) + column;
    for (int i = 0; i < count; ++i) {
        uint8_t byte = 0;
        uint32_t glyph = 0;
        scr_cell_of(text[static_cast<size_t>(i)], &byte, &glyph);
        set_cell(inner_cell(w, column + i, row), byte, static_cast<uint8_t>(attribute), glyph);
        set_cell(screen_cell(screen_row, screen_col + i), byte, static_cast<uint8_t>(attribute),
                 glyph);
    }
    if (count > 0) scr_show((screen_row * SCR_COLS + screen_col) * 2, count * 2);
    w->cursor_col = static_cast<uint8_t>(column + count);
    w->cursor_row = static_cast<uint8_t>(row);
    return 1;
}

int win_puts_utf8_at(int column, int row, int32_t attribute, std::string_view utf8) {
    return win_puts_unicode_at(column, row, attribute, charset_decode(Charset::UTF_8, utf8));
}

void win_echo_unicode(std::u32string_view text) { con_text_unicode(text); }
