// The text editor: wrapping, the row map of the window, editing keys and
// keeping the screen in step with the text by redrawing only changed rows.
#include "tui/editor.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

enum { LINE_BLOCK = 256, LINE_SLACK = 5 };

// The text of the editor running now. Process-wide on purpose: the cleanup
// that keeps the text when the program is stopped while it edits has no
// other way to reach it.
const EditLine* live_text = nullptr;

// One row of the window: the segment of `line` from `start` to `end`
// inclusive; `end` equals the line's length when the row ends the line.
struct Row {
    EditLine* line;
    int start;
    int end;
};

struct Editor {
    Window* window;
    EditLine* first;
    int wrap;  // W: the window's inner width - 1
    int rows;  // H
    int32_t attribute;
    EditLine* top_line;  // segment on row 0
    int top_start;
    EditLine* line;  // cursor
    int offset;
    const EditFilter* filter;  // null when the caller gave none
};

char32_t* allocate(int capacity) {
    return static_cast<char32_t*>(malloc(static_cast<size_t>(capacity) * sizeof(char32_t)));
}

// memmove and memcpy of `count` characters.
void move_chars(char32_t* to, const char32_t* from, int count) {
    memmove(to, from, static_cast<size_t>(count) * sizeof(char32_t));
}

EditLine* new_line(int capacity) {
    EditLine* line = new (std::nothrow) EditLine{};
    char32_t* text = allocate(capacity);
    if (!line || !text) {
        delete line;
        free(text);
        return nullptr;
    }
    text[0] = '\0';
    *line = EditLine{text, 0, capacity, nullptr, nullptr};
    return line;
}

bool set_capacity(EditLine* line, int capacity) {
    char32_t* text = allocate(capacity);
    if (!text) return false;
    move_chars(text, line->text, line->length + 1);
    free(line->text);
    line->text = text;
    line->capacity = capacity;
    return true;
}

// The wrapping rule: walk at most W characters from s; end at the last
// blank met after s if the walk stopped inside the line, else where it stopped.
int segment_end(const Editor& ed, const EditLine* line, int start) {
    int position = start;
    int blank = -1;
    while (position < line->length && position - start < ed.wrap) {
        if (position > start && line->text[position] == ' ') blank = position;
        position++;
    }
    if (position < line->length && blank >= 0) return blank;
    return position;
}

Row row_at(const Editor& ed, EditLine* line, int start) {
    return Row{line, start, segment_end(ed, line, start)};
}

// The row after `row`, or one without a line at the end of the text.
Row next_row(const Editor& ed, const Row& row) {
    if (row.end < row.line->length) return row_at(ed, row.line, row.end + 1);
    if (row.line->next) return row_at(ed, row.line->next, 0);
    return Row{nullptr, 0, 0};
}

Row last_row_of(const Editor& ed, EditLine* line) {
    Row row = row_at(ed, line, 0);
    while (row.end < line->length) row = row_at(ed, line, row.end + 1);
    return row;
}

// The row before `row`, or one without a line at the start of the text.
Row previous_row(const Editor& ed, const Row& row) {
    if (row.start == 0)
        return row.line->previous ? last_row_of(ed, row.line->previous) : Row{nullptr, 0, 0};
    Row before = row_at(ed, row.line, 0);
    for (;;) {
        Row after = row_at(ed, row.line, before.end + 1);
        if (after.start >= row.start) return before;
        before = after;
    }
}

// The row of `line` that holds `offset`.
Row row_holding(const Editor& ed, EditLine* line, int offset) {
    Row row = row_at(ed, line, 0);
    while (offset > row.end) row = row_at(ed, line, row.end + 1);
    return row;
}

std::vector<Row> layout(const Editor& ed) {
    std::vector<Row> map;
    Row row = row_at(ed, ed.top_line, ed.top_start);
    for (int i = 0; i < ed.rows; i++) {
        map.push_back(row);
        if (row.line) row = next_row(ed, row);
    }
    return map;
}

int cursor_row(const Editor& ed, const std::vector<Row>& map) {
    for (size_t i = 0; i < map.size(); i++) {
        if (map[i].line == ed.line && map[i].start <= ed.offset && ed.offset <= map[i].end)
            return static_cast<int>(i);
    }
    return -1;
}

// One past the last row that shows one of the lines, or -1 when none shows.
int span_end(const std::vector<Row>& map, const EditLine* a, const EditLine* b) {
    int end = -1;
    for (size_t i = 0; i < map.size(); i++) {
        if (map[i].line && (map[i].line == a || map[i].line == b)) end = static_cast<int>(i) + 1;
    }
    return end;
}

std::u32string row_text(const Editor& ed, const Row& row) {
    std::u32string text;
    if (row.line) {
        int stop = row.end < row.line->length ? row.end + 1 : row.line->length;
        text.assign(row.line->text + row.start, stop - row.start);
    }
    // Pad to the whole inner width so a row that held W + 1 characters is cleared.
    size_t width = ed.window->width;
    if (text.size() < width) text.append(width - text.size(), U' ');
    return text;
}

bool row_shown(const Editor& ed, int row, const std::u32string& text) {
    const Window* w = ed.window;
    int span = w->right - w->left;
    int frame = w->border ? 1 : 0;
    size_t first = static_cast<size_t>((row + frame) * span + frame);
    const uint8_t* cell = w->cells + first * 2;
    const uint32_t* glyph = w->glyphs + first;
    for (size_t x = 0; x < text.size() && x < w->width; x++) {
        uint8_t byte = 0;
        uint32_t g = 0;
        scr_cell_of(text[x], &byte, &g);
        if (cell[x * 2] != byte || glyph[x] != g || cell[x * 2 + 1] != (ed.attribute & 0xFF))
            return false;
    }
    return true;
}

void sync_rows(const Editor& ed) {
    std::vector<Row> map = layout(ed);
    for (int r = 0; r < ed.rows; r++) {
        std::u32string text = row_text(ed, map[r]);
        if (!row_shown(ed, r, text)) win_puts_unicode_at(0, r, ed.attribute, text);
    }
}

bool cursor_before_top(const Editor& ed) {
    if (ed.line == ed.top_line) return ed.offset < ed.top_start;
    for (const EditLine* line = ed.line->next; line; line = line->next) {
        if (line == ed.top_line) return true;
    }
    return false;
}

// Scrolls the view a row at a time until the cursor's row is in it.
void keep_cursor_visible(Editor& ed) {
    while (cursor_row(ed, layout(ed)) < 0) {
        Row top = row_at(ed, ed.top_line, ed.top_start);
        Row to = cursor_before_top(ed) ? previous_row(ed, top) : next_row(ed, top);
        if (!to.line) break;
        if (to.start == top.start && to.line == top.line) break;
        if (cursor_before_top(ed))
            win_scroll_down();
        else
            win_scroll_up();
        ed.top_line = to.line;
        ed.top_start = to.start;
    }
}

// After a change to the lines `a` (and `b`): the rows below the changed
// ones move with the window's region scrolls, the view follows the cursor,
// and every row that now differs from the screen is drawn again.
void refresh(Editor& ed, int old_span_end, const EditLine* a, const EditLine* b) {
    EditLine* old_top = ed.top_line;
    int old_top_start = ed.top_start;
    if (ed.top_start > ed.top_line->length) ed.top_start = ed.top_line->length;
    ed.top_start = row_holding(ed, ed.top_line, ed.top_start).start;
    if (old_span_end >= 0 && ed.top_line == old_top && ed.top_start == old_top_start) {
        int new_span_end = span_end(layout(ed), a, b);
        int inner_width = ed.window->width;
        for (int t = old_span_end; t < new_span_end && t <= ed.rows - 2; t++)
            win_scroll_region_down(t, ed.rows - 2, 0, inner_width);
        for (int t = old_span_end; t > new_span_end && new_span_end >= 0; t--)
            win_scroll_region_up(new_span_end, ed.rows - 1, 0, inner_width);
    }
    keep_cursor_visible(ed);
    sync_rows(ed);
}

void insert_char(Editor& ed, char32_t ch) {
    EditLine* line = ed.line;
    if (line->length + 1 + LINE_SLACK >= line->capacity &&
        !set_capacity(line, line->capacity + LINE_BLOCK))
        return;
    int end = span_end(layout(ed), line, nullptr);
    move_chars(line->text + ed.offset + 1, line->text + ed.offset, line->length - ed.offset + 1);
    line->text[ed.offset] = ch;
    line->length++;
    ed.offset++;
    refresh(ed, end, line, nullptr);
}

void delete_char(Editor& ed, int at) {
    EditLine* line = ed.line;
    int end = span_end(layout(ed), line, nullptr);
    move_chars(line->text + at, line->text + at + 1, line->length - at);
    line->length--;
    refresh(ed, end, line, nullptr);
}

// Appends `second` to `first` and removes it; the cursor goes to the join.
void join_lines(Editor& ed, EditLine* first, EditLine* second) {
    int total = first->length + second->length;
    if (total >= first->capacity && !set_capacity(first, first->capacity + second->capacity))
        return;
    int end = span_end(layout(ed), first, second);
    int join = first->length;
    move_chars(first->text + join, second->text, second->length + 1);
    first->length = total;
    first->next = second->next;
    if (second->next) second->next->previous = first;
    if (ed.top_line == second) {
        ed.top_line = first;
        ed.top_start += join;
    }
    free(second->text);
    delete second;
    ed.line = first;
    ed.offset = join;
    refresh(ed, end, first, nullptr);
}

void split_line(Editor& ed) {
    EditLine* line = ed.line;
    int rest = line->length - ed.offset;
    EditLine* added = new_line(LINE_BLOCK * (rest / LINE_BLOCK + 1));
    if (!added) return;
    int end = span_end(layout(ed), line, nullptr);
    move_chars(added->text, line->text + ed.offset, rest + 1);
    added->length = rest;
    line->text[ed.offset] = '\0';
    line->length = ed.offset;
    added->previous = line;
    added->next = line->next;
    if (line->next) line->next->previous = added;
    line->next = added;
    ed.line = added;
    ed.offset = 0;
    refresh(ed, end, line, added);
}

void move_to(Editor& ed, EditLine* line, int offset) {
    ed.line = line;
    ed.offset = offset;
    keep_cursor_visible(ed);
    sync_rows(ed);
}

// Up and Down: to the neighbouring row, keeping the column where it fits.
void move_row(Editor& ed, bool down) {
    Row here = row_holding(ed, ed.line, ed.offset);
    Row there = down ? next_row(ed, here) : previous_row(ed, here);
    if (!there.line) return;
    int column = ed.offset - here.start;
    int longest = there.end - there.start;
    move_to(ed, there.line, there.start + (column < longest ? column : longest));
}

void tab(Editor& ed) {
    int column = ed.offset - row_holding(ed, ed.line, ed.offset).start;
    int blanks = 4 - column % 4;
    for (int i = 0; i < blanks && column + i < ed.wrap; i++) insert_char(ed, U' ');
}

void handle_key(Editor& ed, uint16_t key) {
    uint8_t ch = static_cast<uint8_t>(key & 0xFF);
    switch (key) {
    case KEY_ENTER: split_line(ed); return;
    case KEY_TAB: tab(ed); return;
    case KEY_BACKSPACE:
        if (ed.offset > 0) {
            ed.offset--;
            delete_char(ed, ed.offset);
        } else if (ed.line->previous) {
            join_lines(ed, ed.line->previous, ed.line);
        }
        return;
    case KEY_DEL:
        if (ed.offset < ed.line->length)
            delete_char(ed, ed.offset);
        else if (ed.line->next)
            join_lines(ed, ed.line, ed.line->next);
        return;
    case KEY_LEFT:
        if (ed.offset > 0)
            move_to(ed, ed.line, ed.offset - 1);
        else if (ed.line->previous)
            move_to(ed, ed.line->previous, ed.line->previous->length);
        return;
    case KEY_RIGHT:
        if (ed.offset < ed.line->length)
            move_to(ed, ed.line, ed.offset + 1);
        else if (ed.line->next)
            move_to(ed, ed.line->next, 0);
        return;
    case KEY_UP: move_row(ed, false); return;
    case KEY_DOWN: move_row(ed, true); return;
    case KEY_HOME: move_to(ed, ed.line, row_holding(ed, ed.line, ed.offset).start); return;
    case KEY_END: move_to(ed, ed.line, row_holding(ed, ed.line, ed.offset).end); return;
    default:
        // Control characters stay out of the text: in a message body a
        // Ctrl+A would start a kludge line.
        if (ch == 9) {
            tab(ed);
        } else if (key == KEY_UNICODE || (ch >= 0x20 && ch != 0xE0)) {
            char32_t typed = kbd_char();
            if (unicode_single_cell(typed) && (!ed.filter || (*ed.filter)(typed)))
                insert_char(ed, typed);
            else
                kbd_bell();
        }
        return;
    }
}

}  // namespace

EditLine* edit_text(const WindowLayout& window_layout, EditLine* text, uint16_t* ended_by,
                    const EditFilter& filter) {
    if (ended_by) *ended_by = KEY_ESC;
    EditLine* first = text ? text : new_line(LINE_BLOCK);
    if (!first) return nullptr;
    Window* window = win_open(window_layout);
    if (!window || window->height < 1 || window->width < 1) {
        if (window) win_close();
        if (text) return text;
        edit_free(first);
        return nullptr;
    }
    Editor ed{
        window, first, window->width - 1,         window->height, window_layout.attribute, first, 0,
        first,  0,     filter ? &filter : nullptr};
    // Lines join into the one before them, so the first line stays first.
    live_text = first;
    sync_rows(ed);
    for (;;) {
        int row = cursor_row(ed, layout(ed));
        if (row >= 0) win_gotoxy(ed.offset - row_holding(ed, ed.line, ed.offset).start, row);
        uint16_t key = kbd_getkey();
        // Ctrl+Enter does not end the text: a terminal may send a pasted
        // line end as Ctrl+J, and the rest of the paste would be lost.
        if (key == KEY_ESC || key == KEY_F10) {
            if (ended_by) *ended_by = key;
            break;
        }
        handle_key(ed, key);
    }
    live_text = nullptr;
    return ed.first;
}

const EditLine* edit_live_text() { return live_text; }

void edit_free(EditLine* first) {
    while (first) {
        EditLine* next = first->next;
        free(first->text);
        delete first;
        first = next;
    }
}
