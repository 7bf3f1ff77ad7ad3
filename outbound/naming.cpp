// Outbound names of both layouts and reading addresses back out of them.
#include "outbound/naming.h"
#include "common/address.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "outbound/busy.h"
#include "outbound/naming_internal.h"
#include "platform/ascii.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

// The reason of the innermost OutboundNameWatch alive, null when none is.
// Process-wide: a watch catches the name failures of operations deep below
// it, which take no context of their own.
std::string* g_failure_text = nullptr;

// Configured directories are used as given, without a trailing "/".
std::string dir_of(const char* configured) { return fs_dir_path(configured); }

std::string domain_name(const DomainEntry* entry) {
    return std::string(entry->name, strnlen(entry->name, sizeof entry->name));
}

// Name failures give result 0; the watching caller gets the text (the
// first failure it saw), a batch run ends with it.
int name_failure(const char* screen_text) {
    if (g_failure_text && g_failure_text->empty()) *g_failure_text = screen_text;
    return 0;
}

// A zone directory that may be there in a directory that cannot be listed:
// no name is formed, as one beside it would split the zone's mail in two.
int unlisted_zone_dir(int zone, const char* zone_dir) {
    return name_failure(text_format("Unable to find directory for zone %d in %s: %s", zone,
                                    fs_parent(zone_dir).c_str(), fs_reason().c_str())
                            .c_str());
}

enum class ZoneSearch { FOUND, ABSENT, FAILED };

// Looks for the directory of `zone` beside the outbound of domain `d`: found
// (`out` is its name), absent, or failed (`out` empty, the failure recorded).
ZoneSearch zone_dir_in(int zone, const DomainEntry* d, std::string& out) {
    char found[OUTBOUND_PATH];
    const int rc = zone_dir_find(zone, dir_of(d->outbound).c_str(), found);
    if (rc == 1) {
        out = found;
        return ZoneSearch::FOUND;
    }
    if (rc == 0) return ZoneSearch::ABSENT;
    out.clear();
    unlisted_zone_dir(zone, found);
    return ZoneSearch::FAILED;
}

// Zone directory of a named domain, or "" after a failure in interactive mode.
bool zone_dir_of_domain(const FtnAddress* address, std::string& out) {
    const ConfigRecord* config = cfg_current();
    const DomainEntry* first = config ? config->domains : nullptr;
    for (const DomainEntry* d = first; d; d = d->next) {
        if (!text_iequal(domain_name(d).c_str(), address->domain)) continue;
        if (d == first && (address->zone == 0 || address->zone == d->zone)) {
            out = dir_of(d->outbound);
            return true;
        }
        if (zone_dir_in(address->zone, d, out) != ZoneSearch::ABSENT) return !out.empty();
        break;
    }
    char text[96];
    snprintf(text, sizeof text, "Unable to find directory for zone %d@%s", address->zone,
             address->domain);
    return name_failure(text) != 0;
}

// Zone directory of an address without domain.
bool zone_dir_plain(const FtnAddress* address, std::string& out) {
    const ConfigRecord* config = cfg_current();
    const DomainEntry* first = config ? config->domains : nullptr;
    if (first && (address->zone == 0 || address->zone == first->zone)) {
        out = dir_of(first->outbound);
        return true;
    }
    for (const DomainEntry* d = first; d; d = d->next) {
        if (zone_dir_in(address->zone, d, out) != ZoneSearch::ABSENT) return !out.empty();
    }
    char text[64];
    snprintf(text, sizeof text, "Unable to open directory for zone %d", address->zone);
    return name_failure(text) != 0;
}

unsigned hex16(int value) { return static_cast<unsigned>(static_cast<uint16_t>(value)); }

// Four hexadecimal digits of a base name from `at`, or -1.
long hex4(const std::string& name, size_t at) {
    return name.size() >= 8 ? hex_parse(std::string_view(name).substr(at, 4)) : -1;
}

// Splits a path into its directory (without the "/"), base name and
// extension (without the dot).
void split_path(const std::string& path, std::string& dir, std::string& base, std::string& ext) {
    dir = path.find('/') == std::string::npos ? "" : fs_parent(path);
    std::string name = fs_basename(path);
    size_t dot = name.rfind('.');
    base = dot == std::string::npos ? name : name.substr(0, dot);
    ext = dot == std::string::npos ? "" : name.substr(dot + 1);
}

}  // namespace

void outbound_copy(char* out, const std::string& text) {
    size_t n = text.size() < OUTBOUND_PATH - 1 ? text.size() : OUTBOUND_PATH - 1;
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string request_list_of(const std::string& path) {
    std::string name = fs_basename(path);
    size_t dot = name.rfind('.');
    size_t cut = dot == std::string::npos ? path.size() : path.size() - (name.size() - dot);
    return path.substr(0, cut) + "." + kRequestExt;
}

int zone_dir_find(int zone, const char* base, char* out) {
    outbound_copy(out, text_format("%s.%03x", base, hex16(zone)));
    DirEntry entry;
    int rc = dir_first(out, &entry, DIR_ATTR_DIRECTORY);
    bool found = false;
    while (rc == 0 && !found) {
        if (entry.attributes & DIR_ATTR_DIRECTORY)
            found = true;
        else
            rc = dir_next(&entry);
    }
    if (!found) return rc == DIR_READ_FAULT ? -1 : 0;
    dir_close(&entry);
    // The spelling on the disk: a mailer may have made it in another case.
    char parent[OUTBOUND_PATH];
    path_parent(out, parent);
    if (strchr(out, '/'))
        outbound_copy(out, text_format("%s/%s", parent, entry.name));
    else
        outbound_copy(out, entry.name);
    return 1;
}

namespace {

// The base name or pattern of any address, single or not.
int form_base(const FtnAddress* address, char* out, int need_point_dir) {
    std::string zone_dir;
    bool ok = address->domain[0] ? zone_dir_of_domain(address, zone_dir)
                                 : zone_dir_plain(address, zone_dir);
    if (!ok) return 0;
    const char* z = zone_dir.c_str();
    unsigned net = hex16(address->net), node = hex16(address->node);
    std::string name;
    if (address->net == -1) {
        name = text_format("%s/*", z);
    } else if (address->node == -1) {
        name = text_format("%s/%04X????", z, net);
    } else if (address->point == 0) {
        name = text_format("%s/%04X%04X", z, net, node);
    } else {
        std::string point_dir = text_format("%s/%04X%04X.PNT", z, net, node);
        std::string real;
        if (fs_resolve(point_dir.c_str(), real) && fs_is_dir(real.c_str())) {
            if (address->point == -1)
                name = real + "/0000????";
            else
                name = text_format("%s/0000%04X", real.c_str(), hex16(address->point));
        } else if (need_point_dir) {
            return 0;
        } else {
            name = text_format("%s/%04X%04X", z, net, node);
        }
    }
    outbound_copy(out, name);
    return 1;
}

}  // namespace

std::string outbound_name_refusal(const FtnAddress* address) {
    char text[96];
    if (addr_is_pattern(address))
        return std::string("no file name for the pattern ") + addr_format(text, address, 1);
    // 0:0/0 is what text that is no address reads as; no mailer calls a
    // system under the name 00000000.
    if (address->net == 0 && address->node == 0)
        return std::string("no file name for ") + addr_format_full(address, text) +
               ": net and node 0";
    return std::string();
}

int outbound_base(const FtnAddress* address, char* out, int need_point_dir) {
    if (!outbound_name_refusal(address).empty()) return 0;
    return form_base(address, out, need_point_dir);
}

int outbound_pattern(const FtnAddress* address, char* out, int need_point_dir) {
    return form_base(address, out, need_point_dir);
}

int outbound_can_name(const FtnAddress* address, std::string& why) {
    why = outbound_name_refusal(address);
    if (!why.empty()) return 0;
    if (outbound_adept()) return 1;
    char base[OUTBOUND_PATH];
    return outbound_base_checked(address, base, 0, why);
}

int outbound_base_checked(const FtnAddress* address, char* out, int need_point_dir,
                          std::string& why) {
    why = outbound_name_refusal(address);
    if (!why.empty()) return 0;
    OutboundNameWatch watch;
    int rc = outbound_base(address, out, need_point_dir);
    why = watch.reason;
    return rc;
}

int outbound_base_fixed(const FtnAddress* address) {
    const ConfigRecord* config = cfg_current();
    const DomainEntry* first = config ? config->domains : nullptr;
    if (!first || address->point != 0 || (address->zone != 0 && address->zone != first->zone))
        return 0;
    return !address->domain[0] || text_iequal(domain_name(first).c_str(), address->domain);
}

OutboundNameWatch::OutboundNameWatch() : outer_(g_failure_text) { g_failure_text = &reason; }

OutboundNameWatch::~OutboundNameWatch() { g_failure_text = outer_; }

void path_parent(const char* path, char* out) {
    outbound_copy(out, strchr(path, '/') ? fs_parent(path) : std::string(path));
}

void outbound_name_part(char* out, const char* text, int size) {
    int n = 0;
    for (; n < size - 1 && text[n]; n++) {
        unsigned char c = static_cast<unsigned char>(text[n]);
        if (c == '/' || c < 0x20 || c == 0x7F) break;
        out[n] = text[n];
    }
    out[n] = '\0';
}

int adept_name(const FtnAddress* address, char* out, char letter) {
    if (!outbound_name_refusal(address).empty()) return 0;
    return adept_pattern(address, out, letter);
}

int adept_pattern(const FtnAddress* address, char* out, char letter) {
    const ConfigRecord* config = cfg_current();
    std::string dir = config ? dir_of(config->adept_outbound) : std::string();
    const char* d = dir.c_str();
    int zone = address->zone, net = address->net, node = address->node;
    if (net == -1) {
        outbound_copy(out, text_format("%s/%c.%d.*.*.0.*", d, letter, zone));
    } else if (node == -1) {
        outbound_copy(out, text_format("%s/%c.%d.%d.*.0.*", d, letter, zone, net));
    } else if (address->point == -1) {
        outbound_copy(out, text_format("%s/%c.%d.%d.%d.*.*", d, letter, zone, net, node));
    } else {
        char domain[sizeof address->domain] = "";
        if (address->domain[0]) {
            outbound_name_part(domain, address->domain, sizeof domain);
        } else if (config && config->domains) {
            const DomainEntry* pick = config->domains;
            for (const DomainEntry* e = config->domains; e; e = e->next) {
                if (e->zone == zone) {
                    pick = e;
                    break;
                }
            }
            outbound_name_part(domain, domain_name(pick).c_str(), sizeof domain);
        }
        outbound_copy(out, text_format("%s/%c.%d.%d.%d.%d.%s", d, letter, zone, net, node,
                                       address->point, domain));
    }
    return 1;
}

char adept_flavour(const FtnAddress* address) {
    char pattern[OUTBOUND_PATH];
    adept_pattern(address, pattern, '?');
    DirEntry entry;
    int rc = dir_first(pattern, &entry, 0);
    for (; rc == 0; rc = dir_next(&entry)) {
        char c = ascii_upper(entry.name[0]);
        if (c == 'C' || c == 'H' || c == 'D') {
            dir_close(&entry);
            return c;
        }
    }
    return rc == DIR_READ_FAULT ? 0 : 'N';
}

namespace {

void parse_adept(const std::string& path, FtnAddress* out) {
    std::string dir, base, ext;
    split_path(path, dir, base, ext);
    char letter;
    int zone = 0, net = 0, node = 0, point = 0;
    sscanf(base.c_str(), "%c.%d.%d.%d.%d", &letter, &zone, &net, &node, &point);
    out->zone = static_cast<int16_t>(zone);
    out->net = static_cast<int16_t>(net);
    out->node = static_cast<int16_t>(node);
    out->point = static_cast<int16_t>(point);
    outbound_name_part(out->domain, ext.c_str(), sizeof out->domain);
}

// Zone and domain of a BinkleyTerm zone directory.
void zone_of_dir(const std::string& zone_dir, FtnAddress* out) {
    const ConfigRecord* config = cfg_current();
    const DomainEntry* first = config ? config->domains : nullptr;
    std::string parent, base, ext;
    split_path(zone_dir, parent, base, ext);
    long zone = ext.size() == 3 ? hex_parse(ext) : -1;
    // The default outbound itself, or a directory without a zone extension.
    if (zone < 0 || (first && text_iequal(zone_dir.c_str(), dir_of(first->outbound).c_str()))) {
        if (first) {
            out->zone = first->zone;
            outbound_name_part(out->domain, domain_name(first).c_str(), sizeof out->domain);
        }
        return;
    }
    out->zone = static_cast<int16_t>(zone);
    std::string without_ext = zone_dir.substr(0, zone_dir.size() - 4);
    for (const DomainEntry* d = first; d; d = d->next) {
        if (text_iequal(without_ext.c_str(), dir_of(d->outbound).c_str())) {
            outbound_name_part(out->domain, domain_name(d).c_str(), sizeof out->domain);
            return;
        }
    }
}

void parse_binkley(const std::string& path, FtnAddress* out) {
    std::string dir, base, ext;
    split_path(path, dir, base, ext);
    long net = hex4(base, 0);
    long node = hex4(base, 4);
    std::string parent, dir_base, dir_ext;
    split_path(dir, parent, dir_base, dir_ext);
    std::string zone_dir = dir;
    if (text_iequal(dir_ext.c_str(), "pnt")) {
        out->point = static_cast<int16_t>(node < 0 ? 0 : node);
        net = hex4(dir_base, 0);
        node = hex4(dir_base, 4);
        zone_dir = parent;
    }
    out->net = static_cast<int16_t>(net < 0 ? 0 : net);
    out->node = static_cast<int16_t>(node < 0 ? 0 : node);
    zone_of_dir(zone_dir, out);
}

}  // namespace

namespace {

bool all_hex(const std::string& text) { return hex_parse(text) >= 0; }

bool binkley_name_valid(const std::string& path) {
    std::string dir, base, ext;
    split_path(path, dir, base, ext);
    if (base.size() != 8 || !all_hex(base)) return false;
    // The packets, flow files and request lists; a progress file is no
    // name to act on.
    int kind = kind_of_extension(ext);
    if (kind == 0 || kind == KIND_PROGRESS) return false;
    std::string parent, dir_base, dir_ext;
    split_path(dir, parent, dir_base, dir_ext);
    if (!text_iequal(dir_ext.c_str(), "PNT")) return true;
    // A point's files: "0000" and the point, in its node's point directory.
    return base.compare(0, 4, "0000") == 0 && dir_base.size() == 8 && all_hex(dir_base);
}

// A decimal address number as the AdeptXBBS names write it.
bool adept_number(const std::string& text) {
    if (text.empty() || text.size() > 5) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::stol(text) <= 32767;
}

bool adept_name_valid(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> parts;
    size_t start = 0;
    for (int i = 0; i < 5; i++) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) return false;
        parts.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    std::string domain = name.substr(start);
    if (parts[0].size() != 1 ||
        (!kind_of_adept_letter(parts[0][0]) && ascii_upper(parts[0][0]) != ADEPT_LETTER_IGNORE))
        return false;
    for (int i = 1; i < 5; i++)
        if (!adept_number(parts[i])) return false;
    // A request list of an address without domain ends in the dot.
    return std::all_of(domain.begin(), domain.end(), [](char c) {
        return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

}  // namespace

int outbound_name_valid(const char* path) {
    return (outbound_adept() ? adept_name_valid(path) : binkley_name_valid(path)) ? 1 : 0;
}

int outbound_parse(const char* path, FtnAddress* out) {
    memset(out, 0, sizeof *out);
    const ConfigRecord* config = cfg_current();
    if (config && config->adept)
        parse_adept(path, out);
    else
        parse_binkley(path, out);
    return 1;
}

bool outbound_adept() {
    const ConfigRecord* config = cfg_current();
    return config && config->adept;
}

namespace {

// The directories named `pattern` (a wildcard in the last component).
std::vector<std::string> dirs_matching(const std::string& pattern) {
    // Through the resolver's index: the sweeps and lookups that follow in
    // the same directories list nothing again.
    std::vector<std::string> found;
    std::string real;
    std::vector<std::string> names;
    const bool bare = pattern.find('/') == std::string::npos;
    fs_list_names(bare ? "" : fs_parent(pattern).c_str(), fs_basename(pattern).c_str(), real,
                  names);
    for (const std::string& name : names) {
        std::string path = bare ? name : fs_join(fs_parent(pattern), name);
        if (fs_is_dir(path.c_str())) found.push_back(std::move(path));
    }
    return found;
}

// Each domain's outbound, its zone directories ("outbound.001") and the
// point directories ("00FA0064.PNT") in all of them.
std::vector<std::string> binkley_dirs(const ConfigRecord* config) {
    std::vector<std::string> nodes;
    auto add = [&](const std::string& dir) {
        for (const std::string& known : nodes)
            if (text_iequal(known.c_str(), dir.c_str())) return;
        nodes.push_back(dir);
    };
    for (const DomainEntry* d = config->domains; d; d = d->next) {
        if (!d->outbound[0]) continue;
        const std::string base = dir_of(d->outbound);
        add(base);
        for (const std::string& zone : dirs_matching(base + ".*")) {
            const std::string ext = fs_basename(zone).substr(fs_basename(base).size());
            if (ext.size() == 4 && hex_parse(ext.substr(1)) >= 0) add(zone);
        }
    }
    std::vector<std::string> all = nodes;
    for (const std::string& dir : nodes)
        for (const std::string& points : dirs_matching(fs_join(dir, "*.PNT")))
            all.push_back(points);
    return all;
}

}  // namespace

void outbound_sweep_leftovers() {
    const ConfigRecord* config = cfg_current();
    if (!config) return;
    for (const std::string& dir : binkley_dirs(config)) {
        fs_sweep_temps(dir.c_str());
        busy_sweep_stale(dir.c_str());
    }
    if (config->adept_outbound[0]) fs_sweep_temps(dir_of(config->adept_outbound).c_str());
}
