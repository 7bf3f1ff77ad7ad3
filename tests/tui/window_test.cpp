// The window stack on the headless console: frames, titles, shadows, the
// screen rebuilt on close, raising, the control-character writer, scrolling
// and the direct writers. Every check reads the screen image; the console's
// copy must match it, so nothing is left unshown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/tui/widget_fixture.h"

namespace {

class WindowTest : public WidgetTest {
  protected:
    static void expect_shown() {
        EXPECT_EQ(std::memcmp(con_headless_screen(), scr_image(), SCR_BYTES), 0)
            << "the console does not show the screen image";
    }
    // Rows `first` to `last`, `width` cells from `col`: all `ch` in `attribute`.
    static void expect_filled(int first, int last, int col, int width, char ch, uint8_t attribute) {
        for (int row = first; row <= last; ++row) {
            EXPECT_EQ(scr_text(row, col, width), std::string(width, ch)) << row;
            EXPECT_EQ(attrs(row, col, width), run_of(width, attribute)) << row;
        }
    }
    // A full-screen window of `ch` in `attribute`, under everything else.
    static Window* background(uint8_t ch = 'b', uint8_t attribute = 0x17) {
        return win_open({.at = {0, 25, 0, 80}, .fill = ch, .attribute = attribute});
    }
};

TEST_F(WindowTest, FramedWindowGeometryAndFrameStyles) {
    const struct {
        uint8_t border;
        uint8_t h, v, tl, tr, br, bl;
    } styles[] = {
        {1, 196, 179, 218, 191, 217, 192},
        {2, 205, 186, 201, 187, 188, 200},
        {3, 205, 179, 213, 184, 190, 212},
        {4, 196, 186, 214, 183, 189, 211},
    };
    for (const auto& s : styles) {
        Window* w = win_open(
            {.at = {5, 10, 10, 30}, .fill = '.', .attribute = 0x1F, .border = {s.border, 0x1E}});
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(ui_error, 0);
        EXPECT_EQ(w->width, 18);
        EXPECT_EQ(w->height, 3);
        EXPECT_EQ(w->inset, 2);
        const std::string top =
            std::string(1, char(s.tl)) + std::string(18, char(s.h)) + char(s.tr);
        const std::string bottom =
            std::string(1, char(s.bl)) + std::string(18, char(s.h)) + char(s.br);
        EXPECT_EQ(scr_text(5, 10, 20), top) << int(s.border);
        EXPECT_EQ(scr_text(9, 10, 20), bottom) << int(s.border);
        EXPECT_EQ(scr_text(7, 10, 20), char(s.v) + std::string(18, '.') + char(s.v));
        EXPECT_EQ(attrs(7, 10, 20), "\x1e" + run_of(18, 0x1F) + "\x1e");
        EXPECT_EQ(scr_text(7, 9, 1), " ");  // nothing outside the rectangle
        EXPECT_EQ(scr_text(10, 10, 1), " ");
        win_puts_at(0, 0, 0x4E, "x");
        EXPECT_EQ(scr_char(6, 11), 'x');
        EXPECT_EQ(scr_attr(6, 11), 0x4E);
        expect_shown();
        win_close();
    }
}

TEST_F(WindowTest, UnframedWindowsAndRejectedRectangles) {
    Window* w = win_open({.at = {0, 3, 0, 80},
                          .attribute = 0x07,
                          .border = {7, 0x70},
                          .title = "ignored"});  // style 7: no frame
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->border, 0);
    EXPECT_EQ(w->width, 80);
    EXPECT_EQ(w->height, 3);
    EXPECT_EQ(scr_text(0), std::string(80, ' '));

    EXPECT_EQ(win_open({.at = {20, 26, 0, 10}, .attribute = 7}), nullptr);
    EXPECT_EQ(ui_error, 1);
    ui_error = 0;
    EXPECT_EQ(win_open({.at = {0, 5, 70, 81}, .attribute = 7}), nullptr);
    EXPECT_EQ(ui_error, 1);
    EXPECT_EQ(win_current(), w);  // a failed open leaves the stack alone
}

TEST_F(WindowTest, TitleIsCentredAndDroppedWhenItDoesNotFit) {
    const struct {
        const char* title;
        int column;  // -1: not drawn
    } cases[] = {
        {"Test", 8},
        {"1234567890123456789", 0},    // one shorter than the width: from column 0
        {"12345678901234567890", -1},  // as long as the window is wide
        {"", -1},
    };
    for (const auto& c : cases) {
        win_open({.at = {2, 6, 10, 30}, .attribute = 0x1F, .border = {2, 0x1E}, .title = c.title});
        std::string frame_row = scr_text(2, 10, 20);
        if (c.column < 0) {
            EXPECT_EQ(frame_row, "\xc9" + std::string(18, '\xcd') + "\xbb") << c.title;
        } else {
            EXPECT_EQ(frame_row.substr(c.column, std::strlen(c.title)), c.title);
            EXPECT_EQ(scr_attr(2, 10 + c.column), 0x1E);
        }
        win_close();
    }
}

TEST_F(WindowTest, ShadowIsKeptOnlyWhereItFits) {
    const struct {
        uint8_t top, bottom, left, right, shadow, kept;
    } cases[] = {
        {5, 10, 2, 30, 1, 1},  {5, 10, 1, 30, 1, 0},  {5, 25, 2, 30, 1, 0},  {5, 10, 10, 78, 2, 2},
        {5, 10, 10, 79, 2, 0}, {5, 25, 10, 30, 2, 0}, {1, 10, 2, 30, 3, 3},  {0, 10, 2, 30, 3, 0},
        {1, 10, 1, 30, 3, 0},  {1, 10, 10, 78, 4, 4}, {1, 10, 10, 79, 4, 0}, {0, 10, 10, 30, 4, 0},
        {5, 10, 10, 30, 5, 0},
    };
    for (const auto& c : cases) {
        Window* w = win_open({.at = {c.top, c.bottom, c.left, c.right},
                              .attribute = 7,
                              .border = {1, 7},
                              .shadow = {c.shadow, 8}});
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->shadow, c.kept) << int(c.top) << "," << int(c.bottom) << "," << int(c.left)
                                     << "," << int(c.right) << " shadow " << int(c.shadow);
        win_close();
    }
}

TEST_F(WindowTest, ShadowDarkensTwoStripsAndKeepsTheCharacters) {
    // Window rows 5-9, columns 10-29. The shadow is a row strip as wide as
    // the window and a two-column strip beside it.
    const struct {
        uint8_t shadow;
        int strip_row, strip_col;  // the row strip: one row, 20 columns
        int side_col, side_row;    // the side strip: two columns, 4 rows
    } cases[] = {
        {1, 10, 8, 8, 6},
        {2, 10, 12, 30, 6},
        {3, 4, 8, 8, 5},
        {4, 4, 12, 30, 5},
    };
    for (const auto& c : cases) {
        background();
        win_open({.at = {5, 10, 10, 30},
                  .attribute = 0x1F,
                  .border = {1, 0x1E},
                  .shadow = {c.shadow, 0x08}});
        for (int row = 0; row < SCR_ROWS; ++row) {
            for (int col = 0; col < SCR_COLS; ++col) {
                bool in_window = row >= 5 && row < 10 && col >= 10 && col < 30;
                bool in_strip = row == c.strip_row && col >= c.strip_col && col < c.strip_col + 20;
                bool in_side = col >= c.side_col && col < c.side_col + 2 && row >= c.side_row &&
                               row < c.side_row + 4;
                if (in_window) continue;
                uint8_t expected = (in_strip || in_side) ? 0x08 : 0x17;
                ASSERT_EQ(scr_attr(row, col), expected)
                    << "shadow " << int(c.shadow) << " at " << row << "," << col;
                ASSERT_EQ(scr_char(row, col), 'b');
            }
        }
        expect_shown();
        win_close_all();
    }
}

TEST_F(WindowTest, ClosingRestoresTheWindowsBelowAndTheirOwnAttributes) {
    background();
    win_open({.at = {5, 10, 10, 30}, .fill = 'm', .attribute = 0x1F, .shadow = {2, 0x08}});
    win_close();
    expect_filled(4, 11, 8, 26, 'b', 0x17);
    expect_shown();

    // Where the shadow fell on no window, the screen becomes blank.
    win_close_all();
    scr_clear();
    win_open({.at = {5, 10, 10, 30}, .fill = 'm', .attribute = 0x1F, .shadow = {1, 0x08}});
    win_close();
    expect_filled(5, 10, 8, 22, ' ', 0x07);
    expect_shown();
}

TEST_F(WindowTest, ClosingRebuildsShadowsOfTheWindowsThatRemain) {
    // L fills the screen; M (rows 5-9, columns 10-29) casts its shadow to
    // the lower right; T covers part of M and of its shadow and has a
    // shadow of its own to the lower left.
    background('L', 0x17);
    win_open({.at = {5, 10, 10, 30}, .fill = 'M', .attribute = 0x1F, .shadow = {2, 0x08}});
    win_open({.at = {8, 14, 20, 40}, .fill = 'T', .attribute = 0x4F, .shadow = {1, 0x02}});
    win_close();
    const struct {
        int row, col;
        char ch;
        uint8_t attribute;
    } cells[] = {
        {8, 25, 'M', 0x1F},                        // inside M: M's own cell
        {9, 29, 'M', 0x1F},  {10, 25, 'L', 0x08},  // under M's shadow strip
        {9, 31, 'L', 0x08},                        // under M's side strip
        {10, 18, 'L', 0x08},                       // in T's former shadow area, under M's shadow
        {12, 25, 'L', 0x17},                       // only L
        {14, 19, 'L', 0x17},                       // T's former shadow, nothing above L
        {13, 39, 'L', 0x17},
    };
    for (const auto& c : cells) {
        EXPECT_EQ(scr_char(c.row, c.col), c.ch) << c.row << "," << c.col;
        EXPECT_EQ(scr_attr(c.row, c.col), c.attribute) << c.row << "," << c.col;
    }
    expect_shown();
}

TEST_F(WindowTest, HighestShadowWinsAndBareScreenStaysBlankUnderShadows) {
    background('L', 0x17);
    win_open({.at = {10, 15, 10, 30},
              .fill = 'A',
              .attribute = 0x1F,
              .shadow = {2, 0x03}});  // shadow rows 11-15
    win_open({.at = {9, 15, 14, 34},
              .fill = 'B',
              .attribute = 0x2F,
              .shadow = {2, 0x08}});  // shadow rows 10-15
    win_open({.at = {14, 18, 18, 24}, .fill = 'T', .attribute = 0x4F});
    win_close();
    EXPECT_EQ(scr_char(15, 20), 'L');
    EXPECT_EQ(scr_attr(15, 20), 0x08);  // B is higher than A
    EXPECT_EQ(scr_char(14, 20), 'B');
    EXPECT_EQ(scr_attr(14, 20), 0x2F);

    // Without a window below, a shadow that falls on the uncovered cells is
    // not put back: they become blank in attribute 7.
    win_close_all();
    win_open({.at = {5, 10, 10, 30}, .fill = 'M', .attribute = 0x1F, .shadow = {2, 0x08}});
    win_open({.at = {8, 14, 20, 40}, .fill = 'T', .attribute = 0x4F});
    win_close();
    EXPECT_EQ(scr_char(10, 25), ' ');
    EXPECT_EQ(scr_attr(10, 25), 0x07);
    EXPECT_EQ(scr_char(9, 25), 'M');
    expect_shown();
}

TEST_F(WindowTest, RaiseRedrawsAWindowOnTop) {
    Window* a =
        win_open({.at = {5, 10, 10, 30}, .fill = 'a', .attribute = 0x1F, .shadow = {2, 0x08}});
    Window* b = win_open({.at = {7, 12, 20, 40}, .fill = 'b', .attribute = 0x2F});
    std::string before(reinterpret_cast<const char*>(scr_image()), SCR_BYTES);
    EXPECT_EQ(win_raise(b), b);  // already current: nothing changes
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(scr_image()), SCR_BYTES), before);

    EXPECT_EQ(win_raise(a), a);
    EXPECT_EQ(win_current(), a);
    EXPECT_EQ(scr_char(8, 25), 'a');    // a now covers b
    EXPECT_EQ(scr_attr(10, 25), 0x08);  // with its shadow over b
    EXPECT_EQ(scr_char(10, 25), 'b');
    expect_shown();

    win_close();  // closes a, uncovering b
    EXPECT_EQ(win_current(), b);
    EXPECT_EQ(scr_char(8, 25), 'b');
    EXPECT_EQ(scr_attr(10, 25), 0x2F);
    EXPECT_EQ(scr_char(6, 12), ' ');
    EXPECT_EQ(win_raise(a), nullptr);  // no longer open
    EXPECT_EQ(ui_error, 3);
}

class WriterTest : public WindowTest {
  protected:
    Window* w = nullptr;
    void SetUp() override {
        WindowTest::SetUp();
        // Inner area 8 by 3 at screen rows 6-8, columns 11-18; fill '.'.
        w = win_open({.at = {5, 10, 10, 20}, .fill = '.', .attribute = 0x1F, .border = {1, 0x1E}});
    }
    static std::string row(int y) { return scr_text(6 + y, 11, 8); }
};

TEST_F(WriterTest, ControlCharactersMoveTheCursor) {
    win_puts("abc\ndef");
    EXPECT_EQ(row(0), "abc.....");
    EXPECT_EQ(row(1), "def.....");
    EXPECT_EQ(w->cursor_col, 3);
    EXPECT_EQ(w->cursor_row, 1);
    EXPECT_EQ(con_headless_cursor_row(), 7);
    EXPECT_EQ(con_headless_cursor_col(), 14);

    win_puts("\rX\b\bY\bZ");  // CR to column 0; backspace stops at column 0
    EXPECT_EQ(row(1), "Zef.....");
    EXPECT_EQ(attrs(7, 11, 1), run_of(1, 0x1F));
    win_printf_at(2, 2, 0x4E, "%d-%s", 42, "ok");
    EXPECT_EQ(row(2), "..42-ok.");
    EXPECT_EQ(attrs(8, 13, 5), run_of(5, 0x4E));
    expect_shown();
}

TEST_F(WriterTest, AFullRowWrapsOnlyWithTheNextCharacter) {
    win_puts("12345678");
    EXPECT_EQ(w->cursor_col, 8);
    EXPECT_EQ(w->cursor_row, 0);
    EXPECT_EQ(row(1), "........");
    win_puts("X");
    EXPECT_EQ(row(0), "12345678");
    EXPECT_EQ(row(1), "X.......");
    EXPECT_EQ(w->cursor_col, 1);
    EXPECT_EQ(w->cursor_row, 1);
}

TEST_F(WriterTest, TheLastRowScrollsUpOnWrapAndOnLineFeed) {
    win_printf("r0\nr1\n%s", "abcdefgh");  // last row full
    win_puts("Z");                         // wraps: scroll, continue on the blank last row
    EXPECT_EQ(row(0), "r1......");
    EXPECT_EQ(row(1), "abcdefgh");
    EXPECT_EQ(row(2), "Z       ");  // blanks are spaces, not the fill
    EXPECT_EQ(attrs(8, 11, 8), run_of(8, 0x1F));
    win_puts("\nnext");
    EXPECT_EQ(row(0), "abcdefgh");
    EXPECT_EQ(row(1), "Z       ");
    EXPECT_EQ(row(2), "next    ");
    EXPECT_EQ(w->cursor_row, 2);
    EXPECT_EQ(w->cursor_col, 4);
    expect_shown();
}

TEST_F(WriterTest, ScrollingMovesTheInnerAreaOnly) {
    win_puts("AAAAAAAA\nBBBBBBBB\nCCCCCCCC");
    win_scroll_up();
    EXPECT_EQ(row(0), "BBBBBBBB");
    EXPECT_EQ(row(1), "CCCCCCCC");
    EXPECT_EQ(row(2), "        ");
    win_scroll_down();
    win_scroll_down();
    EXPECT_EQ(row(0), "        ");
    EXPECT_EQ(row(1), "        ");
    EXPECT_EQ(row(2), "BBBBBBBB");
    EXPECT_EQ(scr_text(5, 10, 10), "\xda" + std::string(8, '\xc4') + "\xbf");  // frame intact
    EXPECT_EQ(scr_text(9, 10, 10), "\xc0" + std::string(8, '\xc4') + "\xd9");
    expect_shown();
}

class RegionTest : public WindowTest {
  protected:
    Window* w = nullptr;
    void SetUp() override {
        WindowTest::SetUp();
        // Unframed inner area 10 by 5 at screen rows 2-6, columns 4-13.
        w = win_open({.at = {2, 7, 4, 14}, .attribute = 0x1F});
        for (int y = 0; y < 5; ++y) win_puts_at(0, y, 0x1F, std::string(10, char('0' + y)).c_str());
    }
    static std::string row(int y) { return scr_text(2 + y, 4, 10); }
};

TEST_F(RegionTest, UpMovesFewerRowsThanDown) {
    win_scroll_region_up(1, 3, 2, 5);  // rows 2-3 move into 1-2, row 3 blank
    EXPECT_EQ(row(0), "0000000000");
    EXPECT_EQ(row(1), "1122211111");
    EXPECT_EQ(row(2), "2233322222");
    EXPECT_EQ(row(3), "33   33333");
    EXPECT_EQ(row(4), "4444444444");
    expect_shown();
}

TEST_F(RegionTest, DownMovesRowsTopToBottomAndBlanksTheTop) {
    win_scroll_region_down(1, 3, 2, 5);  // rows 1-3 move into 2-4, row 1 blank
    EXPECT_EQ(row(0), "0000000000");
    EXPECT_EQ(row(1), "11   11111");
    EXPECT_EQ(row(2), "2211122222");
    EXPECT_EQ(row(3), "3322233333");
    EXPECT_EQ(row(4), "4433344444");
}

TEST_F(RegionTest, DownFromTheLastRowLosesIt) {
    win_scroll_region_down(2, 4, 0, 10);
    EXPECT_EQ(row(2), "          ");
    EXPECT_EQ(row(3), "2222222222");
    EXPECT_EQ(row(4), "3333333333");
}

TEST_F(RegionTest, LimitsOutsideTheWindowDoNothing) {
    std::string before = row(0) + row(1) + row(2) + row(3) + row(4);
    win_scroll_region_up(0, 4, 0, 11);
    win_scroll_region_down(0, 6, 0, 10);
    win_scroll_region_up(-1, 2, 0, 10);
    EXPECT_EQ(row(0) + row(1) + row(2) + row(3) + row(4), before);
}

TEST_F(WindowTest, RegionAtTheFramesLimitsStaysInsideTheFrame) {
    // A framed window's limits are those of the whole rectangle; the region
    // must still not reach into the frame.
    win_open({.at = {5, 10, 10, 20}, .fill = '.', .attribute = 0x1F, .border = {1, 0x1E}});
    win_puts("abcdefgh\nijklmnop\nqrstuvwx");
    win_scroll_region_up(0, 5, 0, 10);
    EXPECT_EQ(scr_text(6, 10, 10), "\xb3ijklmnop\xb3");
    EXPECT_EQ(scr_text(8, 10, 10), "\xb3        \xb3");
    EXPECT_EQ(scr_text(9, 10, 10), "\xc0" + std::string(8, '\xc4') + "\xd9");
    win_scroll_region_down(0, 5, 0, 10);
    EXPECT_EQ(scr_text(6, 10, 10), "\xb3        \xb3");
    EXPECT_EQ(scr_text(7, 10, 10), "\xb3ijklmnop\xb3");
    EXPECT_EQ(scr_text(9, 10, 10), "\xc0" + std::string(8, '\xc4') + "\xd9");
}

TEST_F(WindowTest, BorderTextGoesIntoTheFrameWhenItFits) {
    const struct {
        uint8_t border;
        int which, column;
        const char* text;
        int row;  // screen row written, -1 for nothing
    } cases[] = {
        {2, 1, 3, "\xb5 Hi \xc6", 5},
        {2, 2, 3, "\xb5 Hi \xc6", 9},
        {2, 0, 3, "\xb5 Hi \xc6", 9},    // anything but 1 is the bottom row
        {2, 2, 14, "\xb5 Hi \xc6", 9},   // ends on the corner: column + length == width
        {2, 2, 15, "\xb5 Hi \xc6", -1},  // one more does not fit
        {0, 1, 3, "Hi", -1},             // no frame
    };
    for (const auto& c : cases) {
        win_open({.at = {5, 10, 10, 30}, .attribute = 0x1F, .border = {c.border, 0x1E}});
        std::string top = scr_text(5, 10, 20), bottom = scr_text(9, 10, 20);
        win_border_text(c.text, c.which, c.column, 0x70);
        size_t length = std::strlen(c.text);
        if (c.row < 0) {
            EXPECT_EQ(scr_text(5, 10, 20), top);
            EXPECT_EQ(scr_text(9, 10, 20), bottom);
        } else {
            EXPECT_EQ(scr_text(c.row, 10 + c.column, static_cast<int>(length)), c.text);
            EXPECT_EQ(attrs(c.row, 10 + c.column, static_cast<int>(length)),
                      run_of(static_cast<int>(length), 0x70));
            EXPECT_EQ(scr_text(c.row == 5 ? 9 : 5, 10, 20), c.row == 5 ? bottom : top);
        }
        expect_shown();
        win_close();
    }
}

TEST_F(WindowTest, PutsAtCutsAtTheRightEdge) {
    EXPECT_EQ(win_puts_at(0, 0, 7, "x"), 0);
    EXPECT_EQ(ui_error, 4);
    Window* w = win_open({.at = {3, 5, 0, 80}, .attribute = 0x07});
    EXPECT_EQ(win_puts_at(0, 0, 0x70, std::string(87, 'h').c_str()), 1);
    EXPECT_EQ(ui_error, 0);
    EXPECT_EQ(scr_text(3), std::string(80, 'h'));
    EXPECT_EQ(scr_text(4), std::string(80, ' '));
    EXPECT_EQ(w->cursor_col, 80);
    EXPECT_EQ(win_puts_at(5, 2, 0x70, "outside"), 1);  // below the inner area: nothing
    EXPECT_EQ(scr_text(5, 5, 7), "       ");
    win_puts_at(3, 1, 0x70, "ab");
    EXPECT_EQ(w->cursor_col, 5);
    EXPECT_EQ(w->cursor_row, 1);
    expect_shown();
}

TEST_F(WindowTest, PutsInWritesThroughCoveringWindows) {
    Window* low = win_open({.at = {2, 8, 0, 40}, .attribute = 0x1F, .border = {1, 0x1E}});
    Window* top = win_open({.at = {1, 10, 10, 30}, .attribute = 0x2F});
    EXPECT_EQ(win_puts_in(low, 5, 1, 0x4E, "help line"), 1);
    EXPECT_EQ(scr_text(4, 6, 9), "help line");  // shows over the top window
    EXPECT_EQ(win_current(), top);
    win_close();
    EXPECT_EQ(scr_text(4, 6, 9), "help line");  // and stays in the low window
    EXPECT_EQ(win_puts_in(top, 0, 0, 7, "x"), 0);
    EXPECT_EQ(ui_error, 3);
}

TEST_F(WindowTest, CentredTextAndCursorPositioning) {
    Window* w =
        win_open({.at = {5, 10, 10, 30}, .fill = '.', .attribute = 0x1F, .border = {1, 0x1E}});
    win_gotoxy(0, 1);
    win_puts_centred("abcd");  // inner width 18: column 7
    EXPECT_EQ(scr_text(7, 11, 18), ".......abcd.......");
    win_puts_centred("1234567890123456789");  // longer than the width: nothing
    EXPECT_EQ(scr_text(7, 11, 18), ".......abcd.......");
    EXPECT_EQ(win_gotoxy(81, 0), 0);
    EXPECT_EQ(ui_error, 1);
    EXPECT_EQ(win_gotoxy(2, 1), 1);
    EXPECT_EQ(con_headless_cursor_row(), 7);
    EXPECT_EQ(con_headless_cursor_col(), 13);
    win_puts("x");
    win_clear();
    EXPECT_EQ(scr_text(7, 11, 18), std::string(18, '.'));
    EXPECT_EQ(w->cursor_col, 0);
    EXPECT_EQ(w->cursor_row, 0);
}

}  // namespace

namespace {

// The characters the headless console shows on a row, as UTF-8.
std::string console_row(int row, int col, int width) {
    std::u32string text;
    for (int c = col; c < col + width; ++c) text += con_headless_char(row, c);
    return utf8_from(text);
}

TEST_F(WindowTest, CellsCarryCharactersCp437Lacks) {
    background();
    Window* w = win_open({.at = {2, 8, 10, 30}, .attribute = 0x1F});
    // Cyrillic takes the glyph plane; the byte is the stand-in. Characters
    // CP437 has (é, ─) and control characters stay bytes, shown as glyphs.
    win_puts_utf8_at(0, 0, 0x1E, "Жé─\x01!Я");
    EXPECT_EQ(scr_utf8(2, 10, 7), "Жé─☺!Я ");
    EXPECT_EQ(scr_text(2, 10, 6), "?\x82\xC4\x01!?");
    EXPECT_EQ(attrs(2, 10, 6), run_of(6, 0x1E));
    EXPECT_EQ(console_row(2, 10, 7), "Жé─☺!Я ");
    expect_shown();

    // A window above hides the glyphs; closing it brings them back.
    win_open({.at = {1, 4, 8, 14}, .fill = 'x', .attribute = 0x70});
    EXPECT_EQ(console_row(2, 10, 6), "xxxx!Я");
    win_close();
    EXPECT_EQ(console_row(2, 10, 7), "Жé─☺!Я ");

    // Scrolling moves them with their bytes; a byte written over a glyph
    // shows as itself.
    win_scroll_down();
    EXPECT_EQ(console_row(3, 10, 6), "Жé─☺!Я");
    EXPECT_EQ(console_row(2, 10, 6), "      ");
    win_puts_at(0, 1, 0x1F, "A");
    EXPECT_EQ(console_row(3, 10, 2), "Aé");
    win_clear();
    EXPECT_EQ(console_row(3, 10, 6), "      ");
    EXPECT_EQ(scr_unicode(3, 15), U' ');
    expect_shown();

    // Cut at the right edge, like win_puts_at; an invalid UTF-8 byte is U+FFFD.
    win_puts_utf8_at(17, 0, 0x1F, "ab\xffЖЖ");
    EXPECT_EQ(console_row(2, 27, 3), "ab\uFFFD");
    EXPECT_EQ(w->cursor_col, 20);
    expect_shown();
}

// Text from other systems: a backspace, carriage return or line feed is a
// glyph on the screen, never a cursor move that overwrites what was drawn.
TEST_F(WindowTest, GlyphTextNeverMovesTheCursor) {
    win_open({.at = {2, 6, 0, 40}, .attribute = 0x07});
    win_puts_at(0, 1, 0x07, "second row stays");
    win_printf_glyphs_at(0, 0, 0x0F, "%s|", "ABC\b\b\bXYZ\r\n");
    EXPECT_EQ(scr_text(2, 0, 12), "ABC\b\b\bXYZ\r\n|");
    EXPECT_EQ(scr_text(3, 0, 16), "second row stays");
    // The formatting writer acts on them: "XYZ" over "ABC".
    win_printf_at(0, 2, 0x0F, "%s", "ABC\b\b\bXYZ");
    EXPECT_EQ(scr_text(4, 0, 3), "XYZ");
    expect_shown();
}

}  // namespace
