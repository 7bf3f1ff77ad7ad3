// The type-ahead text of the lists: what a key does to it, the pause that
// starts it anew, and matching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"
#include "tui/typeahead.h"

namespace {

// Passed to typeahead_key as the test of which characters may join the text: here only '0' to '9',
// so 'x' is refused and drops the text.
bool digits(char ch) { return ch >= '0' && ch <= '9'; }

// One scripted key: when it comes, whether typeahead_key reports it taken, and the text expected
// after it.
struct Step {
    uint16_t key;
    uint64_t at_ms;
    bool taken;
    const char* text;  // afterwards
};

// Each pause case times two keys against TYPEAHEAD_PAUSE_MS: '1' at 10 and '2' at 10 + limit + 1
// gives "2", while '2' at exactly 10 + limit gives "12".
TEST(TypeAhead, KeysPausesAndBackspace) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"characters gather",
         {{'1', 10, true, "1"}, {'2', 500, true, "12"}, {'3', 1900, true, "123"}}},
        {"a pause starts anew",
         {{'1', 10, true, "1"}, {'2', 10 + TYPEAHEAD_PAUSE_MS + 1, true, "2"}}},
        {"a pause of exactly the limit does not",
         {{'1', 10, true, "1"}, {'2', 10 + TYPEAHEAD_PAUSE_MS, true, "12"}}},
        {"Backspace takes one back",
         {{'1', 10, true, "1"},
          {'2', 20, true, "12"},
          {KEY_BACKSPACE, 30, true, "1"},
          {'5', 40, true, "15"}}},
        {"Backspace on nothing is the list's",
         {{'1', 10, true, "1"}, {KEY_BACKSPACE, 20, true, ""}, {KEY_BACKSPACE, 30, false, ""}}},
        {"Backspace after a pause is the list's",
         {{'1', 10, true, "1"}, {KEY_BACKSPACE, 5000, false, ""}}},
        {"another character drops the text", {{'1', 10, true, "1"}, {'x', 20, false, ""}}},
        {"a cursor key drops the text", {{'1', 10, true, "1"}, {KEY_DOWN, 20, false, ""}}},
        {"Enter and Esc are no characters",
         {{KEY_ENTER, 10, false, ""}, {'4', 20, true, "4"}, {KEY_ESC, 30, false, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh TypeAhead per case, so no text or last key time carries over from the case
        // before.
        TypeAhead typed;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.at_ms);
            EXPECT_EQ(typeahead_key(&typed, s.key, s.at_ms, digits), s.taken);
            EXPECT_EQ(typed.text, s.text);
        }
    }
}

TEST(TypeAhead, TextIsCappedAndOnlyCharactersCount) {
    TypeAhead typed;
    // Each of TYPEAHEAD_MAX + 5 sevens, 1 ms apart, is still reported taken; only the text stops
    // growing at TYPEAHEAD_MAX.
    for (int i = 0; i < TYPEAHEAD_MAX + 5; ++i)
        EXPECT_TRUE(typeahead_key(&typed, key_for_char('7'), 100 + i, digits));
    EXPECT_EQ(typed.text, std::string(TYPEAHEAD_MAX, '7'));
    EXPECT_EQ(typeahead_char(key_for_char('a')), 'a');
    EXPECT_EQ(typeahead_char(KEY_SPACE), ' ');
    // typeahead_char gives 0 for these, even for 0x48E0, whose low byte is not zero.
    const uint16_t no_characters[] = {KEY_ENTER, KEY_CTRL_ENTER,     KEY_ESC,
                                      KEY_TAB,   KEY_BACKSPACE,      KEY_F10,
                                      KEY_HOME,  0x1400 /* Alt-T */, 0x48E0 /* grey Up */};
    for (uint16_t key : no_characters) EXPECT_EQ(typeahead_char(key), 0) << std::hex << key;
}

// The typed text is compared from the line's first character: "250" inside "2:250/1.0" is no
// match, an empty text matches any line, and a text longer than the line never does.
TEST(TypeAhead, MatchingIsAPrefixInEitherCase) {
    EXPECT_TRUE(typeahead_matches("Harbour Bbs", "harb"));
    EXPECT_TRUE(typeahead_matches("2:250/1.0", "2:250/1"));
    EXPECT_TRUE(typeahead_matches("abc", ""));
    EXPECT_FALSE(typeahead_matches("2:250/1.0", "250"));
    EXPECT_FALSE(typeahead_matches("ab", "abc"));
}

}  // namespace
