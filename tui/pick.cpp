// Pick lists: building, running and freeing.
#include "tui/pick.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/sys.h"
#include "tui/list.h"
#include "tui/screen.h"
#include "tui/typeahead.h"
#include "tui/window.h"

namespace {

// A null text is copied as an empty string, so the result is null only when malloc fails; the
// caller frees it with free.
char* copy_text(const char* text) {
    if (!text) text = "";
    size_t length = strlen(text);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy) memcpy(copy, text, length + 1);
    return copy;
}

// The lines on the window's rows while the list runs.
struct View {
    PickList* list;
    PickItem* top;  // line on row 0
    int count;      // lines shown (fewer than rows only for a short list)
    // Every handler keeps bar between 0 and count - 1, so line_at(view, bar) always finds a line
    // while the list runs.
    int bar;        // row of the bar
    int rows;
};

// Walks next links down from the top line; null when the list ends first, which callers avoid by
// asking only for rows below count.
PickItem* line_at(const View& view, int row) {
    PickItem* item = view.top;
    for (int i = 0; i < row && item; i++) item = item->next;
    return item;
}

// Pads by characters for UTF-8 texts and by bytes otherwise: with line_width 6, "abc" gets three
// blanks. A text as wide or wider is drawn whole, not cut. A drawer, when set, replaces both
// default paths and gets the padded text.
void draw_line(PickList* list, PickItem* item, int row, bool bar) {
    std::string text = item->text;
    size_t width = list->utf8 ? utf8_length(text) : text.size();
    // Compared as int, so a line_width of 0 or less never pads.
    if (static_cast<int>(width) < list->layout.line_width)
        text.append(list->layout.line_width - width, ' ');
    int32_t attribute = bar ? list->layout.bar_attribute : list->layout.window.attribute;
    if (list->drawer)
        list->drawer(list, text.c_str(), row, bar ? 1 : 0, item->value);
    else if (list->utf8)
        win_puts_utf8_at(list->layout.line_column, row, attribute, text);
    else
        win_puts_at(list->layout.line_column, row, attribute, text.c_str());
}

void draw_all(View& view) {
    PickItem* item = view.top;
    for (int row = 0; row < view.count && item; row++, item = item->next)
        draw_line(view.list, item, row, row == view.bar);
}

void move_bar(View& view, int row) {
    // The old row is drawn without the bar before the new one with it, so moving to the same row
    // still leaves the bar shown.
    draw_line(view.list, line_at(view, view.bar), view.bar, false);
    view.bar = row;
    draw_line(view.list, line_at(view, view.bar), view.bar, true);
}

void key_down(View& view) {
    if (view.bar < view.count - 1) {
        move_bar(view, view.bar + 1);
        return;
    }
    PickItem* current = line_at(view, view.bar);
    // The bar is on the list's last line: nothing moves.
    if (!current->next) return;
    draw_line(view.list, current, view.bar, false);
    // After the old bar line is drawn plain, the scroll carries it up one row; only the newly
    // exposed bottom row needs drawing.
    win_scroll_up();
    view.top = view.top->next;
    draw_line(view.list, current->next, view.bar, true);
}

void key_up(View& view) {
    if (view.bar > 0) {
        move_bar(view, view.bar - 1);
        return;
    }
    // The bar is on the list's first line: nothing moves.
    if (!view.top->previous) return;
    draw_line(view.list, view.top, 0, false);
    win_scroll_down();
    view.top = view.top->previous;
    draw_line(view.list, view.top, 0, true);
}

void key_page_up(View& view) {
    if (view.bar != 0) {
        move_bar(view, 0);
        return;
    }
    int moved = 0;
    while (moved < view.rows - 1 && view.top->previous) {
        view.top = view.top->previous;
        moved++;
    }
    if (moved) draw_all(view);
}

void key_page_down(View& view) {
    if (view.bar != view.count - 1) {
        move_bar(view, view.count - 1);
        return;
    }
    PickItem* bottom = line_at(view, view.count - 1);
    int moved = 0;
    while (moved < view.rows - 1 && bottom->next) {
        bottom = bottom->next;
        view.top = view.top->next;
        moved++;
    }
    if (moved) draw_all(view);
}

// A view with `item` on the top row, unless too few lines follow it to
// fill the page: then the page ends with the last line.
View view_at(PickList* list, PickItem* item, int rows) {
    View view{list, item, 1, 0, rows};
    for (PickItem* below = item->next; view.count < rows && below; below = below->next)
        view.count++;
    while (view.count < rows && view.top->previous) {
        view.top = view.top->previous;
        view.count++;
        view.bar++;
    }
    return view;
}

bool finds(const PickItem* item, const std::string& typed) {
    if (!item->find) {
        const char* text = item->text;
        while (*text == ' ') text++;
        return typeahead_matches(text, typed);
    }
    std::string_view texts = item->find;
    // start may equal the size so that a trailing '\n' yields an empty last piece; "12\nAlpha"
    // tries "12", then "Alpha".
    for (size_t start = 0; start <= texts.size();) {
        size_t end = texts.find('\n', start);
        if (end == std::string_view::npos) end = texts.size();
        if (typeahead_matches(texts.substr(start, end - start), typed)) return true;
        start = end + 1;
    }
    return false;
}

// Feeds a key to the type-ahead; true when it was typed text (the bar then
// moved to the first line found, if any). Any character that is no hot key
// of the list is type-ahead.
bool type_ahead(View& view, TypeAhead& typed, uint16_t key) {
    PickList* list = view.list;
    // Remembered so that dropping text that was gathered is reported to typed_shown.
    bool had = !typed.text.empty();
    // A hot key goes to the type-ahead as 0 instead of itself, so it reaches the hot-key lookup in
    // pick_run.
    bool hot = pick_hotkeys_find(list->hot_keys, key) != nullptr;
    bool taken =
        typeahead_key(&typed, hot ? 0 : key, sys_monotonic_ms(), [](char) { return true; });
    if (!taken) {
        if (had && list->typed_shown) list->typed_shown("", true);
        return false;
    }
    PickItem* found = nullptr;
    // The search starts at the list's first line, not at the bar, and stops at the first match;
    // empty text finds nothing.
    for (PickItem* item = list->first; item && !typed.text.empty() && !found; item = item->next)
        if (finds(item, typed.text)) found = item;
    if (found) {
        int row = 0;
        PickItem* item = view.top;
        // Only rows above count are tried. If the found line is on the page, the bar moves;
        // otherwise the page is rebuilt with it on top, or as high as the list's end allows.
        while (item && item != found && row < view.count - 1) {
            item = item->next;
            row++;
        }
        if (item == found) {
            move_bar(view, row);
        } else {
            view = view_at(list, found, view.rows);
            draw_all(view);
        }
    }
    // Empty text is reported as found, so the display shows no failed search.
    if (list->typed_shown) list->typed_shown(typed.text.c_str(), found || typed.text.empty());
    return true;
}

// Starting line: the first one marked chosen (the mark is used up), else the first.
PickItem* take_start(PickList* list) {
    // Clearing the mark matters: pick_chosen returns the first marked line, so a leftover start
    // mark would win over the line chosen with Enter.
    for (PickItem* item = list->first; item; item = item->next) {
        if (item->chosen) {
            item->chosen = 0;
            return item;
        }
    }
    return list->first;
}

// Previous lines first, then following ones, so a late start ends up on the last row.
View build_view(PickList* list, PickItem* start, int rows) {
    View view{list, start, 1, 0, rows};
    while (view.count < rows && view.top->previous) {
        view.top = view.top->previous;
        view.count++;
        view.bar++;
    }
    PickItem* bottom = start;
    while (view.count < rows && bottom->next) {
        bottom = bottom->next;
        view.count++;
    }
    return view;
}

}  // namespace

PickList* pick_create(const PickLayout& layout) {
    PickList* list = new (std::nothrow) PickList{};
    const char* title = layout.window.title;
    char* title_copy = title ? copy_text(title) : nullptr;
    // Either allocation may have failed; delete and free are both harmless on null, so one path
    // cleans up.
    if (!list || (title && !title_copy)) {
        delete list;
        free(title_copy);
        ui_error = 2;
        return nullptr;
    }
    list->layout = layout;
    list->title = title_copy;
    list->layout.window.title = title_copy;  // the caller's text may be gone at the run
    return list;
}

int pick_add(PickList* list, const char* text, int32_t value, int chosen) {
    if (!list) {
        ui_error = 9;
        return 0;
    }
    PickItem* item = new (std::nothrow) PickItem{};
    char* copy = copy_text(text);
    if (!item || !copy) {
        delete item;
        free(copy);
        ui_error = 2;
        return 0;
    }
    *item =
        PickItem{copy, nullptr, value, static_cast<uint8_t>(chosen ? 1 : 0), nullptr, list->last};
    if (list->last)
        list->last->next = item;
    else
        list->first = item;
    list->last = item;
    return 1;
}

int pick_hotkey(PickList* list, int32_t key, HotKeyAction operation) {
    if (!list) {
        ui_error = 9;
        return 0;
    }
    // Entries are pushed newest first, so a key registered twice finds its newest operation.
    return pick_hotkeys_push(&list->hot_keys, key, std::move(operation));
}

void pick_set_drawer(PickList* list, PickDrawer drawer) {
    if (list) list->drawer = std::move(drawer);
}

void pick_set_utf8(PickList* list) {
    if (list) list->utf8 = 1;
}

void pick_set_typeahead(PickList* list, PickTypedShown shown) {
    if (!list) return;
    list->typeahead = true;
    list->typed_shown = std::move(shown);
}

// Only the line added last can get find texts; a second call replaces and frees the first copy.
int pick_set_find(PickList* list, const char* texts) {
    if (!list || !list->last) {
        ui_error = 9;
        return 0;
    }
    char* copy = copy_text(texts);
    if (!copy) {
        ui_error = 2;
        return 0;
    }
    free(list->last->find);
    list->last->find = copy;
    return 1;
}

uint16_t pick_run(PickList* list) {
    if (!list || !list->first) {
        ui_error = 9;
        return KEY_ESC;
    }
    // The requests belong to the list: a hot-key operation that runs a list
    // of its own ends only that one.
    list->cancel_requested = list->accept_requested = false;
    Window* window = win_open(list->layout.window);
    if (!window) return KEY_ESC;  // ui_error says why
    // A window of zero or negative height is run as one row, so the view always has a row for the
    // bar.
    int rows = window->height > 0 ? window->height : 1;
    View view = build_view(list, take_start(list), rows);
    draw_all(view);
    if (list->typeahead && list->typed_shown) list->typed_shown("", true);

    TypeAhead typed;
    uint16_t result = 0;
    while (!result) {
        uint16_t key = kbd_getkey();
        // While type-ahead is on, plain characters that it takes never reach the switch.
        if (list->typeahead && type_ahead(view, typed, key)) continue;
        switch (key) {
        case KEY_ESC: result = KEY_ESC; break;
        case KEY_ENTER:
            // This mark is what pick_chosen reads after the run.
            line_at(view, view.bar)->chosen = 1;
            result = KEY_ENTER;
            break;
        case KEY_DOWN: key_down(view); break;
        case KEY_UP: key_up(view); break;
        case KEY_PGUP: key_page_up(view); break;
        case KEY_PGDN: key_page_down(view); break;
        case KEY_HOME:
        case KEY_END:
            // The first line on the top row, or the last on the bottom row.
            view = build_view(list, key == KEY_HOME ? list->first : list->last, rows);
            draw_all(view);
            break;
        default:
            if (const HotKey* hot = pick_hotkeys_find(list->hot_keys, key)) {
                if (hot->operation) hot->operation();
                // The operation may have changed the line's text in place, so the bar line is
                // drawn again.
                draw_line(list, line_at(view, view.bar), view.bar, true);
            }
            break;
        }
        // A cancel request wins over an accept made by the same operation.
        if (list->cancel_requested)
            result = KEY_ESC;
        else if (list->accept_requested) {
            line_at(view, view.bar)->chosen = 1;
            result = KEY_ENTER;
        }
    }
    // Also set when a hot-key operation called pick_cancel.
    if (result == KEY_ESC) ui_error = 6;
    win_close();
    // Cleared again so that no request outlives this run.
    list->cancel_requested = list->accept_requested = false;
    return result;
}

// Returns the first marked line's value and remembers the line in found. With no line marked it
// returns 0, the same as a line whose value is 0.
int32_t pick_chosen(PickList* list) {
    if (!list) {
        ui_error = 9;
        return 0;
    }
    for (PickItem* item = list->first; item; item = item->next) {
        if (item->chosen) {
            list->found = item;
            return item->value;
        }
    }
    return 0;
}

// Does nothing on null. Each item's text and find texts are freed before the item, then the
// hot-key entries, the title copy and the list.
void pick_free(PickList* list) {
    if (!list) return;
    list_free(list->first, [](PickItem* item) {
        free(item->text);
        free(item->find);
        delete item;
    });
    pick_hotkeys_free(list->hot_keys);
    free(list->title);
    delete list;
}

void pick_cancel(PickList* list) {
    if (list) list->cancel_requested = true;
}

void pick_accept(PickList* list) {
    if (list) list->accept_requested = true;
}

int pick_hotkeys_push(HotKey** list, int32_t key, HotKeyAction operation) {
    // The new entry links to the old head, so the list stays newest first.
    HotKey* entry = new (std::nothrow) HotKey{key, std::move(operation), *list};
    if (!entry) {
        ui_error = 2;
        return 0;
    }
    *list = entry;
    return 1;
}

const HotKey* pick_hotkeys_find(const HotKey* list, int32_t key) {
    for (; list; list = list->next) {
        if (list->key == key) return list;
    }
    return nullptr;
}

void pick_hotkeys_free(HotKey* list) {
    // Takes next before deleting the entry, since the entry holds the link.
    while (list) {
        HotKey* next = list->next;
        delete list;
        list = next;
    }
}
