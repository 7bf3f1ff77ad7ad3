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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/config.h"

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

void set_text(char* field, size_t width, const std::string& value) {
    snprintf(field, width, "%s", value.c_str());
}

bool yes(const std::string& v) { return v == "yes" || v == "1" || v == "on"; }

bool add_address(AddressList* list, const std::string& text, int sorted) {
    FtnAddress a;
    if (!addr_parse(text.c_str(), &a)) return false;
    alist_add(list, &a, sorted);
    return true;
}

bool apply(ConfigRecord* c, const std::string& key, const std::string& value) {
    if (key == "matrix") set_text(c->matrix_dir, sizeof c->matrix_dir, value);
    else if (key == "nodelist") set_text(c->nodelist_dir, sizeof c->nodelist_dir, value);
    else if (key == "adept_outbound") set_text(c->adept_outbound, sizeof c->adept_outbound, value);
    else if (key == "operator") set_text(c->operator_name, sizeof c->operator_name, value);
    else if (key == "log") set_text(c->log_file, sizeof c->log_file, value);
    else if (key == "adept") c->adept = yes(value);
    else if (key == "sort") c->sort_order = value.empty() ? 'N' : value[0];
    else if (key == "pack_arcmail") c->pack_arcmail = yes(value);
    else if (key == "pack_empty") c->pack_empty = yes(value);
    else if (key == "switches") c->log_switches = static_cast<uint16_t>(strtoul(value.c_str(), nullptr, 16));
    else if (key == "domain") {
        char out[129], name[16], base[16];
        int zone;
        if (sscanf(value.c_str(), "%128s %15s %15s %d", out, name, base, &zone) != 4) return false;
        cfg_add_domain(c, out, name, base, zone);
    } else if (key == "system") return add_address(c->system, value, 0);
    else if (key == "netmail_to") return add_address(c->netmail_to, value, 1);
    else if (key == "netmail_from") return add_address(c->netmail_from, value, 1);
    else if (key == "files_to") return add_address(c->files_to, value, 1);
    else if (key == "files_from") return add_address(c->files_from, value, 1);
    else return false;
    return true;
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
    char line[512];
    int number = 0, errors = 0;
    while (fgets(line, sizeof line, in)) {
        ++number;
        std::string text = line;
        if (size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        text = trim(text);
        if (text.empty()) continue;
        size_t eq = text.find('=');
        if (eq == std::string::npos || !apply(&config, trim(text.substr(0, eq)), trim(text.substr(eq + 1)))) {
            fprintf(stderr, "%s:%d: cannot use: %s\n", argv[1], number, text.c_str());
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
