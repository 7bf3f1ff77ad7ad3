// Menus under scripted keys: bar movement, key options, hooks, hot keys,
// item kinds, submenus, initial values and trees defined by actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tui/widget_fixture.h"
#include "tui/menu.h"

namespace {

std::string g_log;

// What the hooks and actions note, with the value under the bar of `menu`.
MenuAction note(const Menu& menu, const char* what) {
    return [&menu, what] { g_log += what + std::to_string(menu_current_value(menu)) + " "; };
}

// Adds the hooks that note E and L to the item added last.
void hooks(Menu& menu) { menu_item_hooks(menu, note(menu, "E"), note(menu, "L")); }

// Alpha 10, Beta 20 (hot key given in lower case), Gamma 30, Boron 40 (a
// second B that a hot key never reaches), all of one kind, with hooks.
void four_items(Menu& menu, int kind) {
    const struct {
        const char* text;
        uint8_t hot;
        int value;
    } items[] = {{"Alpha", 'A', 10}, {"Beta", 'b', 20}, {"Gamma", 'G', 30}, {"Boron", 'B', 40}};
    for (int i = 0; i < 4; i++) {
        menu_item(menu, 0, i, items[i].text, kind, items[i].hot, items[i].value,
                  kind & MENU_ACTION ? note(menu, "A") : nullptr);
        hooks(menu);
    }
}

void begin_own(Menu& menu, int options) {
    menu_begin(
        menu,
        {.window = {.at = {2, 8, 10, 30}, .attribute = 0x1F, .border = {1, 0x1E}, .title = "Test"},
         .bar_attribute = 0x70,
         .hot_attribute = 0x1E,
         .key_options = options,
         .item_width = 12,
         .indent = 1});
}

class MenuTest : public WidgetTest {
  protected:
    void SetUp() override {
        WidgetTest::SetUp();
        g_log.clear();
    }
};

TEST_F(MenuTest, BarStopsAtTheEndsAndKeyOptionsChooseTheKeys) {
    Menu menu;
    const struct {
        int options;
        std::vector<uint16_t> keys;
        int chosen;
        const char* log;
    } cases[] = {
        // Nothing before the first item: no movement, no hooks.
        {MENU_VERTICAL, {KEY_UP, KEY_HOME, KEY_PGUP}, 10, "E10 "},
        {MENU_VERTICAL, {KEY_END, KEY_DOWN, KEY_END, KEY_PGDN}, 40, "E10 L10 E40 "},
        {MENU_VERTICAL, {KEY_PGDN, KEY_PGUP}, 10, "E10 L10 E40 L40 E10 "},
        {MENU_VERTICAL, {KEY_RIGHT, KEY_LEFT, KEY_DOWN}, 20, "E10 L10 E20 "},
        // A horizontal bar: Up, Down, PgUp and PgDn do nothing; Home and End work.
        {MENU_HORIZONTAL, {KEY_DOWN, KEY_UP, KEY_PGDN, KEY_PGUP}, 10, "E10 "},
        {MENU_HORIZONTAL, {KEY_RIGHT, KEY_RIGHT, KEY_LEFT}, 20, "E10 L10 E20 L20 E30 L30 E20 "},
        {MENU_HORIZONTAL, {KEY_END, KEY_HOME}, 10, "E10 L10 E40 L40 E10 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        g_log.clear();
        begin_own(menu, c.options);
        four_items(menu, MENU_END);
        menu_end(menu);
        for (uint16_t key : c.keys) keys({key});
        keys({KEY_ENTER});
        EXPECT_EQ(menu_run(menu, -1), KEY_ENTER);
        EXPECT_EQ(menu_chosen_value(menu), c.chosen);
        EXPECT_EQ(g_log, c.log);
    }
}

TEST_F(MenuTest, ItemsAreDrawnWithBarAndHotKeyLetter) {
    Menu menu;
    win_open({.at = {0, 5, 0, 40}, .attribute = 0x07});
    menu_begin_inline(menu, {.window = {.attribute = 0x1F},
                             .bar_attribute = 0x70,
                             .hot_attribute = 0x1E,
                             .item_width = 12,
                             .indent = 2});
    menu_item(menu, 2, 0, "Open", MENU_END, 'O', 1);
    menu_item(menu, 2, 1, "Save as", MENU_END, 'a', 2);
    menu_item(menu, 2, 2, "Quit", MENU_END, 'x', 3);  // letter not in the text
    menu_end(menu);
    keys({KEY_DOWN, KEY_ESC});
    EXPECT_EQ(menu_run(menu, -1), KEY_ESC);

    // An inline menu leaves its last picture in the window.
    EXPECT_EQ(scr_text(0, 2, 12), "  Open      ");
    EXPECT_EQ(attrs(0, 2, 12), run_of(2, 0x1F) + "\x1E" + run_of(9, 0x1F));
    EXPECT_EQ(scr_text(1, 2, 12), "  Save as   ");
    EXPECT_EQ(attrs(1, 2, 12), run_of(12, 0x70));  // under the bar: no hot-key colour
    EXPECT_EQ(attrs(2, 2, 12), run_of(12, 0x1F));
    EXPECT_EQ(scr_attr(1, 1), 0x07);
}

TEST_F(MenuTest, HotKeysInEitherCaseChooseTheFirstMatch) {
    Menu menu;
    begin_own(menu, MENU_VERTICAL);
    four_items(menu, MENU_ACTION);
    menu_end(menu);
    keys({'g', KEY_F1, 'z', 'b', 'B'});
    EXPECT_EQ(menu_run(menu, -1), KEY_ESC);
    // The action sees the value of the item it belongs to; the bar moved
    // there first, and after the action the item is entered again.
    EXPECT_EQ(g_log, "E10 L10 E30 A30 E30 L30 E20 A20 E20 A20 E20 ");
}

TEST_F(MenuTest, KindSixCallsTheActionAndEndsTheMenu) {
    Menu menu;
    begin_own(menu, MENU_VERTICAL);
    menu_item(menu, 0, 0, "Keep", MENU_ACTION, 'K', 1, note(menu, "A"));
    menu_item(menu, 0, 1, "Done", MENU_END | MENU_ACTION, 'D', 2, note(menu, "A"));
    menu_end(menu);
    keys({KEY_ENTER, 'd'});
    EXPECT_EQ(menu_run(menu, -1), KEY_ENTER);
    EXPECT_EQ(g_log, "A1 A2 ");
    EXPECT_EQ(menu_chosen_value(menu), 2);
    EXPECT_EQ(con_headless_pending(), 0u);
}

TEST_F(MenuTest, EscInSubmenuReturnsToTheItemThatOpenedIt) {
    Menu menu;
    win_open({.at = {0, 6, 0, 40}, .attribute = 0x07});
    menu_begin_inline(menu, {.window = {.attribute = 0x07},
                             .bar_attribute = 0x70,
                             .hot_attribute = 0x0F,
                             .item_width = 10});
    menu_item(menu, 0, 0, "First", MENU_END, 'F', 10);
    hooks(menu);
    menu_item(menu, 0, 1, "More", MENU_SUBMENU, 'M', 50);
    hooks(menu);
    menu_begin(menu, {.window = {.at = {3, 7, 20, 35}, .attribute = 0x1F, .border = {1, 0x1E}},
                      .bar_attribute = 0x70,
                      .hot_attribute = 0x1E,
                      .item_width = 12,
                      .indent = 1});
    menu_item(menu, 0, 0, "Sub one", MENU_END, 'O', 51);
    hooks(menu);
    menu_item(menu, 0, 1, "Sub two", MENU_END, 'T', 52);
    hooks(menu);
    menu_end(menu);
    menu_end(menu);
    keys({KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ESC, KEY_ESC});
    EXPECT_EQ(menu_run(menu, -1), KEY_ESC);
    EXPECT_EQ(g_log, "E10 L10 E50 L50 E51 L51 E52 E50 ");
    EXPECT_EQ(menu_current_value(menu), 50);
    // The submenu's window is gone; the bar still stands on "More".
    EXPECT_EQ(scr_text(1, 0, 10), "More      ");
    EXPECT_EQ(attrs(1, 0, 10), run_of(10, 0x70));
    EXPECT_EQ(scr_text(4, 20, 15), std::string(15, ' '));
    EXPECT_EQ(attrs(4, 20, 15), run_of(15, 0x07));
}

TEST_F(MenuTest, InitialValueChoosesTheStartingItem) {
    Menu menu;
    const struct {
        int initial;
        int chosen;
    } cases[] = {{30, 30}, {-1, 10}, {99, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial);
        begin_own(menu, MENU_VERTICAL);
        four_items(menu, MENU_END);
        menu_end(menu);
        keys({KEY_ENTER});
        EXPECT_EQ(menu_run(menu, c.initial), KEY_ENTER);
        EXPECT_EQ(menu_chosen_value(menu), c.chosen);
    }
}

int g_nested_key = 0;
int g_nested_chosen = 0;

// An action that defines and runs a tree of its own while its menu runs.
void nested_action() {
    Menu menu;
    menu_begin(menu, {.window = {.at = {10, 14, 40, 60},
                                 .attribute = 0x2F,
                                 .border = {2, 0x2E},
                                 .title = "Inner"},
                      .bar_attribute = 0x70,
                      .hot_attribute = 0x2E,
                      .item_width = 10});
    menu_item(menu, 0, 0, "Inner one", MENU_END, 'I', 71);
    menu_item(menu, 0, 1, "Inner two", MENU_END, 'N', 72);
    menu_end(menu);
    g_nested_key = menu_run(menu, 72);
    g_nested_chosen = menu_chosen_value(menu);
}

TEST_F(MenuTest, ActionRunsANestedTreeAndTheOuterMenuGoesOn) {
    Menu menu;
    begin_own(menu, MENU_VERTICAL);
    menu_item(menu, 0, 0, "Nested", MENU_ACTION, 'N', 60, nested_action);
    menu_item_hooks(menu, note(menu, "E"));
    menu_item(menu, 0, 1, "Leave", MENU_END, 'L', 61);
    menu_end(menu);
    keys({KEY_ENTER, KEY_UP, KEY_ENTER, KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(menu_run(menu, -1), KEY_ENTER);
    EXPECT_EQ(g_nested_key, KEY_ENTER);
    EXPECT_EQ(g_nested_chosen, 71);
    EXPECT_EQ(menu_chosen_value(menu), 61);
    // Back in the outer menu the item is current again and entered again.
    EXPECT_EQ(g_log, "E60 E60 ");

    // The Menu is free for the next tree.
    begin_own(menu, MENU_VERTICAL);
    menu_item(menu, 0, 0, "Again", MENU_END, 'A', 80);
    menu_end(menu);
    keys({KEY_ENTER});
    EXPECT_EQ(menu_run(menu, -1), KEY_ENTER);
    EXPECT_EQ(menu_chosen_value(menu), 80);
}

}  // namespace
