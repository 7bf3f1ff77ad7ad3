// The outbound scan: every file in the outbound that stands for work waiting
// for another system (mail packets, flow files, file requests, progress
// files), read from either layout into a sorted list of OutboundEntry
// records with the destination's names from the nodelist. It only reads
// directories; changing the files is operations.h's business.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/address.h"
#include "outbound/naming.h"
#include "platform/fs.h"

enum { SCAN_NAME_SIZE = 40 };

struct OutboundEntry {
    FtnAddress address;               // the destination
    int32_t index;                    // position in the browser's list
    char path[OUTBOUND_PATH];         // directory, "/", file name
    char board_name[SCAN_NAME_SIZE];  // from the nodelist, or "Unknown"
    char sysop_name[SCAN_NAME_SIZE];
    OutboundKind kind;
    // The file as it was when listed or last shown whole: an action that
    // would drop its content (the browser's delete) refuses when the file
    // has changed since, so nothing never shown is lost.
    FsFileId seen;
    OutboundEntry* next;
};

// Takes the entry's stamp from the file as it is now; false when it is gone.
bool entry_take_stamp(OutboundEntry* entry);
// Whether the file is still the one the stamp was taken from with the same
// size and modification time (a rename of the file itself keeps all of them).
bool entry_unchanged(const OutboundEntry* entry);

// Fills the board and sysop names (SCAN_NAME_SIZE bytes each) of an address,
// "Unknown" for both when it is not listed. The nodelist lives above this
// layer, so the caller hands its lookup in.
typedef void (*ScanNames)(const FtnAddress* address, char* board_name, char* sysop_name);

// The whole outbound of the configured layout: BinkleyTerm scans the
// directory of each entry of `zones` (zone and domain; see build_zone_list),
// AdeptXBBS its one directory. Sorted by type when the configuration's sort
// order is 'T', else by address. Null when nothing waits. A directory that
// exists but cannot be listed holds work nobody sees: `unlisted`, when
// given, gets one "directory: reason" for each.
OutboundEntry* scan_outbound(AddressList* zones, ScanNames names,
                             std::vector<std::string>* unlisted = nullptr);
OutboundEntry* scan_binkley_outbound(AddressList* zones, ScanNames names,
                                     std::vector<std::string>* unlisted = nullptr);
OutboundEntry* scan_adept_outbound(ScanNames names, std::vector<std::string>* unlisted = nullptr);

// Inserts one entry at its sorted place (in front of the first entry that is
// not smaller) and returns the possibly new first entry.
OutboundEntry* insert_entry(OutboundEntry* list, OutboundEntry* entry);
// Whether `a` sorts before `b` in the configured order.
bool entry_before(const OutboundEntry* a, const OutboundEntry* b);

void free_entries(OutboundEntry* list);
