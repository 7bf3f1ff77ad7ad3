// The colour chooser: its view around the starting attribute, the sample
// drawing, and what it returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tui/widget_fixture.h"
#include "tui/colour.h"
#include "tui/pick.h"

namespace {

// The chooser at screen row 10, column 10: inner rows 11 to 18, lines at column 13.
enum { INNER_TOP = 11, LINE_COL = 13 };

std::string g_text[8];
std::string g_attrs[8];
std::string g_title;
void snapshot() {
    g_title = scr_text(10, 10, 35);
    for (int r = 0; r < 8; r++) {
        g_text[r] = scr_text(INNER_TOP + r, LINE_COL - 2, 33);
        g_attrs[r] = "";
        for (int c = LINE_COL - 2; c < LINE_COL + 31; c++)
            g_attrs[r] += static_cast<char>(scr_attr(INNER_TOP + r, c));
    }
}

TEST_F(WidgetTest, ColourChooserStartsWithTheBarOnTheCurrentAttribute) {
    PickList* list = colour_list(0x1E, 10, 10);
    ASSERT_NE(list, nullptr);
    pick_hotkey(list, KEY_F1, snapshot);
    keys({KEY_F1, KEY_ENTER});
    EXPECT_EQ(pick_run(list), KEY_ENTER);
    EXPECT_EQ(pick_chosen(list), 0x1E);
    pick_free(list);

    // Lines 24 to 31 of 256 (attributes 23 to 30), each in its own colours;
    // the bar is the pair of arrows on the last row.
    for (int r = 0; r < 8; r++) {
        SCOPED_TRACE(r);
        uint8_t attribute = static_cast<uint8_t>(23 + r);
        const char* sample =
            r == 7 ? " > This is a sample string <" : "   This is a sample string  ";
        EXPECT_EQ(g_text[r], "  " + std::string(sample) + "   ");
        EXPECT_EQ(g_attrs[r], run_of(2, 31) + run_of(28, attribute) + run_of(3, 31));
    }
    // The double frame with its title, centred.
    EXPECT_EQ(g_title, "\xC9" + std::string(8, '\xCD') + "\xB5 Choose Colour \xC6" +
                           std::string(8, '\xCD') + "\xBB");
}

TEST_F(WidgetTest, ColourPickReturnsTheChoiceOrTheStartValue) {
    const struct {
        uint8_t start;
        std::vector<uint16_t> keys;
        uint8_t result;
    } cases[] = {
        {0x1E, {KEY_DOWN, KEY_DOWN, KEY_ESC}, 0x1E},
        {0x1E, {KEY_DOWN, KEY_DOWN, KEY_ENTER}, 0x20},
        {3, {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_ENTER}, 0},
        {0xFF, {KEY_DOWN, KEY_ENTER}, 0xFF},
        {0x70, {KEY_PGUP, KEY_PGUP, KEY_ENTER}, 0x70 - 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.start));
        for (uint16_t key : c.keys) keys({key});
        EXPECT_EQ(colour_pick(c.start, 10, 10), c.result);
        EXPECT_EQ(con_headless_pending(), 0u);
    }
    // The chooser's window is closed again.
    EXPECT_EQ(attrs(12, 12, 30), run_of(30, 0x07));
}

}  // namespace
