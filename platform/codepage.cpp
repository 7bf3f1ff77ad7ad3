// Character sets and Unicode. CP437: every byte of the screen image is
// shown as the character a PC console draws for it, including the glyphs of
// the control range; keyboard input in UTF-8 is mapped back to its byte.
// The other 8-bit sets share ASCII below 0x80 and differ above it; UTF-8 is
// decoded strictly, so no invalid byte passes as a character.
#include "platform/codepage.h"

#include <algorithm>

#include "platform/ascii.h"

namespace {

#include "platform/codepage_tables.inc"

// Indexed by the CP437 byte; each entry is the code point the console draws for that byte. Every
// value is below 0x10000, which Utf8Table relies on to fit each character in three bytes plus its
// terminator.
const uint16_t kUnicode[256] = {
    // 0x00: NUL shows as a blank, the rest of the control range as glyphs
    0x0020,
    0x263A,
    0x263B,
    0x2665,
    0x2666,
    0x2663,
    0x2660,
    0x2022,
    0x25D8,
    0x25CB,
    0x25D9,
    0x2642,
    0x2640,
    0x266A,
    0x266B,
    0x263C,
    0x25BA,
    0x25C4,
    0x2195,
    0x203C,
    0x00B6,
    0x00A7,
    0x25AC,
    0x21A8,
    0x2191,
    0x2193,
    0x2192,
    0x2190,
    0x221F,
    0x2194,
    0x25B2,
    0x25BC,
    // 0x20-0x7E: ASCII
    0x20,
    0x21,
    0x22,
    0x23,
    0x24,
    0x25,
    0x26,
    0x27,
    0x28,
    0x29,
    0x2A,
    0x2B,
    0x2C,
    0x2D,
    0x2E,
    0x2F,
    0x30,
    0x31,
    0x32,
    0x33,
    0x34,
    0x35,
    0x36,
    0x37,
    0x38,
    0x39,
    0x3A,
    0x3B,
    0x3C,
    0x3D,
    0x3E,
    0x3F,
    0x40,
    0x41,
    0x42,
    0x43,
    0x44,
    0x45,
    0x46,
    0x47,
    0x48,
    0x49,
    0x4A,
    0x4B,
    0x4C,
    0x4D,
    0x4E,
    0x4F,
    0x50,
    0x51,
    0x52,
    0x53,
    0x54,
    0x55,
    0x56,
    0x57,
    0x58,
    0x59,
    0x5A,
    0x5B,
    0x5C,
    0x5D,
    0x5E,
    0x5F,
    0x60,
    0x61,
    0x62,
    0x63,
    0x64,
    0x65,
    0x66,
    0x67,
    0x68,
    0x69,
    0x6A,
    0x6B,
    0x6C,
    0x6D,
    0x6E,
    0x6F,
    0x70,
    0x71,
    0x72,
    0x73,
    0x74,
    0x75,
    0x76,
    0x77,
    0x78,
    0x79,
    0x7A,
    0x7B,
    0x7C,
    0x7D,
    0x7E,
    0x2302,
    // 0x80: accented letters and currency
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // 0xB0: shades and box drawing
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0: Greek and mathematics
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

// Each row holds the UTF-8 form of one byte's glyph, NUL-terminated, so cp437_to_utf8 can hand out
// a pointer without building a string per call.
struct Utf8Table {
    char text[256][4];
    Utf8Table() {
        for (int i = 0; i < 256; ++i) {
            std::string utf8;
            utf8_append(&utf8, kUnicode[i]);  // at most three bytes: all in the BMP
            std::copy(utf8.begin(), utf8.end(), text[i]);
            // The terminator lands at index 3 at most, inside the four-byte row.
            text[i][utf8.size()] = 0;
        }
    }
};

}  // namespace

uint32_t cp437_to_unicode(uint8_t ch) { return kUnicode[ch]; }

const char* cp437_to_utf8(uint8_t ch) {
    // Built once, on the first call; later calls only index it.
    static const Utf8Table table;
    return table.text[ch];
}

uint8_t cp437_from_unicode(uint32_t code_point) {
    // ASCII stays as it is; above it only the upper half of the code page
    // is searched, so typed text never turns into control characters.
    if (code_point < 0x80) return static_cast<uint8_t>(code_point);
    // A linear search over the 128 upper bytes where the first byte whose entry matches wins; 0
    // means none, and a caller can tell it from a found byte because a search hit is never below
    // 0x80.
    for (int i = 0x80; i < 256; ++i)
        if (kUnicode[i] == code_point) return static_cast<uint8_t>(i);
    return 0;
}

namespace {

// The upper half of an 8-bit set; null for CP437 (kUnicode) and UTF-8.
const uint16_t* upper_half(Charset set) {
    // Each case returns a generated table of 128 entries indexed by byte minus 0x80; a 0 entry
    // marks a byte the set leaves undefined.
    switch (set) {
    case Charset::CP850: return kCp850;
    case Charset::CP866: return kCp866;
    case Charset::CP1251: return kCp1251;
    case Charset::KOI8_R: return kKoi8r;
    case Charset::LATIN_1: return kLatin1;
    case Charset::CP437:
    case Charset::UTF_8: break;
    }
    return nullptr;
}

// Names of the CHRS and CHARSET kludges and their aliases, folded to upper
// case; "+7_FIDO" and other 7-bit national sets are not read.
struct SetName {
    const char* name;
    Charset set;
};
// Searched in order with ascii_iequal, so lower-case forms such as "koi8-r" match too; several
// aliases map to one set.
const SetName kSetNames[] = {
    {"CP437", Charset::CP437},         {"IBMPC", Charset::CP437},
    {"IBM437", Charset::CP437},        {"PC-8", Charset::CP437},
    {"ASCII", Charset::CP437},         {"US-ASCII", Charset::CP437},
    {"CP850", Charset::CP850},         {"IBM850", Charset::CP850},
    {"CP866", Charset::CP866},         {"IBM866", Charset::CP866},
    {"CP-866", Charset::CP866},        {"CP1251", Charset::CP1251},
    {"WINDOWS-1251", Charset::CP1251}, {"WIN1251", Charset::CP1251},
    {"CP-1251", Charset::CP1251},      {"KOI8-R", Charset::KOI8_R},
    {"KOI8", Charset::KOI8_R},         {"KOI8R", Charset::KOI8_R},
    {"LATIN-1", Charset::LATIN_1},     {"LATIN1", Charset::LATIN_1},
    {"ISO-8859-1", Charset::LATIN_1},  {"ISO8859-1", Charset::LATIN_1},
    {"ISO_8859-1", Charset::LATIN_1},  {"UTF-8", Charset::UTF_8},
    {"UTF8", Charset::UTF_8},
};

// Strips spaces, tabs and colons in front and spaces, tabs, CR and LF behind: " : CP866 2\r"
// becomes "CP866 2".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == ':'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool charset_from_kludge(std::string_view kludge, std::string_view value, Charset* out) {
    value = trimmed(value);
    // The first word names the set; a level number may follow.
    std::string_view word = value.substr(0, value.find_first_of(" \t"));
    // CODEPAGE takes a number compared exactly: "866" gives CP866, while "CP866" or "0866" give
    // false; KOI8-R and Latin-1 have no number here.
    if (ascii_iequal(kludge, "CODEPAGE")) {
        static const struct {
            const char* number;
            Charset set;
        } kNumbers[] = {
            {"437", Charset::CP437},   {"850", Charset::CP850},   {"866", Charset::CP866},
            {"1251", Charset::CP1251}, {"65001", Charset::UTF_8},
        };
        for (const auto& n : kNumbers) {
            if (word == n.number) {
                *out = n.set;
                return true;
            }
        }
        return false;
    }
    // Any other kludge name is not a charset kludge; *out stays untouched on every false return.
    if (!ascii_iequal(kludge, "CHRS") && !ascii_iequal(kludge, "CHARSET")) return false;
    // With value "cp866 2", word is "cp866", which folds to the CP866 entry.
    for (const SetName& n : kSetNames) {
        if (ascii_iequal(word, n.name)) {
            *out = n.set;
            return true;
        }
    }
    return false;
}

// The number after each name is the level written into the kludge; the strings are literals, so
// the pointer stays valid for the whole run.
const char* charset_chrs(Charset set) {
    switch (set) {
    case Charset::CP437: return "CP437 2";
    case Charset::CP850: return "CP850 2";
    case Charset::CP866: return "CP866 2";
    case Charset::CP1251: return "CP1251 2";
    case Charset::KOI8_R: return "KOI8-R 2";
    case Charset::LATIN_1: return "LATIN-1 2";
    case Charset::UTF_8: return "UTF-8 4";
    }
    // Reached only for a value outside the enum's named members; such a value gets CP437.
    return "CP437 2";
}

std::u32string charset_decode(Charset set, std::string_view bytes) {
    std::u32string text;
    // Every input byte yields at most one character, so the reserve covers the whole result.
    text.reserve(bytes.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t length = bytes.size();
    if (set == Charset::UTF_8) {
        for (size_t i = 0; i < length;) {
            char32_t ch = 0;
            size_t n = utf8_next(p + i, length - i, &ch);
            // A byte that starts no valid sequence gives one U+FFFD and the scan resumes at the
            // next byte: C3 28 decodes to U+FFFD then '(' because 28 is no continuation byte.
            text.push_back(n ? ch : kReplacementChar);
            i += n ? n : 1;
        }
        return text;
    }
    // Null here means CP437, whose upper half comes from kUnicode; UTF-8 already returned above.
    const uint16_t* upper = upper_half(set);
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = p[i];
        if (b < 0x80)
            text.push_back(b);
        else if (!upper)
            text.push_back(kUnicode[b]);
        else
            text.push_back(upper[b - 0x80] ? upper[b - 0x80] : kReplacementChar);
    }
    return text;
}

namespace {

// The byte of `ch` in an 8-bit set, or -1. Below 0x80 every set is ASCII;
// control characters are never written for a character.
int byte_in(Charset set, char32_t ch) {
    if (ch < 0x80) return static_cast<int>(ch);
    // CP437 searches kUnicode through cp437_from_unicode; its 0 for no match becomes -1.
    if (set == Charset::CP437) {
        uint8_t b = cp437_from_unicode(ch);
        return b ? b : -1;
    }
    // Only the generated sets reach this point: charset_holds handles UTF-8 before calling here
    // and CP437 returned above, so upper is not null.
    const uint16_t* upper = upper_half(set);
    // Linear search of 128 entries per character; zero slots are skipped as undefined.
    for (int i = 0; i < 128; ++i)
        if (upper[i] != 0 && upper[i] == ch) return 0x80 + i;
    return -1;
}

}  // namespace

bool charset_holds(Charset set, char32_t ch) {
    // UTF-8 holds any Unicode scalar value: everything up to U+10FFFF except the surrogates.
    if (set == Charset::UTF_8) return ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF);
    return byte_in(set, ch) >= 0;
}

// Each character is checked before it is written, so on false out holds the bytes of the
// characters before the first one the set lacks.
bool charset_encode(Charset set, std::u32string_view text, std::string* out) {
    out->clear();
    for (char32_t ch : text) {
        if (!charset_holds(set, ch)) return false;
        if (set == Charset::UTF_8)
            utf8_append(out, ch);
        else
            out->push_back(static_cast<char>(byte_in(set, ch)));
    }
    return true;
}

// Writes the form for the code point's range without checking the code point; charset_encode calls
// charset_holds first. Example: U+00E9 gives 0xC0|(0xE9>>6)=C3 and 0x80|(0xE9&0x3F)=A9.
void utf8_append(std::string* out, char32_t ch) {
    if (ch < 0x80) {
        out->push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out->push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

size_t utf8_next(const unsigned char* bytes, size_t length, char32_t* ch) {
    if (length == 0) return 0;
    unsigned char lead = bytes[0];
    if (lead < 0x80) {
        *ch = lead;
        return 1;
    }
    size_t n;
    char32_t value, minimum;
    // Rejects by lead byte first: C0, C1 and F5 to FF can only start overlong or out-of-range
    // forms, and 80 to BF are continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by length is refused before any continuation byte is read, so the loop
    // never reads past the buffer.
    if (length < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (bytes[i] & 0x3F);
    }
    // The minimum per length rejects overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80
    // 80 decodes to 0x110000 and is refused as beyond U+10FFFF.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *ch = value;
    return n;
}

std::string utf8_from(std::u32string_view text) {
    std::string out;
    for (char32_t ch : text) utf8_append(&out, ch);
    return out;
}

std::string utf8_display_name(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.data());
    for (size_t i = 0; i < name.size();) {
        char32_t ch = 0;
        size_t n = utf8_next(p + i, name.size() - i, &ch);
        // Keeps a valid sequence unless its character is a C0 control, DEL or a C1 control (U+0080
        // to U+009F).
        if (n && ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch <= 0x9F)) {
            out.append(name.substr(i, n));
            i += n;
            continue;
        }
        // An invalid or control byte; a C1 control (two bytes) shows both.
        for (size_t k = 0; k < (n ? n : 1); ++k) {
            unsigned char b = p[i + k];
            // For the bytes 61 09 FF the output is "a\t\xFF": tab gets its short escape, FF starts
            // no sequence and is shown in hex.
            if (b == '\n' || b == '\r' || b == '\t') {
                out += b == '\n' ? "\\n" : b == '\r' ? "\\r" : "\\t";
                continue;
            }
            out += "\\x";
            // Upper nibble, then lower: FF gives "FF", 1B gives "1B".
            out += kHex[p[i + k] >> 4];
            out += kHex[p[i + k] & 0x0F];
        }
        i += n ? n : 1;
    }
    return out;
}

// Each byte that is not a continuation byte (10xxxxxx) counts one, so "é" as C3 A9 counts 1; for
// invalid input the count is not a character count.
size_t utf8_length(std::string_view text) {
    size_t count = 0;
    for (unsigned char b : text)
        if ((b & 0xC0) != 0x80) ++count;
    return count;
}

namespace {

struct Range {
    char32_t first, last;
};

// Combining marks and zero-width characters: they take no cell of their own.
const Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0903},
    {0x093A, 0x094F}, {0x0951, 0x0957}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0000, 0xE0FFF},
};

// East Asian wide and full-width characters, and the emoji: two cells.
const Range kWide[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC}, {0x2E80, 0x303E},
    {0x3041, 0x33FF}, {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFD},
};

// Linear scan; the tables are small and need not be sorted for it.
bool in(const Range* ranges, size_t count, char32_t ch) {
    for (size_t i = 0; i < count; ++i)
        if (ch >= ranges[i].first && ch <= ranges[i].last) return true;
    return false;
}

}  // namespace

bool unicode_single_cell(char32_t ch) {
    // C0 controls, DEL and C1 controls are refused.
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return false;
    // Beyond Unicode or a surrogate.
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
    // Noncharacters: U+FDD0-U+FDEF and the last two of every plane.
    if ((ch >= 0xFDD0 && ch <= 0xFDEF) || (ch & 0xFFFE) == 0xFFFE) return false;
    // Zero-width marks take no cell and wide characters two, so both are refused; for example
    // U+4E00 falls in the 0x4E00-0x9FFF wide range.
    return !in(kZeroWidth, std::size(kZeroWidth), ch) && !in(kWide, std::size(kWide), ch);
}
