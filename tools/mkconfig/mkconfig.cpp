// mkconfig: the configuration file as text, both ways. It writes the
// binary pelto.cfg from a readable text file through the project's own
// writer, and with -d prints a binary file in that same text form, so that
// the text kept under version control gives back the very same bytes.
//
//   mkconfig SOURCE.conf [OUTPUT]     (OUTPUT defaults to pelto.cfg)
//   mkconfig -d CONFIG                (the text form on standard output)
//
// Lines are "key = value"; "#" starts a comment. A value may be written in
// double quotes, with \" \\ and \xHH inside, to hold blanks at its ends, a
// "#" or any byte; "" is an empty value.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

const char* const list_keys[5] = {"system", "netmail_to", "netmail_from", "files_to", "files_from"};

AddressList** list_of(ConfigRecord* c, int i) {
    AddressList** lists[5] = {&c->system, &c->netmail_to, &c->netmail_from, &c->files_to,
                              &c->files_from};
    return lists[i];
}

bool blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

// Reading.

// Reads one value starting at `p`: a quoted string, or bare text up to a
// blank (`words`) or up to the end of the line or a comment (trimmed).
// False on a malformed quoted string.
bool read_token(const char*& p, std::string& out, bool words) {
    out.clear();
    while (blank(*p)) ++p;
    if (*p != '"') {
        const char* start = p;
        while (*p && *p != '#' && !(words && blank(*p))) ++p;
        const char* end = p;
        while (end > start && blank(end[-1])) --end;
        out.assign(start, end);
        return true;
    }
    for (++p; *p != '"'; ++p) {
        if (*p == '\0') return false;
        if (*p != '\\') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == '"' || *p == '\\') {
            out += *p;
        } else if (*p == 'x' && isxdigit(static_cast<unsigned char>(p[1])) &&
                   isxdigit(static_cast<unsigned char>(p[2]))) {
            out += static_cast<char>(strtol(std::string(p + 1, 2).c_str(), nullptr, 16));
            p += 2;
        } else {
            return false;
        }
    }
    ++p;
    return *p == '\0' || *p == '#' || blank(*p);
}

// The whole value as `count` tokens (0: one text that may hold blanks).
bool read_values(const char* p, std::vector<std::string>& out, int count) {
    out.clear();
    std::string token;
    for (int i = 0; i < (count ? count : 1); ++i) {
        if (!read_token(p, token, count != 0)) return false;
        out.push_back(token);
    }
    while (blank(*p)) ++p;
    return *p == '\0' || *p == '#';
}

bool read_number(const std::string& text, long low, long high, long& value) {
    if (text.empty()) return false;
    char* end;
    errno = 0;
    value = strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

const char* read_switch(const std::string& v, uint8_t& out) {
    long n;
    if (v == "yes" || v == "on" || v == "true")
        out = 1;
    else if (v == "no" || v == "off" || v == "false")
        out = 0;
    else if (read_number(v, 0, 255, n))  // a file may hold any byte here
        out = static_cast<uint8_t>(n);
    else
        return "not yes or no";
    return nullptr;
}

// Every field is NUL-terminated, so it holds one character less than its size.
const char* set_text(char* field, size_t size, const std::string& value) {
    if (value.size() >= size) return "value longer than its field";
    if (value.find('\0') != std::string::npos) return "a NUL byte in the value";
    memcpy(field, value.c_str(), value.size() + 1);
    return nullptr;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool skip_digits(const std::string& t, size_t& i) {
    size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i > start;
}

// zone:net/node[.point][@domain] written out in full, with the patterns
// 2:*, 2:250/* and 2:250/100.*. The programs' parser reads any text that
// starts like an address, so the text is checked here first.
const char* read_usual_address(const std::string& t, FtnAddress& out) {
    size_t i = 0;
    if (!skip_digits(t, i) || i >= t.size() || t[i++] != ':') return "not an address";
    if (i < t.size() && t[i] == '*') {
        ++i;
    } else {
        if (!skip_digits(t, i) || i >= t.size() || t[i++] != '/') return "not an address";
        if (i < t.size() && t[i] == '*') {
            ++i;
        } else {
            if (!skip_digits(t, i)) return "not an address";
            if (i < t.size() && t[i] == '.') {
                ++i;
                if (i < t.size() && t[i] == '*')
                    ++i;
                else if (!skip_digits(t, i))
                    return "not an address";
            }
        }
    }
    if (i < t.size() && t[i] == '@') {
        size_t start = ++i;
        while (i < t.size() && t[i] >= 'a' && t[i] <= 'z') ++i;
        if (i == start || i - start > 10) return "domain not 1 to 10 lower-case letters";
    }
    if (i != t.size()) return "text after the address";
    if (!addr_parse(t.c_str(), &out)) return "number out of range";
    return nullptr;
}

// The exact form -d writes for what the usual text cannot say:
// zone:net/node.point with signed numbers. False when `t` is not in it.
bool read_exact_numbers(const std::string& t, FtnAddress& out) {
    long n[4];
    const char* q = t.c_str();
    for (int i = 0; i < 4; ++i) {
        char* end;
        errno = 0;
        n[i] = strtol(q, &end, 10);
        if (end == q || errno != 0 || n[i] < -32768 || n[i] > 32767 || *end != ":/.\0"[i])
            return false;
        q = end + 1;
    }
    out = FtnAddress{static_cast<int16_t>(n[0]),
                     static_cast<int16_t>(n[1]),
                     static_cast<int16_t>(n[2]),
                     static_cast<int16_t>(n[3]),
                     {}};
    return true;
}

// An address in the usual text, or in the exact form followed by its domain
// as a value of its own. `patterns`: whether -1 (any) may stand in it.
const char* read_address(const char* p, bool patterns, FtnAddress& out) {
    std::vector<std::string> v;
    if (!read_values(p, v, 3)) return "malformed quoted value";
    if (!v[2].empty()) return "text after the address";
    if (read_exact_numbers(v[0], out)) {
        if (const char* why = set_text(out.domain, sizeof out.domain, v[1])) return why;
    } else if (!v[1].empty()) {
        return "text after the address";
    } else if (const char* why = read_usual_address(v[0], out)) {
        return why;
    }
    if (out.zone == 0) return "zone 0";
    if (out.zone < 0) return "number out of range";
    if (!patterns && (out.net == -1 || out.node == -1 || out.point == -1))
        return "a pattern where one system is needed";
    return nullptr;
}

// The domains and addresses read, added to the record together at the end:
// one by one would take time growing with the square of their number.
std::vector<DomainEntry> g_domains;
std::vector<FtnAddress> g_addresses[5];

// "OUTBOUND NAME NODELIST ZONE", each within its field.
const char* add_domain(const char* value) {
    std::vector<std::string> v;
    if (!read_values(value, v, 5)) return "malformed quoted value";
    if (v[3].empty() || !v[4].empty()) return "not OUTBOUND NAME NODELIST ZONE";
    DomainEntry d{};
    for (const char* why :
         {set_text(d.outbound, sizeof d.outbound, v[0]), set_text(d.name, sizeof d.name, v[1]),
          set_text(d.nodelist, sizeof d.nodelist, v[2])})
        if (why) return why;
    for (char ch : v[1] + v[2])
        if (!isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_')
            return "name not letters, digits, - and _";
    long zone;
    if (!read_number(v[3], 1, 32767, zone) || !is_digit(v[3][0]))
        return "zone not a number from 1 to 32767";
    d.zone = static_cast<int16_t>(zone);
    g_domains.push_back(d);
    return nullptr;
}

// Null when the line was taken, else why not.
const char* apply(ConfigRecord* c, uint8_t* colours, const std::string& key, const char* value) {
    if (key == "domain") return add_domain(value);
    for (int i = 0; i < 5; ++i) {
        if (key != list_keys[i]) continue;
        FtnAddress a;
        // The system's own addresses name single systems and keep their
        // order; the forwarding lists take patterns and are sorted.
        if (const char* why = read_address(value, i != 0, a)) return why;
        g_addresses[i].push_back(a);
        return nullptr;
    }
    std::vector<std::string> v;
    if (key == "colour") {
        long slot, attribute;
        if (!read_values(value, v, 2) || !read_number(v[0], 0, CFG_COLOURS - 1, slot) ||
            !read_number(v[1], 0, 255, attribute))
            return "not SLOT (0-51) ATTRIBUTE (0-255)";
        colours[slot] = static_cast<uint8_t>(attribute);
        return nullptr;
    }
    if (!read_values(value, v, 0)) return "malformed quoted value";
    const std::string& t = v[0];
    if (key == "matrix") return set_text(c->matrix_dir, sizeof c->matrix_dir, t);
    if (key == "nodelist") return set_text(c->nodelist_dir, sizeof c->nodelist_dir, t);
    if (key == "adept_outbound") return set_text(c->adept_outbound, sizeof c->adept_outbound, t);
    if (key == "operator") return set_text(c->operator_name, sizeof c->operator_name, t);
    if (key == "log") return set_text(c->log_file, sizeof c->log_file, t);
    if (key == "adept") return read_switch(t, c->adept);
    if (key == "pack_arcmail") return read_switch(t, c->pack_arcmail);
    if (key == "pack_empty") return read_switch(t, c->pack_empty);
    if (key == "sort") {
        // N by node, T by type; "" for a new file that never chose (by node).
        if (t != "N" && t != "T" && !t.empty()) return "not N or T";
        c->sort_order = t.empty() ? '\0' : t[0];
        return nullptr;
    }
    if (key == "switches") {
        char* end;
        unsigned long bits = strtoul(t.c_str(), &end, 16);
        if (t.empty() || *end != '\0' || bits > 0xFFFF)
            return "not a hexadecimal number up to FFFF";
        c->log_switches = static_cast<uint16_t>(bits);
        return nullptr;
    }
    return "unknown key";
}

// One line of any length, without its line end; false at the end, and on
// a read error, whose errno goes into `failed`.
bool read_line(FILE* in, std::string& line, int& failed) {
    line.clear();
    int c;
    while ((c = fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && ferror(in)) {
        failed = errno;
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
}

int compile(const char* source, const char* output) {
    FILE* in = fopen(source, "r");
    if (!in) {
        fprintf(stderr, "mkconfig: cannot open %s: %s\n", source, strerror(errno));
        return 1;
    }
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS] = {};
    cfg_set_defaults(&config, colours);
    std::string text;
    int number = 0, errors = 0, failed = 0;
    while (read_line(in, text, failed)) {
        ++number;
        const char* p = text.c_str();
        while (blank(*p)) ++p;
        if (*p == '\0' || *p == '#') continue;
        const char* eq = strchr(p, '=');
        std::string key = eq ? std::string(p, eq) : std::string();
        while (!key.empty() && blank(key.back())) key.pop_back();
        const char* why = eq ? apply(&config, colours, key, eq + 1) : "not key = value";
        if (why) {
            fprintf(stderr, "%s:%d: %s: %s\n", source, number, why, p);
            ++errors;
        }
    }
    fclose(in);
    // A read error is no end of the text: what came before it is only part
    // of the configuration, and writing it would replace the whole.
    if (failed) {
        fprintf(stderr, "mkconfig: cannot read %s: %s\n", source, strerror(failed));
        errors = 1;
    }
    if (cfg_add_domains(&config, g_domains.data(), g_domains.size()) != g_domains.size()) {
        fprintf(stderr, "mkconfig: out of memory\n");
        ++errors;
    }
    // The system's own addresses keep their order; the forwarding lists are
    // sorted.
    for (int i = 0; i < 5; ++i)
        alist_add_all(*list_of(&config, i), g_addresses[i].data(), g_addresses[i].size(),
                      i == 0 ? 0 : 1);
    if (errors == 0 && cfg_write(&config, colours, output) != CFG_OK) {
        fprintf(stderr, "mkconfig: cannot write %s: %s\n", output, fs_reason().c_str());
        errors = 1;
    }
    cfg_free(&config);
    return errors ? 1 : 0;
}

// Writing the text form.

// A value as read_token gives it back: bare when that is unambiguous.
std::string quoted(const std::string& s, bool words) {
    bool bare = !s.empty() && !blank(s.front()) && !blank(s.back()) && s.front() != '"';
    for (unsigned char ch : s)
        if (ch == '#' || ch == '"' || ch < 0x20 || ch >= 0x7F || (words && blank(ch))) bare = false;
    if (bare) return s;
    std::string out = "\"";
    for (unsigned char ch : s) {
        char hex[8];
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            snprintf(hex, sizeof hex, "\\x%02X", ch);
            out += hex;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// A domain string as the writer stores it: up to the first blank.
std::string domain_text(const char* s) { return std::string(s, strcspn(s, " ")); }

std::string switch_text(uint8_t v) { return v == 1 ? "yes" : v == 0 ? "no" : std::to_string(v); }

std::string address_text(const FtnAddress& a) {
    char text[128];
    addr_format(text, &a, 1);
    FtnAddress back;
    if (addr_parse(text, &back) && back.zone == a.zone && back.net == a.net &&
        back.node == a.node && back.point == a.point && strcmp(back.domain, a.domain) == 0)
        return text;
    snprintf(text, sizeof text, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
    return a.domain[0] ? text + (" " + quoted(a.domain, true)) : std::string(text);
}

int dump(const char* file_name) {
    // Exactly the file named: no search beside the program.
    if (!fs_exists(file_name)) {
        fprintf(stderr, "mkconfig: cannot open %s: %s\n", file_name, strerror(ENOENT));
        return 1;
    }
    ConfigRecord c{};
    uint8_t colours[CFG_COLOURS] = {};
    int read = cfg_read(&c, colours, file_name);
    if (read != CFG_OK) {
        fprintf(stderr, "mkconfig: %s: %s\n", file_name,
                read == CFG_ERR_VERSION ? "not a configuration file of this version"
                : read == CFG_ERR_OPEN  ? strerror(ENOENT)
                                        : cfg_read_reason());
        return 1;
    }
    printf("# %s, as mkconfig reads it back into the same file.\n\n", file_name);
    printf("matrix         = %s\n", quoted(c.matrix_dir, false).c_str());
    printf("nodelist       = %s\n", quoted(c.nodelist_dir, false).c_str());
    printf("adept_outbound = %s\n", quoted(c.adept_outbound, false).c_str());
    printf("log            = %s\n", quoted(c.log_file, false).c_str());
    printf("operator       = %s\n", quoted(c.operator_name, false).c_str());
    printf("adept          = %s\n", switch_text(c.adept).c_str());
    printf("sort           = %s\n",
           quoted(c.sort_order ? std::string(1, c.sort_order) : "", false).c_str());
    printf("pack_arcmail   = %s\n", switch_text(c.pack_arcmail).c_str());
    printf("pack_empty     = %s\n", switch_text(c.pack_empty).c_str());
    printf("switches       = %04X\n", c.log_switches);

    printf("\n# domain = OUTBOUND-BASE NAME NODELIST-BASE ZONE (the first is the default)\n");
    for (const DomainEntry* d = c.domains; d; d = d->next)
        printf("domain = %s %s %s %d\n", quoted(domain_text(d->outbound), true).c_str(),
               quoted(domain_text(d->name), true).c_str(),
               quoted(domain_text(d->nodelist), true).c_str(), d->zone);

    printf(
        "\n# Address lists: the system's own (the first is the main address), then the\n"
        "# systems netmail and files are forwarded to and from.\n");
    for (int i = 0; i < 5; ++i)
        for (const AddressListEntry* e = (*list_of(&c, i))->first; e; e = e->next)
            printf("%s = %s\n", list_keys[i], address_text(e->address).c_str());

    printf("\n# colour = SLOT ATTRIBUTE (foreground + 16 * background, +128 blinks)\n");
    for (int slot = 0; slot < CFG_COLOURS; ++slot) {
        const CfgColourName* name = cfg_colour_name(slot);
        if (name)
            printf("colour = %2d %3d    # %s: %s\n", slot, colours[slot], name->group, name->label);
        else if (colours[slot] != 0)  // reserved bytes, written only when set
            printf("colour = %2d %3d\n", slot, colours[slot]);
    }
    cfg_free(&c);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "-d") == 0) return dump(argv[2]);
    if (argc < 2 || argc > 3 || argv[1][0] == '-') {
        fprintf(stderr,
                "usage: mkconfig SOURCE.conf [OUTPUT]   write OUTPUT (pelto.cfg) from the text\n"
                "       mkconfig -d CONFIG              print CONFIG in that text form\n");
        return 2;
    }
    return compile(argv[1], argc > 2 ? argv[2] : "pelto.cfg");
}
