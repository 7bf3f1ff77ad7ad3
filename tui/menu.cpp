// Menus: the builder, the run loop and freeing the tree after the run.
#include "tui/menu.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/ascii.h"
#include "tui/list.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

uint8_t upper(uint8_t ch) { return static_cast<uint8_t>(ascii_upper(static_cast<char>(ch))); }

// The first level begun becomes the root; a level begun right after an item becomes that item's
// submenu, and clearing last_item keeps a further begin from attaching to the same item again.
// Levels stack through parent_menu, which menu_end pops.
int begin(Menu& menu, MenuLevel* level) {
    if (!menu.root) {
        menu.root = level;
    } else if (menu.last_item) {
        menu.last_item->submenu = level;
        menu.last_item = nullptr;
    }
    level->parent_menu = menu.defining;
    menu.defining = level;
    return 1;
}

// Depth first: each item's submenu is freed before the item itself, then the level.
void free_level(MenuLevel* level) {
    if (!level) return;
    list_free(level->first_item, [](MenuItem* item) {
        free_level(item->submenu);
        delete item;
    });
    delete level;
}

// The pointers are cleared so the destructor after menu_run, which already freed the tree, finds
// nothing to free twice.
void free_tree(Menu& menu) {
    free_level(menu.root);
    menu.root = menu.defining = nullptr;
    menu.last_item = nullptr;
}

// The row is indent blanks, the text, then blanks up to item_width: indent 1, text "Open",
// item_width 8 gives " Open   ". Off the bar, the hot letter is drawn again over it in
// hot_attribute.
void draw_item(const MenuLevel* level, const MenuItem* item, bool bar) {
    const MenuLayout& layout = level->layout;
    std::string line(static_cast<size_t>(layout.indent), ' ');
    line += item->text;
    if (line.size() < static_cast<size_t>(layout.item_width))
        line.append(static_cast<size_t>(layout.item_width) - line.size(), ' ');
    win_puts_at(item->column, item->row, bar ? layout.bar_attribute : layout.window.attribute,
                line.c_str());
    if (!bar && item->hot_column >= 0)
        win_printf_at(item->hot_column, item->row, layout.hot_attribute, "%c", item->hot_letter);
}

void enter(const MenuItem* item) {
    if (item->on_enter) item->on_enter();
}

void leave(const MenuItem* item) {
    if (item->on_leave) item->on_leave();
}

// Walks to the tail from any item; null for an empty list.
MenuItem* last_of(MenuItem* item) {
    while (item && item->next) item = item->next;
    return item;
}

// Both sides are upper case, since menu_item stores hot_key folded, so 'f' and 'F' pick the same
// item; the first match in list order wins.
MenuItem* find_hot_key(const MenuLevel* level, uint16_t key) {
    uint8_t ch = upper(static_cast<uint8_t>(key & 0xFF));
    if (ch == 0)  // cursor and function keys: no item has hot key 0
        return nullptr;
    for (MenuItem* item = level->first_item; item; item = item->next) {
        if (item->hot_key == ch) return item;
    }
    return nullptr;
}

// -1 asks for no item; a value no item has also falls back to the first item.
MenuItem* start_item(const MenuLevel* level, int32_t initial_value) {
    if (initial_value != -1) {
        for (MenuItem* item = level->first_item; item; item = item->next) {
            if (item->value == initial_value) return item;
        }
    }
    return level->first_item;
}

// One menu of the tree while it runs: its level and the item under the bar.
struct Run {
    Menu& menu;
    const MenuLevel* level;
    MenuItem* current;

    // The old item is unhighlighted and left before current_value changes, so an on_enter hook
    // already sees the new value through menu_current_value.
    void move_bar(MenuItem* target) {
        draw_item(level, current, false);
        leave(current);
        current = target;
        menu.current_value = target->value;
        enter(target);
        draw_item(level, target, true);
    }

    // Moves the bar for a cursor key; false when the key is not one.
    bool movement_key(uint16_t key) {
        // key_options picks the live arrows: Up/Down in a vertical menu, Left/Right in a
        // horizontal one. PgUp and PgDn act as Home and End only in a vertical menu. A key that
        // moves nothing, such as Home on the first item, is still taken.
        bool vertical = level->layout.key_options & MENU_VERTICAL;
        bool horizontal = level->layout.key_options & MENU_HORIZONTAL;
        MenuItem* target = nullptr;
        switch (key) {
        case KEY_UP:
        case KEY_LEFT:
            if (key == KEY_UP ? vertical : horizontal) target = current->previous;
            break;
        case KEY_DOWN:
        case KEY_RIGHT:
            if (key == KEY_DOWN ? vertical : horizontal) target = current->next;
            break;
        case KEY_PGUP:
            if (!vertical) break;
            [[fallthrough]];
        case KEY_HOME:
            if (current->previous) target = level->first_item;
            break;
        case KEY_PGDN:
            if (!vertical) break;
            [[fallthrough]];
        case KEY_END:
            if (current->next) target = last_of(current);
            break;
        default: return false;
        }
        if (target) move_bar(target);
        return true;
    }
};

uint16_t run_level(Menu& menu, const MenuLevel* level, int32_t initial_value);

// Chooses the item under the bar; true when the menu ends.
bool choose(Menu& menu, MenuItem* item) {
    if ((item->kind & MENU_SUBMENU) && item->submenu) {
        leave(item);
        run_level(menu, item->submenu, -1);
        menu.current_value = item->value;
        enter(item);
    }
    if ((item->kind & MENU_ACTION) && item->action) {
        item->action();
        menu.current_value = item->value;
        enter(item);
    }
    if (item->kind & MENU_END) {
        menu.chosen_value = item->value;
        return true;
    }
    return false;
}

// Returns KEY_ENTER only when a MENU_END item was chosen; Esc, an empty level or a window that
// cannot open give KEY_ESC. A level with own_window opens and closes its window around the loop.
uint16_t run_level(Menu& menu, const MenuLevel* level, int32_t initial_value) {
    const MenuLayout& layout = level->layout;
    if (level->own_window && !win_open(layout.window)) return KEY_ESC;
    uint16_t result = KEY_ESC;
    if (level->first_item) {
        for (MenuItem* item = level->first_item; item; item = item->next)
            draw_item(level, item, false);
        Run run{menu, level, start_item(level, initial_value)};
        menu.current_value = run.current->value;
        draw_item(level, run.current, true);
        enter(run.current);

        // A hot key moves the bar and then feeds Enter into the next turn, so it acts as bar
        // movement plus Enter; keys that are neither are ignored.
        uint16_t pending = 0;  // the Enter that follows a hot key
        for (;;) {
            uint16_t key = pending ? pending : kbd_getkey();
            pending = 0;
            if (key == KEY_ESC) break;
            if (key == KEY_ENTER) {
                if (choose(menu, run.current)) {
                    result = KEY_ENTER;
                    break;
                }
                continue;
            }
            if (run.movement_key(key)) continue;
            if (MenuItem* hot = find_hot_key(level, key)) {
                if (hot != run.current) run.move_bar(hot);
                pending = KEY_ENTER;
            }
        }
    }
    if (level->own_window) win_close();
    return result;
}

// The layout is copied into the level, and its title pointer is pointed at the level's own copy of
// the text.
int begin_level(Menu& menu, const MenuLayout& layout, bool own_window) {
    MenuLevel* level = new (std::nothrow) MenuLevel{};
    if (!level) {
        ui_error = 2;
        return 0;
    }
    level->own_window = own_window;
    level->layout = layout;
    // The title is the menu's own: the caller's text may be gone at the run.
    if (layout.window.title) level->title = layout.window.title;
    level->layout.window.title = layout.window.title ? level->title.c_str() : nullptr;
    return begin(menu, level);
}

}  // namespace

Menu::~Menu() { free_tree(*this); }

int menu_begin(Menu& menu, const MenuLayout& layout) { return begin_level(menu, layout, true); }

int menu_begin_inline(Menu& menu, const MenuLayout& layout) {
    return begin_level(menu, layout, false);
}

// hot_column is where hot_key first occurs in the text as given, case-sensitive: column 2, indent
// 1, text "Save", hot key 'a' gives 2+1+1 = 4; -1 when absent, so no letter is highlighted.
int menu_item(Menu& menu, int column, int row, const char* text, int32_t kind, uint8_t hot_key,
              int32_t value, MenuAction action) {
    MenuLevel* level = menu.defining;
    if (!level) {
        ui_error = 9;
        return 0;
    }
    std::string copy = text ? text : "";
    size_t at = hot_key ? copy.find(static_cast<char>(hot_key)) : std::string::npos;
    int hot_column =
        at != std::string::npos ? column + level->layout.indent + static_cast<int>(at) : -1;
    MenuItem* tail = last_of(level->first_item);
    MenuItem* item = new (std::nothrow) MenuItem{
        column, row, std::move(copy),   kind,    upper(hot_key), hot_key, hot_column, value,
        {},     {},  std::move(action), nullptr, nullptr,        tail};
    if (!item) {
        ui_error = 2;
        return 0;
    }
    list_link(level->first_item, tail, item);
    // Following hooks attach to this item, and a level begun next becomes its submenu.
    menu.last_item = item;
    return 1;
}

void menu_item_hooks(Menu& menu, MenuAction on_enter, MenuAction on_leave) {
    if (!menu.last_item) return;
    menu.last_item->on_enter = std::move(on_enter);
    menu.last_item->on_leave = std::move(on_leave);
}

// At the root nothing changes; otherwise definition goes back to the parent level, whose last item
// (the one owning the ended submenu) takes later hooks.
void menu_end(Menu& menu) {
    if (!menu.defining || !menu.defining->parent_menu) return;
    menu.defining = menu.defining->parent_menu;
    menu.last_item = last_of(menu.defining->first_item);
}

// The tree is freed after the run, so a Menu must be built again before another run.
uint16_t menu_run(Menu& menu, int32_t initial_value) {
    if (!menu.root) {
        ui_error = 9;
        return KEY_ESC;
    }
    menu.last_item = nullptr;
    uint16_t key = run_level(menu, menu.root, initial_value);
    free_tree(menu);
    return key;
}

// current_value follows the bar; chosen_value is set only when a MENU_END item is chosen, and both
// survive freeing the tree.
int32_t menu_current_value(const Menu& menu) { return menu.current_value; }
int32_t menu_chosen_value(const Menu& menu) { return menu.chosen_value; }
