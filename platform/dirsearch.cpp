// Directory search with DOS wildcards. Each search reads the matching names
// of its directory once, sorted so that every run lists files in the same
// order, and hands them out one per call. Searches live in a table of slots
// indexed by the handle, so nested loops can keep several open.
#include "platform/dirsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/dir_index.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

// The longest name handed out; longer names are skipped rather than cut, as a
// shortened name would point at some other file.
constexpr size_t kMaxName = 199;

struct Listed {
    std::string name;
    unsigned char type;  // as the listing gives it (DT_*)
};

struct SearchSlot {
    bool in_use = false;
    bool want_dirs = false;
    bool want_all = false;
    bool listing_only = false;
    std::string dir;            // resolved directory, "" for the cwd
    std::vector<Listed> names;  // matching names, sorted
    size_t next = 0;
    int error = 0;  // errno of an entry that could not be looked up
};

std::vector<SearchSlot> g_slots;

// The bytes of the character at `s`: a valid UTF-8 sequence whole (Linux
// names are UTF-8), any other byte alone.
size_t char_bytes(const char* s) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    if (bytes[0] < 0x80) return 1;
    size_t length = 1;
    while (length < 4 && bytes[length]) ++length;
    char32_t ch;
    size_t used = utf8_next(bytes, length, &ch);
    return used ? used : 1;
}

// "?" and "*" step over whole characters, so "?" is one letter of a
// Cyrillic name, not half of one; letters fold in ASCII only.
bool wild_match(const char* p, const char* n) {
    const char* star_p = nullptr;  // pattern position after the last "*"
    const char* star_n = nullptr;  // name position that "*" has reached
    while (*n) {
        if (*p == '*') {
            star_p = ++p;
            star_n = n;
        } else if (*p == '?') {
            ++p;
            n += char_bytes(n);
        } else if (*p && ascii_lower(*p) == ascii_lower(*n)) {
            ++p;
            ++n;
        } else if (star_p) {
            p = star_p;
            star_n += char_bytes(star_n);
            n = star_n;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

std::string full_path(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Fills the entry from the slot's next name that still exists and is of a
// kind the search asked for (for a listing-only search: as listed). False
// when the names are used up.
bool fill_next(SearchSlot& slot, DirEntry* entry) {
    while (slot.next < slot.names.size()) {
        const auto& [name, type] = slot.names[slot.next++];
        if (slot.listing_only && type != DT_UNKNOWN && type != DT_LNK) {
            bool is_dir = type == DT_DIR;
            bool other = !is_dir && type != DT_REG;
            if (!slot.want_all && (is_dir ? !slot.want_dirs : other)) continue;
            uint8_t attr = is_dir ? DIR_ATTR_DIRECTORY : other ? DIR_ATTR_OTHER : DIR_ATTR_ARCHIVE;
            *entry = DirEntry{entry->handle, 1, attr, 0, 0, 0, {}};
            memcpy(entry->name, name.c_str(), name.size() + 1);
            return true;
        }
        struct stat st;
        std::string path = full_path(slot.dir, name);
        if (stat(path.c_str(), &st) != 0 && (!slot.want_all || lstat(path.c_str(), &st) != 0)) {
            if (errno == ENOENT) continue;  // gone since
            // A dangling link (stat fails, lstat works) is left out
            // above; anything else is an entry not known to be absent.
            if (errno != ENOTDIR && errno != ELOOP) {
                slot.error = errno;
                return false;
            }
            continue;
        }
        bool is_dir = S_ISDIR(st.st_mode);
        bool other = !is_dir && !S_ISREG(st.st_mode);
        if (!slot.want_all && (is_dir ? !slot.want_dirs : other)) continue;
        // Plain files carry the archive bit, as freshly written files do on
        // the file systems these programs come from.
        uint8_t attr = is_dir ? DIR_ATTR_DIRECTORY : other ? DIR_ATTR_OTHER : DIR_ATTR_ARCHIVE;
        if ((st.st_mode & S_IWUSR) == 0) attr |= DIR_ATTR_READONLY;
        entry->count = 1;
        entry->attributes = attr;
        dir_pack_time(st.st_mtime, &entry->date, &entry->time);
        uint64_t size = static_cast<uint64_t>(st.st_size);
        entry->size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
        memcpy(entry->name, name.c_str(), name.size() + 1);
        return true;
    }
    return false;
}

// Sorts by name (byte order), moving each name once. A matrix area holds
// thousands of messages: the sort goes over positions keyed by the first
// eight bytes of each name, and compares whole names only where those agree.
void sort_names(std::vector<Listed>& names) {
    struct Key {
        uint64_t head;  // the first eight bytes, big-endian, zero-padded
        uint32_t at;
    };
    std::vector<Key> keys(names.size());
    for (uint32_t i = 0; i < keys.size(); ++i) {
        uint64_t head = 0;
        const std::string& n = names[i].name;
        for (size_t b = 0; b < 8; ++b)
            head = (head << 8) | (b < n.size() ? static_cast<unsigned char>(n[b]) : 0u);
        keys[i] = Key{head, i};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.head != b.head) return a.head < b.head;
        return names[a.at].name < names[b.at].name;
    });
    std::vector<Listed> sorted;
    sorted.reserve(names.size());
    for (const Key& k : keys) sorted.push_back(std::move(names[k.at]));
    names = std::move(sorted);
}

SearchSlot* slot_of(const DirEntry* entry) {
    if (entry == nullptr || entry->handle < 0) return nullptr;
    size_t index = static_cast<size_t>(entry->handle);
    if (index >= g_slots.size() || !g_slots[index].in_use) return nullptr;
    return &g_slots[index];
}

int32_t take_slot() {
    for (size_t i = 0; i < g_slots.size(); ++i) {
        if (!g_slots[i].in_use) return static_cast<int32_t>(i);
    }
    g_slots.emplace_back();
    return static_cast<int32_t>(g_slots.size() - 1);
}

}  // namespace

DirMask dir_mask(const char* pattern) {
    DirMask mask;
    mask.pattern = pattern;
    if (pattern == nullptr) return mask;
    mask.every = strcmp(pattern, "*.*") == 0;  // names without a dot too
    // "*" and an ASCII tail without wildcards ("*.bsy", "*.PNT") is matched
    // at the end of the name, as the walk below would (an ASCII byte always
    // starts a character): a hub's outbound lists thousands of names
    // against such masks.
    std::string_view tail(pattern);
    mask.suffix =
        tail.size() > 1 && tail[0] == '*' && std::none_of(tail.begin() + 1, tail.end(), [](char c) {
            return c == '*' || c == '?' || static_cast<unsigned char>(c) >= 0x80;
        });
    if (mask.suffix) mask.tail = tail.substr(1);
    return mask;
}

bool dir_mask_match(const DirMask& mask, const char* name) {
    if (mask.pattern == nullptr || name == nullptr) return false;
    if (mask.every) return true;
    if (!mask.suffix) return wild_match(mask.pattern, name);
    const size_t length = strlen(name);
    return length >= mask.tail.size() &&
           ascii_iequal(std::string_view(name + length - mask.tail.size()), mask.tail);
}

bool dir_wild_match(const char* pattern, const char* name) {
    return dir_mask_match(dir_mask(pattern), name);
}

int dir_first(const char* pattern, DirEntry* entry, int attributes) {
    if (entry == nullptr) return DIR_PATH_NOT_FOUND;
    entry->handle = -1;
    if (pattern == nullptr) return DIR_PATH_NOT_FOUND;
    std::string pat = pattern;
    std::string dir = fs_parent(pat);
    std::string mask = fs_basename(pat);
    std::string real_dir;
    // A directory on the way that cannot be listed hides whether this one
    // is there (fs_reason names it); a name too long to exist is not.
    const FsLookup where = fs_lookup(dir.c_str(), real_dir);
    if (where == FsLookup::failed && fs_last_error() != ENAMETOOLONG) return DIR_READ_FAULT;
    if (where != FsLookup::found) return DIR_PATH_NOT_FOUND;
    std::optional<DirIndexListing> keep;
    if (attributes & DIR_KEEP_INDEX) keep.emplace(real_dir);
    DIR* d = opendir(real_dir.c_str());
    if (d == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR) return DIR_PATH_NOT_FOUND;
        fs_set_error(errno);
        return DIR_READ_FAULT;
    }

    int32_t handle = take_slot();
    SearchSlot& slot = g_slots[static_cast<size_t>(handle)];
    slot.in_use = true;
    slot.want_all = (attributes & DIR_ATTR_OTHER) != 0;
    slot.want_dirs = slot.want_all || (attributes & DIR_ATTR_DIRECTORY) != 0;
    slot.listing_only = (attributes & DIR_LISTING_ONLY) != 0;
    slot.dir = pat.find('/') == std::string::npos ? std::string() : real_dir;
    slot.names.clear();
    slot.next = 0;
    slot.error = 0;
    // readdir ends with null both at the end and on an error; only errno
    // tells them apart.
    errno = 0;
    const DirMask matcher = dir_mask(mask.c_str());
    while (dirent* e = readdir(d)) {
        if (keep) keep->add(e->d_name);
        if (strlen(e->d_name) <= kMaxName && dir_mask_match(matcher, e->d_name))
            slot.names.push_back({e->d_name, e->d_type});
    }
    int error = errno;
    if (fs_test_should_fail(FS_OP_LIST)) error = errno;
    closedir(d);
    if (keep) keep->done(error == 0);
    if (error != 0) {
        entry->handle = handle;
        dir_close(entry);
        fs_set_error(error);
        return DIR_READ_FAULT;
    }
    sort_names(slot.names);
    entry->handle = handle;
    return dir_next(entry);
}

int dir_next(DirEntry* entry) {
    SearchSlot* slot = slot_of(entry);
    if (slot == nullptr) return DIR_NO_MORE_FILES;
    if (fill_next(*slot, entry)) return 0;
    const int error = slot->error;
    dir_close(entry);
    if (error == 0) return DIR_NO_MORE_FILES;
    fs_set_error(error);
    return DIR_READ_FAULT;
}

void dir_close(DirEntry* entry) {
    if (SearchSlot* slot = slot_of(entry)) {
        slot->in_use = false;
        slot->names.clear();
        slot->names.shrink_to_fit();
        slot->dir.clear();
    }
    if (entry != nullptr) entry->handle = -1;
}

int dir_open_searches() {
    int open = 0;
    for (const SearchSlot& slot : g_slots) open += slot.in_use ? 1 : 0;
    return open;
}

void dir_pack_time(time_t when, uint16_t* date, uint16_t* time) {
    struct tm t;
    unsigned d, s;
    if (localtime_r(&when, &t) == nullptr || t.tm_year < 80) {
        d = 1 | (1 << 5);  // 1 Jan 1980 00:00:00, the first packed date
        s = 0;
    } else if (t.tm_year > 80 + 127) {
        d = 31 | (12 << 5) | (127u << 9);  // 31 Dec 2107 23:59:58, the last
        s = 29 | (59 << 5) | (23 << 11);
    } else {
        d = static_cast<unsigned>(t.tm_mday) | (static_cast<unsigned>(t.tm_mon + 1) << 5) |
            (static_cast<unsigned>(t.tm_year - 80) << 9);
        s = static_cast<unsigned>(t.tm_sec / 2) | (static_cast<unsigned>(t.tm_min) << 5) |
            (static_cast<unsigned>(t.tm_hour) << 11);
    }
    if (date) *date = static_cast<uint16_t>(d);
    if (time) *time = static_cast<uint16_t>(s);
}
