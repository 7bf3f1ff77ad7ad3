// Text nodelist to Version 7 data records. A nodelist line is
//   keyword,number,system name,location,operator,phone,baud[,flags...]
// with the keywords Zone, Region, Host, Hub, Pvt, Hold, Down or none for a
// plain node, ";" starting a comment and "_" standing for a blank. A points
// list adds "Boss,zone:net/node" followed by that node's points, as
// "Point,n,..." or as plain lines.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "common/address.h"
#include "nodelist/v7build.h"
#include "platform/ascii.h"

namespace {

// A character's position in this string is its value in the base-40 packing that v7_pack does, so
// space is 0.
const char kBase40[] = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";

// Characters are upper-cased first, so 'e' and 'E' pack alike. NUL is kept from strchr, which
// would find the terminator; it and any character not in the string count as 0, the same as a
// space.
int base40_value(char c) {
    c = ascii_upper(c);
    const char* p = c ? strchr(kBase40, c) : nullptr;
    return p ? static_cast<int>(p - kBase40) : 0;
}

struct Keyword {
    char name[8];
    int kind;
};
enum { K_NODE, K_ZONE, K_REGION, K_HOST, K_HUB, K_BOSS, K_POINT };
// Matched case-insensitively against the first field. The empty name takes a line that begins with
// a comma, a plain node. Pvt, Hold and Down are filed as plain nodes, so their status is not kept.
constexpr Keyword kKeywords[] = {
    {"", K_NODE},         {"Pvt", K_NODE},  {"Hold", K_NODE}, {"Down", K_NODE}, {"Zone", K_ZONE},
    {"Region", K_REGION}, {"Host", K_HOST}, {"Hub", K_HUB},   {"Boss", K_BOSS}, {"Point", K_POINT},
};

struct Flag {
    char name[8];
    uint16_t node_flags;
    uint8_t modem;
};
// Each flag field from the eighth field on ORs in its node_flags and modem bits. X75 sets the same
// modem bit as ISDN, and unknown flags are ignored.
constexpr Flag kFlags[] = {
    {"CM", V7_FLAG_CM, 0},     {"V32", 0, V7_MODEM_V32}, {"V32B", 0, V7_MODEM_V32B},
    {"V34", 0, V7_MODEM_V34},  {"HST", 0, V7_MODEM_HST}, {"H16", 0, V7_MODEM_H16},
    {"ZYX", 0, V7_MODEM_ZYX},  {"PEP", 0, V7_MODEM_PEP}, {"ISDN", 0, V7_MODEM_ISDN},
    {"X75", 0, V7_MODEM_ISDN},
};

// No quoting: "Hub,5,,x" gives four fields, one of them empty. A line without a comma gives one
// field, because the vector starts with one empty string.
std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

std::string nodelist_text(const std::string& field) {
    std::string s = field;
    for (char& c : s)
        if (c == '_') c = ' ';
    return s;
}

// A decimal number from 0 to `max`; false for anything else.
bool parse_number(const std::string& text, long max, long* out) {
    // Nine digits at most keep the value below 10^9, so the sum cannot overflow a long. Signs,
    // blanks and an empty text are refused.
    if (text.empty() || text.size() > 9) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > max) return false;
    *out = value;
    return true;
}

// Each part is cut to 16 bits before shifting, so a negative number cannot spread over its
// neighbours. The key is unique per address and is what b->seen holds for duplicate checks.
uint64_t address_id(int zone, int net, int node, int point) {
    return (static_cast<uint64_t>(static_cast<uint16_t>(zone)) << 48) |
           (static_cast<uint64_t>(static_cast<uint16_t>(net)) << 32) |
           (static_cast<uint64_t>(static_cast<uint16_t>(node)) << 16) |
           static_cast<uint16_t>(point);
}

// Returns -1 so that callers can report and return in one statement. Every problem counts as a
// skipped line.
int problem(V7Builder* b, const char* source, int line_number, const char* why) {
    b->problems.push_back(std::string(source) + " line " + std::to_string(line_number) + ": " +
                          why);
    ++b->skipped;
    return -1;
}

// "Boss,zone:net/node": the points that follow belong to that node.
int boss_line(V7Builder* b, const std::vector<std::string>& f, const char* source, int n) {
    // The zone must be positive, net and node not negative, and no point is allowed.
    FtnAddress a{};
    if (f.size() < 2 || !addr_parse(f[1].c_str(), &a) || a.zone <= 0 || a.net < 0 || a.node < 0 ||
        a.point != 0) {
        // Its points must not land under the Boss before it, nor become nodes.
        b->boss = true;
        b->boss_lost = true;
        return problem(b, source, n, "Boss line without a node address");
    }
    b->boss = true;
    b->boss_lost = false;
    b->boss_zone = a.zone;
    b->boss_net = a.net;
    b->boss_node = a.node;
    return 0;
}

// Moves the position in the nodelist by a keyword line and sets the address
// and flags of its record; the reason when the line has no place.
const char* place_record(V7Builder* b, int kind, int number, V7Record* r) {
    // Inside a Boss section, plain lines and Point lines become points of the Boss node, with the
    // number as the point number. Any other keyword ends the section. b->lost is 2 when the zone
    // is lost and 1 when only the net is lost.
    if (kind == K_POINT && !b->boss) return "Point line outside a Boss section";
    if (b->boss && (kind == K_NODE || kind == K_POINT)) {
        if (b->boss_lost) return "point of a Boss line that was skipped";
        if (number == 0) return "point number out of range";
        r->zone = b->boss_zone;
        r->net = b->boss_net;
        r->node = b->boss_node;
        r->hub_or_point = static_cast<int16_t>(number);
        r->node_flags = V7_FLAG_POINT;
        return nullptr;
    }
    b->boss = false;
    b->boss_lost = false;
    if (kind == K_ZONE) {
        if (number == 0) {
            b->lost = 2;
            return "zone number out of range";
        }
        // A Zone record is addressed zone:zone/0. It also opens the net numbered like the zone, so
        // nodes listed straight after it land there.
        b->zone = b->net = number;
        b->hub = 0;
        b->lost = 0;
        r->zone = r->net = static_cast<int16_t>(number);
        r->node_flags = V7_FLAG_ZONE;
        return nullptr;
    }
    if (b->zone == 0) return "line before the first Zone line";
    if (b->lost == 2) return "line in a zone whose Zone line was skipped";
    r->zone = static_cast<int16_t>(b->zone);
    if (kind == K_REGION || kind == K_HOST) {
        b->net = number;
        b->hub = 0;
        b->lost = 0;
        r->net = static_cast<int16_t>(number);
        r->node_flags = kind == K_REGION ? V7_FLAG_REGION : V7_FLAG_HOST;
        return nullptr;
    }
    if (b->lost == 1) return "line in a net whose Host or Region line was skipped";
    // A Hub line sets b->hub before it is stored, so the hub's record names itself. The nodes that
    // follow carry that hub until the next Hub, Region, Host or Zone line.
    if (kind == K_HUB) b->hub = number;
    r->net = static_cast<int16_t>(b->net);
    r->node = static_cast<int16_t>(number);
    r->hub_or_point = static_cast<int16_t>(b->hub);
    r->node_flags = kind == K_HUB ? V7_FLAG_HUB : 0;
    return nullptr;
}

// A keyword line whose number cannot be read leaves the position unknown:
// the nodes that follow it are skipped too rather than filed under the
// previous net.
void lose_place(V7Builder* b, int kind) {
    // A bad point line leaves the Boss section as it is. A lost Zone marks the whole zone lost. A
    // lost Region or Host keeps a zone that is already lost at 2. A lost Hub only clears the hub
    // number.
    if (b->boss && (kind == K_NODE || kind == K_POINT)) return;
    if (kind == K_BOSS) {
        b->boss = true;
        b->boss_lost = true;
        return;
    }
    if (kind == K_ZONE)
        b->lost = 2;
    else if ((kind == K_REGION || kind == K_HOST) && b->lost == 0)
        b->lost = 1;
    else if (kind == K_HUB)
        b->hub = 0;
    if (kind != K_NODE && kind != K_POINT) b->boss = b->boss_lost = false;
}

int keyword_kind(const std::string& word) {
    for (const Keyword& k : kKeywords)
        if (text_iequal(word.c_str(), k.name)) return k.kind;
    return -1;
}

}  // namespace

// An empty text still packs to one word. Each three characters become a*1600 + b*40 + c, low byte
// first. For example "E" pads to "E  ", which gives 1600 and the bytes 0x40 0x06. Every value is
// below 40, so a word stays under 64000.
std::vector<uint8_t> v7_pack(const std::string& text) {
    std::string padded = text.empty() ? std::string("   ") : text;
    while (padded.size() % 3 != 0) padded += ' ';
    std::vector<uint8_t> out;
    for (size_t i = 0; i < padded.size(); i += 3) {
        unsigned word =
            static_cast<unsigned>(base40_value(padded[i]) * 1600 +
                                  base40_value(padded[i + 1]) * 40 + base40_value(padded[i + 2]));
        out.push_back(static_cast<uint8_t>(word));
        out.push_back(static_cast<uint8_t>(word >> 8));
    }
    return out;
}

// All the length checks run before anything is appended, so a refused record leaves out unchanged.
// The three names are packed as one text, and their separate lengths let a reader split it again.
// Layout: the 22 fixed bytes, then phone, password and packed names.
bool v7_encode_record(V7Source* s, std::vector<uint8_t>& out, const char** why) {
    if (s->phone.size() > V7_BUILD_PHONE_MAX) {
        *why = "phone number longer than a record holds";
        return false;
    }
    if (s->password.size() > V7_BUILD_PASSWORD_MAX) {
        *why = "password longer than a record holds";
        return false;
    }
    std::string names = s->system_name + s->sysop_name + s->location;
    if (names.size() > V7_BUILD_NAMES_MAX) {
        *why = "names longer than a record holds";
        return false;
    }
    std::vector<uint8_t> packed = v7_pack(names);
    V7Record* r = &s->record;
    r->phone_length = static_cast<uint8_t>(s->phone.size());
    r->password_length = static_cast<uint8_t>(s->password.size());
    r->system_name_length = static_cast<uint8_t>(s->system_name.size());
    r->sysop_name_length = static_cast<uint8_t>(s->sysop_name.size());
    r->location_length = static_cast<uint8_t>(s->location.size());
    r->packed_length = static_cast<uint8_t>(packed.size());
    uint8_t fixed[V7_FIXED_SIZE];
    v7_encode_fixed(r, fixed);
    out.insert(out.end(), fixed, fixed + V7_FIXED_SIZE);
    out.insert(out.end(), s->phone.begin(), s->phone.end());
    out.insert(out.end(), s->password.begin(), s->password.end());
    out.insert(out.end(), packed.begin(), packed.end());
    return true;
}

// Returns 1 for a record stored, 0 for a line ignored (blank, comment, Boss line or a region
// numbered like its zone) and -1 for a skipped line. Trailing CR, blanks and ^Z are stripped
// first.
int v7build_line(V7Builder* b, const std::string& raw, const char* source, int n) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t' ||
                             line.back() == '\x1a'))
        line.pop_back();
    if (line.empty() || line[0] == ';') return 0;

    std::vector<std::string> f = split_fields(line);
    int kind = keyword_kind(f[0]);
    if (kind < 0) return problem(b, source, n, "unknown keyword");
    if (kind == K_BOSS) return boss_line(b, f, source, n);

    long number = 0, baud = 0;
    // The limit INT16_MAX lets the number fit the 16-bit address fields. A keyword line with an
    // unreadable number still moves the position through lose_place.
    if (f.size() < 2 || !parse_number(f[1], INT16_MAX, &number)) {
        lose_place(b, kind);
        return problem(b, source, n, "number missing or out of range");
    }
    V7Source s{};
    // The position is moved before the field count is checked. A short Host line therefore still
    // starts its net, though its own record is skipped.
    if (const char* why = place_record(b, kind, static_cast<int>(number), &s.record))
        return problem(b, source, n, why);
    if (f.size() < 7) return problem(b, source, n, "line does not parse: fewer than 7 fields");
    // The highest rate, 255*300+299, still divides to 255 and fits the one byte. For example,
    // 33600 is stored as 112.
    if (!parse_number(f[6], 255L * 300 + 299, &baud))
        return problem(b, source, n, "baud rate missing or out of range");

    V7Record& r = s.record;
    r.baud_rate = static_cast<uint8_t>(baud / 300);
    for (size_t i = 7; i < f.size(); ++i)
        for (const Flag& flag : kFlags)
            if (text_iequal(f[i].c_str(), flag.name)) {
                r.node_flags |= flag.node_flags;
                r.modem_type |= flag.modem;
            }
    s.system_name = nodelist_text(f[2]);
    s.location = nodelist_text(f[3]);
    s.sysop_name = nodelist_text(f[4]);
    s.phone = nodelist_text(f[5]);

    // Nodes are keyed with point 0. Points carry their number from hub_or_point.
    bool is_point = (r.node_flags & V7_FLAG_POINT) != 0;
    int point = is_point ? r.hub_or_point : 0;
    uint64_t id = address_id(r.zone, r.net, r.node, point);
    if (b->seen.count(id)) {
        // Small networks number a region like its zone: the Region line then
        // names the Zone line's own record, which stands.
        if ((kind == K_REGION || kind == K_HOST) && r.net == r.zone) {
            b->notes.push_back(std::string(source) + " line " + std::to_string(n) + ": " +
                               (kind == K_REGION ? "Region " : "Host ") + std::to_string(r.net) +
                               " has the number of its zone; the Zone line's record " +
                               std::to_string(r.zone) + ":" + std::to_string(r.net) + "/0 stands");
            return 0;
        }
        return problem(b, source, n, "address already listed");
    }
    // The record's offset in the data file, which is stored in its index key.
    size_t start = b->data.size();
    const char* why = nullptr;
    if (!v7_encode_record(&s, b->data, &why)) return problem(b, source, n, why);
    // Index keys hold 32-bit offsets, so a record that would pass that limit is cut off again.
    if (b->data.size() > static_cast<size_t>(INT32_MAX)) {
        b->data.resize(start);
        return problem(b, source, n, "data file too large");
    }
    // The address is recorded only after the record is stored, so a failed line does not block a
    // later one with the same address.
    b->seen.insert(id);
    b->keys.push_back({r.zone, r.net, r.node, static_cast<int16_t>(point), is_point,
                       static_cast<int32_t>(start)});
    if (is_point)
        ++b->points;
    else
        ++b->nodes;
    return 1;
}

// For a line too long to parse, only its keyword, the text before the first comma, is used to keep
// the position honest. Without a comma the keyword is taken as empty, which is the plain-node
// kind.
void v7build_skip_line(V7Builder* b, const std::string& start, const char* source, int n,
                       const char* why) {
    size_t comma = start.find(',');
    int kind = keyword_kind(start.substr(0, comma == std::string::npos ? 0 : comma));
    if (kind >= 0) lose_place(b, kind);
    problem(b, source, n, why);
}

namespace {

// CRC-16 with the polynomial 0x1021, most significant bit first, with each byte entering the high
// eight bits.
constexpr uint16_t crc16_step(uint16_t crc, uint8_t byte) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

// The step of every byte value from 0, worked out when the program is built.
constexpr std::array<uint16_t, 256> kCrcTable = [] {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = crc16_step(0, static_cast<uint8_t>(i));
    return t;
}();

}  // namespace

uint16_t v7_crc16(uint16_t crc, uint8_t byte) { return crc16_step(crc, byte); }

namespace {

// The CRC a distribution nodelist's first line ends with (": 18117"), or -1.
long stated_crc(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    if (line.empty() || line[0] != ';' || line.size() < 7) return -1;
    std::string digits = line.substr(line.size() - 5);
    size_t colon = line.find_last_not_of(" \t", line.size() - 6);
    if (colon == std::string::npos || line[colon] != ':') return -1;
    long value = 0;
    if (!parse_number(digits, 65535, &value)) return -1;
    return value;
}

uint16_t crc_update(uint16_t crc, const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>(
            (crc << 8) ^ kCrcTable[((crc >> 8) ^ static_cast<uint8_t>(bytes[i])) & 0xFF]);
    return crc;
}

// Part of a line (no LF in it): counted into the CRC and kept up to the
// longest line taken. Of a longer line only the start is kept, for its
// keyword; a CR after a line of exactly the longest length is its end.
void take_piece(V7TextReader* r, const char* bytes, size_t count) {
    if (!r->first_line) r->crc = crc_update(r->crc, bytes, count);
    size_t room = V7_LINE_MAX - r->line.size();
    size_t kept = std::min(count, room);
    r->line.append(bytes, kept);
    if (count > kept && (count - kept > 1 || bytes[kept] != '\r')) r->line_too_long = true;
}

// Line numbers start at 1. The first line is also passed on to v7build_line, which ignores it when
// it is a ';' comment.
void end_line(V7TextReader* r) {
    ++r->line_number;
    if (r->first_line) r->stated_crc = stated_crc(r->line);
    r->first_line = false;
    if (r->line_too_long)
        v7build_skip_line(r->builder, r->line, r->source.c_str(), r->line_number,
                          "line longer than 4096 bytes");
    else
        v7build_line(r->builder, r->line, r->source.c_str(), r->line_number);
    r->line.clear();
    r->line_too_long = false;
}

}  // namespace

// Only the Boss section is cleared here. The zone and net position carries over from the list
// before, so a points list needs no Zone line of its own.
void v7text_begin(V7TextReader* r, V7Builder* b, const char* source) {
    *r = V7TextReader{};
    r->builder = b;
    r->source = source;
    b->boss = b->boss_lost = false;
}

// Input may be split anywhere, and a line's pieces build up in r->line across calls. After a NUL,
// every later call returns false. Bytes after a ^Z are neither compiled nor checked for NUL.
bool v7text_feed(V7TextReader* r, const char* data, size_t size) {
    if (r->nul_line) return false;
    const char* p = data;
    const char* end = data + size;
    while (p < end && !r->ended) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        size_t piece = static_cast<size_t>((lf ? lf : end) - p);
        // The end-of-file mark of DOS text files ends the list; a NUL before
        // it means the input is no text at all.
        const char* eof = static_cast<const char*>(memchr(p, '\x1a', piece));
        if (eof) piece = static_cast<size_t>(eof - p);
        if (memchr(p, '\0', piece)) {
            // The line holding the NUL, counted from 1.
            r->nul_line = r->line_number + 1;
            return false;
        }
        take_piece(r, p, piece);
        p += piece;
        if (eof) {
            r->ended = true;
        } else if (lf) {
            // The LF counts into the CRC like any other byte, except on the first line.
            if (!r->first_line) r->crc = crc_update(r->crc, p, 1);
            end_line(r);
            ++p;
        }
    }
    return true;
}

void v7text_end(V7TextReader* r) {
    // A last line without an LF is still compiled, but not after a NUL. Clearing the Boss section
    // keeps its points from running into the next file.
    if (!r->nul_line && (!r->line.empty() || r->line_too_long)) end_line(r);
    r->builder->boss = r->builder->boss_lost = false;
}

// A list that states no CRC (-1) passes.
bool v7text_crc_ok(const V7TextReader* r) { return r->stated_crc < 0 || r->stated_crc == r->crc; }

// The whole text goes through in one feed. The result is false only for a NUL, and the CRC is left
// for v7text_crc_ok.
bool v7build_text(V7Builder* b, const std::string& text, const char* source) {
    V7TextReader reader;
    v7text_begin(&reader, b, source);
    bool ok = v7text_feed(&reader, text.data(), text.size());
    v7text_end(&reader);
    return ok;
}
