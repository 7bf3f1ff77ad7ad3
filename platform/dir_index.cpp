// Directory indexes for the case-insensitive resolver.
//
// An index is valid while the directory's identity and modification time
// are those it was read at, unless it is kept by a watch.
//
// A directory changed within the last moments (a tosser wrote to it just
// before this run) is, where the kernel sees every change to it (a local
// file system), kept by inotify instead: watched before it is listed, and
// every name created, removed or renamed since, by this process or any
// other, is applied to the listing from the watch's events at the next
// lookup. Such an index is listed once and stays valid while the path names
// the same directory, however often and however recently it changes.
//
// Without a watch (a settled directory, network and user-space file
// systems, no watch to be had) the time stamp rules. The file system's
// clock is coarse: a listing of a directory changed within the last moments
// is used once and read again at the next lookup, as a later change in the
// same tick would not move the time. This process's own changes are
// applied to the index in place; a name another program adds in the very
// tick of such a change can be missed until the directory changes again,
// so the busy flag, which must never be missed, is always looked for under
// its exact name first.
#include "platform/dir_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include "platform/ascii.h"
#include "platform/dir_watch.h"
#include "platform/dirsearch.h"
#include "platform/file.h"

namespace {

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    long sec = -1, nsec = 0;
    bool operator==(const Stamp&) const = default;
    bool same_directory(const Stamp& other) const { return dev == other.dev && ino == other.ino; }
};

uint32_t folded_hash(std::string_view name) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (char c : name) h = (h ^ static_cast<unsigned char>(ascii_lower(c))) * 16777619u;
    return h;
}

// The names of one directory, found by their case-folded spelling: every
// name in `names` ("" where one was removed), and an open-addressed table
// of their positions by hash. A hub's outbound of 10,000 names is read in
// without an allocation per name (short names live inside their string).
class Names {
  public:
    void clear() {
        names_.clear();
        hashes_.clear();
        slots_.clear();
        used_ = 0;
    }
    // Room for about `expected` names at once: reading a hub's outbound then
    // moves no name and places none twice.
    void reserve(size_t expected) {
        names_.reserve(expected);
        hashes_.reserve(expected);
        size_t size = 16;
        while (size < (expected + 1) * 2) size *= 2;
        if (size <= slots_.size()) return;
        slots_.assign(size, Slot{});
        used_ = 0;
        for (uint32_t p = 0; p < names_.size(); ++p) {
            if (names_[p].empty()) continue;
            place(hashes_[p], p);
            ++used_;
        }
    }
    // Adds `name` unless that spelling is there already.
    void add(std::string_view name) {
        const uint32_t hash = folded_hash(name);
        if (find_exact(name, hash) != kNone) return;
        if ((used_ + 1) * 2 > slots_.size()) rehash();
        names_.emplace_back(name);
        hashes_.push_back(hash);
        place(hash, static_cast<uint32_t>(names_.size() - 1));
        ++used_;
    }
    void remove(std::string_view name) {
        const size_t slot = find_exact(name, folded_hash(name));
        if (slot == kNone) return;
        names_[slots_[slot].position].clear();
        slots_[slot].position = kRemoved;
    }
    // Every spelling of `name` ignoring case, in byte order.
    void find(std::string_view name, std::vector<std::string>& out) const {
        out.clear();
        if (slots_.empty()) return;
        const uint32_t hash = folded_hash(name);
        for (size_t i = hash & mask(); slots_[i].position != kEmpty; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.position != kRemoved && slot.hash == hash &&
                ascii_iequal(names_[slot.position], name))
                out.push_back(names_[slot.position]);
        }
        std::sort(out.begin(), out.end());
    }
    template <typename Visit>
    void each(Visit visit) const {
        for (const std::string& name : names_)
            if (!name.empty()) visit(name);
    }

  private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t position = kEmpty;  // in names_
    };
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu, kRemoved = 0xFFFFFFFEu;
    static constexpr size_t kNone = static_cast<size_t>(-1);

    size_t mask() const { return slots_.size() - 1; }

    size_t find_exact(std::string_view name, uint32_t hash) const {
        if (slots_.empty()) return kNone;
        for (size_t i = hash & mask(); slots_[i].position != kEmpty; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.position != kRemoved && slot.hash == hash && names_[slot.position] == name)
                return i;
        }
        return kNone;
    }

    void place(uint32_t hash, uint32_t position) {
        size_t i = hash & mask();
        while (slots_[i].position != kEmpty) i = (i + 1) & mask();
        slots_[i] = Slot{hash, position};
    }

    // A table at least four times the live names, the removed ones dropped.
    void rehash() {
        size_t live = 0;
        for (size_t p = 0; p < names_.size(); ++p) {
            if (names_[p].empty()) continue;
            if (live != p) {
                names_[live] = std::move(names_[p]);
                hashes_[live] = hashes_[p];
            }
            ++live;
        }
        names_.resize(live);
        hashes_.resize(live);
        size_t size = 16;
        while (size < (live + 1) * 4) size *= 2;
        slots_.assign(size, Slot{});
        for (uint32_t p = 0; p < live; ++p) place(hashes_[p], p);
        used_ = live;
    }

    std::vector<std::string> names_;
    std::vector<uint32_t> hashes_;  // folded_hash of each name, by position
    std::vector<Slot> slots_;
    size_t used_ = 0;  // slots taken, by live or removed names
};

struct Index {
    Stamp stamp;
    int watch = -1;    // its names' events; -1: kept by the time stamp
    bool racy = true;  // read too soon after a change to be trusted again
    Names names;
};

// Never destroyed: a process would spend its last moments freeing the names
// of a hub's outbound (a run that indexed 10,000 names took 1.3 ms to exit).
std::unordered_map<std::string, Index>& g_indexes = *new std::unordered_map<std::string, Index>;
DirIndexWatches g_watches = DirIndexWatches::changed_lately;
constexpr size_t kMaxIndexes = 64;
// Longer than the tick of any file system clock in use (ext4 and tmpfs take
// the kernel's coarse clock).
constexpr long kRacyNanoseconds = 50 * 1000 * 1000;

bool changed_lately(const Stamp& stamp) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    long long age = (static_cast<long long>(now.tv_sec) - stamp.sec) * 1000000000LL +
                    (now.tv_nsec - stamp.nsec);
    return age < kRacyNanoseconds;
}

std::string key_of(const std::string& dir) {
    std::string k = dir.empty() ? "." : dir;
    while (k.size() > 1 && k.back() == '/') k.pop_back();
    return k;
}

// The errno of a directory that could not be had, or 0 when there is none.
int listing_error(int error) { return error == ENOENT || error == ENOTDIR ? 0 : error; }

// False with `error` as listing_error tells it (0 for no directory).
bool stamp_of(const std::string& dir, Stamp& out, int* error = nullptr, off_t* bytes = nullptr) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (error) *error = listing_error(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;
    out = Stamp{st.st_dev, st.st_ino, static_cast<long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
    if (bytes) *bytes = st.st_size;
    return true;
}

// About how many names a directory of `bytes` holds (a local disk gives 20
// to 30 bytes to each).
size_t expected_names(off_t bytes) {
    constexpr off_t kMostExpected = 1 << 20;
    return static_cast<size_t>(std::clamp<off_t>(bytes / 24, 0, kMostExpected));
}

// False with `error` set (listing_error) when the directory could not be
// listed whole.
bool read_index(const std::string& dir, Index& index, int& error) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr || fs_test_should_fail(FS_OP_LIST)) {
        error = listing_error(errno);
        if (d) closedir(d);
        return false;
    }
    // readdir ends with null both at the end and on an error; only errno
    // tells them apart.
    errno = 0;
    while (dirent* e = readdir(d)) index.names.add(e->d_name);
    error = listing_error(errno);
    closedir(d);
    return error == 0;
}

void split(const std::string& path, std::string& dir, std::string& name) {
    size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` listed in the index or not, its spellings kept in byte order.
void set_listed(Index& index, const std::string& name, bool listed) {
    if (listed)
        index.names.add(name);
    else
        index.names.remove(name);
}

// A directory changed lately is watched, before it is listed, so that a
// change during the listing comes as an event. One whose time stamp can be
// trusted is not: a watch costs calls of its own, and a process that held
// one hands its watches to a child at its end (closing them would wait for
// the kernel to retire them). The watch, or -1.
int watch_for_listing(const std::string& key, const Stamp& now) {
    const bool watch = g_watches == DirIndexWatches::always ||
                       (g_watches == DirIndexWatches::changed_lately && changed_lately(now));
    return watch && dir_names_complete(key) ? dir_names_watch(key) : -1;
}

// An empty index of `key`, stamped `now` (before the listing, so that a
// change during it reads the directory again), watched where it changed
// lately, with room for the names its `bytes` promise.
void start_listing(Index& index, const std::string& key, const Stamp& now, off_t bytes) {
    index.names.clear();
    index.names.reserve(expected_names(bytes));
    index.stamp = now;
    index.racy = changed_lately(now);
    index.watch = watch_for_listing(key, now);
}

// Ends `watch` unless an index uses it.
void unwatch_unused(int watch) {
    if (watch < 0) return;
    bool used = std::any_of(g_indexes.begin(), g_indexes.end(),
                            [&](const auto& entry) { return entry.second.watch == watch; });
    if (!used) dir_names_unwatch(watch);
}

// Forgets the indexes `drop` picks, and ends the watches no index left
// uses (one directory can be indexed under two paths).
template <typename Drop>
void forget_if(Drop drop) {
    std::vector<int> watches;
    for (auto it = g_indexes.begin(); it != g_indexes.end();) {
        if (!drop(it->first, it->second)) {
            ++it;
            continue;
        }
        if (it->second.watch >= 0) watches.push_back(it->second.watch);
        it = g_indexes.erase(it);
    }
    for (int watch : watches) unwatch_unused(watch);
}

void forget(const std::string& key) {
    forget_if([&](const std::string& k, const Index&) { return k == key; });
}

// Applies the names that came and went since the last lookup to the
// watched indexes. Lost events forget every watched index.
void apply_events() {
    static std::vector<DirNameEvent> events;
    if (!dir_names_read(events)) {
        forget_if([](const std::string&, const Index& index) { return index.watch >= 0; });
        return;
    }
    for (const DirNameEvent& e : events) {
        if (e.lost) {  // the directory is gone, and its watch with it
            forget_if(
                [&](const std::string&, const Index& index) { return index.watch == e.watch; });
            continue;
        }
        for (auto& [key, index] : g_indexes)
            if (index.watch == e.watch) set_listed(index, e.name, e.added);
    }
}

// Whether the index still tells the directory's names.
bool current(const Index& index, const Stamp& now) {
    if (index.watch >= 0) return index.stamp.same_directory(now);
    return !index.racy && index.stamp == now;
}

// The index of `dir`, listed again when it no longer tells the directory's
// names; null (with `why` as dir_index_lookup tells it) when it cannot be had.
// `seen` gets the directory's stamp as it was asked for.
Index* current_index(const std::string& dir, int& why, Stamp* seen = nullptr) {
    why = 0;
    std::string key = key_of(dir);
    // The watch's events concern the watched indexes alone: one kept by its
    // time stamp answers without reading them (they wait in the kernel's
    // queue, and a queue that overflows forgets the watched ones).
    auto it = g_indexes.find(key);
    bool events_read = false;
    auto read_events = [&] {
        if (events_read) return;
        apply_events();
        events_read = true;
        it = g_indexes.find(key);
    };
    if (it == g_indexes.end() || it->second.watch >= 0) read_events();
    Stamp now;
    off_t bytes = 0;
    if (!stamp_of(key, now, &why, &bytes)) {
        if (it != g_indexes.end()) forget(key);
        return nullptr;
    }
    if (it == g_indexes.end() || !current(it->second, now)) {
        read_events();
        if (it != g_indexes.end()) forget(key);
        if (g_indexes.size() >= kMaxIndexes) dir_index_clear();
        Index& index = g_indexes[key];
        start_listing(index, key, now, bytes);
        if (!read_index(key, index, why)) {
            forget(key);
            return nullptr;
        }
        it = g_indexes.find(key);
    }
    if (seen) *seen = now;
    return &it->second;
}

}  // namespace

bool dir_index_lookup(const std::string& dir, const std::string& name,
                      std::vector<std::string>& out, int* error, DirIndexCheck* checked) {
    out.clear();
    int ignored = 0;
    Stamp seen;
    Index* index = current_index(dir, error ? *error : ignored, &seen);
    if (!index) return false;
    index->names.find(name, out);
    if (checked) {
        checked->dir = key_of(dir);
        checked->dev = seen.dev;
        checked->ino = seen.ino;
        checked->sec = seen.sec;
        checked->nsec = seen.nsec;
    }
    return true;
}

bool dir_index_names(const std::string& dir, const char* mask, std::vector<std::string>& out,
                     int* error) {
    out.clear();
    int ignored = 0;
    Index* index = current_index(dir, error ? *error : ignored);
    if (!index) return false;
    const DirMask matcher = dir_mask(mask);
    index->names.each([&](const std::string& name) {
        if (name != "." && name != ".." && dir_mask_match(matcher, name.c_str()))
            out.push_back(name);
    });
    std::sort(out.begin(), out.end());
    return true;
}

DirIndexChange::DirIndexChange(const std::string& path, const DirIndexCheck* checked) {
    std::string name;
    split(path, dir, name);
    dir = key_of(dir);
    auto it = g_indexes.find(dir);
    if (it == g_indexes.end()) return;
    // A watched index learns of the change from its watch.
    watched = it->second.watch >= 0;
    if (watched || it->second.racy) return;
    // The directory as the lookup just before found it, or as it is now.
    Stamp now;
    if (checked && checked->dir == dir) {
        now = Stamp{static_cast<dev_t>(checked->dev), static_cast<ino_t>(checked->ino),
                    checked->sec, checked->nsec};
    } else if (!stamp_of(dir, now)) {
        return;
    }
    fresh = it->second.stamp == now;
}

void DirIndexChange::done(const std::string& path, bool exists_now) {
    if (watched) return;
    auto it = g_indexes.find(dir);
    if (it == g_indexes.end() || it->second.watch >= 0) return;
    Stamp now;
    if (!fresh || !stamp_of(dir, now)) {
        g_indexes.erase(it);
        return;
    }
    std::string d, name;
    split(path, d, name);
    set_listed(it->second, name, exists_now);
    it->second.stamp = now;
}

struct DirIndexListing::Pending {
    std::string key;
    Index index;
};

DirIndexListing::DirIndexListing(const std::string& dir) {
    std::string key = key_of(dir);
    apply_events();
    Stamp now;
    off_t bytes = 0;
    if (!stamp_of(key, now, nullptr, &bytes)) return;
    auto it = g_indexes.find(key);
    if (it != g_indexes.end()) {
        if (current(it->second, now)) return;
        forget(key);  // before a watch is set: the stale index may hold the same one
    }
    pending_ = std::make_unique<Pending>();
    pending_->key = std::move(key);
    start_listing(pending_->index, pending_->key, now, bytes);
}

DirIndexListing::~DirIndexListing() { done(false); }

void DirIndexListing::add(std::string_view name) {
    if (pending_) pending_->index.names.add(name);
}

void DirIndexListing::done(bool whole) {
    if (!pending_) return;
    std::unique_ptr<Pending> pending = std::move(pending_);
    if (!whole) {
        unwatch_unused(pending->index.watch);
        return;
    }
    // The events of the watch, queued since it was set, are applied at the
    // next lookup, as for a listing of the index's own.
    if (g_indexes.size() >= kMaxIndexes && !g_indexes.count(pending->key)) dir_index_clear();
    Index& index = g_indexes[pending->key];
    const int replaced = index.watch;
    index = std::move(pending->index);
    if (replaced != index.watch) unwatch_unused(replaced);
}

void dir_index_clear() {
    forget_if([](const std::string&, const Index&) { return true; });
}

void dir_index_test_watches(DirIndexWatches which) {
    dir_index_clear();
    g_watches = which;
}
