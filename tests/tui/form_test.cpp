// Input fields and forms under scripted keys: templates, the first-key
// replacement, editing keys at the text's end, undo on Esc, moving between
// fields, hot keys and key readers; Unicode fields and their limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tests/tui/widget_fixture.h"
#include "tui/form.h"

namespace {

enum { FIELD_COL = 5, FIELD_ROW = 1 };

class FieldTest : public WidgetTest {
  protected:
    void SetUp() override {
        WidgetTest::SetUp();
        win_open({.at = {0, 10, 0, 60}, .attribute = 0x07});
    }
    static uint16_t edit(const char* tmpl, char* value, int options = 0,
                         const HotKey* hot_keys = nullptr) {
        return field_edit(tmpl, value, FIELD_COL, FIELD_ROW, 0x70, options, hot_keys);
    }
};

TEST_F(FieldTest, TemplateCharactersFilterAndConvert) {
    const struct {
        const char* tmpl;
        const char* typed;
        const char* stored;
    } cases[] = {
        {"000", "1a2", "12"},
        {"FFFFFFFF", "Ab/c.Txt", "Ab/c.Txt"},  // paths keep their case
        {"UUUU", "ab1z", "AB1Z"},
        {"LLLL", "ABc1", "abc1"},
        {"NNNNNNN", "abc def", "Abc Def"},
        {"NNNNNNN", "ABC DEF", "Abc Def"},
        {"Y", "n", "N"},
        {"YY", "xyq", "Y"},
        {"llll", "AbC", "AbC"},    // not a template character
        {"????", "a B~", "a B~"},  // blanks typed are kept
        {"0U", "a1b", "1B"},       // each position has its own rule
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl + std::string(" ") + c.typed);
        char value[16] = "";
        type(c.typed);
        keys({KEY_ENTER});
        EXPECT_EQ(edit(c.tmpl, value), KEY_ENTER);
        EXPECT_STREQ(value, c.stored);
        EXPECT_EQ(ui_error, 0);
    }
}

TEST_F(FieldTest, WorkingCopyShowsFillInTheEditAttribute) {
    char value[8] = "ab";
    keys({KEY_LEFT, KEY_ENTER});
    EXPECT_EQ(edit("?????", value), KEY_ENTER);
    EXPECT_EQ(scr_text(FIELD_ROW, FIELD_COL, 6), "ab\xB1\xB1\xB1 ");
    EXPECT_EQ(attrs(FIELD_ROW, FIELD_COL, 6), run_of(5, 0x70) + "\x07");
    EXPECT_EQ(con_headless_cursor_row(), FIELD_ROW);
    EXPECT_EQ(con_headless_cursor_col(), FIELD_COL + 1);
}

TEST_F(FieldTest, FirstKeyReplacesTheValue) {
    const struct {
        const char* tmpl;
        const char* value;
        int options;
        std::vector<uint16_t> keys;
        const char* stored;
    } cases[] = {
        {"000", "123", FIELD_REPLACE, {'x', '4'}, "4"},  // even a refused key empties it
        {"000", "123", 0, {'4'}, "124"},
        {"?????", "abc", FIELD_REPLACE, {KEY_LEFT, 'x'}, "abxc"},  // a cursor key came first
        {"?????", "abc", FIELD_REPLACE, {KEY_BACKSPACE, 'x'}, "abx"},
        {"?????", "abc", FIELD_REPLACE, {}, "abc"},
        {"?????", "abc", FIELD_EMPTY, {'x'}, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        char value[8];
        strcpy(value, c.value);
        for (uint16_t key : c.keys) keys({key});
        keys({KEY_ENTER});
        EXPECT_EQ(edit(c.tmpl, value, c.options), KEY_ENTER);
        EXPECT_STREQ(value, c.stored);
    }
}

TEST_F(FieldTest, EditingKeysAtTheTextsEnd) {
    const struct {
        const char* tmpl;
        const char* value;
        std::vector<uint16_t> keys;
        const char* stored;
        int cursor;  // column in the field afterwards
    } cases[] = {
        {"??????????", "abc", {KEY_HOME, KEY_END}, "abc", 3},
        {"??????????", "abc", {KEY_END, KEY_RIGHT, 'd'}, "abcd", 4},
        {"??????????", "abc", {KEY_END, KEY_DEL}, "abc", 3},
        {"??????????", "a", {KEY_BACKSPACE, KEY_RIGHT, KEY_END, 'x', 'y'}, "xy", 2},
        {"??????????", "abc", {KEY_HOME, KEY_RIGHT, KEY_BACKSPACE, KEY_DEL}, "c", 0},
        {"??????????", "abc", {KEY_HOME, KEY_BACKSPACE}, "abc", 0},
        // Inserting into a full field drops its last character.
        {"?????", "abcde", {KEY_HOME, 'X'}, "Xabcd", 1},
        {"?????", "abcde", {KEY_END, 'X'}, "abcdX", 4},
        {"?????", "", {'a', 'b', 'c', 'd', 'e', 'f', 'g'}, "abcdg", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        char value[16];
        strcpy(value, c.value);
        for (uint16_t key : c.keys) keys({key});
        keys({KEY_ENTER});
        EXPECT_EQ(edit(c.tmpl, value), KEY_ENTER);
        EXPECT_STREQ(value, c.stored);
        EXPECT_EQ(con_headless_cursor_col(), FIELD_COL + c.cursor);
    }
}

TEST_F(FieldTest, EndingKeys) {
    char value[8] = "abc";
    type("xyz");
    keys({KEY_ESC});
    EXPECT_EQ(edit("?????", value), KEY_ESC);
    EXPECT_STREQ(value, "abc");
    EXPECT_EQ(ui_error, 6);

    // Up and Down end the field only when its options allow them.
    keys({KEY_UP, KEY_DOWN, 'd', KEY_CTRL_ENTER});
    EXPECT_EQ(edit("?????", value), KEY_CTRL_ENTER);
    EXPECT_STREQ(value, "abcd");
    keys({'e', KEY_UP});
    EXPECT_EQ(edit("?????", value, FIELD_UP_ENDS), KEY_UP);
    EXPECT_STREQ(value, "abcde");
    keys({KEY_HOME, 'f', KEY_DOWN});
    EXPECT_EQ(edit("??????", value, FIELD_DOWN_ENDS), KEY_DOWN);
    EXPECT_STREQ(value, "fabcde");

    std::string too_long(FIELD_MAX_WIDTH + 1, '?');
    EXPECT_EQ(edit(too_long.c_str(), value), 0);
    EXPECT_EQ(ui_error, 5);
}

// A field of the PC code page refuses a character CP437 lacks with the
// bell; a Unicode field takes every character one cell shows and keeps it
// as UTF-8, and refuses the rest aloud with the field as it was.
TEST_F(FieldTest, UnicodeFieldsTakeWhatACellShows) {
    const struct {
        const char* what;
        const char* tmpl;
        int options;
        const char* value;
        const char* typed;  // UTF-8, as a terminal sends it
        const char* stored;
        int bells;
    } cases[] = {
        {"CP437 field", "?????", 0, "", "a\xd0\x96\xc3\xa9", "a\x82", 1},
        {"Cyrillic, Latin-1 and the euro sign", "?????", FIELD_UNICODE, "",
         "\xd0\x96\xc3\xa9\xe2\x82\xac", "\xd0\x96\xc3\xa9\xe2\x82\xac", 0},
        {"a wide ideograph and a combining mark", "?????", FIELD_UNICODE, "a",
         "\xe4\xb8\xad"
         "b\xcc\x81",
         "ab", 2},
        {"a full field takes no more", "???", FIELD_UNICODE, "\xd0\x96\xd0\x96", "ab",
         "\xd0\x96\xd0\x96"
         "a",
         1},
        {"templates fold ASCII only", "UUNN", FIELD_UNICODE, "",
         "\xd0\xb6"
         "a \xd0\xb6",
         "\xd0\xb6"
         "A \xd0\xb6",
         0},
        {"digits only", "00", FIELD_UNICODE, "",
         "\xd0\x96"
         "1",
         "1", 1},
        {"a refused first key does not empty the field", "?????", FIELD_UNICODE | FIELD_REPLACE,
         "abc", "\xe4\xb8\xad", "abc", 1},
        {"the first key taken does", "?????", FIELD_UNICODE | FIELD_REPLACE, "abc",
         "\xe4\xb8\xad\xd0\x96", "\xd0\x96", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        con_headless_clear();
        char value[32];
        strcpy(value, c.value);
        con_headless_push_utf8(c.typed);
        keys({KEY_ENTER});
        EXPECT_EQ(edit(c.tmpl, value, c.options), KEY_ENTER);
        EXPECT_STREQ(value, c.stored);
        EXPECT_EQ(con_headless_bells(), c.bells);
    }
}

// Cursor, width and the screen count characters, not bytes; a value that
// is not UTF-8 survives a field left unchanged.
TEST_F(FieldTest, UnicodeFieldsCountCharacters) {
    char value[field_utf8_room(4)] = "\xd0\x96\xd0\x96";  // ЖЖ
    keys({KEY_HOME, KEY_RIGHT});
    con_headless_push_utf8("\xe2\x82\xac");
    con_headless_push_snapshot();
    keys({KEY_ENTER});
    EXPECT_EQ(edit("????", value, FIELD_UNICODE), KEY_ENTER);
    EXPECT_STREQ(value, "\xd0\x96\xe2\x82\xac\xd0\x96");
    std::u32string shown = con_headless_snapshot_chars(0).substr(FIELD_ROW * 80 + FIELD_COL, 5);
    EXPECT_EQ(shown, U"\u0416\u20ac\u0416\u2592 ");
    EXPECT_EQ(con_headless_cursor_col(), FIELD_COL + 2);

    char latin1[field_utf8_room(8)] = "caf\xe9";
    keys({KEY_ENTER});
    EXPECT_EQ(edit("????????", latin1, FIELD_UNICODE), KEY_ENTER);
    EXPECT_STREQ(latin1, "caf\xe9");
    keys({KEY_END, 's', KEY_ENTER});
    EXPECT_EQ(edit("????????", latin1, FIELD_UNICODE), KEY_ENTER);
    EXPECT_STREQ(latin1, "caf\xef\xbf\xbds");  // changed: stored as the UTF-8 shown
}

// Forms: three fields at column 10, rows 1 to 3, six characters wide.
enum { FORM_COL = 10 };
const uint16_t KEY_F5 = 0x3F00, KEY_F6 = 0x4000;

std::string g_entered;
HotKeyAction note_field(const Form& form) {
    return [&form] { g_entered += std::to_string(form_field_id(form)) + " "; };
}
uint16_t map_f10() {
    uint16_t key = kbd_getkey();
    return key == KEY_F10 ? static_cast<uint16_t>(KEY_CTRL_ENTER) : key;
}

class FormTest : public FieldTest {
  protected:
    Form form;
    char one[8] = "one";
    char two[8] = "two";
    char three[8] = "three";
    void SetUp() override {
        FieldTest::SetUp();
        g_entered.clear();
        ASSERT_EQ(form_begin(form, 0x1F, 0x70), 1);
        char* values[] = {one, two, three};
        for (int i = 0; i < 3; i++) {
            form_field(form, FORM_COL, 1 + i, 0, i + 1, values[i], "??????");
            form_field_hooks(form, note_field(form));
        }
    }
};

TEST_F(FormTest, MovesBetweenFieldsAndEnterOnTheLastAccepts) {
    // Up on the first field and Down on the last are ignored: the cursor
    // stays where Home put it.
    keys({KEY_HOME, KEY_UP, '1', KEY_ENTER, KEY_UP, KEY_DOWN, '2', KEY_DOWN, KEY_HOME, KEY_DOWN,
          '3', KEY_ENTER});
    EXPECT_EQ(form_run(form), 1);
    EXPECT_EQ(g_entered, "1 2 1 2 3 ");
    EXPECT_STREQ(one, "1one");
    EXPECT_STREQ(two, "two2");
    EXPECT_STREQ(three, "3three");
    // Every field is shown again in the display attribute, padded with blanks.
    EXPECT_EQ(scr_text(1, FORM_COL, 7), "1one   ");
    EXPECT_EQ(attrs(1, FORM_COL, 7), run_of(6, 0x1F) + "\x07");
    EXPECT_EQ(scr_text(3, FORM_COL, 6), "3three");
    EXPECT_EQ(attrs(3, FORM_COL, 6), run_of(6, 0x1F));
    // The form is gone: a new one can be begun.
    EXPECT_EQ(form_begin(form, 0x1F, 0x70), 1);
    form_run(form);
}

TEST_F(FormTest, EscRestoresEveryField) {
    keys({'1', KEY_DOWN, KEY_HOME, 'X', KEY_ENTER, 'z', KEY_ESC});
    EXPECT_EQ(form_run(form), 0);
    EXPECT_EQ(ui_error, 6);
    EXPECT_STREQ(one, "one");
    EXPECT_STREQ(two, "two");
    EXPECT_STREQ(three, "three");
}

TEST_F(FormTest, HotKeysAcceptOrCancel) {
    form_hotkey(form, KEY_F5, [this] { form_accept(form); });
    form_hotkey(form, KEY_F6, [this] { form_cancel(form); });
    keys({KEY_DOWN, '2', KEY_F5});
    EXPECT_EQ(form_run(form), 1);
    EXPECT_STREQ(two, "two2");  // the field being edited is stored

    ASSERT_EQ(form_begin(form, 0x1F, 0x70), 1);
    form_hotkey(form, KEY_F6, [this] { form_cancel(form); });
    form_field(form, FORM_COL, 1, 0, 1, one, "??????");
    form_field(form, FORM_COL, 2, 0, 2, two, "??????");
    keys({'1', KEY_DOWN, '2', KEY_F6});
    EXPECT_EQ(form_run(form), 0);
    EXPECT_EQ(ui_error, 6);
    EXPECT_STREQ(one, "one");
    EXPECT_STREQ(two, "two2");
}

TEST_F(FormTest, KeyReaderFeedsTheFields) {
    form_set_key_reader(form, map_f10);
    keys({'1', KEY_F10});
    EXPECT_EQ(form_run(form), 1);
    EXPECT_STREQ(one, "one1");
}

// At most `limit` bytes of UTF-8.
bool fits_bytes(std::u32string_view text, size_t limit) { return utf8_from(text).size() <= limit; }

// A form's Unicode field: cut to its width in characters at once, shown
// through the screen's Unicode cells, and a character its `fits` refuses
// is refused as it is typed.
TEST_F(FieldTest, FormUnicodeFieldsAndTheirLimit) {
    char value[field_utf8_room(4)] = "\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96";  // 5 x Ж
    Form form;
    ASSERT_EQ(form_begin(form, 0x1F, 0x70), 1);
    ASSERT_EQ(form_field(form, FORM_COL, 1, FIELD_UNICODE, 1, value, "????"), 1);
    EXPECT_STREQ(value, "\xd0\x96\xd0\x96\xd0\x96\xd0\x96");
    ASSERT_EQ(form_field_fits(form, [](std::u32string_view text) { return fits_bytes(text, 6); }),
              1);
    keys({KEY_BACKSPACE, KEY_BACKSPACE});
    con_headless_push_utf8(
        "\xe2\x82\xac"
        "a");  // 4 + 3 bytes: one too many
    keys({KEY_ENTER});
    EXPECT_EQ(form_run(form), 1);
    const std::string zhe = "\xd0\x96";
    EXPECT_EQ(value, zhe + "a" + zhe);  // typed where the cursor was
    EXPECT_EQ(con_headless_bells(), 1);
    EXPECT_EQ(scr_utf8(1, FORM_COL, 4), zhe + "a" + zhe + " ");
    EXPECT_EQ(attrs(1, FORM_COL, 4), run_of(4, 0x1F));
}

TEST_F(FieldTest, FormDefinitionErrors) {
    Form form;
    char value[8] = "abc";
    EXPECT_EQ(form_field(form, 0, 0, 0, 1, value, "??"), 0);
    EXPECT_EQ(ui_error, 9);
    EXPECT_EQ(form_run(form), 0);
    EXPECT_EQ(ui_error, 9);

    ASSERT_EQ(form_begin(form, 0x1F, 0x70), 1);
    EXPECT_EQ(form_begin(form, 0x1F, 0x70), 0);
    EXPECT_EQ(ui_error, 7);
    EXPECT_EQ(form_field_hooks(form, note_field(form)), 0);
    EXPECT_EQ(ui_error, 9);
    // A value longer than its template is cut in the caller's buffer at once.
    EXPECT_EQ(form_field(form, 0, 0, 0, 1, value, "??"), 1);
    EXPECT_STREQ(value, "ab");
    EXPECT_EQ(form_run(form), 0);  // Esc from the empty key queue
    EXPECT_STREQ(value, "ab");
}

}  // namespace
