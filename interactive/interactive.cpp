// The frame of the interactive manager: start, main screen, main menu, the
// zone list and the shared boxes, and the banner left on the screen at the
// end.
#include "interactive/interactive.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/report.h"
#include "common/version.h"
#include "interactive/dialogs.h"
#include "interactive/screens.h"
#include "outbound/busy.h"
#include "outbound/naming.h"
#include "platform/console.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "tui/batch_screen.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

AddressList* zone_list = nullptr;

namespace {

// Domain of the first zone_list entry with the zone (addr_fill_domain).
const char* zone_domain(int zone) {
    if (!zone_list) return nullptr;
    for (AddressListEntry* e = zone_list->first; e; e = e->next)
        if (e->address.zone == zone) return e->address.domain;
    return nullptr;
}

void add_zone(int zone, const char* domain) {
    FtnAddress a = addr_make(zone, 0, 0, 0, domain);
    alist_add(zone_list, &a, 0);
}

// Zone directories beside a domain's base directory: "<base>.<3 hex digits>".
void add_zone_dirs(const DomainEntry* d) {
    std::string pattern = std::string(d->outbound) + ".???";
    DirEntry found;
    for (int rc = dir_first(pattern.c_str(), &found, DIR_ATTR_DIRECTORY); rc == 0;
         rc = dir_next(&found)) {
        // A file of that name is no zone directory.
        if (!(found.attributes & DIR_ATTR_DIRECTORY)) continue;
        const char* dot = strchr(found.name, '.');
        if (!dot || strlen(dot + 1) != 3) continue;
        long zone = hex_parse(dot + 1);
        if (zone >= 0) add_zone(static_cast<int>(zone), d->name);
    }
    dir_close(&found);
}

void show_banner() {
    char title[40];
    snprintf(title, sizeof title, "Pelto %s", pelto_version());
    win_open({.at = {0, 5, 0, 80}, .attribute = 0x1E, .border = {1, 0x1F}});
    win_puts_centred(title);
    win_puts("\n");
    win_puts_centred("Pelto");
    win_open({.at = {5, 25, 0, 80}, .attribute = 7});
    win_puts("\n");
}

}  // namespace

Session::Session() : address_list_key(browse_nodelist) {}

void interactive_set_start(Session& session, int zone, const char* domain) {
    session.start_zone = zone > 0 && zone < 32768 ? zone : 0;
    session.start_domain[0] = '\0';
    const ConfigRecord* config = cfg_current();
    for (const DomainEntry* d = config ? config->domains : nullptr; d && domain; d = d->next)
        if (text_iequal(d->name, domain)) {
            snprintf(session.start_domain, sizeof session.start_domain, "%.*s",
                     static_cast<int>(strnlen(d->name, sizeof d->name)), d->name);
            break;
        }
}

bool interactive_start_address(const Session& session, FtnAddress* out) {
    if (session.start_zone <= 0) return false;
    memset(out, 0, sizeof *out);
    out->zone = out->net = static_cast<int16_t>(session.start_zone);
    memcpy(out->domain, session.start_domain, sizeof session.start_domain);
    addr_fill_domain(out);
    return true;
}

uint8_t ui_colour(UiColour which) { return colour_record ? colour_record[which] : 7; }

void build_zone_list() {
    if (zone_list) alist_destroy(zone_list);
    zone_list = alist_create();
    addr_set_zone_domain_lookup(zone_domain);
    const ConfigRecord* config = cfg_current();
    if (!config || !config->domains) return;
    add_zone(config->domains->zone, config->domains->name);
    for (const DomainEntry* d = config->domains; d; d = d->next) {
        if (config->adept)
            add_zone(d->zone, d->name);
        else
            add_zone_dirs(d);
    }
}

void open_main_screen() {
    win_open({.at = {0, 25, 0, 80}, .fill = 0xB0, .attribute = ui_colour(COL_BACKGROUND)});
    win_puts_at(0, 24, ui_colour(COL_STATUS_LINE),
                "                                  ESC to Exit                                   ");
    win_open({.at = {0, 3, 0, 80},
              .attribute = ui_colour(COL_HEADING),
              .border = {1, ui_colour(COL_HEADING)}});
    char title[40];
    snprintf(title, sizeof title, "Pelto Interactive %s", pelto_version());
    win_puts_centred(title);
}

const MainMenuItem kMainMenuItems[MAIN_MENU_ITEMS] = {
    {"Goto Outbound", 'G', MENU_ACTION, 0, outbound_browser},
    {"Enter Message", 'E', MENU_ACTION, 2, message_entry},
    {"File Attach", 'F', MENU_ACTION, 3, attach_files},
    {"Request Files", 'R', MENU_ACTION, 4, request_files},
    {"Poll Node", 'P', MENU_ACTION, 5, poll_node},
    {"Node Edit", 'N', MENU_ACTION, 6, node_editor},
    {"Directories", 'D', MENU_ACTION, 7, directories_menu},
    // A lower-case hot letter: R reaches Request Files first, so Progress
    // is chosen with the bar.
    {"Progress", 'r', MENU_ACTION, 8, create_progress},
    {"Exit", 'x', MENU_END, 9, nullptr},
};

void main_menu(Session& session, const MainMenuItem* items) {
    win_open({.at = {5, 18, 4, 23},
              .attribute = ui_colour(COL_MENU_TEXT),
              .border = {1, ui_colour(COL_MENU_BORDER)},
              .shadow = {2, 8},
              .title = "\xB4 Main Menu \xC3"});
    Menu menu;
    menu_begin_inline(menu, {.window = {.attribute = ui_colour(COL_MENU_TEXT)},
                             .bar_attribute = ui_colour(COL_MENU_BAR),
                             .hot_attribute = ui_colour(COL_MENU_SELECT),
                             .item_width = 17,
                             .indent = 2});
    for (int i = 0; i < MAIN_MENU_ITEMS; ++i) {
        const MainMenuItem& item = items[i];
        MenuAction action;
        if (item.action) action = [&session, screen = item.action] { screen(session); };
        menu_item(menu, 0, i + 1, item.text, item.kind, item.hot_key, item.value,
                  std::move(action));
    }
    menu_end(menu);
    menu_run(menu, 0);
    win_close();
}

bool ask_yes_no(int column, int row, int32_t attribute, int32_t hot_attribute, bool start_on_yes) {
    enum { YES = 150, NO = 151 };
    Menu menu;
    menu_begin_inline(menu, {.window = {.attribute = attribute},
                             .bar_attribute = 0x71,
                             .hot_attribute = hot_attribute,
                             .key_options = MENU_HORIZONTAL,
                             .item_width = 3});
    menu_item(menu, column, row, " Yes ", MENU_END, 'Y', YES);
    menu_item(menu, column + 6, row, " No ", MENU_END, 'N', NO);
    menu_end(menu);
    uint16_t key = menu_run(menu, start_on_yes ? YES : NO);
    return key == KEY_ENTER && menu_chosen_value(menu) == YES;
}

void hide_main_menu() {
    win_open({.at = {5, 23, 4, 25}, .fill = 0xB0, .attribute = ui_colour(COL_BACKGROUND)});
}

void status_box(const char* text) {
    int length = static_cast<int>(strlen(text));
    if (length > 73) length = 73;  // the box must stay on the screen
    win_open({.at = {6, 9, 3, 3 + length + 2},
              .attribute = ui_colour(COL_INFO_TEXT),
              .border = {1, ui_colour(COL_INFO_BORDER)},
              .shadow = {2, 8}});
    win_puts(std::string(text, static_cast<size_t>(length)).c_str());
}

Window* status_line_open(const char* keys) {
    Window* line = win_open(
        {.at = {SCR_ROWS - 1, SCR_ROWS, 0, SCR_COLS}, .attribute = ui_colour(COL_STATUS_LINE)});
    status_line_show(line, keys);
    return line;
}

void status_line_show(Window* line, const char* text) {
    std::string padded(text, strnlen(text, SCR_COLS));
    padded.resize(SCR_COLS, ' ');
    win_puts_in(line, 0, 0, ui_colour(COL_STATUS_LINE), padded.c_str());
}

void status_line_typed(Window* line, const char* keys, const char* prompt, const char* typed,
                       bool found) {
    if (!typed[0]) {
        status_line_show(line, keys);
        return;
    }
    std::string text = std::string(" ") + prompt + typed;
    if (!found) text += "   (not found)";
    text += "   Backspace Edit  Esc Back";
    status_line_show(line, text.c_str());
}

void status_line_pick_typed(const StatusKeys& status, const char* typed, bool found) {
    status_line_typed(status.line, status.keys, "Find: ", typed, found);
}

namespace {

// The box of a message `length` characters long (at most 74: a longer text
// is cut so the box stays whole), centred on the screen.
int open_message_box(size_t length) {
    int shown = static_cast<int>(std::min<size_t>(length, 74));
    int b = (79 - shown) / 2;
    win_open({.at = {10, 13, b + 1, shown + b + 4},
              .attribute = 0x4E,
              .border = {1, 0x4F},
              .shadow = {2, 8}});
    return shown;
}

// Until a key is typed.
void close_message_box() {
    kbd_getkey();
    win_close();
}

std::string format_message(const char* format, va_list args) {
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    return text;
}

}  // namespace

void message_box(const char* text) {
    int shown = open_message_box(strlen(text));
    win_puts(std::string(text, static_cast<size_t>(shown)).c_str());
    close_message_box();
}

void message_boxf_utf8(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // As message_box, measured and cut in characters; a character cut in
    // two by the buffer shows as U+FFFD.
    std::u32string chars = charset_decode(Charset::UTF_8, format_message(format, args).c_str());
    va_end(args);
    chars.resize(static_cast<size_t>(open_message_box(chars.size())));
    win_puts_unicode_at(0, 0, 0x4E, chars);
    win_echo_unicode(chars);
    close_message_box();
}

void message_boxf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_message(format, args);
    va_end(args);
    message_box(text.c_str());
}

namespace {

void no_text(const char*) {}
void no_frame() {}

}  // namespace

// The screens show every outcome in boxes of their own: of what the modules
// below report, only the waiting box has a place over them.
const Reporter kManagerReporter = {
    no_text, no_frame, no_text, no_text, no_text, batch_screen_wait_begin, batch_screen_wait_end};

namespace {
// What the file layer did on its own, shown as it happens.
void show_note(const char* text) { message_boxf(" %s ", text); }
}  // namespace

bool esc_typed() {
    // Keys typed before the Esc were meant for the wait: they go with it.
    for (uint16_t key = kbd_poll(); key; key = kbd_poll())
        if (key == KEY_ESC) return true;
    return false;
}

void interactive_session(Session& session) {
    fs_set_note_sink(show_note);
    busy_set_cancel_check(esc_typed);
    build_zone_list();
    open_main_screen();
    cur_hide_begin();
    main_menu(session);
    win_close_all();
    show_banner();
    cur_hide_end();
}

void run_interactive(int start_zone, const char* start_domain) {
    Session session;
    interactive_set_start(session, start_zone, start_domain);
    interactive_session(session);
    // A terminal gives the screen back to the shell when full-screen mode
    // ends, so the banner is printed once more as plain lines to stay seen.
    if (con_mode() == CONSOLE_TERMINAL) {
        con_restore();
        char title[40];
        snprintf(title, sizeof title, "Pelto %s", pelto_version());
        printf("%*s\n%*s\n", static_cast<int>(39 + strlen(title) / 2), title, 42, "Pelto");
    }
    fflush(stdout);
}
