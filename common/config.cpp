// The configuration file: version mark, colour record, 1280-byte main
// record, domain records and the five address lists, byte for byte.
#include "common/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

// Offsets in the 1280-byte main record.
enum {
    OFF_MATRIX = 0,
    OFF_NODELIST = 128,
    OFF_ADEPT_OUT = 256,
    OFF_OPERATOR = 388,
    OFF_PACK_ARC = 428,
    OFF_PACK_EMPTY = 429,
    OFF_ADEPT = 430,
    OFF_SORT = 431,
    OFF_LOG = 432,
    OFF_SWITCHES = 1278,
};

const uint8_t default_colours[CFG_COLOUR_COUNT] = {
    3, 30, 47, 14, 15, 113, 11, 4,  14, 15, 1,  15, 30, 31, 113, 30, 15,  15,  14, 11, 12, 15, 9,
    7, 10, 47, 15, 11, 11,  11, 11, 13, 14, 12, 29, 31, 30, 31,  23, 156, 113, 49, 49, 15, 49,
};

constexpr CfgColourName colour_names[CFG_COLOUR_COUNT] = {
    {"Main Screen", "Background"},
    {"Main Screen", "Heading"},
    {"Main Screen", "Status Line"},
    {"Main Screen", "Menu Border"},
    {"Main Screen", "Menu Text"},
    {"Main Screen", "Menu Bar"},
    {"Main Screen", "Menu Select"},
    {"Main Screen", "Zone Border"},
    {"Main Screen", "Zone Titles"},
    {"Main Screen", "Zone Info"},
    {"Main Screen", "Info Border"},
    {"Main Screen", "Info Text"},
    {"Query Windows", "Query Border"},
    {"Query Windows", "Query Text"},
    {"Query Windows", "Input Line"},
    {"Query Windows", "Headings"},
    {"Outbound Areas", "Border"},
    {"Outbound Areas", "Addresses"},
    {"Outbound Areas", "Column Headings"},
    {"Outbound Areas", "Board Names"},
    {"Outbound Areas", "Crash Mail"},
    {"Outbound Areas", "Normal Mail"},
    {"Outbound Areas", "Hold Mail"},
    {"Outbound Areas", "Direct Mail"},
    {"Outbound Areas", "Point Directory"},
    {"Message Reader", "Border"},
    {"Message Reader", "Headings"},
    {"Message Reader", "Information"},
    {"Message Reader", "Board Names"},
    {"Message Reader", "People Names"},
    {"Message Reader", "Addresses"},
    {"Message Reader", "Msg Numbers"},
    {"Message Reader", "Msg Flags"},
    {"Message Reader", "Deleted Msgs"},
    {"Message Reader", "Kludge Lines"},
    {"Message Reader", "Msg Text"},
    {"File Viewers", "Border"},
    {"File Viewers", "Information"},
    {"File Viewers", "File Names"},
    {"File Viewers", "File Deleted"},
    // The selection bar was added after the file viewers' slots.
    {"Outbound Areas", "Selection Bar"},
    {"Node Lookup", "Border"},
    {"Node Lookup", "Heading"},
    {"Node Lookup", "Select Bar"},
    {"Node Lookup", "Board Names"},
};

// What the last cfg_read found, for the messages the programs print right
// after it: the file's path and why it could not be read.
struct LastRead {
    std::string path;
    std::string reason;  // CFG_ERR_READ, CFG_ERR_DAMAGED
};
LastRead g_last_read;

// Copies at most `max` characters of a string and terminates the copy.
void copy_text(char* dst, const char* src, size_t max) {
    size_t n = strnlen(src, max);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void copy_field(char* dst, size_t width, const uint8_t* src) {
    memcpy(dst, src, width);
    dst[width - 1] = '\0';
}

void unpack_main(const uint8_t* r, ConfigRecord* c) {
    copy_field(c->matrix_dir, sizeof c->matrix_dir, r + OFF_MATRIX);
    copy_field(c->nodelist_dir, sizeof c->nodelist_dir, r + OFF_NODELIST);
    copy_field(c->adept_outbound, sizeof c->adept_outbound, r + OFF_ADEPT_OUT);
    copy_field(c->operator_name, sizeof c->operator_name, r + OFF_OPERATOR);
    c->pack_arcmail = r[OFF_PACK_ARC];
    c->pack_empty = r[OFF_PACK_EMPTY];
    c->adept = r[OFF_ADEPT];
    c->sort_order = static_cast<char>(r[OFF_SORT]);
    copy_field(c->log_file, sizeof c->log_file, r + OFF_LOG);
    c->log_switches = get_le16(r + OFF_SWITCHES);
}

// The file image keeps the link slots and the reserved bytes as zeros.
void pack_main(const ConfigRecord* c, uint8_t* r) {
    memset(r, 0, CFG_MAIN_RECORD);
    copy_text(reinterpret_cast<char*>(r + OFF_MATRIX), c->matrix_dir, 127);
    copy_text(reinterpret_cast<char*>(r + OFF_NODELIST), c->nodelist_dir, 127);
    copy_text(reinterpret_cast<char*>(r + OFF_ADEPT_OUT), c->adept_outbound, 127);
    copy_text(reinterpret_cast<char*>(r + OFF_OPERATOR), c->operator_name, 39);
    r[OFF_PACK_ARC] = c->pack_arcmail;
    r[OFF_PACK_EMPTY] = c->pack_empty;
    r[OFF_ADEPT] = c->adept;
    r[OFF_SORT] = static_cast<uint8_t>(c->sort_order);
    copy_text(reinterpret_cast<char*>(r + OFF_LOG), c->log_file, 127);
    put_le16(r + OFF_SWITCHES, c->log_switches);
}

// Reads a NUL-terminated string, keeping at most width - 1 characters.
// False when the file ended before the NUL.
bool read_string(FILE* f, char* dst, size_t width) {
    size_t n = 0;
    for (;;) {
        int ch = fgetc(f);
        if (ch == EOF) {
            dst[n] = '\0';
            return false;
        }
        if (ch == 0) break;
        if (n < width - 1) dst[n++] = static_cast<char>(ch);
    }
    dst[n] = '\0';
    return true;
}

bool cut_short(const std::string& where) {
    g_last_read.reason = "cut short in " + where;
    return false;
}

// A list marker byte: 1 another item follows, 0 the list ends. The writer
// never writes anything else, so another byte means the file is damaged.
// False when the file ends here or the byte is neither.
bool read_marker(FILE* f, const std::string& where, bool* more) {
    long at = ftell(f);
    int ch = fgetc(f);
    if (ch == EOF) return cut_short(where);
    if (ch != 0 && ch != 1) {
        g_last_read.reason =
            text_format("damaged: byte %d at offset %ld in %s", ch, at, where.c_str());
        return false;
    }
    *more = ch == 1;
    return true;
}

DomainEntry* new_domain(const char* outbound, const char* name, const char* nodelist, int zone) {
    DomainEntry* d = new (std::nothrow) DomainEntry{};
    if (!d) return nullptr;
    copy_text(d->outbound, outbound, sizeof d->outbound - 1);
    copy_text(d->name, name, sizeof d->name - 1);
    copy_text(d->nodelist, nodelist, sizeof d->nodelist - 1);
    d->zone = static_cast<int16_t>(zone);
    return d;
}

// The records read are added together, also those before a damaged one:
// one by one the list would be walked to its end for each.
bool read_domains(FILE* f, ConfigRecord* c) {
    std::vector<DomainEntry> read;
    bool whole = false;
    for (int n = 1;; ++n) {
        std::string where = text_format("domain record %d", n);
        bool more = false;
        if (!read_marker(f, n == 1 ? "the domain list" : where, &more)) break;
        if (!more) {
            whole = true;
            break;
        }
        DomainEntry d{};
        uint8_t zone[2];
        if (!read_string(f, d.outbound, sizeof d.outbound) ||
            !read_string(f, d.name, sizeof d.name) ||
            !read_string(f, d.nodelist, sizeof d.nodelist) || fread(zone, 1, 2, f) != 2) {
            cut_short(where);
            break;
        }
        d.zone = static_cast<int16_t>(get_le16(zone));
        read.push_back(d);
    }
    cfg_add_domains(c, read.data(), read.size());
    return whole;
}

constexpr char list_names[5][24] = {"system addresses", "forward netmail to",
                                    "forward netmail from", "forward files to",
                                    "forward files from"};

// The addresses read, added together as for the domains: one by one would
// cost time growing with the square of their number.
bool read_address_list(FILE* f, AddressList* list, int which) {
    std::string where = text_format("the list of %s", list_names[which]);
    std::vector<FtnAddress> read;
    bool whole = false;
    for (;;) {
        bool more = false;
        if (!read_marker(f, where, &more)) break;
        if (!more) {
            whole = true;
            break;
        }
        uint8_t raw[48];
        if (fread(raw, 1, sizeof raw, f) != sizeof raw) {
            cut_short(where);
            break;
        }
        FtnAddress a{};
        a.zone = static_cast<int16_t>(get_le16(raw));
        a.net = static_cast<int16_t>(get_le16(raw + 2));
        a.node = static_cast<int16_t>(get_le16(raw + 4));
        a.point = static_cast<int16_t>(get_le16(raw + 6));
        memcpy(a.domain, raw + 8, sizeof a.domain);
        a.domain[sizeof a.domain - 1] = '\0';
        read.push_back(a);
    }
    alist_add_all(list, read.data(), read.size(), which == 0 ? 0 : 1);
    return whole;
}

AddressList** lists_of(ConfigRecord* c, int i) {
    AddressList** lists[5] = {&c->system, &c->netmail_to, &c->netmail_from, &c->files_to,
                              &c->files_from};
    return lists[i];
}

// Opens the file as named, else beside the running binary (only the name
// part of `file_name` counts there). A file that is there but cannot be
// opened is not passed over for the other place: `error` gets the reason.
FILE* open_config(const char* file_name, int* error) {
    *error = 0;
    const char* slash = strrchr(file_name, '/');
    const std::string places[2] = {file_name, fs_exe_dir() + "/" + (slash ? slash + 1 : file_name)};
    for (const std::string& path : places) {
        if (!fs_resolve(path.c_str(), g_last_read.path)) continue;
        FILE* f = fs_fopen(g_last_read.path.c_str(), "rb");
        if (f) return f;
        // A link to nothing is no file; anything else there is unreadable.
        if (errno == ENOENT) continue;
        *error = errno ? errno : EIO;
        return nullptr;
    }
    g_last_read.path.clear();
    return nullptr;
}

// Writes a domain string: up to the first NUL or blank, at most 128, then NUL.
bool write_domain_string(FILE* f, const char* s, size_t width) {
    size_t n = 0;
    while (n < width && n < 128 && s[n] != '\0' && s[n] != ' ') ++n;
    const uint8_t nul = 0;
    return fs_write(s, 1, n, f) == n && fs_write(&nul, 1, 1, f) == 1;
}

bool write_body(FILE* f, const ConfigRecord* c, const uint8_t* colours) {
    const uint8_t mark[2] = {1, 10};
    if (fs_write(mark, 1, 2, f) != 2 || fs_write(colours, 1, CFG_COLOURS, f) != CFG_COLOURS)
        return false;
    uint8_t record[CFG_MAIN_RECORD];
    pack_main(c, record);
    if (fs_write(record, 1, sizeof record, f) != sizeof record) return false;
    const uint8_t one = 1, zero = 0;
    for (const DomainEntry* d = c->domains; d; d = d->next) {
        uint8_t zone[2];
        put_le16(zone, static_cast<uint16_t>(d->zone));
        if (fs_write(&one, 1, 1, f) != 1 ||
            !write_domain_string(f, d->outbound, sizeof d->outbound) ||
            !write_domain_string(f, d->name, sizeof d->name) ||
            !write_domain_string(f, d->nodelist, sizeof d->nodelist) ||
            fs_write(zone, 1, 2, f) != 2)
            return false;
    }
    if (fs_write(&zero, 1, 1, f) != 1) return false;
    ConfigRecord* cc = const_cast<ConfigRecord*>(c);
    for (int i = 0; i < 5; ++i) {
        AddressList* list = *lists_of(cc, i);
        for (AddressListEntry* e = list ? list->first : nullptr; e; e = e->next) {
            uint8_t raw[48] = {};
            put_le16(raw, static_cast<uint16_t>(e->address.zone));
            put_le16(raw + 2, static_cast<uint16_t>(e->address.net));
            put_le16(raw + 4, static_cast<uint16_t>(e->address.node));
            put_le16(raw + 6, static_cast<uint16_t>(e->address.point));
            // Bytes after the domain's NUL carry no meaning and are written as zero.
            copy_text(reinterpret_cast<char*>(raw + 8), e->address.domain, 39);
            if (fs_write(&one, 1, 1, f) != 1 || fs_write(raw, 1, 48, f) != 48) return false;
        }
        if (fs_write(&zero, 1, 1, f) != 1) return false;
    }
    return true;
}

}  // namespace

ConfigRecord* config_record = nullptr;
uint8_t* colour_record = nullptr;

const char* cfg_last_path() { return g_last_read.path.c_str(); }

size_t cfg_add_domains(ConfigRecord* config, const DomainEntry* domains, size_t count) {
    DomainEntry** tail = &config->domains;
    while (*tail) tail = &(*tail)->next;
    for (size_t i = 0; i < count; ++i) {
        const DomainEntry& d = domains[i];
        DomainEntry* entry = new_domain(d.outbound, d.name, d.nodelist, d.zone);
        if (!entry) return i;
        *tail = entry;
        tail = &entry->next;
    }
    return count;
}

DomainEntry* cfg_add_domain(ConfigRecord* config, const char* outbound, const char* name,
                            const char* nodelist, int zone) {
    DomainEntry* d = new_domain(outbound, name, nodelist, zone);
    if (!d) return nullptr;
    DomainEntry** link = &config->domains;
    while (*link) link = &(*link)->next;
    *link = d;
    return d;
}

// The file after the version mark. False with g_last_read.reason set when it is
// cut short or damaged.
bool read_body(FILE* f, ConfigRecord* config, uint8_t* colours) {
    uint8_t colour_record[CFG_COLOURS];
    if (fread(colour_record, 1, CFG_COLOURS, f) != CFG_COLOURS)
        return cut_short("the colour record");
    memcpy(colours, colour_record, CFG_COLOURS);
    uint8_t record[CFG_MAIN_RECORD] = {};
    size_t got = fread(record, 1, sizeof record, f);
    unpack_main(record, config);
    config->domains = nullptr;
    for (int i = 0; i < 5; ++i) *lists_of(config, i) = alist_create();
    if (got != sizeof record) return cut_short("the main record");
    if (!read_domains(f, config)) return false;
    for (int i = 0; i < 5; ++i)
        if (!read_address_list(f, *lists_of(config, i), i)) return false;
    return true;
}

int cfg_read(ConfigRecord* config, uint8_t* colours, const char* file_name) {
    g_last_read.reason.clear();
    int error = 0;
    FileHandle f(open_config(file_name, &error));
    if (!f) {
        if (!error) return CFG_ERR_OPEN;
        g_last_read.reason = strerror(error);
        return CFG_ERR_READ;
    }
    uint8_t mark[2];
    size_t got = fread(mark, 1, 2, f.get());
    if (got != 2 && ferror(f.get())) {
        g_last_read.reason = strerror(errno ? errno : EIO);
        return CFG_ERR_READ;
    }
    if (got == 0 || (got == 1 && mark[0] == 1)) {
        g_last_read.reason = got == 0 ? "empty file" : "cut short in the version mark";
        return CFG_ERR_DAMAGED;
    }
    if (got != 2 || mark[0] != 1 || mark[1] != 10) return CFG_ERR_VERSION;
    errno = 0;
    if (read_body(f.get(), config, colours)) return CFG_OK;
    // Nothing of a file that cannot be read whole is used.
    if (ferror(f.get())) g_last_read.reason = strerror(errno ? errno : EIO);
    cfg_free(config);
    return ferror(f.get()) ? CFG_ERR_READ : CFG_ERR_DAMAGED;
}

const char* cfg_read_reason() { return g_last_read.reason.c_str(); }

int cfg_write(const ConfigRecord* config, const uint8_t* colours, const char* file_name) {
    // Written beside the target and renamed over it, so that a failed or
    // interrupted save never destroys the existing configuration. A
    // pelto.cfg that links elsewhere (to a shared copy) keeps its link: the
    // file it names is replaced.
    std::string target = fs_final_path(file_name);
    int rc = fs_replace(target.c_str(), [&](FILE* f) { return write_body(f, config, colours); });
    return rc == 0 ? CFG_OK : CFG_ERR_OPEN;
}

const CfgColourName* cfg_colour_name(int slot) {
    return slot >= 0 && slot < CFG_COLOUR_COUNT ? &colour_names[slot] : nullptr;
}

void cfg_default_colours(uint8_t* colours) { memcpy(colours, default_colours, CFG_COLOUR_COUNT); }

void cfg_set_defaults(ConfigRecord* config, uint8_t* colours) {
    memset(config, 0, sizeof *config);
    for (int i = 0; i < 5; ++i) *lists_of(config, i) = alist_create();
    config->pack_arcmail = 0;
    config->pack_empty = 1;
    cfg_default_colours(colours);
}

void cfg_free(ConfigRecord* config) {
    DomainEntry* d = config->domains;
    while (d) {
        DomainEntry* next = d->next;
        delete d;
        d = next;
    }
    config->domains = nullptr;
    for (int i = 0; i < 5; ++i) {
        alist_destroy(*lists_of(config, i));
        *lists_of(config, i) = nullptr;
    }
}
