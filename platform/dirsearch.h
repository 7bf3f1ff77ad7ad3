// Directory search with DOS wildcards over POSIX directories: the one way
// the programs list the outbound, the matrix mail area and the nodelist
// directory. Names match ignoring case; dates and times come back as the
// packed DOS words of the local modification time.
#pragma once
#include <cstdint>
#include <ctime>
#include <string_view>

// clang-format off
enum : uint8_t {
    DIR_ATTR_READONLY = 0x01,
    DIR_ATTR_HIDDEN = 0x02,
    DIR_ATTR_SYSTEM = 0x04,
    DIR_ATTR_DIRECTORY = 0x10,
    DIR_ATTR_ARCHIVE = 0x20,
    // In a search: every kind of entry (links, devices, pipes, directories),
    // so the caller can report what it cannot use. In an entry: neither a
    // plain file nor a directory (or a dangling link).
    DIR_ATTR_OTHER = 0x80,
    // In a search only: the kind of each entry is taken from the listing
    // and nothing more is looked up, which spares a stat per entry. Size,
    // date and time are then 0 and DIR_ATTR_READONLY is never set; an entry
    // may have gone by the time it is used. Entries the listing gives no
    // kind for, and links, are looked up as usual.
    DIR_LISTING_ONLY = 0x40,
};
// clang-format on
// In a search only: the listing, which reads every name of the directory,
// also becomes the resolver's index of it, so that a name looked up there
// afterwards (in any case) costs no second listing.
constexpr int DIR_KEEP_INDEX = 0x100;

struct DirEntry {
    int32_t handle;  // search slot; -1 before dir_first
    int32_t count;   // always 1
    uint8_t attributes;
    uint16_t time;  // bits 0-4 seconds/2, 5-10 minutes, 11-15 hours
    uint16_t date;  // bits 0-4 day, 5-8 month, 9-15 years since 1980
    uint32_t size;
    char name[256];
};

// Result codes other than 0. DIR_READ_FAULT: the directory exists but could
// not be opened or read whole, or a directory on the way to it could not be
// listed (fs_reason says why); the search is over and what it handed out is
// not the whole directory, so a caller must not take a name for missing.
enum { DIR_NO_MORE_FILES = 18, DIR_PATH_NOT_FOUND = 3, DIR_READ_FAULT = 30 };

// pattern: a path whose last component may hold "?" and "*". attributes:
// 0 for regular files, DIR_ATTR_DIRECTORY to include directories ("." and
// ".." too). 0 when an entry was found; the search is closed on failure.
// Entries come sorted by name. Plain files carry DIR_ATTR_ARCHIVE,
// directories DIR_ATTR_DIRECTORY, either one DIR_ATTR_READONLY when its
// owner may not write it. Names longer than 199 characters are skipped.
int dir_first(const char* pattern, DirEntry* entry, int attributes);
int dir_next(DirEntry* entry);
void dir_close(DirEntry* entry);

// Number of searches open right now (for the tests: a finished loop leaves
// none behind).
int dir_open_searches();

// DOS wildcard match ignoring case (ASCII letters): "?" one character (a
// UTF-8 sequence counts as one), "*" any run, "*.*" every name with or
// without a dot.
bool dir_wild_match(const char* pattern, const char* name);
// A mask read once, for matching many names against it (as
// dir_wild_match). It points into `pattern`, which must outlive it.
struct DirMask {
    const char* pattern = nullptr;
    bool every = false;     // "*.*"
    bool suffix = false;    // "*" and a tail without wildcards
    std::string_view tail;  // that tail
};
DirMask dir_mask(const char* pattern);
bool dir_mask_match(const DirMask& mask, const char* name);

// Packs a local time into the DOS date and time words.
void dir_pack_time(time_t when, uint16_t* date, uint16_t* time);
