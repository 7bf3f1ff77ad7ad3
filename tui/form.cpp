// Input fields and forms: the field editor with its templates, and the
// form that runs a list of fields.
#include "tui/form.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/ascii.h"
#include "tui/list.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

uint8_t to_upper(uint8_t ch) { return static_cast<uint8_t>(ascii_upper(static_cast<char>(ch))); }
uint8_t to_lower(uint8_t ch) { return static_cast<uint8_t>(ascii_lower(static_cast<char>(ch))); }

// Passes a typed character through the template character of its position.
// `after_space` is true at the field's first position or after a blank.
// Returns 0 when the template refuses the character.
uint8_t apply_template(char tmpl, uint8_t ch, bool after_space) {
    switch (tmpl) {
    case '0': return ch >= '0' && ch <= '9' ? ch : 0;
    case 'U': return to_upper(ch);
    case 'L': return to_lower(ch);
    case 'N': return after_space ? to_upper(ch) : to_lower(ch);
    case 'Y': ch = to_upper(ch); return ch == 'Y' || ch == 'N' ? ch : 0;
    // F (paths) keeps the case typed: file names are case-sensitive here.
    default: return ch;
    }
}

// The working copy of a field: `width` characters, the cursor and the end
// marker (the last character of the text, -1 when empty) as offsets.
struct Field {
    const char* tmpl;
    std::string text;
    int width;
    int cursor;
    int end;
    int column, row;
    int32_t attribute;
};

void draw(const Field& field) {
    win_puts_at(field.column, field.row, field.attribute, field.text.c_str());
}

void place_cursor(const Field& field) { win_gotoxy(field.column + field.cursor, field.row); }

void make_empty(Field& field) {
    field.text.assign(field.width, static_cast<char>(FIELD_FILL));
    field.cursor = 0;
    field.end = -1;
}

void setup(Field& field, const char* value, int32_t options) {
    int length = static_cast<int>(strlen(value));
    if (options & FIELD_EMPTY) {
        make_empty(field);
    } else if (length >= field.width) {
        field.text.assign(value, field.width);
        field.cursor = field.end = field.width - 1;
    } else {
        field.text.assign(value, length);
        field.text.append(field.width - length, static_cast<char>(FIELD_FILL));
        field.cursor = length;
        field.end = length - 1;
    }
}

void store(const Field& field, char* value) {
    size_t length = field.text.size();
    while (length > 0 && static_cast<uint8_t>(field.text[length - 1]) == FIELD_FILL) length--;
    memcpy(value, field.text.data(), length);
    value[length] = '\0';
}

void delete_at_cursor(Field& field) {
    if (field.cursor > field.end) return;
    field.text.erase(field.cursor, 1);
    field.text.push_back(static_cast<char>(FIELD_FILL));
    field.end--;
    draw(field);
}

void insert(Field& field, uint8_t ch) {
    if (field.width == 0) return;
    bool after_space = field.cursor == 0 || field.text[field.cursor - 1] == ' ';
    ch = apply_template(field.tmpl[field.cursor], ch, after_space);
    if (!ch) return;
    field.text.insert(field.text.begin() + field.cursor, static_cast<char>(ch));
    field.text.pop_back();  // the character at the last position is lost
    if (field.cursor < field.width - 1) field.cursor++;
    if (field.end < field.width - 1) field.end++;
    draw(field);
}

// Cursor and deleting keys; false when the key is none of them.
bool editing_key(Field& field, uint16_t key) {
    switch (key) {
    case KEY_RIGHT:
        if (field.cursor <= field.end && field.cursor < field.width - 1) field.cursor++;
        return true;
    case KEY_LEFT:
        if (field.cursor > 0) field.cursor--;
        return true;
    case KEY_HOME: field.cursor = 0; return true;
    case KEY_END:
        field.cursor = field.end + 1 < field.width - 1 ? field.end + 1 : field.width - 1;
        if (field.cursor < 0) field.cursor = 0;
        return true;
    case KEY_DEL: delete_at_cursor(field); return true;
    case KEY_BACKSPACE:
        if (field.cursor > 0) {
            field.cursor--;
            delete_at_cursor(field);
        }
        return true;
    default: return false;
    }
}

void draw_for_display(const FormField* field, int32_t attribute) {
    std::string text = field->value;
    if (static_cast<int>(text.size()) < field->width) text.append(field->width - text.size(), ' ');
    win_puts_at(field->column, field->row, attribute, text.c_str());
}

void enter_field(Form& form, const FormField* field) {
    form.field_id = field->id;
    if (field->on_enter) field->on_enter();
}

void free_fields(Form& form) {
    list_free(form.first, [](FormField* field) { delete field; });
    pick_hotkeys_free(form.hot_keys);
    form.first = form.last = nullptr;
    form.hot_keys = nullptr;
    form.key_reader = nullptr;
    form.begun = false;
}

void restore_all(Form& form) {
    for (FormField* field = form.first; field; field = field->next)
        strcpy(field->value, field->saved.c_str());
}

// field_edit, within `form` when one runs: its key reader, F10 as accept
// and the requests of its hot-key operations.
uint16_t edit(const char* tmpl, char* value, int column, int row, int32_t attribute,
              int32_t options, const HotKey* hot_keys, Form* form) {
    size_t width = strlen(tmpl);
    if (width > FIELD_MAX_WIDTH) {
        ui_error = 5;
        return 0;
    }
    ui_error = 0;
    Field field{tmpl, {}, static_cast<int>(width), 0, -1, column, row, attribute};
    setup(field, value, options);
    draw(field);
    place_cursor(field);

    bool first_key = true;
    for (;;) {
        cur_show();
        uint16_t key = form && form->key_reader ? form->key_reader() : kbd_getkey();
        cur_hide();
        // In a form F10 accepts as Ctrl+Enter does: many terminals send
        // Ctrl+Enter as a plain Enter, and Ctrl+J is not widely known.
        if (key == KEY_F10 && form && !pick_hotkeys_find(hot_keys, KEY_F10)) key = KEY_CTRL_ENTER;
        switch (key) {
        case KEY_ESC: ui_error = 6; return KEY_ESC;
        case KEY_ENTER:
        case KEY_CTRL_ENTER: store(field, value); return key;
        case KEY_UP:
        case KEY_DOWN:
            if (options & (key == KEY_UP ? FIELD_UP_ENDS : FIELD_DOWN_ENDS)) {
                store(field, value);
                return key;
            }
            break;
        default:
            if (editing_key(field, key)) {
                first_key = false;
                break;
            }
            if (const HotKey* hot = pick_hotkeys_find(hot_keys, key)) {
                if (hot->operation) hot->operation();
                if (form && form->cancel_requested) {
                    ui_error = 6;
                    return KEY_ESC;
                }
                if (form && form->accept_requested) {
                    store(field, value);
                    return KEY_CTRL_ENTER;
                }
                break;
            }
            // A field holds CP437: a character it lacks is refused aloud.
            if (key == KEY_UNICODE) {
                kbd_bell();
                break;
            }
            uint8_t ch = static_cast<uint8_t>(key & 0xFF);
            // Non-character keys, and control characters, which have no
            // place in a name, a number or a path.
            if (ch == 0 || ch == 0xE0 || ch < 0x20) break;
            if (first_key && (options & FIELD_REPLACE)) {
                make_empty(field);
                draw(field);
            }
            first_key = false;
            insert(field, ch);
            break;
        }
        place_cursor(field);
    }
}

}  // namespace

Form::~Form() { free_fields(*this); }

uint16_t field_edit(const char* tmpl, char* value, int column, int row, int32_t attribute,
                    int32_t options, const HotKey* hot_keys) {
    return edit(tmpl, value, column, row, attribute, options, hot_keys, nullptr);
}

int form_begin(Form& form, int32_t display_attribute, int32_t edit_attribute) {
    if (form.begun) {
        ui_error = 7;
        return 0;
    }
    form.display_attribute = display_attribute;
    form.edit_attribute = edit_attribute;
    form.begun = true;
    return 1;
}

int form_hotkey(Form& form, int32_t key, HotKeyAction operation) {
    if (!form.begun) {
        ui_error = 9;
        return 0;
    }
    return pick_hotkeys_push(&form.hot_keys, key, std::move(operation));
}

void form_set_key_reader(Form& form, KeyReader reader) {
    if (form.begun) form.key_reader = std::move(reader);
}

int form_field(Form& form, int column, int row, int32_t options, int32_t id, char* value,
               const char* tmpl) {
    if (!form.begun) {
        ui_error = 9;
        return 0;
    }
    size_t width = strlen(tmpl);
    if (strlen(value) > width) value[width] = '\0';
    options |= form.last ? FIELD_UP_ENDS | FIELD_DOWN_ENDS : FIELD_DOWN_ENDS;
    FormField* field = new (std::nothrow) FormField{
        row,     column,    options, value, tmpl, value, id, {}, static_cast<int32_t>(width),
        nullptr, form.last, {}};
    if (!field) {
        ui_error = 2;
        return 0;
    }
    list_link(form.first, form.last, field);
    form.last = field;
    return 1;
}

namespace {

// Gives the field added last `what`; 0 with ui_error 9 when there is none.
template <typename What>
int set_on_last(Form& form, What FormField::*member, What what) {
    if (!form.last) {
        ui_error = 9;
        return 0;
    }
    form.last->*member = std::move(what);
    return 1;
}

}  // namespace

int form_field_hooks(Form& form, HotKeyAction on_enter) {
    return set_on_last(form, &FormField::on_enter, std::move(on_enter));
}

int form_field_check(Form& form, FieldCheck check) {
    return set_on_last(form, &FormField::check, std::move(check));
}

int form_run(Form& form) {
    if (!form.first) {
        free_fields(form);
        ui_error = 9;
        return 0;
    }
    form.last->options &= ~FIELD_DOWN_ENDS;
    form.running = true;
    form.cancel_requested = form.accept_requested = false;

    for (FormField* field = form.first; field; field = field->next)
        draw_for_display(field, form.display_attribute);
    FormField* field = form.first;
    enter_field(form, field);

    int result = -1;
    while (result < 0) {
        uint16_t key = edit(field->tmpl, field->value, field->column, field->row,
                            form.edit_attribute, field->options, form.hot_keys, &form);
        draw_for_display(field, form.display_attribute);
        // A value the field's check refuses is edited again.
        if (key != KEY_ESC && key != 0 && field->check && !field->check(field->value)) {
            form.accept_requested = false;
            continue;
        }
        FormField* target = nullptr;
        switch (key) {
        case KEY_ENTER:
            if (!field->next) {
                result = 1;
                break;
            }
            target = field->next;
            break;
        case KEY_CTRL_ENTER: result = 1; break;
        case KEY_UP: target = field->previous; break;
        case KEY_DOWN: target = field->next; break;
        default:
            // Esc, or a field the editor refused (ui_error 5): undo the form.
            restore_all(form);
            if (key == KEY_ESC) ui_error = 6;
            result = 0;
            break;
        }
        if (target) {
            field = target;
            enter_field(form, field);
        }
    }
    form.running = false;
    free_fields(form);
    return result;
}

int32_t form_field_id(const Form& form) { return form.field_id; }

void form_cancel(Form& form) {
    if (form.running) form.cancel_requested = true;
}

void form_accept(Form& form) {
    if (form.running) form.accept_requested = true;
}
