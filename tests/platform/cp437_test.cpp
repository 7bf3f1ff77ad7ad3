// The CP437 table: glyphs of the whole code page and the way back.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/console.h"

namespace {

// Each pair gives the UTF-8 text for one byte: the control range shows as display glyphs and 0xFF
// as a no-break space.
TEST(Cp437, BytesShowAsTheirUnicodeCharacters) {
    struct Glyph {
        uint8_t byte;
        const char* utf8;
    };
    const Glyph glyphs[] = {
        {0x00, " "},  {0x01, "☺"}, {0x03, "♥"}, {0x10, "►"}, {0x11, "◄"}, {0x12, "↕"},
        {0x13, "‼"},  {0x14, "¶"}, {0x15, "§"}, {0x16, "▬"}, {0x17, "↨"}, {0x18, "↑"},
        {0x19, "↓"},  {0x1A, "→"}, {0x1B, "←"}, {0x1C, "∟"}, {0x1D, "↔"}, {0x1E, "▲"},
        {0x1F, "▼"},  {'A', "A"},  {'~', "~"},  {0x7F, "⌂"}, {0x84, "ä"}, {0x9E, "₧"},
        {0xB0, "░"},  {0xB1, "▒"}, {0xB2, "▓"}, {0xB3, "│"}, {0xB5, "╡"}, {0xC4, "─"},
        {0xC6, "╞"},  {0xC9, "╔"}, {0xCD, "═"}, {0xBC, "╝"}, {0xDA, "┌"}, {0xD9, "┘"},
        {0xDB, "█"},  {0xDF, "▀"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"},
        {0xFE, "■"},  {0xFF, "\u00A0"},
    };
    // The byte is printed as an int so a failure names it as a number.
    for (const Glyph& g : glyphs)
        EXPECT_EQ(std::string(cp437_to_utf8(g.byte)), g.utf8) << "byte " << int(g.byte);
}

TEST(Cp437, EveryByteHasItsOwnCharacterAndTheUpperHalfMapsBack) {
    std::set<uint32_t> seen;
    // A failed insert means that two bytes share one code point.
    for (int b = 1; b < 256; ++b)
        EXPECT_TRUE(seen.insert(cp437_to_unicode(static_cast<uint8_t>(b))).second) << b;
    // Only the upper half must map back, because control-range glyphs give 0, as the last check
    // shows.
    for (int b = 0x80; b < 256; ++b)
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<uint8_t>(b))), b) << b;
    // Plain ASCII maps to itself.
    EXPECT_EQ(cp437_from_unicode('x'), 'x');
    EXPECT_EQ(cp437_from_unicode(0x20AC), 0);   // the euro sign is not in the code page
    EXPECT_EQ(cp437_from_unicode(0x263A), 0);   // control-range glyphs never become controls
}

}  // namespace
