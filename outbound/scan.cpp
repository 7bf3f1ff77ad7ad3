// The outbound scan of both layouts. Files are collected first and sorted
// once, so opening an outbound of thousands of files costs n log n, not the
// n squared of inserting each into a sorted list; the order is the same as
// inserting them one by one (among equal entries the one found last first).
#include "outbound/scan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/text.h"
#include "platform/ascii.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

struct Found {
    OutboundEntry* entry;
    size_t sequence;  // order of discovery
};

struct Collector {
    ScanNames names;
    std::vector<Found> found;
    std::vector<std::string>* unlisted = nullptr;
};

// A search that ended on a directory it could not list.
void note_unlisted(Collector* c, int rc, const std::string& dir) {
    if (rc == DIR_READ_FAULT && c->unlisted) c->unlisted->push_back(dir + ": " + fs_reason());
}

bool by_type() {
    const ConfigRecord* config = cfg_current();
    return config && config->sort_order == 'T';
}

// Whether a name starts with the eight hexadecimal digits of a BinkleyTerm
// base name ("NNNNnnnn.ext").
bool base_name(const char* name) {
    return strlen(name) >= 8 && hex_parse(std::string_view(name, 8)) >= 0;
}

// The kind of a BinkleyTerm file by its extension, or 0.
int kind_of_name(const char* name) {
    const char* dot = strrchr(name, '.');
    return dot ? kind_of_extension(dot + 1) : 0;
}

void add_entry(Collector* c, const FtnAddress& address, const std::string& path, int kind) {
    if (path.size() >= OUTBOUND_PATH) return;  // too long to act on
    OutboundEntry* e = new OutboundEntry{};
    e->address = address;
    memcpy(e->path, path.c_str(), path.size() + 1);
    e->kind = static_cast<OutboundKind>(kind);
    fs_file_id(e->path, e->seen);  // the name as listed: no case lookup needed
    if (c->names) {
        c->names(&e->address, e->board_name, e->sysop_name);
    } else {
        strcpy(e->board_name, "Unknown");
        strcpy(e->sysop_name, "Unknown");
    }
    c->found.push_back({e, c->found.size()});
}

void scan_directory(const std::string& dir, const FtnAddress& base, int point_level, Collector* c) {
    DirEntry d;
    if (point_level == 0) {
        std::string pattern = fs_join(dir, "????????.PNT");
        int rc = dir_first(pattern.c_str(), &d, DIR_ATTR_DIRECTORY);
        for (; rc == 0; rc = dir_next(&d)) {
            if (!(d.attributes & DIR_ATTR_DIRECTORY) || !base_name(d.name)) continue;
            scan_directory(fs_join(dir, d.name), base, 1, c);
        }
        dir_close(&d);
        note_unlisted(c, rc, dir);
        if (rc == DIR_READ_FAULT) return;
    }
    std::string pattern = fs_join(dir, "????????.???");
    int rc = dir_first(pattern.c_str(), &d, 0);
    for (; rc == 0; rc = dir_next(&d)) {
        int kind = kind_of_name(d.name);
        if (!kind || !base_name(d.name)) continue;
        // Net, node and point from the name; zone and domain are the
        // directory's, as the zone list gives them.
        std::string path = fs_join(dir, d.name);
        FtnAddress a;
        outbound_parse(path.c_str(), &a);
        a.zone = base.zone;
        memcpy(a.domain, base.domain, sizeof a.domain);
        if (point_level == 0) a.point = 0;
        add_entry(c, a, path, kind);
    }
    dir_close(&d);
    note_unlisted(c, rc, dir);
}

// The directory of one zone_list entry, or "" when no domain has its name
// or the directory that would hold it cannot be listed (noted).
std::string zone_directory(const FtnAddress& zone, Collector* c) {
    const ConfigRecord* config = cfg_current();
    const DomainEntry* first = config ? config->domains : nullptr;
    if (!first) return "";
    if (text_iequal(zone.domain, first->name) && zone.zone == first->zone)
        return fs_dir_path(first->outbound);
    for (const DomainEntry* d = first; d; d = d->next) {
        if (!text_iequal(zone.domain, d->name)) continue;
        char found[OUTBOUND_PATH];
        std::string base = fs_dir_path(d->outbound);
        const int rc = zone_dir_find(zone.zone, base.c_str(), found);
        if (rc == 1) return found;
        if (rc < 0) {
            note_unlisted(c, DIR_READ_FAULT, fs_parent(base));
            return "";
        }
        return text_format("%s.%03x", base.c_str(), static_cast<unsigned>(zone.zone) & 0xFFFu);
    }
    return "";
}

OutboundEntry* link_sorted(Collector* c) {
    bool type_order = by_type();
    std::sort(c->found.begin(), c->found.end(), [type_order](const Found& a, const Found& b) {
        const OutboundEntry* x = a.entry;
        const OutboundEntry* y = b.entry;
        if (type_order && x->kind != y->kind) return x->kind < y->kind;
        int order = addr_compare(&x->address, &y->address);
        if (order != 0) return order < 0;
        return a.sequence > b.sequence;
    });
    OutboundEntry* first = nullptr;
    for (auto it = c->found.rbegin(); it != c->found.rend(); ++it) {
        it->entry->next = first;
        first = it->entry;
    }
    return first;
}

}  // namespace

bool entry_before(const OutboundEntry* a, const OutboundEntry* b) {
    if (by_type() && a->kind != b->kind) return a->kind < b->kind;
    return addr_compare(&a->address, &b->address) < 0;
}

OutboundEntry* insert_entry(OutboundEntry* list, OutboundEntry* entry) {
    OutboundEntry** at = &list;
    while (*at && entry_before(*at, entry)) at = &(*at)->next;
    entry->next = *at;
    *at = entry;
    return list;
}

OutboundEntry* scan_binkley_outbound(AddressList* zones, ScanNames names,
                                     std::vector<std::string>* unlisted) {
    Collector c{names, {}, unlisted};
    for (AddressListEntry* z = zones ? zones->first : nullptr; z; z = z->next) {
        std::string dir = zone_directory(z->address, &c);
        if (dir.empty()) continue;
        FtnAddress base{};
        base.zone = z->address.zone;
        memcpy(base.domain, z->address.domain, sizeof base.domain);
        scan_directory(dir, base, 0, &c);
    }
    return link_sorted(&c);
}

OutboundEntry* scan_adept_outbound(ScanNames names, std::vector<std::string>* unlisted) {
    Collector c{names, {}, unlisted};
    const ConfigRecord* config = cfg_current();
    if (!config) return nullptr;
    std::string dir = fs_dir_path(config->adept_outbound);
    std::string pattern = fs_join(dir, "?.*.*.*.*.*");
    DirEntry d;
    int rc = dir_first(pattern.c_str(), &d, 0);
    for (; rc == 0; rc = dir_next(&d)) {
        char letter;
        int zone, net, node, point, used = 0;
        if (sscanf(d.name, "%c.%d.%d.%d.%d.%n", &letter, &zone, &net, &node, &point, &used) != 5 ||
            used == 0)
            continue;
        // The domain runs to the end of the name (or a blank); one that does
        // not fit the address could not be written back, so it is left out.
        std::string domain(d.name + used);
        domain = domain.substr(0, domain.find(' '));
        if (domain.empty() || domain.size() >= sizeof(FtnAddress::domain)) continue;
        // An Ignore flow file ("I") is the mailer's to send, not listed.
        int kind = kind_of_adept_letter(letter);
        if (kind == 0) continue;
        add_entry(&c, addr_make(zone, net, node, point, domain.c_str()), fs_join(dir, d.name),
                  kind);
    }
    dir_close(&d);
    note_unlisted(&c, rc, dir);
    return link_sorted(&c);
}

OutboundEntry* scan_outbound(AddressList* zones, ScanNames names,
                             std::vector<std::string>* unlisted) {
    const ConfigRecord* config = cfg_current();
    if (config && config->adept) return scan_adept_outbound(names, unlisted);
    return scan_binkley_outbound(zones, names, unlisted);
}

bool entry_take_stamp(OutboundEntry* entry) {
    std::string real;
    entry->seen = FsFileId{};
    return fs_resolve(entry->path, real) && fs_file_id(real.c_str(), entry->seen);
}

bool entry_unchanged(const OutboundEntry* entry) {
    std::string real;
    FsFileId now{};
    if (!fs_resolve(entry->path, real) || !fs_file_id(real.c_str(), now)) return false;
    const FsFileId& seen = entry->seen;
    return now.device == seen.device && now.inode == seen.inode && now.size == seen.size &&
           now.mtime_ns == seen.mtime_ns;
}

void free_entries(OutboundEntry* list) {
    while (list) {
        OutboundEntry* next = list->next;
        delete list;
        list = next;
    }
}
