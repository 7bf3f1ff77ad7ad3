// The character sets: CP437 glyphs of the whole code page and the way
// back, the other 8-bit sets and UTF-8 in both directions, the kludge names
// of the sets, and Linux file names for display.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/codepage.h"

namespace {

// Each pair gives the UTF-8 text cp437_to_utf8 must return for one byte: byte 0 shows as a space,
// 0x01 to 0x1F and 0x7F as display glyphs, and 0xFF as a no-break space.
TEST(Cp437, BytesShowAsTheirUnicodeCharacters) {
    struct Glyph {
        uint8_t byte;
        const char* utf8;
    };
    const Glyph glyphs[] = {
        {0x00, " "}, {0x01, "☺"},      {0x03, "♥"}, {0x10, "►"}, {0x11, "◄"}, {0x12, "↕"},
        {0x13, "‼"}, {0x14, "¶"},      {0x15, "§"}, {0x16, "▬"}, {0x17, "↨"}, {0x18, "↑"},
        {0x19, "↓"}, {0x1A, "→"},      {0x1B, "←"}, {0x1C, "∟"}, {0x1D, "↔"}, {0x1E, "▲"},
        {0x1F, "▼"}, {'A', "A"},       {'~', "~"},  {0x7F, "⌂"}, {0x84, "ä"}, {0x9E, "₧"},
        {0xB0, "░"}, {0xB1, "▒"},      {0xB2, "▓"}, {0xB3, "│"}, {0xB5, "╡"}, {0xC4, "─"},
        {0xC6, "╞"}, {0xC9, "╔"},      {0xCD, "═"}, {0xBC, "╝"}, {0xDA, "┌"}, {0xD9, "┘"},
        {0xDB, "█"}, {0xDF, "▀"},      {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"},
        {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const Glyph& g : glyphs)
        EXPECT_EQ(std::string(cp437_to_utf8(g.byte)), g.utf8) << "byte " << int(g.byte);
}

TEST(Cp437, EveryByteHasItsOwnCharacterAndTheUpperHalfMapsBack) {
    std::set<uint32_t> seen;
    // insert's second member is false for a code point already seen, so any two bytes from 1 to
    // 255 that share a character fail here.
    for (int b = 1; b < 256; ++b)
        EXPECT_TRUE(seen.insert(cp437_to_unicode(static_cast<uint8_t>(b))).second) << b;
    // Only the upper half must map back, because control-range glyphs map back to 0, as the last
    // check shows.
    for (int b = 0x80; b < 256; ++b)
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<uint8_t>(b))), b) << b;
    EXPECT_EQ(cp437_from_unicode('x'), 'x');
    EXPECT_EQ(cp437_from_unicode(0x20AC), 0);  // the euro sign is not in the code page
    EXPECT_EQ(cp437_from_unicode(0x263A), 0);  // control-range glyphs never become controls
}

// Characters from the published code charts, a few per set: the generated
// tables must agree with them.
TEST(Charset, BytesDecodeToTheCharactersOfTheirSet) {
    struct Case {
        Charset set;
        const char* bytes;
        std::u32string text;
    };
    // In the invalid UTF-8 row, 0xD0 without a continuation, the lone 0xC0 and the stray 0xAF give
    // one U+FFFD each, the encoded surrogate 0xED 0xA0 0x80 gives three, and the cut-short 0xE2
    // 0x82 gives two: eight in all. Undefined bytes such as CP1251's 0x98 and Latin-1's 0x85 also
    // become U+FFFD, and CP437 decodes 0x01 as U+0001, not as its glyph.
    const Case cases[] = {
        {Charset::CP437, "\x80\x9b\xc4\x01", U"Ç¢─\u0001"},
        {Charset::CP850, "\x80\x9b\xd0\xc4", U"Çøð─"},
        {Charset::CP866, "\x80\x8d\x9f\xa0\xe0\xef\xf0\xf1\xc4", U"АНЯаряЁё─"},
        {Charset::CP1251, "\xc0\xdf\xe0\xff\xa8\xb8\x98", U"АЯаяЁё\uFFFD"},
        {Charset::KOI8_R, "\xe1\xc1\xfa\xda\xb3\xa3\x80", U"АаЗзЁё─"},
        {Charset::LATIN_1, "\xe9\xfc\xa0\x85", U"éü\u00A0\uFFFD"},
        {Charset::UTF_8, "A\xd0\x96\xe2\x82\xac\xf0\x9f\x98\x80", U"AЖ€😀"},
        // Invalid UTF-8: each byte outside a valid sequence is one U+FFFD.
        {Charset::UTF_8, "\xd0\xc0\xaf\xed\xa0\x80\xe2\x82",
         U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {Charset::UTF_8, "x\xd0", U"x\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(charset_decode(c.set, c.bytes), c.text);
    }
}

TEST(Charset, EveryDefinedByteEncodesBackToItself) {
    for (Charset set : {Charset::CP437, Charset::CP850, Charset::CP866, Charset::CP1251,
                        Charset::KOI8_R, Charset::LATIN_1}) {
        SCOPED_TRACE(charset_chrs(set));
        int defined = 0;
        // Each byte from 0x20 up must decode alone to exactly one character, and the first that
        // does not ends the whole test.
        for (int b = 0x20; b < 256; ++b) {
            std::string byte(1, static_cast<char>(b));
            std::u32string text = charset_decode(set, byte);
            ASSERT_EQ(text.size(), 1u);
            // A byte the set leaves undefined decodes to the replacement character and is not
            // expected to encode back.
            if (text[0] == kReplacementChar) continue;
            ++defined;
            std::string back;
            EXPECT_TRUE(charset_encode(set, text, &back)) << b;
            EXPECT_EQ(back, byte) << b;
        }
        // Of the 224 bytes tried, at least 190 must be defined in each set.
        EXPECT_GE(defined, 0xFF - 0x20 - 33);  // Latin-1 leaves out the 32 C1 controls
    }
}

TEST(Charset, EncodingRefusesWhatTheSetLacks) {
    std::string out;
    EXPECT_TRUE(charset_encode(Charset::CP866, U"Привет, мир!", &out));
    // П is 0x8F and р is 0xE0 in CP866, and the comma, space and exclamation mark stay as they
    // are.
    EXPECT_EQ(out, "\x8f\xe0\xa8\xa2\xa5\xe2, \xac\xa8\xe0!");
    // One missing character fails the whole string: CP437 has no Cyrillic, and CP866 has neither
    // the euro sign nor é.
    EXPECT_FALSE(charset_encode(Charset::CP437, U"Привет", &out));
    EXPECT_FALSE(charset_encode(Charset::CP866, U"€", &out));
    EXPECT_FALSE(charset_encode(Charset::CP866, U"é", &out));
    EXPECT_TRUE(charset_encode(Charset::UTF_8, U"é€Ж", &out));
    // é takes two bytes, € three and Ж two, so seven in all.
    EXPECT_EQ(out, "\xc3\xa9\xe2\x82\xac\xd0\x96");
    EXPECT_FALSE(charset_holds(Charset::UTF_8, 0xD800));
    EXPECT_FALSE(charset_holds(Charset::CP437, 0x263A));  // a control-range glyph is no character
}

TEST(Charset, KludgesNameTheirSets) {
    struct Case {
        const char* kludge;
        const char* value;
        bool known;
        Charset set;
    };
    // The known rows show the value read in any case, with a leading colon or space and a trailing
    // carriage return skipped, and IBMPC taken as CP437. Code page 852, an unknown name, an empty
    // value, a longer name that only starts like a known one, and a kludge that names no set are
    // refused.
    const Case cases[] = {
        {"CHRS", "CP866 2", true, Charset::CP866},
        {"CHRS", ": cp866 2\r", true, Charset::CP866},
        {"CHRS", "IBMPC 2", true, Charset::CP437},
        {"CHRS", "CP850 2", true, Charset::CP850},
        {"CHRS", "CP1251 2", true, Charset::CP1251},
        {"CHRS", "KOI8-R 2", true, Charset::KOI8_R},
        {"CHRS", "LATIN-1 2", true, Charset::LATIN_1},
        {"CHRS", "UTF-8 4", true, Charset::UTF_8},
        {"CHARSET", "ISO-8859-1", true, Charset::LATIN_1},
        {"CODEPAGE", "866", true, Charset::CP866},
        {"CODEPAGE", " 1251", true, Charset::CP1251},
        {"CODEPAGE", "852", false, Charset::CP437},
        {"CHRS", "+7_FIDO 1", false, Charset::CP437},
        {"CHRS", "", false, Charset::CP437},
        {"CHRS", "CP8666 2", false, Charset::CP437},
        {"MSGID", "CP866 2", false, Charset::CP437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kludge) + " " + c.value);
        // set starts at CP437 and the refused rows expect CP437, so these rows also check that a
        // refused kludge leaves it so.
        Charset set = Charset::CP437;
        EXPECT_EQ(charset_from_kludge(c.kludge, c.value, &set), c.known);
        EXPECT_EQ(set, c.set);
    }
    Charset set{};
    // Every set's own CHRS name, as charset_chrs gives it, must read back as that set.
    for (Charset s : {Charset::CP437, Charset::CP850, Charset::CP866, Charset::CP1251,
                      Charset::KOI8_R, Charset::LATIN_1, Charset::UTF_8}) {
        ASSERT_TRUE(charset_from_kludge("CHRS", charset_chrs(s), &set)) << charset_chrs(s);
        EXPECT_EQ(set, s);
    }
}

// Valid UTF-8 is shown as it stands, while any other byte, including both bytes of a validly
// encoded C1 control, becomes a backslash, x and two upper-case hex digits. Newline, carriage
// return and tab take their C escapes.
TEST(Utf8, FileNamesShowValidUtf8AndEscapeTheRest) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"\xc3\xbcn\xc3\xaf"
         "c\xc3\xb8"
         "d\xc3\xa9.txt",
         "ünïcødé.txt"},
        {"\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.zip", "отчёт.zip"},
        {"caf\xe9.txt", "caf\\xE9.txt"},  // Latin-1 byte
        {"a\x01"
         "b\x7f",
         "a\\x01b\\x7F"},                               // control bytes
        {"evil\n^victim\r\t", "evil\\n^victim\\r\\t"},  // line controls by name
        {"\xc2\x85", "\\xC2\\x85"},                     // a C1 control shows both bytes
        {"\xe2\x82", "\\xE2\\x82"},                     // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_display_name(c.name), c.shown);
        // utf8_length and the UTF-8 decoder must agree on the shown name's length; for example,
        // the shown caf name with its escaped 0xE9 is 11 ASCII characters both ways.
        EXPECT_EQ(utf8_length(utf8_display_name(c.name)),
                  charset_decode(Charset::UTF_8, utf8_display_name(c.name)).size());
    }
}

// Letters, box drawing, the euro sign and the no-break space take one cell; controls, C1 controls,
// a combining accent, a zero-width space, wide CJK, emoji, U+FFFF, a surrogate and a value past
// U+10FFFF do not.
TEST(Unicode, SingleCellCharacters) {
    for (char32_t ch : {U'A', U'é', U'Ж', U'─', U'€', U'\u00A0'})
        EXPECT_TRUE(unicode_single_cell(ch)) << static_cast<uint32_t>(ch);
    for (char32_t ch : {U'\u0001', U'\u007F', U'\u0085', U'\u0301', U'\u200B', U'中', U'😀',
                        U'\uFFFF', char32_t(0xD800), char32_t(0x110000)})
        EXPECT_FALSE(unicode_single_cell(ch)) << static_cast<uint32_t>(ch);
}

}  // namespace
