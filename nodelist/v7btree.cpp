// The Version 7 index as a B-tree of 512-byte blocks, loaded bottom-up from
// the sorted keys, and the writing of the compiled files. Every key is stored
// once: a key that separates two blocks moves up into their parent with its
// own data offset, so a search may end in an inner block.
#include <algorithm>

#include "common/bytes.h"
#include "nodelist/v7build.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

// Room for entries and keys behind the block header, and the largest entry
// (inner entry with a point key) kept free while filling, so the last key
// of a level can always join the block before it instead of being left
// alone in a block of its own.
constexpr int kRoom = V7_BLOCK_SIZE - V7_BLOCK_HEADER;
constexpr int kLargest = V7_INNER_ENTRY + 8;

struct Item {
    V7Key key;
    int32_t child;  // inner levels: the block of the keys above this one
};

struct Block {
    int32_t first_link;  // -1 in a leaf, else the leftmost child
    std::vector<Item> items;
    int used = 0;
};

int key_length(const V7Key& k) { return k.is_point ? 8 : 6; }

bool key_less(const V7Key& a, const V7Key& b) {
    if (a.zone != b.zone) return a.zone < b.zone;
    if (a.net != b.net) return a.net < b.net;
    if (a.node != b.node) return a.node < b.node;
    return a.point < b.point;
}

// Fills the blocks of one level from `items` (block numbers continue from
// `next_block`) and returns the keys that separate them, for the level above.
std::vector<Item> build_level(std::vector<Block>& blocks, const std::vector<Item>& items,
                              int32_t first_child, bool leaf) {
    std::vector<Item> up;
    int entry = leaf ? V7_LEAF_ENTRY : V7_INNER_ENTRY;
    blocks.push_back({leaf ? -1 : first_child, {}, 0});
    for (size_t i = 0; i < items.size(); ++i) {
        int size = entry + key_length(items[i].key);
        Block& current = blocks.back();
        bool last = i + 1 == items.size();
        if (current.items.empty() || current.used + size <= kRoom - kLargest ||
            (last && current.used + size <= kRoom)) {
            current.items.push_back(items[i]);
            current.used += size;
            continue;
        }
        // This key separates the full block from the next one, which takes
        // the keys after it (there is at least one).
        int32_t number = static_cast<int32_t>(blocks.size()) + 1;
        up.push_back({items[i].key, number});
        blocks.push_back({leaf ? -1 : items[i].child, {}, 0});
    }
    return up;
}

void encode_block(const Block& b, int32_t back, int32_t forward, uint8_t* out) {
    std::fill(out, out + V7_BLOCK_SIZE, 0);
    put_le32(out, static_cast<uint32_t>(b.first_link));
    put_le32(out + 4, static_cast<uint32_t>(back));
    put_le32(out + 8, static_cast<uint32_t>(forward));
    put_le16(out + 12, static_cast<uint16_t>(b.items.size()));
    bool leaf = b.first_link == -1;
    int entry = V7_BLOCK_HEADER;
    int key_at = V7_BLOCK_SIZE;
    for (const Item& item : b.items) {
        int length = key_length(item.key);
        key_at -= length;
        put_le16(out + key_at, static_cast<uint16_t>(item.key.zone));
        put_le16(out + key_at + 2, static_cast<uint16_t>(item.key.net));
        put_le16(out + key_at + 4, static_cast<uint16_t>(item.key.node));
        if (length == 8) put_le16(out + key_at + 6, static_cast<uint16_t>(item.key.point));
        put_le16(out + entry, static_cast<uint16_t>(key_at));
        put_le16(out + entry + 2, static_cast<uint16_t>(length));
        put_le32(out + entry + 4, static_cast<uint32_t>(item.key.offset));
        if (!leaf) put_le32(out + entry + 8, static_cast<uint32_t>(item.child));
        entry += leaf ? V7_LEAF_ENTRY : V7_INNER_ENTRY;
    }
    put_le16(out + 14, static_cast<uint16_t>(key_at));
}

void encode_control(uint8_t* out, int32_t root, int32_t highest, int32_t last_leaf, int levels) {
    std::fill(out, out + V7_BLOCK_SIZE, 0);
    put_le16(out, V7_BLOCK_SIZE);
    put_le32(out + 2, static_cast<uint32_t>(root));
    put_le32(out + 6, static_cast<uint32_t>(highest));
    put_le32(out + 10, 1);  // first leaf
    put_le32(out + 14, static_cast<uint32_t>(last_leaf));
    put_le32(out + 18, static_cast<uint32_t>(-1));  // no free blocks
    put_le16(out + 22, static_cast<uint16_t>(levels));
    uint16_t parity = 0;
    for (int i = 0; i < 24; i += 2) parity ^= get_le16(out + i);
    put_le16(out + 24, parity);
}

}  // namespace

std::vector<uint8_t> v7build_index(std::vector<V7Key> keys, int* levels) {
    std::stable_sort(keys.begin(), keys.end(), key_less);
    std::vector<Item> items;
    items.reserve(keys.size());
    for (const V7Key& k : keys) items.push_back({k, -1});

    std::vector<Block> blocks;
    std::vector<size_t> level_start;
    int32_t first_child = -1;
    bool leaf = true;
    int32_t last_leaf = 1;
    for (;;) {
        level_start.push_back(blocks.size());
        size_t first = blocks.size();
        std::vector<Item> up = build_level(blocks, items, first_child, leaf);
        if (leaf) last_leaf = static_cast<int32_t>(blocks.size());
        if (up.empty()) break;
        items = std::move(up);
        first_child = static_cast<int32_t>(first) + 1;
        leaf = false;
    }
    level_start.push_back(blocks.size());
    if (levels) *levels = static_cast<int>(level_start.size()) - 1;

    int32_t highest = static_cast<int32_t>(blocks.size());
    std::vector<uint8_t> out((blocks.size() + 1) * V7_BLOCK_SIZE);
    encode_control(out.data(), highest, highest, last_leaf,
                   static_cast<int>(level_start.size()) - 1);
    for (size_t l = 0; l + 1 < level_start.size(); ++l) {
        for (size_t i = level_start[l]; i < level_start[l + 1]; ++i) {
            int32_t number = static_cast<int32_t>(i) + 1;
            int32_t back = i == level_start[l] ? -1 : number - 1;
            int32_t forward = i + 1 == level_start[l + 1] ? -1 : number + 1;
            encode_block(blocks[i], back, forward, out.data() + number * V7_BLOCK_SIZE);
        }
    }
    return out;
}

int v7build_write(const V7Builder* builder, const char* base_path, int* levels) {
    std::string base(base_path);
    std::vector<uint8_t> index = v7build_index(builder->keys, levels);
    // The names the lookup opens, so each open costs a single stat.
    // Both or neither: an index of the old data would point into the new.
    auto bytes_of = [](const std::vector<uint8_t>& bytes) {
        return [&bytes](FILE* f) {
            return bytes.empty() || fs_write(bytes.data(), 1, bytes.size(), f) == bytes.size();
        };
    };
    return fs_replace_all(
               {{base + ".dat", bytes_of(builder->data)}, {base + ".NDX", bytes_of(index)}}) == 0
               ? 0
               : 1;
}
