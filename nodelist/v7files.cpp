// Open Version 7 files between lookups. A lookup costs one stat per file to
// see that nothing changed, instead of an open, a close and a name lookup
// per file; the index blocks it walks are usually held already.
#include "nodelist/v7files.h"

#include <array>
#include <memory>
#include <string>
#include <unordered_map>

#include "nodelist/v7.h"
#include "platform/fs.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// One file held open under the name it was asked for.
struct HeldFile {
    std::string asked;   // the name the caller gave
    std::string real;    // the name found for it, whatever the case
    FilePtr file;
    FsFileId id{};

    // True when the file held is still what `path` names; otherwise reopens
    // it and sets `reopened`. False when it cannot be opened.
    bool refresh(const char* path, bool* reopened) {
        *reopened = false;
        FsFileId now{};
        if (file && asked == path && fs_file_id(real.c_str(), now) && now == id) return true;
        *reopened = true;
        file.reset();
        asked = path;
        if (!fs_resolve(path, real)) return false;
        file.reset(fs_fopen(real.c_str(), "rb"));
        if (!file || !fs_file_id(file.get(), id)) {
            file.reset();
            return false;
        }
        return true;
    }
};

// Blocks held at most: a bound on memory should a damaged index lead the
// searches all over a large file.
constexpr size_t kMaxBlocks = 1 << 16;

}  // namespace

struct V7OpenIndex {
    HeldFile held;
    std::unordered_map<long, std::array<uint8_t, V7_BLOCK_SIZE>> blocks;
};

namespace {

V7OpenIndex g_index;
HeldFile g_data;

}  // namespace

V7OpenIndex* v7files_index(const char* index_path) {
    bool reopened = false;
    bool ok = g_index.held.refresh(index_path, &reopened);
    if (reopened) g_index.blocks.clear();
    return ok ? &g_index : nullptr;
}

const uint8_t* v7files_block(V7OpenIndex* index, long position) {
    if (auto it = index->blocks.find(position); it != index->blocks.end()) return it->second.data();
    std::array<uint8_t, V7_BLOCK_SIZE> block;
    if (fs_read_at(index->held.file.get(), block.data(), block.size(), position) !=
        static_cast<long>(block.size()))
        return nullptr;
    if (index->blocks.size() >= kMaxBlocks) index->blocks.clear();
    return index->blocks.emplace(position, block).first->second.data();
}

FILE* v7files_data(const char* data_path) {
    bool reopened = false;
    return g_data.refresh(data_path, &reopened) ? g_data.file.get() : nullptr;
}

void v7files_forget() {
    g_index.held = HeldFile{};
    g_index.blocks.clear();
    g_data = HeldFile{};
}
