// FidoNet-technology addresses: the 48-byte FtnAddress shared by memory and
// the configuration file, its text forms, equality and order, the linked
// AddressList, the lookups of the system's own addresses and a few small
// helpers every program shares.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/ascii.h"

struct FtnAddress {
    int16_t zone;
    int16_t net;      // -1: any net (and node and point)
    int16_t node;     // -1: any node (and point)
    int16_t point;    // 0: the node itself; -1: any point
    char domain[40];  // NUL-terminated; at most 10 characters from the parser
};
static_assert(sizeof(FtnAddress) == 48);
static_assert(offsetof(FtnAddress, zone) == 0);
static_assert(offsetof(FtnAddress, net) == 2);
static_assert(offsetof(FtnAddress, node) == 4);
static_assert(offsetof(FtnAddress, point) == 6);
static_assert(offsetof(FtnAddress, domain) == 8);

// An address from its numbers and domain; a longer domain is cut to fit.
FtnAddress addr_make(int zone, int net, int node, int point = 0, const char* domain = "");
int addr_equal(const FtnAddress* a, const FtnAddress* b);
int addr_compare(const FtnAddress* a, const FtnAddress* b);
FtnAddress* addr_parse(const char* text, FtnAddress* out);
// Reads the whole of `text` as one address, zone:net/node[.point][@domain],
// every number 0..32767 and the domain of letters, digits, "-" and "_"
// (kept in lower case). With `patterns` the wildcard forms Z:*, Z:N/* and
// Z:N/N.* are taken as well. Anything else, also text after the address,
// gives null with the reason in `why` (a static text).
FtnAddress* addr_parse_whole(const char* text, FtnAddress* out, int patterns, const char** why);
// True when the address names no single system (-1 in net, node or point).
inline bool addr_is_pattern(const FtnAddress* a) {
    return a->net == -1 || a->node == -1 || a->point == -1;
}
char* addr_format(char* buffer, const FtnAddress* address, int add_domain);
char* addr_format_full(const FtnAddress* address, char* buffer);

struct AddressListEntry {
    FtnAddress address;
    AddressListEntry* next;
};
struct AddressList {
    AddressListEntry* first;
    AddressListEntry* cursor;
};

AddressList* alist_create();
void alist_destroy(AddressList* list);
FtnAddress* alist_first(AddressList* list, FtnAddress* out);
FtnAddress* alist_next(AddressList* list, FtnAddress* out);
int alist_contains(AddressList* list, const FtnAddress* address);
FtnAddress* alist_at(AddressList* list, int index, FtnAddress* out);
int alist_add(AddressList* list, const FtnAddress* address, int sorted);
// Adds `count` addresses as that many alist_add calls in a row would (the
// same entries in the same order), in time linear in the addresses
// (n log n for a sorted list) instead of quadratic. A sorted list must have
// been kept sorted. Returns how many were added.
int alist_add_all(AddressList* list, const FtnAddress* addresses, size_t count, int sorted);

struct ConfigRecord;
void cfg_set_current(ConfigRecord* config);
ConfigRecord* cfg_current();
AddressList* cfg_system_addresses();
FtnAddress* sysaddr_by_net(int net, FtnAddress* out);
FtnAddress* sysaddr_for_zone(int zone, const char* domain, FtnAddress* out);
void addr_fill_domain(FtnAddress* address);
// The interactive manager registers how to find the domain of a zone that
// exists in the outbound (its zone list); without it the domain stays empty.
void addr_set_zone_domain_lookup(const char* (*lookup)(int zone));

char hex_digit(int value);
void hex_format(unsigned value, char* buffer, int width);
// The value of `digits` read as hexadecimal, either case; -1 when it is
// empty, longer than 8 digits or holds anything but hexadecimal digits.
long hex_parse(std::string_view digits);
void capitalise_words(char* text);
// Puts the buffered data of every open stream into its file.
void file_flush_all();
// Waits `seconds` whole seconds of the time of day (so between `seconds` and
// one more).
void wait_seconds(unsigned seconds);
// ASCII comparison ignoring case (domain names, file names, keywords).
inline bool text_iequal(const char* a, const char* b) { return ascii_iequal(a, b); }
