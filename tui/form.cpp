// Input fields and forms: the field editor with its templates, and the
// form that runs a list of fields.
#include "tui/form.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "tui/list.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// Passes a typed character through the template character of its position.
// `after_space` is true at the field's first position or after a blank.
// Only ASCII letters change case. Returns 0 when the template refuses the
// character.
char32_t apply_template(char tmpl, char32_t ch, bool after_space) {
    auto upper = [](char32_t c) { return c < 0x80 ? char32_t(ascii_upper(char(c))) : c; };
    auto lower = [](char32_t c) { return c < 0x80 ? char32_t(ascii_lower(char(c))) : c; };
    switch (tmpl) {
    case '0': return ch >= '0' && ch <= '9' ? ch : 0;
    case 'U': return upper(ch);
    case 'L': return lower(ch);
    case 'N': return after_space ? upper(ch) : lower(ch);
    case 'Y': ch = upper(ch); return ch == 'Y' || ch == 'N' ? ch : 0;
    // F (paths) keeps the case typed: file names are case-sensitive here.
    default: return ch;
    }
}

// The working copy of a field: `width` characters (CP437 bytes, or Unicode
// in a FIELD_UNICODE field), the cursor and the end marker (the last
// character of the text, -1 when empty) as offsets.
struct Field {
    const char* tmpl;
    std::u32string text;
    int width;
    int cursor;
    int end;
    int column, row;
    int32_t attribute;
    bool unicode = false;
    char32_t fill = FIELD_FILL;
    // FIELD_UNICODE: the text as set up, while the value is stored only
    // when it changed, so bytes that are not UTF-8 survive a field left
    // as it was.
    std::u32string initial;
    bool keep_unchanged = false;
};

std::u32string decode_value(const char* value, bool unicode) {
    if (unicode) return charset_decode(Charset::UTF_8, value);
    std::u32string text;
    for (const char* p = value; *p; ++p) text += static_cast<uint8_t>(*p);
    return text;
}

void draw(const Field& field) {
    if (field.unicode) {
        win_puts_unicode_at(field.column, field.row, field.attribute, field.text);
        return;
    }
    std::string bytes(field.text.begin(), field.text.end());
    win_puts_at(field.column, field.row, field.attribute, bytes.c_str());
}

void place_cursor(const Field& field) { win_gotoxy(field.column + field.cursor, field.row); }

void make_empty(Field& field) {
    field.text.assign(field.width, field.fill);
    field.cursor = 0;
    field.end = -1;
}

void setup(Field& field, const char* value, int32_t options) {
    std::u32string text = decode_value(value, field.unicode);
    int length = static_cast<int>(text.size());
    if (options & FIELD_EMPTY) {
        make_empty(field);
    } else if (length >= field.width) {
        field.text = text.substr(0, field.width);
        field.cursor = field.end = field.width - 1;
    } else {
        field.text = text;
        field.text.append(field.width - length, field.fill);
        field.cursor = length;
        field.end = length - 1;
    }
    field.keep_unchanged = field.unicode && !(options & FIELD_EMPTY) && length <= field.width;
    field.initial = text;
}

std::u32string trimmed(const Field& field) {
    size_t length = field.text.size();
    while (length > 0 && field.text[length - 1] == field.fill) length--;
    return field.text.substr(0, length);
}

void store(const Field& field, char* value) {
    std::u32string text = trimmed(field);
    if (field.unicode) {
        if (field.keep_unchanged && text == field.initial) return;
        std::string bytes = utf8_from(text);
        memcpy(value, bytes.c_str(), bytes.size() + 1);
        return;
    }
    for (char32_t ch : text) *value++ = static_cast<char>(ch);
    *value = '\0';
}

void delete_at_cursor(Field& field) {
    if (field.cursor > field.end) return;
    field.text.erase(field.cursor, 1);
    field.text.push_back(field.fill);
    field.end--;
    draw(field);
}

// Inserts `ch` at the cursor through the template; false when the template
// refuses it. A CP437 field loses the character at its last position.
bool insert(Field& field, char32_t ch) {
    if (field.width == 0) return false;
    bool after_space = field.cursor == 0 || field.text[field.cursor - 1] == ' ';
    ch = apply_template(field.tmpl[field.cursor], ch, after_space);
    if (!ch) return false;
    field.text.insert(field.text.begin() + field.cursor, ch);
    field.text.pop_back();  // the character at the last position is lost
    if (field.cursor < field.width - 1) field.cursor++;
    if (field.end < field.width - 1) field.end++;
    return true;
}

// A character typed into a FIELD_UNICODE field: taken when one cell shows
// it, the template passes it, the field has room and `hooks` (may be null)
// lets the text have it; else refused aloud with the field as it was.
bool insert_unicode(Field& field, char32_t ch, bool replace, const FormField* hooks) {
    Field trial = field;
    if (replace) make_empty(trial);
    bool taken = unicode_single_cell(ch) && trial.end < trial.width - 1 && insert(trial, ch);
    if (taken && hooks && hooks->fits) taken = hooks->fits(trimmed(trial));
    if (!taken) {
        kbd_bell();
        return false;
    }
    field = std::move(trial);
    draw(field);
    return true;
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
    size_t width = static_cast<size_t>(field->width);
    if (field->options & FIELD_UNICODE) {
        std::u32string text = charset_decode(Charset::UTF_8, field->value);
        if (text.size() < width) text.append(width - text.size(), U' ');
        win_puts_unicode_at(field->column, field->row, attribute, text);
        return;
    }
    std::string text = field->value;
    if (text.size() < width) text.append(width - text.size(), ' ');
    win_puts_at(field->column, field->row, attribute, text.c_str());
}

// The bytes of the first `chars` characters of UTF-8 `value` (a byte that
// starts no character counts as one).
size_t utf8_prefix(const char* value, size_t chars) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(value);
    size_t length = strlen(value), at = 0;
    for (; chars > 0 && at < length; --chars) {
        char32_t ch;
        size_t used = utf8_next(bytes + at, length - at, &ch);
        at += used ? used : 1;
    }
    return at;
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

// field_edit, within `form` when one runs (its key reader, F10 as accept
// and the requests of its hot-key operations) and with the form field's
// `fits` (`hooks` may be null).
uint16_t edit(const char* tmpl, char* value, int column, int row, int32_t attribute,
              int32_t options, const HotKey* hot_keys, Form* form, const FormField* hooks) {
    size_t width = strlen(tmpl);
    if (width > FIELD_MAX_WIDTH) {
        ui_error = 5;
        return 0;
    }
    ui_error = 0;
    bool unicode = (options & FIELD_UNICODE) != 0;
    Field field{tmpl, {}, static_cast<int>(width), 0, -1, column, row, attribute};
    field.unicode = unicode;
    if (unicode) field.fill = cp437_to_unicode(FIELD_FILL);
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
            // A CP437 field: a character CP437 lacks is refused aloud.
            if (key == KEY_UNICODE && !unicode) {
                kbd_bell();
                break;
            }
            uint8_t ch = static_cast<uint8_t>(key & 0xFF);
            // Non-character keys, and control characters, which have no
            // place in a name, a number or a path.
            if (key != KEY_UNICODE && (ch == 0 || ch == 0xE0 || ch < 0x20)) break;
            bool replace = first_key && (options & FIELD_REPLACE);
            if (unicode) {
                // A key from a form's own reader has no kbd_char. A refused
                // key leaves the field as it was, first key or not.
                char32_t typed = key == KEY_UNICODE ? kbd_char() : cp437_to_unicode(ch);
                if (insert_unicode(field, typed, replace, hooks)) first_key = false;
                break;
            }
            first_key = false;
            if (replace) {
                make_empty(field);
                draw(field);
            }
            if (insert(field, ch)) draw(field);
            break;
        }
        place_cursor(field);
    }
}

}  // namespace

Form::~Form() { free_fields(*this); }

uint16_t field_edit(const char* tmpl, char* value, int column, int row, int32_t attribute,
                    int32_t options, const HotKey* hot_keys) {
    return edit(tmpl, value, column, row, attribute, options, hot_keys, nullptr, nullptr);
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
    size_t room = options & FIELD_UNICODE ? utf8_prefix(value, width) : width;
    if (strlen(value) > room) value[room] = '\0';
    options |= form.last ? FIELD_UP_ENDS | FIELD_DOWN_ENDS : FIELD_DOWN_ENDS;
    FormField* field = new (std::nothrow) FormField{
        row,     column,    options, value, tmpl, value, id, {}, static_cast<int32_t>(width),
        nullptr, form.last, {},      {}};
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

int form_field_fits(Form& form, FieldFits fits) {
    return set_on_last(form, &FormField::fits, std::move(fits));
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
                            form.edit_attribute, field->options, form.hot_keys, &form, field);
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
