// Menus: items with a highlight bar, moved with the cursor keys or sent to
// an item by its hot-key letter. The caller owns a Menu, defines its tree
// by a sequence of calls (begin, items, a submenu right after the item that
// opens it, end), then runs it once with menu_run, which frees the tree:
//     Menu menu;
//     menu_begin_inline(menu, {.window = {.attribute = 0x4F}, .bar_attribute = 0x71, ...});
//     menu_item(menu, 0, 0, " Yes ", MENU_END, 'Y', 1);
//     menu_end(menu);
//     if (menu_run(menu, 1) == KEY_ENTER && menu_chosen_value(menu) == 1) ...
// Actions and hooks are closures: they carry what they work on. Drawing
// goes through the windows (tui/window.h); keys come from kbd_getkey.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "tui/window.h"

// Item kinds (a bit set): end the menu with the item's value, call the
// action, run the submenu. 6 calls the action and then ends the menu.
enum { MENU_END = 2, MENU_ACTION = 4, MENU_SUBMENU = 8 };
// Key options: which keys move the bar.
enum { MENU_VERTICAL = 1, MENU_HORIZONTAL = 2 };

using MenuAction = std::function<void()>;

// How a menu looks. menu_begin opens a window of its own as `window` says;
// an inline menu (menu_begin_inline) draws into the current window and
// takes only the attribute from it. The window's attribute is the items'.
struct MenuLayout {
    WindowLayout window;
    int32_t bar_attribute = 0x70;
    int32_t hot_attribute = 0x07;
    int32_t key_options = MENU_VERTICAL;
    int item_width = 0;  // items are padded with blanks to this width
    int indent = 0;      // blanks before an item's text
};

struct MenuLevel;

struct MenuItem {
    int column, row;  // in the menu window's inner area
    std::string text;
    int32_t kind;
    uint8_t hot_key;     // upper-cased letter, 0 for none
    uint8_t hot_letter;  // as given
    int hot_column;      // where the letter is drawn, -1 when not in the text
    int32_t value;
    MenuAction on_enter;  // the bar arrives on the item
    MenuAction on_leave;  // the bar leaves it
    MenuAction action;    // kind 4
    MenuLevel* submenu;   // kind 8
    MenuItem* next;
    MenuItem* previous;
};

// One menu of a tree: its look, its items and where it hangs.
struct MenuLevel {
    bool own_window;  // opens its own window; else draws into the current one
    MenuLayout layout;
    std::string title;
    MenuItem* first_item;
    MenuLevel* parent_menu;  // the menu it was begun in
};

// A menu tree as its caller defines and runs it; freed by menu_run, or
// when it goes out of scope without a run.
struct Menu {
    MenuLevel* root = nullptr;
    MenuLevel* defining = nullptr;  // the menu items are added to
    MenuItem* last_item = nullptr;  // the item a submenu begun next belongs to
    int32_t current_value = 0;      // of the item under the bar of the innermost menu
    int32_t chosen_value = 0;       // of the last item that ended a menu
    Menu() = default;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
    ~Menu();
};

// 1 when begun; 0 with ui_error 2 without memory.
int menu_begin(Menu& menu, const MenuLayout& layout);
int menu_begin_inline(Menu& menu, const MenuLayout& layout);
// 1 when added; 0 with ui_error 9 outside a definition, 2 without memory.
int menu_item(Menu& menu, int column, int row, const char* text, int32_t kind, uint8_t hot_key,
              int32_t value, MenuAction action = {});
void menu_item_hooks(Menu& menu, MenuAction on_enter, MenuAction on_leave = {});
void menu_end(Menu& menu);
// Runs the tree; returns the key that ended its root menu (KEY_ESC or
// KEY_ENTER) and frees the tree, so that the Menu can define the next one.
uint16_t menu_run(Menu& menu, int32_t initial_value);
int32_t menu_current_value(const Menu& menu);
int32_t menu_chosen_value(const Menu& menu);
