// Screen image, keyboard and cursor on the headless console.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/tui/widget_fixture.h"

namespace {

class ScreenTest : public WidgetTest {
  protected:
    void SetUp() override {
        WidgetTest::SetUp();
        scr_init();  // cursor hiding state back to its start
    }
};

TEST_F(ScreenTest, ClearBlanksEveryCellShowsItAndHomesTheCursor) {
    std::memset(scr_image(), 0x41, SCR_BYTES);
    scr_show(0, SCR_BYTES);
    scr_set_cursor(12, 40);
    scr_clear();
    for (int row = 0; row < SCR_ROWS; ++row) {
        ASSERT_EQ(scr_text(row), std::string(80, ' ')) << row;
        ASSERT_EQ(attrs(row, 0, 80), run_of(80, 0x07)) << row;
    }
    EXPECT_EQ(std::memcmp(con_headless_screen(), scr_image(), SCR_BYTES), 0);
    EXPECT_EQ(con_headless_cursor_row(), 0);
    EXPECT_EQ(con_headless_cursor_col(), 0);
}

TEST_F(ScreenTest, ShowHandsOnlyTheRangeToTheConsole) {
    uint8_t* image = scr_image();
    image[(3 * 80 + 5) * 2] = 'a';
    image[(3 * 80 + 6) * 2] = 'b';
    scr_show((3 * 80 + 5) * 2, 2);
    EXPECT_EQ(con_headless_screen()[(3 * 80 + 5) * 2], 'a');
    EXPECT_EQ(con_headless_screen()[(3 * 80 + 6) * 2], ' ');
    EXPECT_EQ(scr_text(3, 4, 4), " ab ");
    EXPECT_EQ(scr_char(3, 6), 'b');
}

TEST_F(ScreenTest, KeysComeInOrderAndAnEmptyQueueAnswersEsc) {
    keys({KEY_UP, 0x1559});
    type("a\r");
    EXPECT_EQ(kbd_getkey(), KEY_UP);
    EXPECT_EQ(kbd_getkey(), 0x1559);
    EXPECT_EQ(kbd_getkey(), 0x1E61);
    EXPECT_EQ(kbd_getkey(), KEY_ENTER);
    EXPECT_EQ(kbd_getkey(), KEY_ESC);
}

TEST_F(ScreenTest, CursorHidingScopesNest) {
    cur_hide_end();  // at depth 0: nothing
    EXPECT_TRUE(con_headless_cursor_visible());
    cur_hide();  // outside any scope: nothing
    EXPECT_TRUE(con_headless_cursor_visible());

    cur_hide_begin();
    EXPECT_FALSE(con_headless_cursor_visible());
    cur_hide_begin();
    cur_show();  // a field shows the cursor while it waits...
    EXPECT_TRUE(con_headless_cursor_visible());
    cur_hide();  // ...and hides it again
    EXPECT_FALSE(con_headless_cursor_visible());
    cur_hide_end();
    EXPECT_FALSE(con_headless_cursor_visible());  // one scope still open
    cur_hide_end();
    EXPECT_TRUE(con_headless_cursor_visible());
    cur_hide_end();
    EXPECT_TRUE(con_headless_cursor_visible());
}

TEST_F(ScreenTest, ShowBeforeAnyHideLeavesTheCursorAlone) {
    con_cursor_visible(false);  // as the console happens to have it
    cur_show();
    EXPECT_FALSE(con_headless_cursor_visible());
    cur_hide_end();
    EXPECT_FALSE(con_headless_cursor_visible());
}

// The program ends the run (exit code 1) with the reason as its one line.
TEST(ScreenInit, TerminalThatCannotBeHadIsRefusedWithItsReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);  // not a terminal
            std::freopen("/dev/null", "w", stdout);
            con_set_refusal_words("prog", "batch modes: prog run");
            scr_select(CONSOLE_TERMINAL);
            int bound = scr_init();
            std::fprintf(stderr, "%d %s\n", bound, con_refusal_message().c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "^0 prog: standard input is not a terminal; batch modes: prog run\n$");
}

}  // namespace
