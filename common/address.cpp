// FtnAddress parsing, formatting, comparison and the AddressList.
#include "common/address.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Each number is narrowed to 16 bits by the cast. snprintf writes at most 39 characters of the
// domain and always terminates it, so a longer domain is cut short rather than overrunning the
// 40-byte field.
FtnAddress addr_make(int zone, int net, int node, int point, const char* domain) {
    FtnAddress a{};
    a.zone = static_cast<int16_t>(zone);
    a.net = static_cast<int16_t>(net);
    a.node = static_cast<int16_t>(node);
    a.point = static_cast<int16_t>(point);
    snprintf(a.domain, sizeof a.domain, "%s", domain);
    return a;
}

// A missing domain on either side matches any domain, so 2:5020/1 equals 2:5020/1@fidonet. Two
// different non-empty domains make the addresses unequal.
int addr_equal(const FtnAddress* a, const FtnAddress* b) {
    if (a->zone != b->zone || a->net != b->net || a->node != b->node || a->point != b->point)
        return 0;
    if (a->domain[0] == '\0' || b->domain[0] == '\0') return 1;
    return strcmp(a->domain, b->domain) == 0 ? 1 : 0;
}

// The domain plays no part in the order. The int16_t values are promoted to int before
// subtracting, so the difference cannot overflow; zone 1 against zone 3 gives -2. A wildcard -1
// sorts before 0.
int addr_compare(const FtnAddress* a, const FtnAddress* b) {
    if (a->zone != b->zone) return a->zone - b->zone;
    if (a->net != b->net) return a->net - b->net;
    if (a->node != b->node) return a->node - b->node;
    return a->point - b->point;
}

// Reads a run of decimal digits. A run that does not fit a signed 16-bit
// number is refused (false); an empty run gives 0.
static bool read_number(const char*& p, int16_t& out) {
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // The limit is checked after each digit, so "32768" fails on its last digit and a long run
        // of digits never overflows `value`.
        if (value > 32767) return false;
        ++p;
    }
    out = static_cast<int16_t>(value);
    return true;
}

// At most 10 lower-case ASCII letters are copied, stopping at the first other character, so
// "@Fido" gives an empty domain. Index 10 for the terminator lies inside the 40-byte field.
static void read_domain(const char* p, FtnAddress* out) {
    int n = 0;
    while (n < 10 && p[n] >= 'a' && p[n] <= 'z') {
        out->domain[n] = p[n];
        ++n;
    }
    out->domain[n] = '\0';
}

// A lenient parse that stops at the first unexpected character and returns what it has. Only a
// number over 32767, or a missing ':' or '/' after the zone or net, gives null. An empty number
// reads as 0, so ":1/2" gives zone 0.
FtnAddress* addr_parse(const char* text, FtnAddress* out) {
    // Clearing first leaves point 0 and an empty domain when the text stops before them.
    memset(out, 0, sizeof *out);
    const char* p = text;
    if (!read_number(p, out->zone) || *p != ':') return nullptr;
    ++p;
    if (*p == '*') {
        out->net = out->node = out->point = -1;
        ++p;
    } else {
        if (!read_number(p, out->net) || *p != '/') return nullptr;
        ++p;
        if (*p == '*') {
            out->node = out->point = -1;
            ++p;
        } else {
            if (!read_number(p, out->node)) return nullptr;
            // A dot must be followed by '*' or a digit. "1:2/3." ends up in the branch below and
            // returns 1:2/3 with point 0.
            if (*p == '.' && p[1] == '*') {
                out->point = -1;
                p += 2;
            } else if (*p == '.' && p[1] >= '0' && p[1] <= '9') {
                ++p;
                if (!read_number(p, out->point)) return nullptr;
            } else if (*p != '@') {
                return out;
            }
        }
    }
    if (*p == '@') read_domain(p + 1, out);
    return out;
}

namespace {

// One number of a whole address: 0 done, else the reason.
const char* read_whole_number(const char*& p, int16_t& out) {
    // A minus before a digit gets the range reason, so "-1" is reported as out of range rather
    // than as not an address.
    if (*p == '-' && p[1] >= '0' && p[1] <= '9') return "numbers run from 0 to 32767";
    if (*p < '0' || *p > '9') return "not an address (zone:net/node[.point][@domain])";
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 32767) return "numbers run from 0 to 32767";
    }
    out = static_cast<int16_t>(value);
    return nullptr;
}

bool domain_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The strict counterpart of addr_parse. Every number needs at least one digit, a dot needs '*' or
// a number after it, and any character left after the address is refused. Fields that are never
// reached keep the caller's values, which are zeros from addr_parse_whole, so the point defaults
// to 0.
const char* parse_whole(const char* p, FtnAddress* a) {
    const char* why = read_whole_number(p, a->zone);
    if (why) return why;
    if (*p++ != ':') return "not an address (zone:net/node[.point][@domain])";
    if (*p == '*') {
        a->net = a->node = a->point = -1;
        ++p;
    } else {
        if ((why = read_whole_number(p, a->net))) return why;
        if (*p++ != '/') return "not an address (zone:net/node[.point][@domain])";
        if (*p == '*') {
            a->node = a->point = -1;
            ++p;
        } else {
            if ((why = read_whole_number(p, a->node))) return why;
            if (*p == '.') {
                ++p;
                if (*p == '*') {
                    a->point = -1;
                    ++p;
                } else if ((why = read_whole_number(p, a->point))) {
                    return why;
                }
            }
        }
    }
    if (*p == '@') {
        ++p;
        size_t n = 0;
        while (domain_char(p[n])) ++n;
        // Refusing n >= 40 leaves room for the NUL, so at most 39 characters are stored, each
        // lowered.
        if (n == 0 || n >= sizeof a->domain) return "a domain is 1 to 39 letters, digits, - or _";
        for (size_t i = 0; i < n; ++i) a->domain[i] = ascii_lower(p[i]);
        a->domain[n] = '\0';
        p += n;
    }
    if (*p) return "not an address (zone:net/node[.point][@domain])";
    return nullptr;
}

}  // namespace

// The parse goes into a local copy and *out is written only on success, so a refused text leaves
// the caller's address untouched.
FtnAddress* addr_parse_whole(const char* text, FtnAddress* out, int patterns, const char** why) {
    static const char kPattern[] = "a pattern names no single system";
    FtnAddress a{};
    const char* reason = parse_whole(text, &a);
    // "ALL" and "?" are the patterns of other tools; "*" anywhere one of ours.
    if (!patterns && (strpbrk(text, "*?") || ascii_iequal(text, "ALL"))) reason = kPattern;
    if (reason) {
        if (why) *why = reason;
        return nullptr;
    }
    *out = a;
    return out;
}

// "@" and the domain, which need not be terminated within its 40 bytes.
static void append_domain(char* buffer, const FtnAddress* a) {
    // The buffer must hold the numbers already in it, '@', up to 40 domain bytes and a NUL.
    size_t len = strlen(buffer);
    buffer[len++] = '@';
    size_t n = strnlen(a->domain, sizeof a->domain);
    memcpy(buffer + len, a->domain, n);
    buffer[len + n] = '\0';
}

// A number and the character after it; `p` moves past both.
static void put_number(char*& p, int value, char after) {
    // Twelve bytes is room for any int16_t in decimal with its sign. No terminator is written
    // here; format_numbers adds it at the end.
    p = std::to_chars(p, p + 12, value).ptr;
    *p++ = after;
}

// The numbers up to the first wildcard; the point of a node is shown only
// when `always_point` is set. (A batch run formats one for every message.)
static void format_numbers(char* buffer, const FtnAddress* a, bool always_point) {
    char* p = buffer;
    put_number(p, a->zone, ':');
    if (a->net == -1) {
        *p++ = '*';
    } else {
        put_number(p, a->net, '/');
        if (a->node == -1) {
            *p++ = '*';
        } else if (a->point == -1) {
            put_number(p, a->node, '.');
            *p++ = '*';
        } else if (a->point != 0 || always_point) {
            put_number(p, a->node, '.');
            p = std::to_chars(p, p + 12, a->point).ptr;
        } else {
            p = std::to_chars(p, p + 12, a->node).ptr;
        }
    }
    *p = '\0';
}

char* addr_format(char* buffer, const FtnAddress* a, int add_domain) {
    format_numbers(buffer, a, false);
    if (add_domain && a->domain[0] != '\0') append_domain(buffer, a);
    return buffer;
}

char* addr_format_full(const FtnAddress* a, char* buffer) {
    format_numbers(buffer, a, true);
    if (a->domain[0] != '\0') append_domain(buffer, a);
    return buffer;
}

// Returns null when allocation fails; otherwise the list starts empty with no cursor.
AddressList* alist_create() {
    AddressList* list = new (std::nothrow) AddressList;
    if (list) list->first = list->cursor = nullptr;
    return list;
}

void alist_destroy(AddressList* list) {
    if (!list) return;
    AddressListEntry* e = list->first;
    while (e) {
        AddressListEntry* next = e->next;
        delete e;
        e = next;
    }
    delete list;
}

// The cursor lives in the list, so every walk shares it. alist_contains, alist_at and alist_add
// each reset it, so a caller walking with first/next must not call them in between.
FtnAddress* alist_first(AddressList* list, FtnAddress* out) {
    list->cursor = list->first;
    if (!list->cursor) return nullptr;
    *out = list->cursor->address;
    return out;
}

// Once the end is reached the cursor stays null, and every call returns null until alist_first
// starts again.
FtnAddress* alist_next(AddressList* list, FtnAddress* out) {
    if (list->cursor) list->cursor = list->cursor->next;
    if (!list->cursor) return nullptr;
    *out = list->cursor->address;
    return out;
}

int alist_contains(AddressList* list, const FtnAddress* address) {
    FtnAddress a;
    for (FtnAddress* p = alist_first(list, &a); p; p = alist_next(list, &a))
        if (addr_equal(p, address)) return 1;
    return 0;
}

// The index counts from zero, so index 2 steps twice past the first entry. A negative index gives
// the first entry. Past the end gives null, with `out` still holding the last entry copied.
FtnAddress* alist_at(AddressList* list, int index, FtnAddress* out) {
    FtnAddress* p = alist_first(list, out);
    for (int i = 0; p && i < index; ++i) p = alist_next(list, out);
    return p;
}

// Returns 1 when added, or 0 for an addr_equal duplicate or a failed allocation. The containment
// walk plus the insertion walk make n single adds quadratic.
int alist_add(AddressList* list, const FtnAddress* address, int sorted) {
    if (alist_contains(list, address)) return 0;
    AddressListEntry* entry = new (std::nothrow) AddressListEntry;
    if (!entry) return 0;
    entry->address = *address;
    entry->next = nullptr;
    if (!list->first) {
        list->first = entry;
        return 1;
    }
    if (!sorted) {
        AddressListEntry* last = list->first;
        while (last->next) last = last->next;
        last->next = entry;
        return 1;
    }
    // Walking a pointer to the link makes inserting at the head and in the middle the same code.
    // The entry goes before the first entry that does not compare less.
    AddressListEntry** link = &list->first;
    while (*link && addr_compare(&(*link)->address, address) < 0) link = &(*link)->next;
    // This also refuses the same numbers in a different domain, which the addr_equal test above
    // lets through.
    if (*link && addr_compare(&(*link)->address, address) == 0) {
        delete entry;
        return 0;
    }
    entry->next = *link;
    *link = entry;
    return 1;
}

namespace {

// The four numbers of an address as one key: equal for addresses that
// addr_compare finds equal.
uint64_t number_key(const FtnAddress& a) {
    // Each number contributes its 16-bit pattern, so -1 becomes 0xFFFF and distinct number sets
    // get distinct keys; 2:5020/1.0 gives 0x0002139C00010000.
    return static_cast<uint64_t>(static_cast<uint16_t>(a.zone)) << 48 |
           static_cast<uint64_t>(static_cast<uint16_t>(a.net)) << 32 |
           static_cast<uint64_t>(static_cast<uint16_t>(a.node)) << 16 |
           static_cast<uint16_t>(a.point);
}

AddressListEntry* new_entry(const FtnAddress& address) {
    AddressListEntry* entry = new (std::nothrow) AddressListEntry;
    if (entry) *entry = AddressListEntry{address, nullptr};
    return entry;
}

// In order of arrival: an address is left out when one already there is
// equal to it (addr_equal, so an address without a domain matches the same
// numbers in any domain).
int add_all_in_order(AddressList* list, const FtnAddress* addresses, size_t count) {
    // Each bucket holds the addresses in the list with the same numbers, so addr_equal runs only
    // against those. The pointers stay valid because entries are never moved.
    std::unordered_map<uint64_t, std::vector<const FtnAddress*>> by_numbers;
    // Afterwards `tail` is the last link, so new entries are appended without walking the list
    // again.
    AddressListEntry** tail = &list->first;
    for (; *tail; tail = &(*tail)->next)
        by_numbers[number_key((*tail)->address)].push_back(&(*tail)->address);
    int added = 0;
    for (size_t i = 0; i < count; ++i) {
        std::vector<const FtnAddress*>& same = by_numbers[number_key(addresses[i])];
        if (std::any_of(same.begin(), same.end(),
                        [&](const FtnAddress* a) { return addr_equal(a, &addresses[i]); }))
            continue;
        AddressListEntry* entry = new_entry(addresses[i]);
        // On allocation failure the entries added so far stay, and their count is returned.
        if (!entry) break;
        *tail = entry;
        tail = &entry->next;
        same.push_back(&entry->address);
        ++added;
    }
    return added;
}

// Sorted: the first address of each set of numbers is kept, in the order of
// addr_compare, merged into the list.
int add_all_sorted(AddressList* list, const FtnAddress* addresses, size_t count) {
    // Duplicates are judged by numbers alone, both against the list and within the batch; only the
    // first address with each set of numbers is kept.
    std::unordered_set<uint64_t> taken;
    for (AddressListEntry* e = list->first; e; e = e->next) taken.insert(number_key(e->address));
    std::vector<FtnAddress> fresh;
    for (size_t i = 0; i < count; ++i)
        if (taken.insert(number_key(addresses[i])).second) fresh.push_back(addresses[i]);
    // Keys in `fresh` are unique, so no two addresses compare equal and the order is fully
    // determined.
    std::sort(fresh.begin(), fresh.end(),
              [](const FtnAddress& a, const FtnAddress& b) { return addr_compare(&a, &b) < 0; });
    // Because `fresh` ascends, `link` only moves forward and the merge is one pass. With a list of
    // 1:1/1 and 1:1/5, both 1:1/3 and 1:1/4 land between them.
    AddressListEntry** link = &list->first;
    int added = 0;
    for (const FtnAddress& a : fresh) {
        while (*link && addr_compare(&(*link)->address, &a) < 0) link = &(*link)->next;
        AddressListEntry* entry = new_entry(a);
        if (!entry) break;
        entry->next = *link;
        *link = entry;
        link = &entry->next;
        ++added;
    }
    return added;
}

}  // namespace

// A null list or a zero count returns 0 without touching anything.
int alist_add_all(AddressList* list, const FtnAddress* addresses, size_t count, int sorted) {
    if (!list || count == 0) return 0;
    return sorted ? add_all_sorted(list, addresses, count)
                  : add_all_in_order(list, addresses, count);
}
