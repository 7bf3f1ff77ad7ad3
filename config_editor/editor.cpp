// plconfig's run: start-up with the file or the defaults, the screen with
// heading, shaded background and help line, the menu tree with its colour
// items and Reset, and the save on Save/Exit.
#include "config_editor/editor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/log.h"
#include "platform/console.h"
#include "platform/file.h"
#include "tui/colour.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

ConfigEditor g_editor;

enum {
    MENU_ATTR = 31,
    MENU_FRAME = 2,
    MENU_FRAME_ATTR = 30,
    MENU_SHADOW = 2,
    MENU_SHADOW_ATTR = 8,
    MENU_BAR = 113,
    MENU_HOT = 19,
    COLOUR_VALUE_BASE = 100,
};

// Help texts of the items of the main and the Colours menu, by item value.
const char* item_help(int32_t value) {
    switch (value) {
    case 0: return " General Configuration Items";
    case 1: return " Domains";
    case 2: return " Configure system addresses";
    case 3: return " Systems for whom you will forward mail to and from";
    case 4: return " Systems for whom you will forward files to and from";
    case 5: return " Logging information";
    case 6: return " Colours for interactive Pelto";
    case 7: return " Colours for the main screen";
    case 8: return " Query window colours";
    case 9: return " Outbound area colours";
    case 10: return " Message reader colours";
    case 11: return " File viewer colours";
    case 12: return " Node viewer colours";
    case 13: return " Reset all colours to original configuration";
    case 14: return " Save configuration and exit PLConfig";
    case 15: return " Exit PLConfig without saving configuration";
    default: return nullptr;
    }
}

void help_of_current_item() {
    if (const char* text = item_help(menu_current_value())) show_help(text);
}

// Adds an item with the help hook.
void item(int row, const char* text, int32_t kind, char hot, int32_t value, void (*action)()) {
    menu_item(0, static_cast<uint8_t>(row), text, kind, static_cast<uint8_t>(hot), value, action);
    menu_item_hooks(help_of_current_item, nullptr);
}

// Menu actions.

void edit_system_addresses() {
    ConfigRecord& c = g_editor.config;
    c.system = cfged_address_list(c.system, "System Address List", 0);
}
void edit_netmail_to() {
    ConfigRecord& c = g_editor.config;
    c.netmail_to = cfged_address_list(c.netmail_to, "Addresses to Forward Netmail To", 1);
}
void edit_netmail_from() {
    ConfigRecord& c = g_editor.config;
    c.netmail_from = cfged_address_list(c.netmail_from, "Addresses to Forward Netmail From", 1);
}
void edit_files_to() {
    ConfigRecord& c = g_editor.config;
    c.files_to = cfged_address_list(c.files_to, "Addresses to Forward Files To", 1);
}
void edit_files_from() {
    ConfigRecord& c = g_editor.config;
    c.files_from = cfged_address_list(c.files_from, "Addresses to Forward Files From", 1);
}

// One action for all 45 colour items: the item's value names the slot.
void edit_colour() {
    g_editor.changed = true;
    int slot = menu_current_value() - COLOUR_VALUE_BASE;
    if (slot < 0 || slot >= CFG_COLOUR_COUNT) return;
    g_editor.colours[slot] = colour_pick(g_editor.colours[slot], 10, 10);
}

void reset_colours() {
    cfg_default_colours(g_editor.colours);
    g_editor.changed = true;
    win_open(10, 13, 34, 67, ' ', 63, 1, 62, MENU_SHADOW, MENU_SHADOW_ATTR, nullptr);
    win_puts(" Colours Reset (press any key)");
    kbd_getkey();
    win_close();
}

void save_and_exit() {
    if (!g_editor.changed) return;
    cfged_strip_separator(g_editor.config.matrix_dir);
    cfged_strip_separator(g_editor.config.nodelist_dir);
    g_editor.save = true;
}

// A colour group: its menu and one item per slot.
struct ColourItem {
    char hot;
    int slot;  // the item's text is the slot's label
};

void colour_group(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, const char* title,
                  uint8_t width, const ColourItem* items, int count) {
    menu_begin(top, bottom, left, right, ' ', MENU_ATTR, MENU_FRAME, 23, MENU_SHADOW,
               MENU_SHADOW_ATTR, title, MENU_BAR, MENU_HOT, MENU_VERTICAL, width, 2);
    for (int i = 0; i < count; ++i) {
        menu_item(0, static_cast<uint8_t>(i + 1), cfg_colour_name(items[i].slot)->label,
                  MENU_ACTION, static_cast<uint8_t>(items[i].hot),
                  COLOUR_VALUE_BASE + items[i].slot, edit_colour);
    }
    menu_end();
}

void colour_menus() {
    static const ColourItem main_screen[] = {
        {'B', 0}, {'H', 1}, {'S', 2}, {'B', 3}, {'T', 4},  {'a', 5},
        {'e', 6}, {'Z', 7}, {'T', 8}, {'I', 9}, {'o', 10}, {'x', 11},
    };
    static const ColourItem query[] = {
        {'B', 12},
        {'T', 13},
        {'I', 14},
        {'H', 15},
    };
    static const ColourItem outbound[] = {
        {'B', 16}, {'A', 17}, {'H', 18}, {'N', 19}, {'S', 40},
        {'C', 20}, {'o', 21}, {'l', 22}, {'D', 23}, {'P', 24},
    };
    static const ColourItem reader[] = {
        {'B', 25}, {'H', 26}, {'I', 27}, {'B', 28}, {'P', 29}, {'A', 30},
        {'N', 31}, {'F', 32}, {'D', 33}, {'K', 34}, {'T', 35},
    };
    static const ColourItem viewers[] = {
        {'B', 36},
        {'I', 37},
        {'F', 38},
        {'D', 39},
    };
    static const ColourItem nodes[] = {
        {'B', 41},
        {'H', 42},
        {'S', 43},
        {'N', 44},
    };

    menu_begin(6, 17, 37, 57, ' ', 15, MENU_FRAME, 14, MENU_SHADOW, MENU_SHADOW_ATTR,
               "\xB5 Colours \xC6", MENU_BAR, 3, MENU_VERTICAL, 18, 2);
    item(1, "Main Screen", MENU_SUBMENU, 'M', 7, nullptr);
    colour_group(5, 21, 52, 69, "\xB5 Main Menu \xC6", 15, main_screen, 12);
    item(2, "Query Windows", MENU_SUBMENU, 'Q', 8, nullptr);
    colour_group(10, 18, 52, 69, "\xB5 Query \xC6", 15, query, 4);
    item(3, "Outbound Areas", MENU_SUBMENU, 'O', 9, nullptr);
    colour_group(7, 21, 52, 73, "\xB5 Zones/Points \xC6", 19, outbound, 10);
    item(4, "Message Reader", MENU_SUBMENU, 'M', 10, nullptr);
    colour_group(6, 21, 52, 70, "\xB5 Reader \xC6", 16, reader, 11);
    item(5, "File Viewers", MENU_SUBMENU, 'F', 11, nullptr);
    colour_group(10, 18, 52, 70, "\xB5 Attaches \xC6", 16, viewers, 4);
    item(6, "Node Lookup", MENU_SUBMENU, 'N', 12, nullptr);
    colour_group(10, 18, 52, 70, "\xB5 Nodelist \xC6", 16, nodes, 4);
    item(7, "Reset", MENU_ACTION, 'R', 13, reset_colours);
    menu_end();
}

void forwarding_menu(const char* title, uint8_t right, uint8_t width, const char* to_text,
                     int32_t to_value, void (*to)(), const char* from_text, int32_t from_value,
                     void (*from)()) {
    menu_begin(5, 11, 40, right, ' ', MENU_ATTR, MENU_FRAME, MENU_FRAME_ATTR, MENU_SHADOW,
               MENU_SHADOW_ATTR, title, MENU_BAR, MENU_HOT, MENU_VERTICAL, width, 2);
    menu_item(0, 1, to_text, MENU_ACTION, 'T', to_value, to);
    menu_item(0, 2, from_text, MENU_ACTION, 'F', from_value, from);
    menu_end();
}

void run_main_menu() {
    menu_begin(7, 20, 30, 51, ' ', MENU_ATTR, MENU_FRAME, MENU_FRAME_ATTR, MENU_SHADOW,
               MENU_SHADOW_ATTR, "\xB5 Main Menu \xC6", MENU_BAR, MENU_HOT, MENU_VERTICAL, 19, 2);
    item(1, "General Items", MENU_ACTION, 'G', 0, cfged_general_form);
    item(2, "Domains", MENU_ACTION, 'D', 1, cfged_domains);
    item(3, "Addresses", MENU_ACTION, 'A', 2, edit_system_addresses);
    item(4, "Forwarding", MENU_SUBMENU, 'F', 3, nullptr);
    forwarding_menu("\xB5 Forwarding \xC6", 60, 18, "Forward To", 4, edit_netmail_to,
                    "Forward From", 5, edit_netmail_from);
    item(5, "File Forwarding", MENU_SUBMENU, 'i', 4, nullptr);
    forwarding_menu("\xB5 File Forwarding \xC6", 64, 22, "Forward Files To", 7, edit_files_to,
                    "Forward Files From", 8, edit_files_from);
    item(6, "Logging", MENU_ACTION, 'L', 5, cfged_logging_form);
    item(7, "Colours", MENU_SUBMENU, 'C', 6, nullptr);
    colour_menus();
    item(8, "Save/Exit", MENU_ACTION | MENU_END, 'S', 14, save_and_exit);
    item(9, "Exit", MENU_END, 'E', 15, nullptr);
    menu_end();
    menu_run(0);
}

}  // namespace

ConfigEditor* cfged_state() { return &g_editor; }

void cfged_open_screen() {
    win_open(0, 4, 0, 80, ' ', 47, 1, 47, 0, 0, nullptr);
    char heading[64];
    snprintf(heading, sizeof heading, "Pelto %s - Configuration Setup", version_text);
    win_puts_centred(heading);
    win_open(4, 24, 0, 80, 0xB2, 3, 0, 0, 0, 0, nullptr);
    char line[SCR_COLS + 1];
    memset(line, 0xC4, SCR_COLS);
    line[SCR_COLS] = '\0';
    win_puts_at(0, 19, 15, line);
    g_editor.help = win_open(24, 25, 0, 80, ' ', 7, 0, 0, 0, 0, nullptr);
    win_puts_in(g_editor.help, 0, 0, 7, " Help Test");
}

void show_help(const char* text) {
    // 87 blanks clear the line whatever was there; the window cuts at 80.
    static const std::string blanks(87, ' ');
    win_puts_in(g_editor.help, 0, 0, 7, blanks.c_str());
    win_puts_in(g_editor.help, 0, 0, 7, text);
}

void cfged_strip_separator(char* path) {
    size_t end = strlen(path);
    while (end > 0 && path[end - 1] == ' ') --end;
    if (end < 2) return;  // empty, or a lone separator: the root stays
    if (path[end - 1] == '\\' || path[end - 1] == '/')
        memmove(path + end - 1, path + end, strlen(path + end) + 1);
}

int plconfig_run(const char* file_name) {
    snprintf(version_text, sizeof version_text, "%s", "V3.01P");
    g_editor = ConfigEditor{};
    int read = cfg_read(&g_editor.config, g_editor.colours, file_name);
    if (read == CFG_ERR_VERSION) {
        printf("\n\n ERROR : Unable to understand the configuration file\n");
        fflush(stdout);
        return 1;
    }
    if (read != CFG_OK) cfg_set_defaults(&g_editor.config, g_editor.colours);

    cfged_open_screen();
    cur_hide_begin();
    run_main_menu();
    cur_hide_end();
    win_close_all();
    g_editor.help = nullptr;

    int code = 0;
    if (g_editor.save) {
        con_restore();  // the messages belong on the ordinary terminal screen
        if (cfg_write(&g_editor.config, g_editor.colours, file_name) == CFG_OK) {
            printf("Config saved\n");
        } else {
            printf("Unable to save %s: %s\n", file_name, fs_reason().c_str());
            code = 1;
        }
        fflush(stdout);
    }
    cfg_free(&g_editor.config);
    return code;
}
