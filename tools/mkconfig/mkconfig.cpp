// mkconfig: writes a binary configuration file from a readable text one,
// through the project's own configuration writer. Used by the sample
// system of `make demo` and handy for scripted set-ups.
//
//   mkconfig SOURCE.conf [OUTPUT]     (OUTPUT defaults to pelto.cfg)
//
// Lines are "key = value"; "#" starts a comment. Keys: matrix, nodelist,
// adept_outbound, operator, log, adept (yes/no), sort (N/T), pack_arcmail,
// pack_empty, switches (hex), domain (OUTBOUND NAME NODELIST ZONE), and the
// address lists system, netmail_to, netmail_from, files_to, files_from.
// A value that is not what its key takes, or longer than its field, is
// refused with its line number: nothing is written and the exit code is 1.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Every field is NUL-terminated, so it holds one character less than its size.
const char* set_text(char* field, size_t size, const std::string& value) {
    if (value.size() >= size) return "value longer than its field";
    snprintf(field, size, "%s", value.c_str());
    return nullptr;
}

const char* set_flag(uint8_t* field, const std::string& v) {
    if (v == "yes" || v == "1" || v == "on")
        *field = 1;
    else if (v == "no" || v == "0" || v == "off")
        *field = 0;
    else
        return "not yes or no";
    return nullptr;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A run of digits at `i` (at least one); false otherwise.
bool skip_digits(const std::string& t, size_t& i) {
    size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i > start;
}

// An address written out in full, zone:net/node[.point][@domain], nothing
// missing and nothing after it; the patterns 2:*, 2:250/* and 2:250/100.*
// only where `patterns` allows them. The parser of the programs reads any
// text that starts like an address, so the text is checked here first.
const char* read_address(const std::string& t, bool patterns, FtnAddress* out) {
    size_t i = 0;
    bool pattern = false;
    if (!skip_digits(t, i) || i >= t.size() || t[i++] != ':') return "not an address";
    if (i < t.size() && t[i] == '*') {
        pattern = true;
        ++i;
    } else {
        if (!skip_digits(t, i) || i >= t.size() || t[i++] != '/') return "not an address";
        if (i < t.size() && t[i] == '*') {
            pattern = true;
            ++i;
        } else {
            if (!skip_digits(t, i)) return "not an address";
            if (i < t.size() && t[i] == '.') {
                ++i;
                if (i < t.size() && t[i] == '*') {
                    pattern = true;
                    ++i;
                } else if (!skip_digits(t, i)) {
                    return "not an address";
                }
            }
        }
    }
    if (i < t.size() && t[i] == '@') {
        size_t start = ++i;
        while (i < t.size() && t[i] >= 'a' && t[i] <= 'z') ++i;
        if (i == start || i - start > 10) return "domain not 1 to 10 lower-case letters";
    }
    if (i != t.size()) return "text after the address";
    if (pattern && !patterns) return "a pattern where one system is needed";
    if (!addr_parse(t.c_str(), out)) return "number out of range";
    if (out->zone < 1) return "zone 0";
    return nullptr;
}

const char* add_address(AddressList* list, const std::string& text, bool patterns, int sorted) {
    FtnAddress a;
    if (const char* why = read_address(text, patterns, &a)) return why;
    alist_add(list, &a, sorted);
    return nullptr;
}

// "OUTBOUND NAME NODELIST ZONE", each within its field.
const char* add_domain(ConfigRecord* c, const std::string& value) {
    std::vector<std::string> words;
    for (size_t i = 0; i < value.size();) {
        size_t start = value.find_first_not_of(" \t", i);
        if (start == std::string::npos) break;
        size_t end = value.find_first_of(" \t", start);
        if (end == std::string::npos) end = value.size();
        words.push_back(value.substr(start, end - start));
        i = end;
    }
    if (words.size() != 4) return "not OUTBOUND NAME NODELIST ZONE";
    DomainEntry probe{};
    if (words[0].size() >= sizeof probe.outbound || words[1].size() >= sizeof probe.name ||
        words[2].size() >= sizeof probe.nodelist)
        return "value longer than its field";
    for (char ch : words[1] + words[2])
        if (!isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_')
            return "name not letters, digits, - and _";
    size_t end = 0;
    if (!skip_digits(words[3], end) || end != words[3].size() || words[3].size() > 5 ||
        std::stol(words[3]) < 1 || std::stol(words[3]) > 32767)
        return "zone not a number from 1 to 32767";
    cfg_add_domain(c, words[0].c_str(), words[1].c_str(), words[2].c_str(), std::stoi(words[3]));
    return nullptr;
}

// Null when the line was taken, else why not.
const char* apply(ConfigRecord* c, const std::string& key, const std::string& value) {
    if (key == "matrix") return set_text(c->matrix_dir, sizeof c->matrix_dir, value);
    if (key == "nodelist") return set_text(c->nodelist_dir, sizeof c->nodelist_dir, value);
    if (key == "adept_outbound")
        return set_text(c->adept_outbound, sizeof c->adept_outbound, value);
    if (key == "operator") return set_text(c->operator_name, sizeof c->operator_name, value);
    if (key == "log") return set_text(c->log_file, sizeof c->log_file, value);
    if (key == "adept") return set_flag(&c->adept, value);
    if (key == "pack_arcmail") return set_flag(&c->pack_arcmail, value);
    if (key == "pack_empty") return set_flag(&c->pack_empty, value);
    if (key == "sort") {
        if (value != "N" && value != "T") return "not N or T";
        c->sort_order = value[0];
        return nullptr;
    }
    if (key == "switches") {
        char* end = nullptr;
        unsigned long v = strtoul(value.c_str(), &end, 16);
        if (value.empty() || *end != '\0' || v > 0xFFFF)
            return "not a hexadecimal number up to FFFF";
        c->log_switches = static_cast<uint16_t>(v);
        return nullptr;
    }
    if (key == "domain") return add_domain(c, value);
    if (key == "system") return add_address(c->system, value, false, 0);
    if (key == "netmail_to") return add_address(c->netmail_to, value, true, 1);
    if (key == "netmail_from") return add_address(c->netmail_from, value, true, 1);
    if (key == "files_to") return add_address(c->files_to, value, true, 1);
    if (key == "files_from") return add_address(c->files_from, value, true, 1);
    return "unknown key";
}

// One line of any length (the newline taken off); false at the end.
bool read_line(FILE* in, std::string& line) {
    line.clear();
    int c;
    while ((c = fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
    return c != EOF || !line.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mkconfig SOURCE.conf [OUTPUT]\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "r");
    if (!in) {
        fprintf(stderr, "mkconfig: cannot open %s\n", argv[1]);
        return 1;
    }
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS] = {};
    cfg_set_defaults(&config, colours);
    std::string line;
    int number = 0, errors = 0;
    while (read_line(in, line)) {
        ++number;
        std::string text = line;
        if (size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        text = trim(text);
        if (text.empty()) continue;
        size_t eq = text.find('=');
        const char* why = eq == std::string::npos
                              ? "not key = value"
                              : apply(&config, trim(text.substr(0, eq)), trim(text.substr(eq + 1)));
        if (why) {
            fprintf(stderr, "%s:%d: %s: %s\n", argv[1], number, why, text.c_str());
            ++errors;
        }
    }
    fclose(in);
    const char* output = argc > 2 ? argv[2] : "pelto.cfg";
    if (errors == 0 && cfg_write(&config, colours, output) != CFG_OK) {
        fprintf(stderr, "mkconfig: cannot write %s\n", output);
        errors = 1;
    }
    cfg_free(&config);
    return errors ? 1 : 0;
}
