// Pick lists: text lines in a window of fixed height with a highlight bar,
// moved line by line, page by page or to the first or last line (Home,
// End); Enter chooses the line under the bar.
// The caller builds, runs, queries and frees the list. The hot-key entry
// record is shared with the forms (tui/form.h).
#pragma once
#include <cstdint>
#include <functional>

#include "tui/window.h"

// What a hot key does: a closure that carries what it works on.
using HotKeyAction = std::function<void()>;

struct HotKey {
    int32_t key;
    HotKeyAction operation;
    HotKey* next;
};

struct PickItem {
    char* text;  // owned copy; a hot-key operation may change it in place
    char* find;  // owned copy or null: the texts type-ahead finds the line by
    int32_t value;
    uint8_t chosen;
    PickItem* next;
    PickItem* previous;
};

struct PickList;
// Draws one line instead of the default drawing: the padded text, the inner
// row, nonzero when the bar is on the line, and the line's value.
using PickDrawer =
    std::function<void(PickList* list, const char* text, int row, int bar, int32_t value)>;
// Shows what was typed into the type-ahead and whether a line was found.
using PickTypedShown = std::function<void(const char* typed, bool found)>;

// Where the list's window goes and how its lines look; the lines are drawn
// in the window's attribute.
struct PickLayout {
    WindowLayout window;
    int32_t bar_attribute = 0x70;
    int32_t line_width = 0;  // lines are padded with spaces to this width
    int32_t line_column = 0;
};

struct PickList {
    PickLayout layout;
    char* title;  // owned copy or null
    PickItem* first;
    PickItem* last;
    PickDrawer drawer;
    HotKey* hot_keys;  // newest first
    PickItem* found;   // the line last found by pick_chosen
    uint8_t utf8;      // item texts are UTF-8 (file names), not CP437
    bool typeahead;    // typed characters find lines (pick_set_typeahead)
    PickTypedShown typed_shown;
    bool cancel_requested;  // by a hot-key operation (pick_cancel)
    bool accept_requested;
};

PickList* pick_create(const PickLayout& layout);
int pick_add(PickList* list, const char* text, int32_t value, int chosen);
int pick_hotkey(PickList* list, int32_t key, HotKeyAction operation);
void pick_set_drawer(PickList* list, PickDrawer drawer);
// The item texts are UTF-8, padded and drawn by characters (Linux file
// names: see utf8_display_name). A drawer, if set, gets them as UTF-8.
void pick_set_utf8(PickList* list);
// Type-ahead: characters that are no hot key of the list gather into a
// short text (tui/typeahead.h), and the bar goes to the first line one of
// whose find texts starts with it. `shown` (may be null) is called with an
// empty text once the list is on the screen, and again whenever the text
// changes, with whether a line was found.
void pick_set_typeahead(PickList* list, PickTypedShown shown);
// The find texts of the line added last, separated by '\n' (a number and a
// name, say). A line without them is found by its text less leading blanks.
int pick_set_find(PickList* list, const char* texts);
// Returns KEY_ENTER when a line was chosen, KEY_ESC (ui_error 6) otherwise.
uint16_t pick_run(PickList* list);
int32_t pick_chosen(PickList* list);
void pick_free(PickList* list);

// For hot-key operations while pick_run runs the list: end the run as if
// Esc or Enter had been pressed once the operation returns.
void pick_cancel(PickList* list);
void pick_accept(PickList* list);

// Shared with the forms: push a hot-key entry onto a list (newest first),
// find the entry for a key, free a list.
int pick_hotkeys_push(HotKey** list, int32_t key, HotKeyAction operation);
const HotKey* pick_hotkeys_find(const HotKey* list, int32_t key);
void pick_hotkeys_free(HotKey* list);
