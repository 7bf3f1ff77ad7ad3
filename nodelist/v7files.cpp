// Open Version 7 files between lookups. Where the files used to be opened,
// read and closed for every lookup, a lookup now reads memory; the files are
// looked at again only when their directory reports a change, and once a
// second for what it cannot report.
#include "nodelist/v7files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nodelist/v7.h"
#include "platform/dir_watch.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"

namespace {

// A file up to this size is read whole when it is opened (a nodelist of a
// few hundred thousand nodes needs a few megabytes); a larger one is read
// piece by piece from the open file.
constexpr uint64_t kMaxHeld = 64u << 20;

// Changes the directory watch cannot see (a network file system written by
// another machine) show after at most this long.
constexpr uint64_t kRecheckMs = 1000;

// One file held open (and in memory) under the name it was asked for.
struct HeldFile {
    std::string asked;  // the name the caller gave
    std::string real;   // the name found for it, whatever the case
    FileHandle file;
    FsFileId id{};
    std::vector<uint8_t> bytes;  // the whole file, when it is held in memory
    bool in_memory = false;

    // When the files were last found unchanged, and the directory watch's
    // count then: while the count stays and a second has not passed, nothing
    // can have changed on this machine, and no stat is needed.
    uint64_t checked_ms = 0;
    uint64_t changes = 0;
    bool watched = false;

    // Still the file `path` names, unchanged?
    bool unchanged(const char* path) {
        if (!file || asked != path) return false;
        uint64_t now_ms = sys_monotonic_ms();
        uint64_t changes_now = dir_watch_changes();
        if (watched && changes_now == changes && now_ms - checked_ms < kRecheckMs) return true;
        FsFileId now{};
        if (!fs_file_id(real.c_str(), now) || !(now == id)) return false;
        checked(now_ms, changes_now);
        return true;
    }

    // Read before the stat that found the file current, so a change that
    // comes in after it still moves the count past `changes_then`.
    void checked(uint64_t now_ms, uint64_t changes_then) {
        checked_ms = now_ms;
        changes = changes_then;
        watched = dir_watch_add(fs_parent(real).c_str());
    }

    bool open(const char* path) {
        *this = HeldFile{};
        asked = path;
        uint64_t now_ms = sys_monotonic_ms();
        uint64_t changes_now = dir_watch_changes();
        if (!fs_resolve(path, real)) return false;
        file.reset(fs_fopen(real.c_str(), "rb"));
        if (!file || !fs_file_id(file.get(), id)) return fail();
        if (id.size <= kMaxHeld) {
            bytes.resize(id.size);
            if (fs_read_at(file.get(), bytes.data(), bytes.size(), 0) !=
                static_cast<long>(bytes.size()))
                return fail();
            in_memory = true;
        }
        checked(now_ms, changes_now);
        return true;
    }

    bool fail() {
        std::string keep = asked;
        *this = HeldFile{};
        asked = keep;
        return false;
    }

    long read(long offset, uint8_t* out, size_t count) const {
        if (!file || offset < 0) return -1;
        if (!in_memory) return fs_read_at(file.get(), out, count, offset);
        if (static_cast<uint64_t>(offset) >= bytes.size()) return 0;
        size_t n = std::min(count, bytes.size() - static_cast<size_t>(offset));
        memcpy(out, bytes.data() + offset, n);
        return static_cast<long>(n);
    }
};

}  // namespace

struct V7OpenIndex {
    HeldFile held;
    uint8_t block[V7_BLOCK_SIZE];  // a block read from a file not held in memory
};

namespace {

struct HeldData {
    HeldFile held;
};

// The files of every domain looked up so far: the outbound browser looks up
// the systems of all domains in turn. A handful of domains is usual; should
// there be more, the held files are let go and opened anew.
constexpr size_t kMaxDomains = 16;
struct HeldFiles {
    std::vector<std::unique_ptr<V7OpenIndex>> indexes;
    std::vector<std::unique_ptr<HeldData>> data;
};
HeldFiles g_held;

template <typename T>
T* slot_for(std::vector<std::unique_ptr<T>>& slots, const char* path) {
    for (auto& slot : slots)
        if (slot->held.asked == path) return slot.get();
    if (slots.size() >= kMaxDomains) slots.clear();
    slots.push_back(std::make_unique<T>());
    slots.back()->held.asked = path;
    return slots.back().get();
}

}  // namespace

V7OpenIndex* v7files_index(const char* index_path) {
    // A nodelist replaced by plv7 or edited by another process a moment ago
    // is never missed: its directory's watch reports it.
    V7OpenIndex* index = slot_for(g_held.indexes, index_path);
    if (!index->held.unchanged(index_path)) {
        if (!index->held.open(index_path)) return nullptr;
    }
    return index;
}

const uint8_t* v7files_block(V7OpenIndex* index, long position) {
    const HeldFile& held = index->held;
    if (held.in_memory) {
        if (position < 0 || static_cast<uint64_t>(position) + V7_BLOCK_SIZE > held.bytes.size())
            return nullptr;
        return held.bytes.data() + position;
    }
    return held.read(position, index->block, V7_BLOCK_SIZE) == V7_BLOCK_SIZE ? index->block
                                                                             : nullptr;
}

long v7files_read_data(const char* data_path, long offset, uint8_t* out, size_t count) {
    // The data file is checked like the index, so a record rewritten in
    // place by another process is read as it is now.
    HeldData* data = slot_for(g_held.data, data_path);
    if (!data->held.unchanged(data_path) && !data->held.open(data_path)) return -1;
    return data->held.read(offset, out, count);
}

void v7files_forget() {
    g_held.indexes.clear();
    g_held.data.clear();
}
