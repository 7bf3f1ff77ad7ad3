// Menus: items with a highlight bar, moved with the cursor keys or sent to
// an item by its hot-key letter. A menu tree is defined by a sequence of
// calls (begin, items, a submenu right after the item that opens it, end),
// then run once by menu_run, which frees it. Drawing goes through the
// windows (tui/window.h); keys come from kbd_getkey.
#pragma once
#include <cstdint>

// Item kinds (a bit set): end the menu with the item's value, call the
// action, run the submenu. 6 calls the action and then ends the menu.
enum { MENU_END = 2, MENU_ACTION = 4, MENU_SUBMENU = 8 };
// Key options: which keys move the bar.
enum { MENU_VERTICAL = 1, MENU_HORIZONTAL = 2 };

struct Menu;

struct MenuItem {
    uint8_t column, row;  // in the menu window's inner area
    char* text;           // owned copy
    int32_t kind;
    uint8_t hot_key;     // upper-cased letter, 0 for none
    uint8_t hot_letter;  // as given
    uint8_t hot_column;  // where the letter is drawn, 255 when not in the text
    int32_t value;
    void (*on_enter)();  // the bar arrives on the item
    void (*on_leave)();  // the bar leaves it
    void (*action)();    // kind 4
    Menu* submenu;       // kind 8
    MenuItem* next;
    MenuItem* previous;
};

struct Menu {
    int32_t own_window;  // 1: opens its own window; 0: draws into the current one
    Menu* outer_root;    // saved when begun as a separate tree during a run
    Menu* outer_defining;
    int32_t top, bottom, left, right;
    uint8_t fill;
    int32_t item_attribute;
    uint8_t border;
    int32_t border_attribute;
    uint8_t shadow;
    int32_t shadow_attribute;
    char* title;  // owned copy or null
    int32_t bar_attribute;
    int32_t hot_attribute;
    int32_t key_options;
    uint8_t item_width;
    uint8_t indent;
    MenuItem* parent_item;
    MenuItem* first_item;
    Menu* parent_menu;  // the menu it was begun in
};

int menu_begin(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, uint8_t fill,
               int32_t item_attribute, uint8_t border, int32_t border_attribute, uint8_t shadow,
               int32_t shadow_attribute, const char* title, int32_t bar_attribute,
               int32_t hot_attribute, int32_t key_options, uint8_t item_width, uint8_t indent);
int menu_begin_inline(int32_t item_attribute, int32_t bar_attribute, int32_t hot_attribute,
                      int32_t key_options, uint8_t item_width, uint8_t indent);
int menu_item(uint8_t column, uint8_t row, const char* text, int32_t kind, uint8_t hot_key,
              int32_t value, void (*action)());
void menu_item_hooks(void (*on_enter)(), void (*on_leave)());
void menu_end();
// Runs the tree begun last; returns the key that ended its root menu
// (KEY_ESC or KEY_ENTER) and frees the tree.
uint16_t menu_run(int32_t initial_value);
int32_t menu_current_value();  // value of the item under the bar of the innermost menu
int32_t menu_chosen_value();   // value of the last item that ended a menu
