// Character sets: the PC code page 437 of the screen cells, the other sets
// that mail arrives in (CP850, CP866, CP1251, KOI8-R, Latin-1, UTF-8) and
// the FTS-5003 names that kludge lines give them, and UTF-8 for terminal
// text and Linux file names. Every conversion table lives here; the tables
// of the 8-bit sets are generated once (tools/codepages/codepages.py).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// CP437 to UTF-8 (terminal output) and back (terminal input, 0 if none).
// Every byte has a glyph, the control range included (0 shows blank).
const char* cp437_to_utf8(uint8_t ch);
uint32_t cp437_to_unicode(uint8_t ch);
uint8_t cp437_from_unicode(uint32_t code_point);

enum class Charset : uint8_t { CP437, CP850, CP866, CP1251, KOI8_R, LATIN_1, UTF_8 };

constexpr char32_t kReplacementChar = 0xFFFD;

// The set a kludge line names: `kludge` is "CHRS" (FTS-5003, "CP866 2"),
// "CHARSET" (same names, older) or "CODEPAGE" (a number, "866"). Names
// fold case and accept the usual aliases (IBMPC, KOI8, ISO-8859-1 ...).
// False for a kludge or a set this program does not know.
bool charset_from_kludge(std::string_view kludge, std::string_view value, Charset* out);
// The value of the CHRS kludge that names `set` ("CP866 2", "UTF-8 4").
const char* charset_chrs(Charset set);

// Text in `set` as Unicode. Bytes below 0x80 are ASCII in every set and
// stay as they are (control bytes too: the screen shows them as glyphs).
// A byte the set leaves undefined, and in UTF-8 every byte that starts no
// valid sequence, becomes U+FFFD.
std::u32string charset_decode(Charset set, std::string_view bytes);
// Whether `set` holds `ch`, and `text` in `set`. charset_encode is false
// (and `out` incomplete) when a character is not in the set.
bool charset_holds(Charset set, char32_t ch);
bool charset_encode(Charset set, std::u32string_view text, std::string* out);

// UTF-8. utf8_next: the length (1-4) of the valid sequence that starts
// `bytes`, with its character in `ch`; 0 when it starts none (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or a
// sequence cut short by `length`).
void utf8_append(std::string* out, char32_t ch);
size_t utf8_next(const unsigned char* bytes, size_t length, char32_t* ch);
std::string utf8_from(std::u32string_view text);
// Valid UTF-8 for display: valid sequences as they are; a byte outside one,
// and a control byte, become the four characters "\xNN" (upper-case hex;
// line feed, carriage return and tab as "\n", "\r", "\t"), so a Linux file
// name in any encoding shows unmistakably. A backslash stays a single
// backslash.
std::string utf8_display_name(std::string_view name);
// Characters in valid UTF-8 text (screen cells it takes, one each).
size_t utf8_length(std::string_view text);

// A character one screen cell can show: printable, neither a control nor
// a combining mark, nor as wide as two cells (CJK ideographs, emoji).
bool unicode_single_cell(char32_t ch);
