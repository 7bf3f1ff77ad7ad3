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
#include <ctime>
#include <unordered_map>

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

struct Index {
    Stamp stamp;
    int watch = -1;    // its names' events; -1: kept by the time stamp
    bool racy = true;  // read too soon after a change to be trusted again
    std::unordered_map<std::string, std::vector<std::string>> names;  // by folded name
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

std::string fold(const std::string& name) {
    std::string f = name;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return f;
}

std::string key_of(const std::string& dir) {
    std::string k = dir.empty() ? "." : dir;
    while (k.size() > 1 && k.back() == '/') k.pop_back();
    return k;
}

// The errno of a directory that could not be had, or 0 when there is none.
int listing_error(int error) { return error == ENOENT || error == ENOTDIR ? 0 : error; }

// False with `error` as listing_error tells it (0 for no directory).
bool stamp_of(const std::string& dir, Stamp& out, int* error = nullptr) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (error) *error = listing_error(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;
    out = Stamp{st.st_dev, st.st_ino, static_cast<long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
    return true;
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
    index.names.clear();
    // readdir ends with null both at the end and on an error; only errno
    // tells them apart.
    errno = 0;
    while (dirent* e = readdir(d)) index.names[fold(e->d_name)].emplace_back(e->d_name);
    error = listing_error(errno);
    closedir(d);
    if (error != 0) return false;
    for (auto& [folded, spellings] : index.names) std::sort(spellings.begin(), spellings.end());
    return true;
}

void split(const std::string& path, std::string& dir, std::string& name) {
    size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` listed in the index or not, its spellings kept in byte order.
void set_listed(Index& index, const std::string& name, bool listed) {
    std::vector<std::string>& spellings = index.names[fold(name)];
    auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
    bool was = at != spellings.end() && *at == name;
    if (listed && !was) spellings.insert(at, name);
    if (!listed && was) spellings.erase(at);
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
    for (int watch : watches) {
        bool used = std::any_of(g_indexes.begin(), g_indexes.end(),
                                [&](const auto& entry) { return entry.second.watch == watch; });
        if (!used) dir_names_unwatch(watch);
    }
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

}  // namespace

namespace {

// The index of `dir`, listed again when it no longer tells the directory's
// names; null (with `why` as dir_index_lookup tells it) when it cannot be had.
Index* current_index(const std::string& dir, int& why) {
    why = 0;
    std::string key = key_of(dir);
    apply_events();
    Stamp now;
    auto it = g_indexes.find(key);
    if (!stamp_of(key, now, &why)) {
        if (it != g_indexes.end()) forget(key);
        return nullptr;
    }
    if (it == g_indexes.end() || !current(it->second, now)) {
        if (it != g_indexes.end()) forget(key);
        if (g_indexes.size() >= kMaxIndexes) dir_index_clear();
        Index& index = g_indexes[key];
        // A directory changed lately is watched, before the listing, so that a
        // change during it comes as an event. One whose time stamp can be
        // trusted is not: a process that held a watch waits at its end for
        // the kernel to drop it (about 16 ms), longer than a short batch run
        // of a settled outbound spends on its listings.
        const bool watch = g_watches == DirIndexWatches::always ||
                           (g_watches == DirIndexWatches::changed_lately && changed_lately(now));
        if (watch && dir_names_complete(key)) index.watch = dir_names_watch(key);
        if (!read_index(key, index, why)) {
            forget(key);
            return nullptr;
        }
        // Stamped before the listing: a change during it reads it again.
        index.stamp = now;
        index.racy = changed_lately(now);
        it = g_indexes.find(key);
    }
    return &it->second;
}

}  // namespace

bool dir_index_lookup(const std::string& dir, const std::string& name,
                      std::vector<std::string>& out, int* error) {
    out.clear();
    int ignored = 0;
    Index* index = current_index(dir, error ? *error : ignored);
    if (!index) return false;
    auto found = index->names.find(fold(name));
    if (found != index->names.end()) out = found->second;
    return true;
}

bool dir_index_names(const std::string& dir, const char* mask, std::vector<std::string>& out,
                     int* error) {
    out.clear();
    int ignored = 0;
    Index* index = current_index(dir, error ? *error : ignored);
    if (!index) return false;
    for (const auto& [folded, spellings] : index->names)
        for (const std::string& name : spellings)
            if (name != "." && name != ".." && dir_wild_match(mask, name.c_str()))
                out.push_back(name);
    std::sort(out.begin(), out.end());
    return true;
}

DirIndexChange::DirIndexChange(const std::string& path) {
    std::string name;
    split(path, dir, name);
    dir = key_of(dir);
    auto it = g_indexes.find(dir);
    if (it == g_indexes.end()) return;
    // A watched index learns of the change from its watch.
    watched = it->second.watch >= 0;
    Stamp now;
    fresh = !watched && !it->second.racy && stamp_of(dir, now) && it->second.stamp == now;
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

void dir_index_clear() {
    forget_if([](const std::string&, const Index&) { return true; });
}

void dir_index_test_watches(DirIndexWatches which) {
    dir_index_clear();
    g_watches = which;
}
