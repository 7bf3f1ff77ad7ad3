// Search and update of the Version 7 B-tree index. Every number taken from
// the file is checked before it is used: a block's entries and keys must lie
// inside the 512 bytes read, and the descent visits each block at most once
// and stops after a bounded number of levels, so a damaged index answers
// "not found" at once instead of looping or reading out of bounds.
#include <algorithm>
#include <climits>
#include <cstring>

#include "common/bytes.h"
#include "nodelist/v7.h"
#include "nodelist/v7files.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

// A B-tree of 512-byte blocks deeper than this would hold far more keys than
// a 16-bit address space has; a deeper descent means the links loop.
constexpr int kMaxLevels = 32;

struct Hit {
    long block;   // block that holds the key
    int entry;    // byte position of its entry in the block
    long offset;  // data offset stored with it
};

// Where a block begins, or -1 when the number cannot be a block: block 0 is
// the control block. A block past the end of the file fails to read.
long block_position(long block, unsigned block_size) {
    if (block < 1) return -1;
    long long pos = static_cast<long long>(block) * block_size;
    if (pos > LONG_MAX - V7_BLOCK_SIZE) return -1;
    return static_cast<long>(pos);
}

// Where the search gets its blocks: the index held open between lookups, or
// a stream opened for an update.
struct BlockSource {
    V7OpenIndex* held = nullptr;
    FILE* file = nullptr;
    uint8_t buffer[V7_BLOCK_SIZE];  // a stream's block read last

    // The 512 bytes at `pos`, or null when they cannot be read.
    const uint8_t* read(long pos) {
        if (held) return v7files_block(held, pos);
        if (fseek(file, pos, SEEK_SET) != 0 ||
            fread(buffer, 1, V7_BLOCK_SIZE, file) != V7_BLOCK_SIZE)
            return nullptr;
        return buffer;
    }
};

// Compares the key of one entry; false when the entry points outside the block.
bool entry_compare(const uint8_t* block, int entry, const void* key, V7Compare compare,
                   int* result) {
    unsigned key_offset = get_le16(block + entry);
    unsigned key_length = get_le16(block + entry + 2);
    if (key_length == 0 || key_length > V7_KEY_MAX || key_offset < V7_BLOCK_HEADER ||
        key_offset + key_length > V7_BLOCK_SIZE)
        return false;
    // A copy padded with zeros: a comparison may read more than a short key.
    uint8_t key_bytes[V7_KEY_MAX] = {};
    memcpy(key_bytes, block + key_offset, key_length);
    *result = compare(key_bytes, key, static_cast<int>(key_length));
    return true;
}

// 1 found (hit filled), 0 not found, -1 unreadable or damaged. The search
// ends at the block that holds the key: the block `source` read last.
int index_search(BlockSource& source, const void* key, V7Compare compare, Hit* hit,
                 unsigned* block_size_out) {
    const uint8_t* block = source.read(0);
    if (!block) return -1;
    unsigned block_size = get_le16(block);
    long current = static_cast<int32_t>(get_le32(block + 2));
    if (block_size == 0) return -1;
    *block_size_out = block_size;

    long visited[kMaxLevels];
    for (int level = 0; level < kMaxLevels; ++level) {
        long pos = block_position(current, block_size);
        if (pos < 0) return -1;
        for (int i = 0; i < level; ++i)
            if (visited[i] == current) return -1;
        visited[level] = current;
        block = source.read(pos);
        if (!block) return -1;

        long first_link = static_cast<int32_t>(get_le32(block));
        int count = static_cast<int16_t>(get_le16(block + 12));
        bool leaf = first_link == -1;
        int entry_size = leaf ? V7_LEAF_ENTRY : V7_INNER_ENTRY;
        if (count < 0 || V7_BLOCK_HEADER + count * entry_size > V7_BLOCK_SIZE) return -1;
        if (!leaf && count == 0) return -1;

        int stop = count;
        for (int i = 0; i < count; ++i) {
            int entry = V7_BLOCK_HEADER + i * entry_size;
            int cmp = 0;
            if (!entry_compare(block, entry, key, compare, &cmp)) return -1;
            if (cmp == 0) {
                *hit = {current, entry, static_cast<int32_t>(get_le32(block + entry + 4))};
                return 1;
            }
            if (cmp > 0) {
                stop = i;
                break;
            }
        }
        if (leaf) return 0;
        current = stop == 0 ? first_link
                            : static_cast<int32_t>(get_le32(block + V7_BLOCK_HEADER +
                                                            (stop - 1) * V7_INNER_ENTRY + 8));
    }
    return -1;
}

}  // namespace

int v7_compare_address(const uint8_t* key_bytes, const void* address, int key_length) {
    const FtnAddress* a = static_cast<const FtnAddress*>(address);
    int key_zone = static_cast<int16_t>(get_le16(key_bytes));
    int key_net = static_cast<int16_t>(get_le16(key_bytes + 2));
    int key_node = static_cast<int16_t>(get_le16(key_bytes + 4));
    int key_point = key_length >= 8 ? static_cast<int16_t>(get_le16(key_bytes + 6)) : 0;
    if (key_zone != a->zone) return key_zone - a->zone;
    if (key_net != a->net) return key_net - a->net;
    if (key_node != a->node) return key_node - a->node;
    return key_point - a->point;
}

long v7_index_find(const char* index_path, const void* key, V7Compare compare) {
    BlockSource source;
    source.held = v7files_index(index_path);
    if (!source.held) return -1;
    Hit hit{};
    unsigned block_size = 0;
    if (index_search(source, key, compare, &hit, &block_size) != 1) return -1;
    return hit.offset;
}

int v7_index_update(const char* index_path, const void* key, V7Compare compare, long new_offset) {
    FileHandle f(fs_fopen(index_path, "r+b"));
    if (!f) return -1;
    // The blocks held for lookups are about to be out of date.
    v7files_forget();
    BlockSource source;
    source.file = f.get();
    Hit hit{};
    unsigned block_size = 0;
    int found = index_search(source, key, compare, &hit, &block_size);
    if (found != 1) return found == 0 ? 0 : -1;
    uint8_t* block = source.buffer;
    put_le32(block + hit.entry + 4, static_cast<uint32_t>(new_offset));
    // Only this block's own bytes go back, also when blocks are smaller than
    // the 512 bytes read.
    size_t length = std::min<size_t>(block_size, V7_BLOCK_SIZE);
    if (static_cast<size_t>(hit.entry) + 8 > length) return -1;
    // One positioned write, past any stream buffer: a failure reported to the
    // caller (who then takes the new record off the data file again) must
    // not be followed by the block reaching the file when the stream closes.
    return fs_write_at(f.get(), block, length, hit.block * static_cast<long>(block_size)) == 0 ? 1
                                                                                               : -1;
}
