// Pick lists under scripted keys: the view around the starting line,
// short lists, paging at the ends, Esc, and hot keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/tui/widget_fixture.h"
#include "tui/pick.h"

namespace {

// The list's window: rows 2 to 11 with a frame, so the inner rows are
// screen rows 3 to 10 (R = 8) and lines start at screen column 11.
enum { TOP = 2, INNER_TOP = 3, ROWS = 8, LINE_COL = 11 };

PickList* g_list = nullptr;
std::vector<std::string> g_snapshot;

// A hot-key operation that records the inner rows as text, and the bar row.
void snapshot() {
    g_snapshot.clear();
    for (int r = 0; r < ROWS; r++) g_snapshot.push_back(scr_text(INNER_TOP + r, LINE_COL, 8));
}

int bar_row() {
    for (int r = 0; r < ROWS; r++) {
        if (scr_attr(INNER_TOP + r, LINE_COL) == 0x70) return r;
    }
    return -1;
}
int g_bar = -2;
void snapshot_with_bar() {
    snapshot();
    g_bar = bar_row();
}

std::string line_text(int n) {
    char text[16];
    snprintf(text, sizeof text, "Line %03d", n);
    return text;
}

// An empty list in a framed window of ten rows.
PickList* framed_list() {
    return pick_create({.window = {.at = {TOP, TOP + 10, 10, 40},
                                   .fill = 0xB0,
                                   .attribute = 0x1F,
                                   .border = {1, 0x1E},
                                   .title = "Lines"},
                        .bar_attribute = 0x70,
                        .line_width = 20});
}

PickList* numbered(int count, int start) {
    PickList* list = framed_list();
    for (int n = 1; n <= count; n++) pick_add(list, line_text(n).c_str(), n, n == start);
    pick_hotkey(list, KEY_F1, snapshot_with_bar);
    return list;
}

std::vector<std::string> lines_from(int first, int count) {
    std::vector<std::string> out;
    for (int n = first; n < first + count; n++) out.push_back(line_text(n));
    return out;
}

class PickTest : public WidgetTest {
  protected:
    void TearDown() override {
        pick_free(g_list);
        g_list = nullptr;
        WidgetTest::TearDown();
    }
};

TEST_F(PickTest, LateStartingLineStandsOnTheLastRow) {
    g_list = numbered(100, 50);
    keys({KEY_F1, KEY_ENTER});
    EXPECT_EQ(pick_run(g_list), KEY_ENTER);
    EXPECT_EQ(g_snapshot, lines_from(43, 8));
    EXPECT_EQ(g_bar, 7);
    EXPECT_EQ(pick_chosen(g_list), 50);
}

std::vector<std::string> g_rows;
void capture_rows() {
    g_rows.clear();
    for (int r = 0; r < 2; r++) {
        g_rows.push_back(scr_text(INNER_TOP + r, LINE_COL - 1, 22));
        std::string a;
        for (int c = LINE_COL - 1; c < LINE_COL + 21; c++)
            a += static_cast<char>(scr_attr(INNER_TOP + r, c));
        g_rows.push_back(a);
    }
}

TEST_F(PickTest, LinesArePaddedToTheLineWidthInTheirAttributes) {
    g_list = numbered(3, 2);
    pick_hotkey(g_list, KEY_F2, capture_rows);
    keys({KEY_F2});
    pick_run(g_list);
    ASSERT_EQ(g_rows.size(), 4u);
    EXPECT_EQ(g_rows[0], "\xB3Line 001            \xB0");  // frame, 20 columns, fill
    EXPECT_EQ(g_rows[1], "\x1E" + run_of(20, 0x1F) + "\x1F");
    EXPECT_EQ(g_rows[2], "\xB3Line 002            \xB0");
    EXPECT_EQ(g_rows[3], "\x1E" + run_of(20, 0x70) + "\x1F");
}

TEST_F(PickTest, ShortListLeavesTheRowsBelowAsFill) {
    g_list = numbered(3, 0);
    std::string fill(8, '\xB0');
    keys({KEY_F1, KEY_UP, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_PGDN, KEY_F1, KEY_ENTER});
    EXPECT_EQ(pick_run(g_list), KEY_ENTER);
    EXPECT_EQ(g_snapshot, (std::vector<std::string>{"Line 001", "Line 002", "Line 003", fill, fill,
                                                    fill, fill, fill}));
    EXPECT_EQ(g_bar, 2);
    EXPECT_EQ(pick_chosen(g_list), 3);
}

TEST_F(PickTest, PagingMovesTheBarFirstAndStopsAtTheEnds) {
    const struct {
        int start;
        std::vector<uint16_t> keys;
        int first_shown;
        int bar;
    } cases[] = {
        {1, {KEY_PGUP}, 1, 0},                                 // nothing above the first line
        {1, {KEY_PGDN}, 1, 7},                                 // bar to the last row first
        {1, {KEY_PGDN, KEY_PGDN}, 8, 7},                       // then R - 1 lines on
        {1, {KEY_PGDN, KEY_PGDN, KEY_PGDN, KEY_PGDN}, 13, 7},  // at most to the end
        {20, {KEY_PGDN, KEY_DOWN}, 13, 7},                     // Down on the last line
        {20, {KEY_PGUP}, 13, 0},
        {20, {KEY_PGUP, KEY_PGUP}, 6, 0},
        {20, {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP}, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start << ", keys " << c.keys.size());
        g_list = numbered(20, c.start);
        for (uint16_t key : c.keys) keys({key});
        keys({KEY_F1, KEY_ENTER});
        EXPECT_EQ(pick_run(g_list), KEY_ENTER);
        EXPECT_EQ(g_snapshot, lines_from(c.first_shown, 8));
        EXPECT_EQ(g_bar, c.bar);
        EXPECT_EQ(pick_chosen(g_list), c.first_shown + c.bar);
        pick_free(g_list);
        g_list = nullptr;
    }
}

TEST_F(PickTest, EscClearsTheChoiceAndTheNextRunStartsOnTheFirstLine) {
    g_list = numbered(20, 12);
    keys({KEY_DOWN, KEY_ESC});
    EXPECT_EQ(pick_run(g_list), KEY_ESC);
    EXPECT_EQ(ui_error, 6);
    EXPECT_EQ(pick_chosen(g_list), 0);
    // The window is closed again.
    EXPECT_EQ(scr_text(INNER_TOP, LINE_COL, 8), std::string(8, ' '));

    keys({KEY_ENTER});
    EXPECT_EQ(pick_run(g_list), KEY_ENTER);
    EXPECT_EQ(pick_chosen(g_list), 1);
}

void rename_and_accept() {
    for (PickItem* item = g_list->first; item; item = item->next) {
        if (item->value == 5) memcpy(item->text, "Renamed ", 8);
    }
    pick_accept(g_list);
    snapshot();
}
void accept_then_cancel() {
    pick_accept(g_list);
    pick_cancel(g_list);
}
void nothing() {}

TEST_F(PickTest, HotKeysAcceptCancelOrGoOn) {
    g_list = numbered(20, 3);
    pick_hotkey(g_list, 0x1E00, rename_and_accept);   // Alt+A
    pick_hotkey(g_list, 0x2E00, accept_then_cancel);  // Alt+C
    pick_hotkey(g_list, 0x3100, nothing);             // Alt+N
    keys({0x3100, KEY_DOWN, KEY_DOWN, 0x1E00, KEY_F1});
    EXPECT_EQ(pick_run(g_list), KEY_ENTER);
    EXPECT_EQ(pick_chosen(g_list), 5);
    EXPECT_EQ(con_headless_pending(), 1u);
    con_headless_clear();

    // Cancel wins when both were requested.
    keys({KEY_DOWN, 0x2E00, KEY_ENTER});
    EXPECT_EQ(pick_run(g_list), KEY_ESC);
    EXPECT_EQ(ui_error, 6);
    EXPECT_EQ(pick_chosen(g_list), 0);
}

void rename_five() {
    for (PickItem* item = g_list->first; item; item = item->next) {
        if (item->value == 5) memcpy(item->text, "Renamed ", 8);
    }
}

TEST_F(PickTest, HotKeyOperationMayChangeTheBarLine) {
    g_list = numbered(20, 5);
    pick_hotkey(g_list, 0x1300, rename_five);  // Alt+R
    keys({0x1300, KEY_F1});
    EXPECT_EQ(pick_run(g_list), KEY_ESC);
    EXPECT_EQ(g_snapshot[4], "Renamed ");
    EXPECT_EQ(g_bar, 4);
}

}  // namespace

namespace {

TEST_F(PickTest, HomeAndEndReachTheFirstAndLastLines) {
    const struct {
        int count, start;
        std::vector<uint16_t> keys;
        int first_shown, bar, chosen;
    } cases[] = {
        {300, 1, {KEY_END}, 293, 7, 300},
        {300, 150, {KEY_HOME}, 1, 0, 1},
        {300, 150, {KEY_END, KEY_HOME, KEY_DOWN}, 1, 1, 2},
        {300, 1, {KEY_END, KEY_UP}, 293, 6, 299},
        {3, 2, {KEY_END}, 1, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count * 1000 + c.start);
        pick_free(g_list);
        g_list = numbered(c.count, c.start);
        for (uint16_t k : c.keys) keys({k});
        keys({KEY_F1, KEY_ENTER});
        EXPECT_EQ(pick_run(g_list), KEY_ENTER);
        EXPECT_EQ(g_snapshot[0], line_text(c.first_shown));
        EXPECT_EQ(g_bar, c.bar);
        EXPECT_EQ(pick_chosen(g_list), c.chosen);
    }
}

}  // namespace

namespace {

// What the type-ahead showed each time: the text, "?" when nothing was
// found, the bar's row and the line on the top row.
std::vector<std::string> g_typed;
void record_typed(const char* typed, bool found, int* calls) {
    *calls += 1;
    g_typed.push_back(std::string(typed) + (found ? "|" : "?|") + std::to_string(bar_row()) + "|" +
                      scr_text(INNER_TOP, LINE_COL, 8));
}

}  // namespace

// Typed text finds a line by its text less leading blanks: off the page the
// found line comes to the top row, on the page only the bar moves.
TEST_F(PickTest, TypeAheadFindsLinesOnAndOffThePage) {
    g_list = numbered(100, 1);
    int calls = 0;
    g_typed.clear();
    pick_set_typeahead(
        g_list, [&calls](const char* typed, bool found) { record_typed(typed, found, &calls); });
    type("line 055");
    keys({KEY_BACKSPACE, KEY_BACKSPACE});
    type("9z");
    keys({KEY_ENTER});
    EXPECT_EQ(pick_run(g_list), KEY_ENTER);
    EXPECT_EQ(pick_chosen(g_list), 90);
    EXPECT_EQ(g_typed, (std::vector<std::string>{
                           "|0|Line 001", "l|0|Line 001", "li|0|Line 001", "lin|0|Line 001",
                           "line|0|Line 001", "line |0|Line 001", "line 0|0|Line 001",
                           "line 05|0|Line 050", "line 055|5|Line 050", "line 05|0|Line 050",
                           "line 0|0|Line 001", "line 09|0|Line 090", "line 09z?|0|Line 090",
                           "|0|Line 090"}));  // Enter drops the text
    EXPECT_EQ(calls, 14);
}

TEST_F(PickTest, TypeAheadStepsByBarWithinThePageAndEndsAtTheLastPage) {
    g_list = numbered(100, 1);
    pick_set_typeahead(g_list, nullptr);
    type("line 006");
    keys({KEY_F1});
    type("LINE 099");  // too few lines follow: the page ends with the last
    keys({KEY_F1, KEY_ENTER});
    pick_run(g_list);
    EXPECT_EQ(pick_chosen(g_list), 99);
    EXPECT_EQ(g_snapshot, lines_from(93, 8));
    EXPECT_EQ(g_bar, 6);
}

// Find texts replace the line's text; hot keys stay hot keys, and any key
// that is not typed text starts the text anew.
TEST_F(PickTest, TypeAheadUsesFindTextsAndLeavesHotKeysAlone) {
    g_list = framed_list();
    const struct {
        const char* text;
        const char* find;
    } lines[] = {{" 10  Alpha", "10\nAlpha\nZed"},
                 {" 20  Beta", "20\nBeta\nYves"},
                 {" 30  Gamma", "30\nGamma\nAnn"}};
    for (int i = 0; i < 3; ++i) {
        pick_add(g_list, lines[i].text, i, i == 0);
        pick_set_find(g_list, lines[i].find);
    }
    pick_hotkey(g_list, key_for_char('x'), snapshot_with_bar);
    pick_set_typeahead(g_list, nullptr);
    const struct {
        const char* typed;
        int chosen;
    } cases[] = {
        {"20", 1}, {"yv", 1}, {"a", 0}, {"an", 2}, {"3", 2}, {"zzz", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(c.typed);
        keys({KEY_ENTER});
        EXPECT_EQ(pick_run(g_list), KEY_ENTER);
        EXPECT_EQ(pick_chosen(g_list), c.chosen);
        // The chosen line is where the next run starts: back to the first.
        type("10");
        keys({KEY_ENTER});
        pick_run(g_list);
    }
    // "x" is the list's hot key, so "2x" is "2" and then the hot key; the
    // next "0" starts a text of its own and finds nothing.
    g_bar = -2;
    type("2x0");
    keys({KEY_ENTER});
    pick_run(g_list);
    EXPECT_EQ(g_bar, 1);
    EXPECT_EQ(pick_chosen(g_list), 1);
}
