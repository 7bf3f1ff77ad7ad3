// Input fields and forms. field_edit edits one line of fixed width in the
// current window, every position governed by a template character; a form
// groups such fields, moves between them with Enter, Up and Down, accepts
// with Ctrl+Enter or F10 (unless F10 is a hot key of the form) and on Esc
// gives every field its old value back.
// Hot-key entries are those of the pick lists (tui/pick.h). A field holds
// CP437 bytes, or with FIELD_UNICODE any character one screen cell shows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tui/pick.h"

// Positions without text are shown in this character while being edited.
enum { FIELD_FILL = 0xB1, FIELD_MAX_WIDTH = 256 };

// Field options (a bit set).
enum {
    FIELD_EMPTY = 1,      // start empty, ignoring the value
    FIELD_REPLACE = 2,    // the first character typed empties the field
    FIELD_UP_ENDS = 4,    // Up ends editing (forms add it)
    FIELD_DOWN_ENDS = 8,  // Down ends editing (forms add it)
    // The value is UTF-8 and the field takes any character one cell shows;
    // the template counts characters, its letters fold ASCII only, and the
    // value's buffer holds field_utf8_room(template length) bytes. A
    // character the field cannot take is refused with the bell, and a full
    // field takes no more (no character is pushed out at its end).
    FIELD_UNICODE = 16,
};

// Bytes a FIELD_UNICODE value of `chars` characters may need, with its NUL.
constexpr size_t field_utf8_room(size_t chars) { return chars * 4 + 1; }

struct FormField {
    uint8_t row, column;
    int32_t options;
    char* value;       // the caller's buffer: template length + 1
    const char* tmpl;  // the caller's template
    char* saved;       // the value when the field was added, for undo
    int32_t id;
    void (*on_enter)();
    int32_t width;
    FormField* next;
    FormField* previous;
    bool (*check)(const char* value);  // null: any value is taken
    // FIELD_UNICODE: a typed character is taken only when `fits` takes the
    // text the field would then hold (null: any).
    bool (*fits)(std::u32string_view text, void* context);
    void* fits_context;
};

struct Form {
    int32_t display_attribute;
    int32_t edit_attribute;
    FormField* first;
    HotKey* hot_keys;  // newest first
    uint16_t (*key_reader)();
};

// Edits a field at (column, row) of the current window. Returns KEY_ESC
// (ui_error 6, value unchanged), KEY_ENTER, KEY_CTRL_ENTER, or KEY_UP /
// KEY_DOWN when the options allow; 0 with ui_error 5 for a template longer
// than FIELD_MAX_WIDTH.
uint16_t field_edit(const char* tmpl, char* value, int column, int row, int32_t attribute,
                    int32_t options, const HotKey* hot_keys);

int form_begin(int32_t display_attribute, int32_t edit_attribute);
int form_hotkey(int32_t key, void (*operation)());
void form_set_key_reader(uint16_t (*reader)());
int form_field(int column, int row, int32_t options, int32_t id, char* value, const char* tmpl);
int form_field_hooks(void (*on_enter)());
// The last field added is checked whenever it is left by any key but Esc:
// while `check` refuses the value (and says why itself), the field is
// edited again.
int form_field_check(bool (*check)(const char* value));
// The last field added (a FIELD_UNICODE one) refuses, with the bell, a
// typed character after which `fits` does not take its text: for limits
// that depend on more than the field, such as bytes in a character set
// that other fields choose too.
int form_field_fits(bool (*fits)(std::u32string_view text, void* context), void* context);
// 1 when accepted; 0 when abandoned (ui_error 6) or without fields (ui_error 9).
// Frees the form either way.
int form_run();
int32_t form_field_id();
// For hot-key operations while a form runs.
void form_cancel();
void form_accept();
