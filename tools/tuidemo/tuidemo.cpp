// tuidemo: tries each widget of the text user interface in a real
// terminal: a menu with a submenu, a long pick list, a form with every
// template, the colour chooser and the text editor. Results show on the
// status line at the bottom.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "tui/colour.h"
#include "tui/editor.h"
#include "tui/form.h"
#include "tui/menu.h"
#include "tui/pick.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// Set in main before the first help or status call; show_line and demo_colour write into it, so no
// message may be shown before it exists.
Window* status_window = nullptr;
// Kept between runs of the colour chooser, so the bar starts on the attribute chosen last time.
uint8_t chosen_colour = 0x1E;
// Set only while demo_pick runs: the F2 callback and toggle_mark take no list argument and reach
// the list through this.
PickList* pick_list = nullptr;

// The bottom two rows: a help line for the item or field under the bar,
// and the result of the last widget run.
void show_line(int row, int32_t attribute, const char* format, va_list args) {
    // Up to 80 characters fit with the NUL. Padding to 80 blanks makes a short message wipe out a
    // longer earlier one: " Choose a widget" (16 characters) gets 64 blanks after it.
    char text[81];
    vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    line.resize(80, ' ');
    win_puts_in(status_window, 0, row, attribute, line.c_str());
}

// Row 0 of the status window holds help in 0x70 and row 1 holds results in 0x1F. The format
// attribute lets the compiler check the arguments against the format.
void help(const char* format, ...) __attribute__((format(printf, 1, 2)));
void help(const char* format, ...) {
    va_list args;
    va_start(args, format);
    show_line(0, 0x70, format, args);
    va_end(args);
}

void status(const char* format, ...) __attribute__((format(printf, 1, 2)));
void status(const char* format, ...) {
    va_list args;
    va_start(args, format);
    show_line(1, 0x1F, format, args);
    va_end(args);
}

// Indexed by main-menu value minus one; build_main_menu gives values 1 to 6 in the same order as
// these texts, so both lists must be changed together.
const char* const menu_help[] = {
    "A submenu in its own window; Esc goes back",
    "300 lines; PgUp/PgDn page, F2 marks a line, Enter picks",
    "A field per template; Enter/Up/Down move, Ctrl+Enter or F10 accept, Esc undoes",
    "All 256 attributes; Enter picks, Esc keeps the old one",
    "Word-wrapping editor; Esc ends",
    "Leave the demo",
};

// The range check leaves the help line untouched for any value outside 1 to 6, such as the
// submenu's 11 to 14.
void show_menu_help(const Menu& menu) {
    int value = menu_current_value(menu);
    if (value >= 1 && value <= 6) help(" %s", menu_help[value - 1]);
}

void submenu_action(const Menu& menu) {
    status(" Action of the submenu item with value %d", menu_current_value(menu));
}

// Pick list: F2 ends the run on the line under the bar, which then gets
// its mark turned over, and the list runs again from that line.
bool mark_requested = false;

// F2 ends the run the way Enter does, so pick_run returns KEY_ENTER both times. The flag is the
// only way demo_pick can tell them apart.
void request_mark() {
    mark_requested = true;
    pick_accept(pick_list);
}

// Every list text starts with two blanks, so its first character is free to hold the mark, '*' or
// ' '. Setting chosen puts the bar on this line when the list runs again.
void toggle_mark(int value) {
    for (PickItem* item = pick_list->first; item; item = item->next) {
        if (item->value == value) {
            item->text[0] = item->text[0] == '*' ? ' ' : '*';
            item->chosen = 1;  // the next run starts here
        }
    }
}

void demo_pick() {
    pick_list = pick_create({.window = {.at = {3, 22, 30, 70},
                                        .attribute = 0x1F,
                                        .border = {1, 0x1E},
                                        .shadow = {2, 0x08},
                                        .title = "\264 300 lines \303"},
                             .bar_attribute = 0x70,
                             .line_width = 37,
                             .line_column = 1});
    if (!pick_list) {
        status(" Out of memory");
        return;
    }
    for (int n = 1; n <= 300; n++) {
        char text[64];
        snprintf(text, sizeof text, "  Line %3d of the long list", n);
        pick_add(pick_list, text, n, n == 150);
    }
    pick_hotkey(pick_list, KEY_F2, request_mark);
    uint16_t key;
    // Each F2 toggles a mark and runs the list again. A plain Enter, whose flag is still false, or
    // any other ending key leaves the loop.
    for (;;) {
        mark_requested = false;
        key = pick_run(pick_list);
        if (key != KEY_ENTER || !mark_requested) break;
        int value = pick_chosen(pick_list);
        toggle_mark(value);
        status(" Line %d marked or unmarked", value);
    }
    if (key == KEY_ENTER)
        status(" Picked line %d", pick_chosen(pick_list));
    else
        status(" Pick list left with Esc");
    // The pointer is cleared after the list is freed, so request_mark and toggle_mark can no
    // longer reach freed memory.
    pick_free(pick_list);
    pick_list = nullptr;
}

// A label drawn at column 1, a template whose length is the field width, a start value, options
// passed to form_field, and help shown while the field is current.
struct DemoField {
    const char* label;
    const char* tmpl;
    const char* start;
    int options;
    const char* help;
};

const DemoField demo_fields[] = {
    {"Number   (000)", "000", "42", 0, "Digits only"},
    {"Path     (F)", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "/var/spool/Pelto", 0,
     "Any character; the case typed is kept"},
    {"Upper    (U)", "UUUUUUUUUU", "", 0, "Any character, stored in upper case"},
    {"Lower    (L)", "LLLLLLLLLL", "", 0, "Any character, stored in lower case"},
    {"Name     (N)", "NNNNNNNNNNNNNNNNNNNN", "", 0, "Capital at the start and after a blank"},
    {"Yes/No   (Y)", "Y", "Y", 0, "Y or N only"},
    {"Free     (?)", "??????????????????????????????", "the first key replaces this", 2,
     "Anything; the first character typed replaces the text"},
};
// This is the length of demo_fields (7). It bounds every loop below and the id check in
// show_field_help.
enum { FIELD_COUNT = sizeof demo_fields / sizeof demo_fields[0] };

// The id is the index i that demo_form passes to form_field.
void show_field_help(const Form& form) {
    int id = form_field_id(form);
    if (id >= 0 && id < FIELD_COUNT) help(" %s", demo_fields[id].help);
}

void demo_form() {
    // The buffers are static, so edits survive from one run of the demo to the next. The start
    // texts are copied in only on the first run, and each buffer has room for the widest field and
    // its NUL.
    static char values[FIELD_COUNT][FIELD_MAX_WIDTH + 1];
    static bool filled = false;
    if (!filled) {
        for (int i = 0; i < FIELD_COUNT; i++)
            snprintf(values[i], sizeof values[i], "%s", demo_fields[i].start);
        filled = true;
    }
    win_open({.at = {4, 15, 10, 70},
              .attribute = 0x1F,
              .border = {2, 0x1E},
              .shadow = {2, 0x08},
              .title = "\265 Every template \306"});
    // Labels go at column 1 and fields at column 17, with field i on row 1 + i.
    for (int i = 0; i < FIELD_COUNT; i++) win_puts_at(1, 1 + i, 0x1E, demo_fields[i].label);
    win_border_text("\265 Ctrl-Enter or F10 accepts, Esc undoes \306", 0, 3, 0x1E);
    Form form;
    form_begin(form, 0x1F, 0x70);
    // The lambdas capture form by reference. That holds only because form_run returns before form
    // goes out of scope.
    form_hotkey(form, KEY_F10, [&form] { form_accept(form); });
    for (int i = 0; i < FIELD_COUNT; i++) {
        form_field(form, 17, 1 + i, demo_fields[i].options, i, values[i], demo_fields[i].tmpl);
        form_field_hooks(form, [&form] { show_field_help(form); });
    }
    int accepted = form_run(form);
    win_close();
    // Five of the seven values are shown: number, path, upper, lower and yes/no.
    if (accepted)
        status(" Accepted: %s | %s | %s | %s | %s", values[0], values[1], values[2], values[3],
               values[5]);
    else
        status(" Form abandoned: every field has its old value again");
}

void demo_colour() {
    // Per colour.h, Esc returns the old value, and 255 comes back when the list cannot be built.
    chosen_colour = colour_pick(chosen_colour, 10, 10);
    status(" Colour 0x%02X", chosen_colour);
    // The sample is drawn after status has padded row 1 to 80 blanks. In the reverse order, status
    // would blank the sample out.
    win_puts_in(status_window, 14, 1, chosen_colour, " This is a sample string ");
}

void demo_editor() {
    EditLine* text = edit_text({.at = {3, 23, 0, 80},
                                .attribute = 0x07,
                                .border = {1, 0x0F},
                                .title = "\265 Editor: Esc ends \306"});
    // With no text given, edit_text starts from one new empty line. Null comes back only when that
    // line or its window cannot be made.
    if (!text) {
        status(" The editor could not start");
        return;
    }
    int lines = 0;
    long characters = 0;
    for (EditLine* line = text; line; line = line->next) {
        lines++;
        characters += line->length;
    }
    // edit_text returns with its window still open, so the caller closes it.
    win_close();
    // The status line is CP437: a character it lacks shows as '?'.
    std::string first;
    // Takes up to 40 bytes of the first line. ASCII is copied as is, and cp437_from_unicode
    // returning 0 means CP437 has no such character.
    for (const char32_t* p = text->text; *p && first.size() < 40; ++p) {
        uint8_t byte = *p < 0x80 ? static_cast<uint8_t>(*p) : cp437_from_unicode(*p);
        first += static_cast<char>(byte ? byte : '?');
    }
    status(" Editor gave %d line(s), %ld character(s); first: %s", lines, characters,
           first.c_str());
    // Freed only after the status line is built, because the first line's text is read until then.
    edit_free(text);
}

void build_main_menu(Menu& menu) {
    menu_begin(menu, {.window = {.at = {3, 11, 2, 30},
                                 .attribute = 0x1F,
                                 .border = {1, 0x1E},
                                 .shadow = {2, 0x08},
                                 .title = "\264 Widgets \303"},
                      .bar_attribute = 0x70,
                      .hot_attribute = 0x1E,
                      .item_width = 26,
                      .indent = 1});
    const struct {
        const char* text;
        uint8_t hot;
        int kind;
        void (*action)();
    } items[] = {
        {"Menu with a submenu", 'M', MENU_SUBMENU, nullptr},
        {"Pick list", 'P', MENU_ACTION, demo_pick},
        {"Form with templates", 'F', MENU_ACTION, demo_form},
        {"Colour chooser", 'C', MENU_ACTION, demo_colour},
        {"Text editor", 'T', MENU_ACTION, demo_editor},
        {"Exit", 'x', MENU_END, nullptr},
    };
    // Six items, each with value i + 1 to match menu_help.
    for (int i = 0; i < 6; i++) {
        menu_item(menu, 0, i, items[i].text, items[i].kind, items[i].hot, i + 1, items[i].action);
        menu_item_hooks(menu, [&menu] { show_menu_help(menu); });
        // The submenu's menu_begin and menu_end pair comes straight after the MENU_SUBMENU item it
        // belongs to.
        if (items[i].kind == MENU_SUBMENU) {
            menu_begin(menu, {.window = {.at = {5, 11, 24, 50},
                                         .attribute = 0x2F,
                                         .border = {1, 0x2E},
                                         .shadow = {2, 0x08}},
                              .bar_attribute = 0x70,
                              .hot_attribute = 0x2E,
                              .item_width = 24,
                              .indent = 1});
            // Both action items share one callback. It reports the current value, 11 or 12.
            auto action = [&menu] { submenu_action(menu); };
            menu_item(menu, 0, 0, "Run an action", MENU_ACTION, 'R', 11, action);
            menu_item(menu, 0, 1, "Action, then back", MENU_ACTION | MENU_END, 'A', 12, action);
            menu_item(menu, 0, 2, "Back", MENU_END, 'B', 13);
            // The hot key is a digit that does not appear in the item's text.
            menu_item(menu, 0, 3, "Hidden hot key: digit", MENU_END, '9', 14);
            menu_end(menu);
        }
    }
    menu_end(menu);
}

}  // namespace

int main(int argc, char** argv) {
    // The help text is printed before scr_init, so the terminal is never switched into screen
    // mode.
    if (argc > 1 && (strcmp(argv[1], "/?") == 0 || strcmp(argv[1], "--help") == 0)) {
        printf("tuidemo: try the menus, pick lists, forms, colour chooser and editor\n");
        return 0;
    }
    scr_init();
    scr_clear();
    cur_hide_begin();
    // The backdrop window is filled with 0xB0 in attribute 0x17; row 0 becomes a 0x70 bar with the
    // title at column 2.
    win_open({.at = {0, 23, 0, 80}, .fill = 0xB0, .attribute = 0x17});
    win_puts_at(0, 0, 0x70, std::string(80, ' ').c_str());
    win_puts_at(2, 0, 0x70, "Pelto widget demo     arrows move, letters jump, Enter chooses");
    status_window = win_open({.at = {23, 25, 0, 80}, .attribute = 0x1F});
    status(" Choose a widget");

    Menu menu;
    build_main_menu(menu);
    menu_run(menu, 1);

    // All windows close, the status window among them. cur_hide_end pairs with the cur_hide_begin
    // above, and clearing leaves a blank terminal behind.
    win_close_all();
    cur_hide_end();
    scr_clear();
    return 0;
}
