// Directory indexes for the case-insensitive resolver. An index is valid
// while the directory's identity and modification time are those it was
// read at. The file system's clock is coarse: a listing of a directory
// changed within the last moments is used once and read again at the next
// lookup, as a later change in the same tick would not move the time.
// This process's own changes are applied to the index in place; a name
// another program adds in the very tick of such a change can be missed
// until the directory changes again, so the busy flag, which must never be
// missed, is always looked for under its exact name first.
#include "platform/dir_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>

namespace {

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    long sec = -1, nsec = 0;
    bool operator==(const Stamp&) const = default;
};

struct Index {
    Stamp stamp;
    bool racy = true;   // read too soon after a change to be trusted again
    std::unordered_map<std::string, std::vector<std::string>> names;   // by folded name
};

std::unordered_map<std::string, Index> g_indexes;
constexpr size_t kMaxIndexes = 64;
// Longer than the tick of any file system clock in use (ext4 and tmpfs take
// the kernel's coarse clock).
constexpr long kRacyNanoseconds = 50 * 1000 * 1000;

bool changed_lately(const Stamp& stamp) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    long long age = (static_cast<long long>(now.tv_sec) - stamp.sec) * 1000000000LL + (now.tv_nsec - stamp.nsec);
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

bool stamp_of(const std::string& dir, Stamp& out) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out = Stamp{st.st_dev, st.st_ino, static_cast<long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
    return true;
}

bool read_index(const std::string& dir, Index& index) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    index.names.clear();
    while (dirent* e = readdir(d)) index.names[fold(e->d_name)].emplace_back(e->d_name);
    closedir(d);
    for (auto& [folded, spellings] : index.names) std::sort(spellings.begin(), spellings.end());
    return true;
}

void split(const std::string& path, std::string& dir, std::string& name) {
    size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool dir_index_lookup(const std::string& dir, const std::string& name, std::vector<std::string>& out) {
    out.clear();
    std::string key = key_of(dir);
    Stamp now;
    if (!stamp_of(key, now)) {
        g_indexes.erase(key);
        return false;
    }
    auto it = g_indexes.find(key);
    if (it == g_indexes.end() || it->second.racy || !(it->second.stamp == now)) {
        if (g_indexes.size() >= kMaxIndexes) g_indexes.clear();
        Index& index = g_indexes[key];
        if (!read_index(key, index)) {
            g_indexes.erase(key);
            return false;
        }
        // Stamped before the listing: a change during it reads it again.
        index.stamp = now;
        index.racy = changed_lately(now);
        it = g_indexes.find(key);
    }
    auto found = it->second.names.find(fold(name));
    if (found != it->second.names.end()) out = found->second;
    return true;
}

DirIndexChange::DirIndexChange(const std::string& path) {
    std::string name;
    split(path, dir, name);
    dir = key_of(dir);
    auto it = g_indexes.find(dir);
    Stamp now;
    fresh = it != g_indexes.end() && !it->second.racy && stamp_of(dir, now) && it->second.stamp == now;
}

void DirIndexChange::done(const std::string& path, bool exists_now) {
    auto it = g_indexes.find(dir);
    if (it == g_indexes.end()) return;
    Stamp now;
    if (!fresh || !stamp_of(dir, now)) {
        g_indexes.erase(it);
        return;
    }
    std::string d, name;
    split(path, d, name);
    std::vector<std::string>& spellings = it->second.names[fold(name)];
    auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
    bool listed = at != spellings.end() && *at == name;
    if (exists_now && !listed) spellings.insert(at, name);
    if (!exists_now && listed) spellings.erase(at);
    it->second.stamp = now;
}

void dir_index_clear() { g_indexes.clear(); }
