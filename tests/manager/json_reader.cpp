// A recursive descent over the JSON grammar; every rule refuses what the
// grammar does not allow rather than guessing.
#include "manager/json_reader.h"

#include <cstdlib>

namespace {

// Parser state: a reference to the text, which must outlive the Reader, a byte cursor `at`, and
// the first error. Every rule advances `at` past what it accepts and returns false through `fail`.
struct Reader {
    const std::string& s;
    size_t at = 0;
    std::string error;

    // Only the first reason is kept, since outer rules return false after an inner one has failed.
    // It returns false so callers can write `return fail(...)`. Example: "expected digits at byte
    // 5".
    bool fail(const std::string& why) {
        if (error.empty()) error = why + " at byte " + std::to_string(at);
        return false;
    }
    // Skips exactly the four blanks JSON allows between tokens; any other byte ends the run.
    void blanks() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
            ++at;
    }
    // `compare` reads no further than the text's end, so a cut word such as "tru" at the end
    // compares unequal and fails.
    bool literal(const char* word) {
        std::string w(word);
        if (s.compare(at, w.size(), w) != 0) return fail("unknown literal");
        at += w.size();
        return true;
    }
    // Encodes one code point as 1 to 4 UTF-8 bytes. Example: 0xE4 gives 0xC0|3 = 0xC3 and then
    // 0x80|0x24 = 0xA4.
    static void append_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // One UTF-8 sequence, checked for its length, continuation bytes,
    // overlong forms and surrogates.
    bool utf8_char(std::string& out) {
        unsigned char c = static_cast<unsigned char>(s[at]);
        // The top bits of the lead byte give the count of continuation bytes. A stray continuation
        // byte (10xxxxxx) or a byte from 0xF8 up gets -1.
        int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
        if (extra < 0) return fail("invalid UTF-8 lead byte");
        // The last continuation byte sits at `at + extra` and must lie inside the text.
        if (at + static_cast<size_t>(extra) >= s.size()) return fail("cut UTF-8 sequence");
        // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for sequences of 2, 3 or 4
        // bytes.
        unsigned cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            unsigned char k = static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
            if ((k & 0xC0) != 0x80) return fail("invalid UTF-8 continuation");
            cp = (cp << 6) | (k & 0x3F);
        }
        // Each length has a smallest code point it may carry. Example: C0 AF decodes to 0x2F,
        // which is below 0x80, so it is refused as overlong.
        static const unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return fail("invalid UTF-8 code point");
        // The bytes are copied as they stand rather than encoded again, since they have already
        // been checked.
        out.append(s, at, static_cast<size_t>(extra) + 1);
        at += static_cast<size_t>(extra) + 1;
        return true;
    }
    bool hex4(unsigned& value) {
        if (at + 4 > s.size()) return fail("cut \\u escape");
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s[at++];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return fail("bad \\u escape");
            value = value * 16 + static_cast<unsigned>(d);
        }
        return true;
    }
    // Decodes a quoted string into `out`. Raw bytes go through the UTF-8 check, and escapes are
    // turned into the bytes they stand for.
    bool string(std::string& out) {
        if (at >= s.size() || s[at] != '"') return fail("expected a string");
        ++at;
        while (true) {
            if (at >= s.size()) return fail("unterminated string");
            unsigned char c = static_cast<unsigned char>(s[at]);
            if (c == '"') {
                ++at;
                return true;
            }
            // Bytes below 0x20 must be escaped, so a raw line feed inside quotes fails here.
            if (c < 0x20) return fail("raw control character in a string");
            if (c != '\\') {
                if (!utf8_char(out)) return false;
                continue;
            }
            if (++at >= s.size()) return fail("cut escape");
            char e = s[at++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp;
                if (!hex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low;
                    if (s.compare(at, 2, "\\u") != 0) return fail("lone surrogate");
                    at += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return fail("bad surrogate pair");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return fail("lone surrogate");
                }
                append_utf8(out, cp);
                break;
            }
            default: return fail("unknown escape");
            }
        }
    }
    // At least one decimal digit is required. The `||` lets the failure return false with its
    // reason.
    bool digits() {
        size_t start = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        return at > start || fail("expected digits");
    }
    // Follows -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. A leading 0 takes no digits after it,
    // so in "[01]" the "1" is left over and the array rule fails. The caller has checked that `at`
    // is in range before the first read.
    bool number(double& out) {
        size_t start = at;
        if (s[at] == '-') ++at;
        if (at < s.size() && s[at] == '0')
            ++at;
        else if (!digits())
            return false;
        // The comma operator steps past the '.' and then demands digits, so "1." fails.
        if (at < s.size() && s[at] == '.' && (++at, !digits())) return false;
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
            if (!digits()) return false;
        }
        // `strtod` sees only the span already checked against the grammar.
        out = strtod(s.substr(start, at - start).c_str(), nullptr);
        return true;
    }
    bool value(JsonValue& v, int depth) {
        // Caps recursion at 64 levels, so deeply nested input fails instead of exhausting the
        // stack.
        if (depth > 64) return fail("nested too deep");
        blanks();
        if (at >= s.size()) return fail("expected a value");
        char c = s[at];
        if (c == '{') {
            v.type = JsonValue::OBJECT;
            ++at;
            blanks();
            if (at < s.size() && s[at] == '}') return ++at, true;
            while (true) {
                // Each pass begins at a key. After a trailing comma in "{\"a\":1,}" the string
                // rule therefore meets '}' and fails.
                blanks();
                std::string key;
                if (!string(key)) return false;
                blanks();
                if (at >= s.size() || s[at] != ':') return fail("expected ':'");
                ++at;
                JsonValue member;
                if (!value(member, depth + 1)) return false;
                // Duplicate keys are all kept in order; `get` returns the first of them.
                v.members.emplace_back(std::move(key), std::move(member));
                blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == '}') return ++at, true;
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            v.type = JsonValue::ARRAY;
            ++at;
            blanks();
            if (at < s.size() && s[at] == ']') return ++at, true;
            while (true) {
                JsonValue item;
                // After a trailing comma, as in "[1, 2,]", the next value starts at ']' and fails
                // as an unexpected character.
                if (!value(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == ']') return ++at, true;
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            v.type = JsonValue::STRING;
            return string(v.text);
        }
        if (c == 't' || c == 'f') {
            v.type = JsonValue::BOOLEAN;
            v.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v.type = JsonValue::NUL;
            return literal("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.type = JsonValue::NUMBER;
            return number(v.number);
        }
        return fail("unexpected character");
    }
};

}  // namespace

// A linear search in document order. It returns null for anything with no members, non-objects
// included.
const JsonValue* JsonValue::get(const std::string& key) const {
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

// Clears `out`, reads one value, and then allows only blanks up to the end. For "{\"a\":
// 1}\n{\"a\": 2}" this fails with "text after the document". On success `error` is left empty.
bool json_parse(const std::string& text, JsonValue& out, std::string& error) {
    Reader r{text};
    out = JsonValue{};
    bool ok = r.value(out, 0);
    if (ok) {
        r.blanks();
        if (r.at != text.size()) ok = r.fail("text after the document");
    }
    error = r.error;
    return ok;
}
