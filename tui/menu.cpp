// Menus: the builder, the run loop and freeing the tree after the run.
#include "tui/menu.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/ascii.h"
#include "tui/list.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

Menu* root_menu = nullptr;      // the tree menu_run runs next
Menu* defining = nullptr;       // the menu items are added to
MenuItem* last_item = nullptr;  // the item a submenu begun next belongs to
bool running = false;
int32_t current_value = 0;
int32_t chosen_value = 0;

char* copy_text(const char* text) {
    size_t length = strlen(text);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy) memcpy(copy, text, length + 1);
    return copy;
}

uint8_t upper(uint8_t ch) { return static_cast<uint8_t>(ascii_upper(static_cast<char>(ch))); }

int begin(Menu* menu) {
    if (running) {
        // An action defines a tree of its own while its menu runs.
        menu->outer_root = root_menu;
        menu->outer_defining = defining;
        root_menu = menu;
        running = false;
        last_item = nullptr;
    } else {
        if (!root_menu) {
            root_menu = menu;
        } else if (last_item) {
            last_item->submenu = menu;
            menu->parent_item = last_item;
            last_item = nullptr;
        }
        menu->parent_menu = defining;
    }
    defining = menu;
    return 1;
}

void free_menu(Menu* menu) {
    if (!menu) return;
    list_free(menu->first_item, [](MenuItem* item) {
        free_menu(item->submenu);
        free(item->text);
        delete item;
    });
    free(menu->title);
    delete menu;
}

void draw_item(const Menu* menu, const MenuItem* item, bool bar) {
    std::string line(menu->indent, ' ');
    line += item->text;
    if (line.size() < menu->item_width) line.append(menu->item_width - line.size(), ' ');
    win_puts_at(item->column, item->row, bar ? menu->bar_attribute : menu->item_attribute,
                line.c_str());
    if (!bar && item->hot_column != 255)
        win_printf_at(item->hot_column, item->row, menu->hot_attribute, "%c", item->hot_letter);
}

void move_bar(const Menu* menu, MenuItem** current, MenuItem* target) {
    MenuItem* old = *current;
    draw_item(menu, old, false);
    if (old->on_leave) old->on_leave();
    *current = target;
    current_value = target->value;
    if (target->on_enter) target->on_enter();
    draw_item(menu, target, true);
}

MenuItem* last_of(MenuItem* item) {
    while (item && item->next) item = item->next;
    return item;
}

MenuItem* find_hot_key(const Menu* menu, uint16_t key) {
    uint8_t ch = upper(static_cast<uint8_t>(key & 0xFF));
    if (ch == 0)  // cursor and function keys: no item has hot key 0
        return nullptr;
    for (MenuItem* item = menu->first_item; item; item = item->next) {
        if (item->hot_key == ch) return item;
    }
    return nullptr;
}

uint16_t run_menu(Menu* menu, int32_t initial_value);

// Chooses the item under the bar; true when the menu ends.
bool choose(MenuItem* item) {
    if ((item->kind & MENU_SUBMENU) && item->submenu) {
        if (item->on_leave) item->on_leave();
        run_menu(item->submenu, -1);
        current_value = item->value;
        if (item->on_enter) item->on_enter();
    }
    if ((item->kind & MENU_ACTION) && item->action) {
        item->action();
        current_value = item->value;
        if (item->on_enter) item->on_enter();
    }
    if (item->kind & MENU_END) {
        chosen_value = item->value;
        return true;
    }
    return false;
}

MenuItem* start_item(const Menu* menu, int32_t initial_value) {
    if (initial_value != -1) {
        for (MenuItem* item = menu->first_item; item; item = item->next) {
            if (item->value == initial_value) return item;
        }
    }
    return menu->first_item;
}

// Moves the bar for a cursor key; false when the key is not one.
bool movement_key(const Menu* menu, MenuItem** current, uint16_t key) {
    bool vertical = menu->key_options & MENU_VERTICAL;
    bool horizontal = menu->key_options & MENU_HORIZONTAL;
    MenuItem* item = *current;
    MenuItem* target = nullptr;
    switch (key) {
    case KEY_UP:
    case KEY_LEFT:
        if (key == KEY_UP ? vertical : horizontal) target = item->previous;
        break;
    case KEY_DOWN:
    case KEY_RIGHT:
        if (key == KEY_DOWN ? vertical : horizontal) target = item->next;
        break;
    case KEY_PGUP:
        if (!vertical) break;
        [[fallthrough]];
    case KEY_HOME:
        if (item->previous) target = menu->first_item;
        break;
    case KEY_PGDN:
        if (!vertical) break;
        [[fallthrough]];
    case KEY_END:
        if (item->next) target = last_of(item);
        break;
    default: return false;
    }
    if (target) move_bar(menu, current, target);
    return true;
}

uint16_t run_menu(Menu* menu, int32_t initial_value) {
    if (menu->own_window && !win_open(menu->top, menu->bottom, menu->left, menu->right, menu->fill,
                                      menu->item_attribute, menu->border, menu->border_attribute,
                                      menu->shadow, menu->shadow_attribute, menu->title))
        return KEY_ESC;
    uint16_t result = KEY_ESC;
    if (menu->first_item) {
        for (MenuItem* item = menu->first_item; item; item = item->next)
            draw_item(menu, item, false);
        MenuItem* current = start_item(menu, initial_value);
        current_value = current->value;
        draw_item(menu, current, true);
        if (current->on_enter) current->on_enter();

        uint16_t pending = 0;  // the Enter that follows a hot key
        for (;;) {
            uint16_t key = pending ? pending : kbd_getkey();
            pending = 0;
            if (key == KEY_ESC) break;
            if (key == KEY_ENTER) {
                if (choose(current)) {
                    result = KEY_ENTER;
                    break;
                }
                continue;
            }
            if (movement_key(menu, &current, key)) continue;
            if (MenuItem* hot = find_hot_key(menu, key)) {
                if (hot != current) move_bar(menu, &current, hot);
                pending = KEY_ENTER;
            }
        }
    }
    if (menu->own_window) win_close();
    return result;
}

Menu* new_menu() {
    Menu* menu = new (std::nothrow) Menu{};
    if (!menu) ui_error = 2;
    return menu;
}

// How the items look and which keys move the bar; then the definition begins.
int begin_items(Menu* menu, int32_t item_attribute, int32_t bar_attribute, int32_t hot_attribute,
                int32_t key_options, uint8_t item_width, uint8_t indent) {
    menu->item_attribute = item_attribute;
    menu->bar_attribute = bar_attribute;
    menu->hot_attribute = hot_attribute;
    menu->key_options = key_options;
    menu->item_width = item_width;
    menu->indent = indent;
    return begin(menu);
}

}  // namespace

int menu_begin(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, uint8_t fill,
               int32_t item_attribute, uint8_t border, int32_t border_attribute, uint8_t shadow,
               int32_t shadow_attribute, const char* title, int32_t bar_attribute,
               int32_t hot_attribute, int32_t key_options, uint8_t item_width, uint8_t indent) {
    Menu* menu = new_menu();
    if (!menu) return 0;
    if (title && !(menu->title = copy_text(title))) {
        delete menu;
        ui_error = 2;
        return 0;
    }
    menu->own_window = 1;
    menu->top = top;
    menu->bottom = bottom;
    menu->left = left;
    menu->right = right;
    menu->fill = fill;
    menu->border = border;
    menu->border_attribute = border_attribute;
    menu->shadow = shadow;
    menu->shadow_attribute = shadow_attribute;
    return begin_items(menu, item_attribute, bar_attribute, hot_attribute, key_options, item_width,
                       indent);
}

int menu_begin_inline(int32_t item_attribute, int32_t bar_attribute, int32_t hot_attribute,
                      int32_t key_options, uint8_t item_width, uint8_t indent) {
    Menu* menu = new_menu();
    if (!menu) return 0;
    return begin_items(menu, item_attribute, bar_attribute, hot_attribute, key_options, item_width,
                       indent);
}

int menu_item(uint8_t column, uint8_t row, const char* text, int32_t kind, uint8_t hot_key,
              int32_t value, void (*action)()) {
    if (!defining) {
        ui_error = 9;
        return 0;
    }
    MenuItem* item = new (std::nothrow) MenuItem{};
    char* copy = copy_text(text ? text : "");
    if (!item || !copy) {
        delete item;
        free(copy);
        ui_error = 2;
        return 0;
    }
    item->column = column;
    item->row = row;
    item->text = copy;
    item->kind = kind;
    item->hot_key = upper(hot_key);
    item->hot_letter = hot_key;
    const char* at = hot_key ? strchr(copy, hot_key) : nullptr;
    int hot_column = at ? column + defining->indent + static_cast<int>(at - copy) : 255;
    item->hot_column = static_cast<uint8_t>(hot_column < 255 ? hot_column : 255);
    item->value = value;
    item->action = action;

    MenuItem* tail = last_of(defining->first_item);
    item->previous = tail;
    list_link(defining->first_item, tail, item);
    last_item = item;
    return 1;
}

void menu_item_hooks(void (*on_enter)(), void (*on_leave)()) {
    if (!last_item) return;
    last_item->on_enter = on_enter;
    last_item->on_leave = on_leave;
}

void menu_end() {
    if (!defining || !defining->parent_menu) return;
    defining = defining->parent_menu;
    last_item = last_of(defining->first_item);
}

uint16_t menu_run(int32_t initial_value) {
    Menu* menu = root_menu;
    if (!menu) {
        ui_error = 9;
        return KEY_ESC;
    }
    running = true;
    uint16_t key = run_menu(menu, initial_value);
    if (menu->outer_root) {
        // A tree defined by an action: the outer menu is still running.
        root_menu = menu->outer_root;
        defining = menu->outer_defining;
        running = true;
    } else {
        root_menu = nullptr;
        defining = nullptr;
        running = false;
    }
    last_item = nullptr;
    free_menu(menu);
    return key;
}

int32_t menu_current_value() { return current_value; }
int32_t menu_chosen_value() { return chosen_value; }
