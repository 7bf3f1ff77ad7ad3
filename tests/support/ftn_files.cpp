/*
 * Reads stored messages and type 2 packets at fixed byte offsets, builds small packets for tests,
 * and splits message text into lines. The parsers take little-endian words from word_at and
 * NUL-bounded text from field or cstring. text_lines is the base that kludge_lines, body_lines and
 * kludge_value filter in turn.
 */
#include "support/ftn_files.h"

#include <cstring>

namespace {

// Little-endian 16-bit word: the bytes 0x34 0x12 at `at` give 0x1234. The caller keeps at + 1
// inside b.
int word_at(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}

// A NUL-terminated text inside a fixed field.
std::string field(const std::string& b, size_t at, size_t width) {
    // substr stops at the end of b, so a field that runs past the end comes back shorter rather
    // than padded.
    std::string s = b.substr(at, width);
    size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

// A NUL-terminated text of at most `limit` bytes starting at `pos`, which
// moves past the NUL. False when no NUL comes in time.
bool cstring(const std::string& b, size_t& pos, size_t limit, std::string& out) {
    size_t nul = b.find('\0', pos);
    // The text before the NUL may be at most limit bytes. With limit 35 and pos 100, a NUL at 135
    // passes and one at 136 fails. On failure, pos and out are left untouched.
    if (nul == std::string::npos || nul - pos > limit) return false;
    out = b.substr(pos, nul - pos);
    pos = nul + 1;
    return true;
}

}  // namespace

bool parse_stored_message(const std::string& b, StoredMessage& m) {
    // Every fixed offset read below, up to the word at 186..187, lies within these 190 bytes.
    if (b.size() < 190) return false;
    // Resetting m keeps an earlier parse from leaving its values behind.
    m = StoredMessage();
    m.from = field(b, 0, 36);
    m.to = field(b, 36, 36);
    m.subject = field(b, 72, 72);
    m.date = field(b, 144, 20);
    m.dest_node = word_at(b, 166);
    m.orig_node = word_at(b, 168);
    m.orig_net = word_at(b, 172);
    m.dest_net = word_at(b, 174);
    m.dest_zone = word_at(b, 176);
    m.orig_zone = word_at(b, 178);
    m.dest_point = word_at(b, 180);
    m.orig_point = word_at(b, 182);
    m.attribute = static_cast<uint16_t>(word_at(b, 186));
    // Text runs from byte 190 to the first NUL, or to the end of the file when there is none. A
    // file of exactly 190 bytes gives empty text.
    m.text = field(b, 190, b.size() - 190);
    return true;
}

bool parse_packet(const std::string& b, MailPacket& p) {
    // 60 is the 58-byte header plus the two-byte terminator, the smallest packet accepted.
    if (b.size() < 60) return false;
    p = MailPacket();
    p.orig_node = word_at(b, 0);
    p.dest_node = word_at(b, 2);
    p.packet_type = word_at(b, 18);
    p.orig_net = word_at(b, 20);
    p.dest_net = word_at(b, 22);
    p.product_low = static_cast<uint8_t>(b[24]);
    p.orig_zone = word_at(b, 46);
    p.dest_zone = word_at(b, 48);
    p.orig_point = word_at(b, 50);
    p.dest_point = word_at(b, 52);
    p.capability = word_at(b, 44);
    // Messages follow the 58-byte header, each starting with the word 2. Any other word, such as
    // the terminator 0, ends the loop.
    size_t pos = 58;
    while (pos + 2 <= b.size() && word_at(b, pos) == 2) {
        // The 34 fixed bytes are the type word, six words and the 20-byte date field.
        if (pos + 34 > b.size()) return false;
        PackedMessage m;
        m.orig_node = word_at(b, pos + 2);
        m.dest_node = word_at(b, pos + 4);
        m.orig_net = word_at(b, pos + 6);
        m.dest_net = word_at(b, pos + 8);
        m.attribute = static_cast<uint16_t>(word_at(b, pos + 10));
        m.cost = static_cast<uint16_t>(word_at(b, pos + 12));
        m.date = field(b, pos + 14, 20);
        pos += 34;
        // The names are limited to 35 bytes and the subject to 71. The text's limit of b.size()
        // only requires that a NUL follows somewhere.
        if (!cstring(b, pos, 35, m.to) || !cstring(b, pos, 35, m.from) ||
            !cstring(b, pos, 71, m.subject) || !cstring(b, pos, b.size(), m.text))
            return false;
        p.messages.push_back(m);
    }
    // The terminator, and nothing after it.
    return pos + 2 == b.size() && b[pos] == 0 && b[pos + 1] == 0;
}

std::string test_packet(int zone, int net, int node, int point, const std::string& body) {
    std::string bytes(58, '\0');
    // Writes little-endian words, the order word_at reads them in.
    auto put16 = [&](size_t at, int value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
    put16(0, 1);  // from 2:250/1
    put16(2, node);
    put16(18, 2);
    put16(20, 250);
    put16(22, net);
    put16(34, 2);
    put16(36, zone);
    put16(46, 2);
    put16(48, zone);
    put16(52, point);
    // The two NULs are the terminator parse_packet checks, so a body made only of whole packed
    // messages parses.
    return bytes + body + std::string(2, '\0');
}

std::string test_packed_message(const std::string& text) {
    std::string m("\x02\x00", 2);
    // Six words in the order parse_packet reads them: orig_node 1, dest_node 100, orig_net 250,
    // dest_net 250, attribute 0, cost 0.
    for (int word : {1, 100, 250, 250, 0, 0}) {
        m.push_back(static_cast<char>(word & 0xFF));
        m.push_back(static_cast<char>(word >> 8));
    }
    // The date is 19 characters and its NUL makes 20, exactly the date field, so the names start
    // at offset 34.
    m += std::string("02 Jan 96  09:00:00") + '\0';
    // parse_packet reads to, from, subject, so this gives to "Bob", from "Ann".
    m += std::string("Bob") + '\0' + "Ann" + '\0' + "Hello" + '\0' + text + '\0';
    return m;
}

std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // A trailing CR adds no empty last line, because pos then equals the size. "a\rb" gives "a"
    // and "b".
    while (pos < text.size()) {
        size_t cr = text.find('\r', pos);
        if (cr == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        std::string line = text.substr(pos, cr - pos);
        // Some writers follow the CR with a line feed; it belongs to no line.
        if (!line.empty() && line[0] == '\n') line.erase(0, 1);
        lines.push_back(line);
        pos = cr + 1;
    }
    return lines;
}

std::vector<std::string> kludge_lines(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& l : text_lines(text))
        if (!l.empty() && l[0] == '\x01') out.push_back(l.substr(1));
    return out;
}

std::vector<std::string> body_lines(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& l : text_lines(text)) {
        if (!l.empty() && l[0] == '\x01') continue;
        // rfind from position 0 only matches at the start, so this is a prefix test.
        if (l.rfind("SEEN-BY:", 0) == 0) continue;
        out.push_back(l);
    }
    return out;
}

std::string kludge_value(const std::string& text, const std::string& name, bool* found) {
    if (found) *found = false;
    for (const std::string& k : kludge_lines(text)) {
        if (k.compare(0, name.size(), name) != 0) continue;
        // The name must be followed by the end, a space or a colon, so "INTL" does not match a
        // kludge "INTLX 1".
        if (k.size() > name.size() && k[name.size()] != ' ' && k[name.size()] != ':') continue;
        if (found) *found = true;
        // For the kludge "MSGID: 2:250/1 abc" and name "MSGID", this skips ": " and returns
        // "2:250/1 abc". A bare name gives "" with found set.
        size_t v = k.find_first_not_of(": ", name.size());
        return v == std::string::npos ? "" : k.substr(v);
    }
    return "";
}
