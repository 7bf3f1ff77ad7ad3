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
#include <functional>
#include <string>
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

using FieldCheck = std::function<bool(const char* value)>;
using FieldFits = std::function<bool(std::u32string_view text)>;
using KeyReader = std::function<uint16_t()>;

struct FormField {
    int row, column;
    int32_t options;
    char* value;        // the caller's buffer: template length + 1
    const char* tmpl;   // the caller's template
    std::string saved;  // the value when the field was added, for undo
    int32_t id;
    HotKeyAction on_enter;
    int32_t width;
    FormField* next;
    FormField* previous;
    FieldCheck check;  // empty: any value is taken
    // FIELD_UNICODE: a typed character is taken only when `fits` takes the
    // text the field would then hold (empty: any).
    FieldFits fits;
};

// A form as its caller builds and runs it:
//     Form form;
//     form_begin(form, 0x1F, 0x71);
//     form_hotkey(form, KEY_F2, [&] { ...; form_cancel(form); });
//     form_field(form, 23, 1, FIELD_REPLACE, 101, name, kNameTemplate);
//     if (form_run(form)) ...
// Its fields and hot keys are freed by form_run, or when it goes out of
// scope without a run.
struct Form {
    int32_t display_attribute = 0;
    int32_t edit_attribute = 0;
    FormField* first = nullptr;
    FormField* last = nullptr;
    HotKey* hot_keys = nullptr;  // newest first
    KeyReader key_reader;        // empty: kbd_getkey
    int32_t field_id = 0;        // of the field being edited
    bool begun = false;
    bool running = false;
    bool cancel_requested = false;
    bool accept_requested = false;
    Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    ~Form();
};

// Edits a field at (column, row) of the current window. Returns KEY_ESC
// (ui_error 6, value unchanged), KEY_ENTER, KEY_CTRL_ENTER, or KEY_UP /
// KEY_DOWN when the options allow; 0 with ui_error 5 for a template longer
// than FIELD_MAX_WIDTH.
uint16_t field_edit(const char* tmpl, char* value, int column, int row, int32_t attribute,
                    int32_t options, const HotKey* hot_keys);

// 1 when begun; 0 with ui_error 7 when the form was begun and not run yet.
int form_begin(Form& form, int32_t display_attribute, int32_t edit_attribute);
int form_hotkey(Form& form, int32_t key, HotKeyAction operation);
void form_set_key_reader(Form& form, KeyReader reader);
int form_field(Form& form, int column, int row, int32_t options, int32_t id, char* value,
               const char* tmpl);
int form_field_hooks(Form& form, HotKeyAction on_enter);
// The last field added is checked whenever it is left by any key but Esc:
// while `check` refuses the value (and says why itself), the field is
// edited again.
int form_field_check(Form& form, FieldCheck check);
// The last field added (a FIELD_UNICODE one) refuses, with the bell, a
// typed character after which `fits` does not take its text: for limits
// that depend on more than the field, such as bytes in a character set
// that other fields choose too.
int form_field_fits(Form& form, FieldFits fits);
// 1 when accepted; 0 when abandoned (ui_error 6) or without fields (ui_error 9).
// Frees the fields either way.
int form_run(Form& form);
int32_t form_field_id(const Form& form);
// For hot-key operations while the form runs.
void form_cancel(Form& form);
void form_accept(Form& form);
