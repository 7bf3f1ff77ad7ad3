// The frame of the interactive manager: start, main screen, main menu, the
// zone list and the shared boxes, and the banner left on the screen at the
// end.
#include "interactive/interactive.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/log.h"
#include "interactive/dialogs.h"
#include "interactive/screens.h"
#include "outbound/naming.h"
#include "platform/console.h"
#include "platform/dirsearch.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

AddressList* zone_list = nullptr;
char last_attach_mask[59];

namespace {

const uint8_t* g_colours = nullptr;

// Domain of the first zone_list entry with the zone (addr_fill_domain).
const char* zone_domain(int zone) {
    if (!zone_list) return nullptr;
    for (AddressListEntry* e = zone_list->first; e; e = e->next)
        if (e->address.zone == zone) return e->address.domain;
    return nullptr;
}

void add_zone(int zone, const char* domain) {
    FtnAddress a{};
    a.zone = static_cast<int16_t>(zone);
    snprintf(a.domain, sizeof a.domain, "%s", domain);
    alist_add(zone_list, &a, 0);
}

// Zone directories beside a domain's base directory: "<base>.<3 hex digits>".
void add_zone_dirs(const DomainEntry* d) {
    std::string pattern = std::string(d->outbound) + ".???";
    DirEntry found;
    for (int rc = dir_first(pattern.c_str(), &found, DIR_ATTR_DIRECTORY); rc == 0;
         rc = dir_next(&found)) {
        const char* dot = strchr(found.name, '.');
        if (!dot || strlen(dot + 1) != 3) continue;
        char digits[4];
        memcpy(digits, dot + 1, 4);
        long zone = hex_parse(digits, 3);
        if (zone >= 0) add_zone(static_cast<int>(zone), d->name);
    }
    dir_close(&found);
}

void show_banner() {
    char title[40];
    snprintf(title, sizeof title, "Pelto %s", version_text);
    win_open(0, 5, 0, 80, ' ', 0x1E, 1, 0x1F, 0, 0, nullptr);
    win_puts_centred(title);
    win_puts("\n");
    win_puts_centred("Pelto");
    win_open(5, 25, 0, 80, ' ', 7, 0, 0, 0, 0, nullptr);
    win_puts("\n");
}

}  // namespace

void interactive_set_colours(const uint8_t* colours) { g_colours = colours; }

uint8_t ui_colour(UiColour which) { return g_colours ? g_colours[which] : 7; }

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
    win_open(0, 25, 0, 80, 0xB0, ui_colour(COL_BACKGROUND), 0, 0, 0, 0, nullptr);
    win_puts_at(0, 24, ui_colour(COL_STATUS_LINE),
                "                                  ESC to Exit                                   ");
    win_open(0, 3, 0, 80, ' ', ui_colour(COL_HEADING), 1, ui_colour(COL_HEADING), 0, 0, nullptr);
    char title[40];
    snprintf(title, sizeof title, "Pelto Interactive %s", version_text);
    win_puts_centred(title);
}

void main_menu() {
    win_open(5, 18, 4, 23, ' ', ui_colour(COL_MENU_TEXT), 1, ui_colour(COL_MENU_BORDER), 2, 8,
             "\xB4 Main Menu \xC3");
    menu_begin_inline(ui_colour(COL_MENU_TEXT), ui_colour(COL_MENU_BAR), ui_colour(COL_MENU_SELECT),
                      MENU_VERTICAL, 17, 2);
    menu_item(0, 1, "Goto Outbound", MENU_ACTION, 'G', 0, outbound_browser);
    menu_item(0, 2, "Enter Message", MENU_ACTION, 'E', 2, message_entry);
    menu_item(0, 3, "File Attach", MENU_ACTION, 'F', 3, attach_files);
    menu_item(0, 4, "Request Files", MENU_ACTION, 'R', 4, request_files);
    menu_item(0, 5, "Poll Node", MENU_ACTION, 'P', 5, poll_node);
    menu_item(0, 6, "Node Edit", MENU_ACTION, 'N', 6, node_editor);
    menu_item(0, 7, "Directories", MENU_ACTION, 'D', 7, directories_menu);
    menu_item(0, 8, "Progress", MENU_ACTION, 'r', 8, create_progress);
    menu_item(0, 9, "Exit", MENU_END, 'x', 9, nullptr);
    menu_end();
    menu_run(0);
    win_close();
}

void hide_main_menu() {
    win_open(5, 23, 4, 25, 0xB0, ui_colour(COL_BACKGROUND), 0, 0, 0, 0, nullptr);
}

void status_box(const char* text) {
    int length = static_cast<int>(strlen(text));
    if (length > 73) length = 73;   // the box must stay on the screen
    win_open(6, 9, 3, static_cast<uint8_t>(3 + length + 2), ' ', ui_colour(COL_INFO_TEXT), 1,
             ui_colour(COL_INFO_BORDER), 2, 8, nullptr);
    win_puts(std::string(text, static_cast<size_t>(length)).c_str());
}

void message_box(const char* text) {
    // A text longer than the screen allows is cut so the box stays whole.
    int length = static_cast<int>(strlen(text));
    if (length > 75) length = 75;
    int b = (79 - length) / 2;
    win_open(10, 13, static_cast<uint8_t>(b + 1), static_cast<uint8_t>(length + b + 4), ' ', 0x4E,
             1, 0x4F, 2, 8, nullptr);
    win_puts(std::string(text, static_cast<size_t>(length)).c_str());
    kbd_getkey();
    win_close();
}

void message_boxf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    message_box(text);
}

void interactive_session() {
    outbound_set_interactive();
    build_zone_list();
    last_attach_mask[0] = '\0';
    open_main_screen();
    cur_hide_begin();
    main_menu();
    win_close_all();
    show_banner();
    cur_hide_end();
}

void run_interactive() {
    interactive_session();
    // A terminal gives the screen back to the shell when full-screen mode
    // ends, so the banner is printed once more as plain lines to stay seen.
    if (con_mode() == CONSOLE_TERMINAL) {
        con_restore();
        char title[40];
        snprintf(title, sizeof title, "Pelto %s", version_text);
        printf("%*s\n%*s\n", static_cast<int>(39 + strlen(title) / 2), title, 42, "Pelto");
    }
    fflush(stdout);
    exit(0);
}
