// plconfig's run: start-up with the file or the defaults, the screen with
// heading, shaded background and help line, the menu tree with its colour
// items and Reset, and the save on Save/Exit.
#include "config_editor/editor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/version.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tui/colour.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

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

// The menu tree and the editor its actions work on.
struct MenuRun {
    Menu menu;
    ConfigEditor& editor;
};

// Adds an item with the help hook.
void item(MenuRun& run, int row, const char* text, int32_t kind, char hot, int32_t value,
          MenuAction action) {
    menu_item(run.menu, 0, row, text, kind, static_cast<uint8_t>(hot), value, std::move(action));
    menu_item_hooks(run.menu, [&run] {
        if (const char* text = item_help(menu_current_value(run.menu))) show_help(run.editor, text);
    });
}

// Menu actions.

// The five address lists, by the value of their menu item.
struct AddressListItem {
    int32_t value;
    AddressList* ConfigRecord::*list;
    char title[36];
    int sorted;
};
const AddressListItem kAddressLists[] = {
    {2, &ConfigRecord::system, "System Address List", 0},
    {4, &ConfigRecord::netmail_to, "Addresses to Forward Netmail To", 1},
    {5, &ConfigRecord::netmail_from, "Addresses to Forward Netmail From", 1},
    {7, &ConfigRecord::files_to, "Addresses to Forward Files To", 1},
    {8, &ConfigRecord::files_from, "Addresses to Forward Files From", 1},
};

// One action for the five address-list items: the item's value picks the list.
MenuAction edit_address_list(MenuRun& run) {
    return [&run] {
        int32_t value = menu_current_value(run.menu);
        for (const AddressListItem& entry : kAddressLists) {
            if (entry.value != value) continue;
            AddressList*& list = run.editor.config.*entry.list;
            list = cfged_address_list(run.editor, list, entry.title, entry.sorted);
        }
    };
}

// One action for all 45 colour items: the item's value names the slot.
MenuAction edit_colour(MenuRun& run) {
    return [&run] {
        ConfigEditor& editor = run.editor;
        editor.changed = true;
        int slot = menu_current_value(run.menu) - COLOUR_VALUE_BASE;
        if (slot < 0 || slot >= CFG_COLOUR_COUNT) return;
        editor.colours[slot] = colour_pick(editor.colours[slot], 10, 10);
    };
}

void reset_colours(ConfigEditor& editor) {
    cfg_default_colours(editor.colours);
    editor.changed = true;
    win_open({.at = {10, 13, 34, 67},
              .attribute = 63,
              .border = {1, 62},
              .shadow = {MENU_SHADOW, MENU_SHADOW_ATTR}});
    win_puts(" Colours Reset (press any key)");
    kbd_getkey();
    win_close();
}

void save_and_exit(ConfigEditor& editor) {
    if (!editor.changed) return;
    cfged_strip_separator(editor.config.matrix_dir);
    cfged_strip_separator(editor.config.nodelist_dir);
    editor.save = true;
}

// A colour group: its item in the Colours menu (item values 7 to 12, in
// rows 1 to 6), and its submenu with one item per slot, whose text is the
// slot's label.
struct ColourGroup {
    char item[16];
    char hot;
    uint8_t top, bottom, left, right, width;
    char title[24];
    char hot_keys[13];  // of the slots' items, in their order
    int slots[12];
};

// clang-format off
const ColourGroup kColourGroups[] = {
    {"Main Screen", 'M', 5, 21, 52, 69, 15, "\xB5 Main Menu \xC6", "BHSBTaeZTIox",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"Query Windows", 'Q', 10, 18, 52, 69, 15, "\xB5 Query \xC6", "BTIH", {12, 13, 14, 15}},
    {"Outbound Areas", 'O', 7, 21, 52, 73, 19, "\xB5 Zones/Points \xC6", "BAHNSColDP",
     {16, 17, 18, 19, 40, 20, 21, 22, 23, 24}},
    {"Message Reader", 'M', 6, 21, 52, 70, 16, "\xB5 Reader \xC6", "BHIBPANFDKT",
     {25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35}},
    {"File Viewers", 'F', 10, 18, 52, 70, 16, "\xB5 Attaches \xC6", "BIFD", {36, 37, 38, 39}},
    {"Node Lookup", 'N', 10, 18, 52, 70, 16, "\xB5 Nodelist \xC6", "BHSN", {41, 42, 43, 44}},
};
// clang-format on

// How the menus of plconfig look: a double frame with a shadow.
MenuLayout menu_layout(WindowRect at, const char* title, int item_width) {
    return {.window = {.at = at,
                       .attribute = MENU_ATTR,
                       .border = {MENU_FRAME, MENU_FRAME_ATTR},
                       .shadow = {MENU_SHADOW, MENU_SHADOW_ATTR},
                       .title = title},
            .bar_attribute = MENU_BAR,
            .hot_attribute = MENU_HOT,
            .item_width = item_width,
            .indent = 2};
}

void colour_group(MenuRun& run, const ColourGroup& g) {
    MenuLayout layout = menu_layout({g.top, g.bottom, g.left, g.right}, g.title, g.width);
    layout.window.border.attribute = 23;
    menu_begin(run.menu, layout);
    for (int i = 0; g.hot_keys[i]; ++i) {
        menu_item(run.menu, 0, i + 1, cfg_colour_name(g.slots[i])->label, MENU_ACTION,
                  static_cast<uint8_t>(g.hot_keys[i]), COLOUR_VALUE_BASE + g.slots[i],
                  edit_colour(run));
    }
    menu_end(run.menu);
}

void colour_menus(MenuRun& run) {
    MenuLayout layout = menu_layout({6, 17, 37, 57}, "\xB5 Colours \xC6", 18);
    layout.window.attribute = 15;
    layout.window.border.attribute = 14;
    layout.hot_attribute = 3;
    menu_begin(run.menu, layout);
    int row = 1;
    for (const ColourGroup& g : kColourGroups) {
        item(run, row, g.item, MENU_SUBMENU, g.hot, 6 + row, nullptr);
        colour_group(run, g);
        ++row;
    }
    item(run, row, "Reset", MENU_ACTION, 'R', 13, [&run] { reset_colours(run.editor); });
    menu_end(run.menu);
}

void forwarding_menu(MenuRun& run, const char* title, int right, int width, const char* to_text,
                     int32_t to_value, const char* from_text, int32_t from_value) {
    menu_begin(run.menu, menu_layout({5, 11, 40, right}, title, width));
    menu_item(run.menu, 0, 1, to_text, MENU_ACTION, 'T', to_value, edit_address_list(run));
    menu_item(run.menu, 0, 2, from_text, MENU_ACTION, 'F', from_value, edit_address_list(run));
    menu_end(run.menu);
}

void run_main_menu(ConfigEditor& editor) {
    MenuRun run{{}, editor};
    menu_begin(run.menu, menu_layout({7, 20, 30, 51}, "\xB5 Main Menu \xC6", 19));
    item(run, 1, "General Items", MENU_ACTION, 'G', 0, [&editor] { cfged_general_form(editor); });
    item(run, 2, "Domains", MENU_ACTION, 'D', 1, [&editor] { cfged_domains(editor); });
    item(run, 3, "Addresses", MENU_ACTION, 'A', 2, edit_address_list(run));
    item(run, 4, "Forwarding", MENU_SUBMENU, 'F', 3, nullptr);
    forwarding_menu(run, "\xB5 Forwarding \xC6", 60, 18, "Forward To", 4, "Forward From", 5);
    item(run, 5, "File Forwarding", MENU_SUBMENU, 'i', 4, nullptr);
    forwarding_menu(run, "\xB5 File Forwarding \xC6", 64, 22, "Forward Files To", 7,
                    "Forward Files From", 8);
    item(run, 6, "Logging", MENU_ACTION, 'L', 5, [&editor] { cfged_logging_form(editor); });
    item(run, 7, "Colours", MENU_SUBMENU, 'C', 6, nullptr);
    colour_menus(run);
    item(run, 8, "Save/Exit", MENU_ACTION | MENU_END, 'S', 14,
         [&editor] { save_and_exit(editor); });
    item(run, 9, "Exit", MENU_END, 'E', 15, nullptr);
    menu_end(run.menu);
    menu_run(run.menu, 0);
}

// The file a save would replace, as it is now: whether it is there and
// which version it is (another plconfig or mkconfig writes a new file).
struct SavedFile {
    bool there = false;
    FsFileId id{};
    bool operator==(const SavedFile&) const = default;
};

SavedFile file_now(const char* file_name) {
    SavedFile state;
    std::string real;
    if (fs_resolve(file_name, real)) state.there = fs_file_id(real.c_str(), state.id);
    return state;
}

// Another program wrote the file since it was read: overwrite it only when
// the operator says so.
bool confirm_overwrite(const char* file_name) {
    win_open({.at = {9, 15, 4, 76},
              .attribute = 0x4F,
              .border = {1, 0x4E},
              .shadow = {MENU_SHADOW, MENU_SHADOW_ATTR}});
    std::string name = fs_basename(file_name);
    win_printf("\n %s was changed by another program since plconfig read it.\n", name.c_str());
    win_printf(" Saving replaces those changes with this configuration.\n\n");
    win_printf(" Overwrite %s? (y/N) : ", name.c_str());
    uint16_t key = kbd_getkey();
    win_close();
    char ch = static_cast<char>(key & 0xFF);
    return ch == 'Y' || ch == 'y';
}

void print_note(const char* text) { printf("%s\n", text); }

}  // namespace

void cfged_open_screen(ConfigEditor& editor) {
    win_open({.at = {0, 4, 0, 80}, .attribute = 47, .border = {1, 47}});
    char heading[64];
    snprintf(heading, sizeof heading, "Pelto %s - Configuration Setup", pelto_version());
    win_puts_centred(heading);
    win_open({.at = {4, 24, 0, 80}, .fill = 0xB2, .attribute = 3});
    char line[SCR_COLS + 1];
    memset(line, 0xC4, SCR_COLS);
    line[SCR_COLS] = '\0';
    win_puts_at(0, 19, 15, line);
    editor.help = win_open({.at = {24, 25, 0, 80}, .attribute = 7});
    win_puts_in(editor.help, 0, 0, 7, " Help Test");
}

void show_help(const ConfigEditor& editor, const char* text) {
    // 87 blanks clear the line whatever was there; the window cuts at 80.
    win_puts_in(editor.help, 0, 0, 7, std::string(87, ' ').c_str());
    win_puts_in(editor.help, 0, 0, 7, text);
}

void cfged_strip_separator(char* path) {
    size_t end = strlen(path);
    while (end > 0 && path[end - 1] == ' ') --end;
    if (end < 2) return;  // empty, or a lone separator: the root stays
    if (path[end - 1] == '\\' || path[end - 1] == '/')
        memmove(path + end - 1, path + end, strlen(path + end) + 1);
}

int plconfig_run(const char* file_name) {
    ConfigEditor editor{};
    // Taken before the read: a change in between makes the save ask, which
    // is safe; the other order could miss it.
    SavedFile before = file_now(file_name);
    int read = cfg_read(&editor.config, editor.colours, file_name);
    if (read == CFG_ERR_VERSION) {
        printf("\n\n ERROR : Unable to understand the configuration file\n");
        fflush(stdout);
        return 1;
    }
    if (read == CFG_ERR_READ || read == CFG_ERR_DAMAGED) {
        // Starting from the defaults would overwrite the operator's file at
        // the next save: it stays as it is.
        printf("\n\n ERROR : Unable to read %s: %s\n", cfg_last_path(), cfg_read_reason());
        fflush(stdout);
        return 1;
    }
    if (read != CFG_OK) cfg_set_defaults(&editor.config, editor.colours);

    cfged_open_screen(editor);
    cur_hide_begin();
    for (;;) {
        run_main_menu(editor);
        if (!editor.save || file_now(file_name) == before || confirm_overwrite(file_name)) break;
        editor.save = false;  // back to the menu, the edits kept
    }
    cur_hide_end();
    win_close_all();
    editor.help = nullptr;

    int code = 0;
    if (editor.save) {
        con_restore();                 // the messages belong on the ordinary terminal screen
        fs_set_note_sink(print_note);  // an owner that could not be kept
        if (cfg_write(&editor.config, editor.colours, file_name) == CFG_OK) {
            printf("Config saved\n");
        } else {
            printf("Unable to save %s: %s\n", file_name, fs_reason().c_str());
            code = 1;
        }
        fflush(stdout);
    }
    cfg_free(&editor.config);
    return code;
}
