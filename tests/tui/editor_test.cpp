// The text editor under scripted keys: wrapping, splitting and joining
// lines, Tab, cursor movement at the ends, scrolling, line capacity and
// the caller's filter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/tui/widget_fixture.h"
#include "tui/editor.h"

namespace {

// The editor as message entry opens it: rows 5 to 24, 80 columns, no frame
// (W = 79, H = 20).
enum { TOP = 5 };

struct Result {
    std::vector<std::string> lines;
    std::vector<int> capacities;
};

class EditorTest : public WidgetTest {
  protected:
    static Result run_editor(const EditFilter& filter = {}) {
        Result result;
        EditLine* first =
            edit_text({.at = {TOP, 25, 0, 80}, .attribute = 0x1F}, nullptr, nullptr, filter);
        EXPECT_NE(first, nullptr);
        for (EditLine* line = first; line; line = line->next) {
            EXPECT_EQ(static_cast<size_t>(line->length),
                      std::char_traits<char32_t>::length(line->text));
            // As CP437 bytes, as the keys were typed.
            std::string text;
            for (int i = 0; i < line->length; ++i) {
                char32_t ch = line->text[i];
                text += static_cast<char>(ch < 0x80 ? ch : cp437_from_unicode(ch));
            }
            result.lines.push_back(text);
            result.capacities.push_back(line->capacity);
        }
        edit_free(first);
        return result;
    }
    // A window row without its trailing blanks.
    static std::string row(int r) {
        std::string text = scr_text(TOP + r, 0, 80);
        return text.erase(text.find_last_not_of(' ') + 1);
    }
    static void expect_cursor(int r, int c) {
        EXPECT_EQ(con_headless_cursor_row(), TOP + r);
        EXPECT_EQ(con_headless_cursor_col(), c);
    }
};

TEST_F(EditorTest, EscAtOnceGivesOneEmptyLine) {
    Result result = run_editor();
    EXPECT_EQ(result.lines, std::vector<std::string>{""});
    EXPECT_EQ(result.capacities, std::vector<int>{256});
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(attrs(TOP, 0, 80), run_of(80, 0x1F));
    expect_cursor(0, 0);
}

TEST_F(EditorTest, LongWordIsCutAfterEightyColumns) {
    type(std::string(85, 'a').c_str());
    Result result = run_editor();
    EXPECT_EQ(result.lines, std::vector<std::string>{std::string(85, 'a')});
    EXPECT_EQ(row(0), std::string(80, 'a'));
    EXPECT_EQ(row(1), "aaaaa");
    EXPECT_EQ(attrs(TOP + 1, 0, 80), run_of(80, 0x1F));
    expect_cursor(1, 5);
}

TEST_F(EditorTest, WordThatNoLongerFitsMovesWhole) {
    const struct {
        const char* word;
        std::string first_row;
        std::string second_row;
        int col;
    } cases[] = {
        {"abc", std::string(75, 'x') + " abc", "", 79},  // fits: cursor after it
        {"abcd", std::string(75, 'x'), "abcd", 4},       // passes the end: moves down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        type((std::string(75, 'x') + " " + c.word).c_str());
        run_editor();
        EXPECT_EQ(row(0), c.first_row);
        EXPECT_EQ(row(1), c.second_row);
        expect_cursor(c.second_row.empty() ? 0 : 1, c.col);
        win_close_all();
    }
}

TEST_F(EditorTest, EditingKeysSplitJoinAndStopAtTheEnds) {
    const struct {
        const char* text;
        std::vector<uint16_t> keys;
        std::vector<std::string> lines;
        int row, col;
    } cases[] = {
        // Enter splits at the cursor; Backspace or Del at the seam joins again.
        {"hello world",
         {KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_ENTER},
         {"hello ", "world"},
         1,
         0},
        {"hello world",
         {KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_ENTER, KEY_BACKSPACE},
         {"hello world"},
         0,
         6},
        {"hello world",
         {KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_ENTER, KEY_UP, KEY_END, KEY_DEL},
         {"hello world"},
         0,
         6},
        {"hello", {KEY_HOME, KEY_DEL, KEY_END, KEY_BACKSPACE, KEY_LEFT}, {"ell"}, 0, 2},
        // Tab: blanks up to the next multiple of 4.
        {"ab", {KEY_TAB, 'c'}, {"ab  c"}, 0, 5},
        {"abcd", {KEY_TAB, 'e'}, {"abcd    e"}, 0, 9},
        // Down on the last row and Right at the end of the text do nothing,
        // and neither do Up and Left at its start.
        {"abc",
         {KEY_ENTER, 'd', 'e', KEY_UP, KEY_DOWN, KEY_DOWN, KEY_RIGHT, 'X'},
         {"abc", "deX"},
         1,
         3},
        {"abc", {KEY_HOME, KEY_UP, KEY_LEFT, 'X'}, {"Xabc"}, 0, 1},
        // Up and Down keep the column where the row is long enough.
        {"abcdef", {KEY_ENTER, 'x', 'y', KEY_UP, KEY_END, KEY_DOWN, 'Z'}, {"abcdef", "xyZ"}, 1, 3},
        {"abcdef",
         {KEY_ENTER, 'x', 'y', KEY_UP, KEY_HOME, KEY_RIGHT, KEY_DOWN, 'Z'},
         {"abcdef", "xZy"},
         1,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lines[0] << " / " << c.keys.size() << " keys");
        type(c.text);
        for (uint16_t key : c.keys) keys({key});
        Result result = run_editor();
        EXPECT_EQ(result.lines, c.lines);
        for (size_t i = 0; i < c.lines.size(); i++) {
            std::string shown = c.lines[i];
            shown.resize(80, ' ');
            EXPECT_EQ(scr_text(TOP + static_cast<int>(i), 0, 80), shown);
        }
        EXPECT_EQ(row(static_cast<int>(c.lines.size())), "");
        expect_cursor(c.row, c.col);
        win_close_all();
    }
}

TEST_F(EditorTest, TabStopsBeforeTheLastColumn) {
    type(std::string(77, 'a').c_str());
    keys({KEY_TAB});
    Result result = run_editor();
    EXPECT_EQ(result.lines, std::vector<std::string>{std::string(77, 'a') + "  "});
    expect_cursor(0, 79);
}

TEST_F(EditorTest, LineThatGrowsPushesTheRowsBelowDown) {
    type("one");
    keys({KEY_ENTER});
    type("two");
    keys({KEY_ENTER});
    type("three");
    keys({KEY_UP, KEY_UP, KEY_END});
    type(std::string(80, 'x').c_str());
    Result result = run_editor();
    EXPECT_EQ(result.lines,
              (std::vector<std::string>{"one" + std::string(80, 'x'), "two", "three"}));
    EXPECT_EQ(row(0), "one" + std::string(77, 'x'));
    EXPECT_EQ(row(1), "xxx");
    EXPECT_EQ(row(2), "two");
    EXPECT_EQ(row(3), "three");
    EXPECT_EQ(row(4), "");
    expect_cursor(1, 3);
}

TEST_F(EditorTest, LineThatShrinksPullsTheRowsBelowUp) {
    type(std::string(83, 'x').c_str());
    keys({KEY_ENTER});
    type("two");
    keys({KEY_UP, KEY_END, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE});
    Result result = run_editor();
    EXPECT_EQ(result.lines, (std::vector<std::string>{std::string(79, 'x'), "two"}));
    EXPECT_EQ(row(0), std::string(79, 'x'));
    EXPECT_EQ(row(1), "two");
    EXPECT_EQ(row(2), "");
    expect_cursor(0, 79);
}

TEST_F(EditorTest, ViewScrollsWithTheCursor) {
    for (int n = 1; n <= 25; n++) {
        type(("L" + std::to_string(n)).c_str());
        if (n < 25) keys({KEY_ENTER});
    }
    Result result = run_editor();
    ASSERT_EQ(result.lines.size(), 25u);
    EXPECT_EQ(row(0), "L6");
    EXPECT_EQ(row(19), "L25");
    expect_cursor(19, 3);
    win_close_all();

    // Up past the first row scrolls back one row at a time.
    for (int n = 1; n <= 25; n++) {
        type(("L" + std::to_string(n)).c_str());
        if (n < 25) keys({KEY_ENTER});
    }
    repeat(KEY_UP, 21);
    run_editor();
    EXPECT_EQ(row(0), "L4");
    EXPECT_EQ(row(19), "L23");
    expect_cursor(0, 2);
    win_close_all();
}

TEST_F(EditorTest, LinesGrowWithoutLimit) {
    const struct {
        std::string text;
        std::vector<uint16_t> keys;
        std::string after;
        std::vector<int> lengths;
        std::vector<int> capacities;
    } cases[] = {
        {std::string(600, 'a'), {}, "", {600}, {768}},
        // Joining lines that do not fit gives the sum of both capacities.
        {std::string(250, 'a'), {KEY_ENTER}, std::string(10, 'b'), {260}, {512}},
        // The rest of a split line gets room for itself.
        {std::string(600, 'a'), std::vector<uint16_t>(300, KEY_LEFT), "", {300, 300}, {768, 512}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        type(c.text.c_str());
        for (uint16_t key : c.keys) keys({key});
        if (!c.after.empty()) {
            type(c.after.c_str());
            keys({KEY_HOME, KEY_BACKSPACE});
        } else if (!c.keys.empty()) {
            keys({KEY_ENTER});
        }
        Result result = run_editor();
        std::vector<int> lengths;
        for (const std::string& line : result.lines)
            lengths.push_back(static_cast<int>(line.size()));
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(result.capacities, c.capacities);
        win_close_all();
    }
}

// The filter sees each typed character with the text it would join; what
// it refuses is refused aloud (Tab's blanks are no typed characters).
std::vector<std::string> g_seen;
bool refuse_x(char32_t ch) {
    const EditLine* text = edit_live_text();
    g_seen.push_back(std::string(1, static_cast<char>(ch)) + std::to_string(text->length));
    return ch != 'x';
}

TEST_F(EditorTest, TheCallersFilterRefusesAloud) {
    g_seen.clear();
    type("axb");
    keys({KEY_TAB});
    Result result = run_editor(refuse_x);
    EXPECT_EQ(result.lines, std::vector<std::string>{"ab  "});
    EXPECT_EQ(con_headless_bells(), 1);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"a0", "x1", "b1"}));
}

}  // namespace
