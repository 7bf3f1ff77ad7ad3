// The B-tree plv7 writes (control block, links, every key once and in
// order) and the search's answers on damaged indexes.
#include <functional>
#include <tuple>

#include "nodelist_fixture.h"

namespace {

using KeyTuple = std::tuple<int, int, int, int, bool, long>;  // zone net node point is_point offset

// Blocks are fixed-size and numbered from 0, which is the control block, so a block starts at its
// number times V7_BLOCK_SIZE.
const uint8_t* block_at(const std::string& ndx, long block) {
    return reinterpret_cast<const uint8_t*>(ndx.data()) + block * V7_BLOCK_SIZE;
}

// Each entry starts with the key's offset within the block and its length. An 8-byte key carries a
// point and any shorter key stands for point 0. The record offset is the 32-bit value at entry +
// 4. The key fields are read as signed 16-bit values.
KeyTuple entry_key(const uint8_t* block, int entry) {
    const uint8_t* k = block + get_le16(block + entry);
    int length = get_le16(block + entry + 2);
    int point = length == 8 ? static_cast<int16_t>(get_le16(k + 6)) : 0;
    return {static_cast<int16_t>(get_le16(k)),
            static_cast<int16_t>(get_le16(k + 2)),
            static_cast<int16_t>(get_le16(k + 4)),
            point,
            length == 8,
            static_cast<int32_t>(get_le32(block + entry + 4))};
}

// In-order walk: a B-tree with its keys in inner blocks gives every key once.
void walk(const std::string& ndx, long number, int depth, std::vector<KeyTuple>& out,
          std::vector<int>& leaf_depths) {
    // The depth cap keeps a looping index from recursing without end.
    ASSERT_LT(depth, 10);
    const uint8_t* b = block_at(ndx, number);
    // A first link of -1 marks a leaf. In an inner block that link is the child holding the keys
    // below the block's first key.
    long first = static_cast<int32_t>(get_le32(b));
    int count = static_cast<int16_t>(get_le16(b + 12));
    bool leaf = first == -1;
    int size = leaf ? V7_LEAF_ENTRY : V7_INNER_ENTRY;
    ASSERT_GT(count, 0) << "block " << number;
    // Keys are packed at the end of the block. The header word at +14 must give the lowest key
    // offset, and that offset must lie past the last entry.
    int lowest_key = V7_BLOCK_SIZE;
    for (int i = 0; i < count; ++i)
        lowest_key = std::min<int>(lowest_key, get_le16(b + V7_BLOCK_HEADER + i * size));
    EXPECT_EQ(get_le16(b + 14), lowest_key) << "offset of the first key byte, block " << number;
    EXPECT_GE(lowest_key, V7_BLOCK_HEADER + count * size) << "keys overlap entries";
    // The first child is walked before the block's own keys, and each inner entry's child at +8 is
    // walked right after that entry's key. This order yields the keys sorted when the tree is well
    // formed.
    if (leaf)
        leaf_depths.push_back(depth);
    else
        walk(ndx, first, depth + 1, out, leaf_depths);
    for (int i = 0; i < count; ++i) {
        int entry = V7_BLOCK_HEADER + i * size;
        out.push_back(entry_key(b, entry));
        if (!leaf)
            walk(ndx, static_cast<int32_t>(get_le32(b + entry + 8)), depth + 1, out, leaf_depths);
    }
}

TEST_F(NodelistTest, IndexIsABalancedBTreeOfAllKeysInOrder) {
    int levels = 0;
    V7Builder b = build_nodelist(dir.path, sample_nodelist(), "NODEX", &levels);
    std::string ndx = read_file(base() + ".NDX");
    ASSERT_EQ(ndx.size() % V7_BLOCK_SIZE, 0u);
    const uint8_t* c = block_at(ndx, 0);
    long blocks = static_cast<long>(ndx.size() / V7_BLOCK_SIZE);
    // The control block holds the block size, the root, the highest block number, the first leaf
    // at +10, the last leaf at +14 and the level count at +22. The check word at +24 is the XOR of
    // the twelve 16-bit words before it.
    EXPECT_EQ(get_le16(c), V7_BLOCK_SIZE);
    long root = static_cast<int32_t>(get_le32(c + 2));
    EXPECT_EQ(static_cast<int32_t>(get_le32(c + 6)), blocks - 1) << "highest block";
    EXPECT_EQ(static_cast<int32_t>(get_le32(c + 10)), 1) << "first leaf";
    long last_leaf = static_cast<int32_t>(get_le32(c + 14));
    EXPECT_EQ(get_le16(c + 22), levels);
    uint16_t parity = 0;
    for (int i = 0; i < 24; i += 2) parity ^= get_le16(c + i);
    EXPECT_EQ(get_le16(c + 24), parity);

    std::vector<KeyTuple> walked;
    std::vector<int> leaf_depths;
    walk(ndx, root, 1, walked, leaf_depths);
    std::vector<KeyTuple> expected;
    for (const V7Key& k : b.keys)
        expected.emplace_back(k.zone, k.net, k.node, k.point, k.is_point, k.offset);
    // The tuples compare zone, net, node, point, then is_point and offset, so sorting the
    // builder's keys gives the order an in-order walk must produce.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);
    // All leaves sit at the same depth, and that depth equals the level count stored in the
    // control block.
    for (int d : leaf_depths) EXPECT_EQ(d, levels) << "every leaf on the bottom level";

    // The leaves, blocks 1 to last_leaf, are chained both ways.
    for (long n = 1; n <= last_leaf; ++n) {
        const uint8_t* blk = block_at(ndx, n);
        EXPECT_EQ(static_cast<int32_t>(get_le32(blk)), -1);
        EXPECT_EQ(static_cast<int32_t>(get_le32(blk + 4)), n == 1 ? -1 : n - 1);
        EXPECT_EQ(static_cast<int32_t>(get_le32(blk + 8)), n == last_leaf ? -1 : n + 1);
    }
}

TEST_F(NodelistTest, EmptyNodelistGivesAnEmptyLeafAsRoot) {
    int levels = 0;
    build_nodelist(dir.path, ";nothing\r\n", "NODEX", &levels);
    EXPECT_EQ(levels, 1);
    std::string ndx = read_file(base() + ".NDX");
    // The two blocks are the control block and the one empty leaf that serves as the root.
    EXPECT_EQ(ndx.size(), 2u * V7_BLOCK_SIZE);
    FtnAddress a = address_of(2, 2, 0);
    EXPECT_EQ(v7_index_find((base() + ".NDX").c_str(), &a, v7_compare_address), -1);
    EXPECT_EQ(read_file(base() + ".dat"), "");
}

TEST_F(NodelistTest, DamagedIndexAnswersNotFoundAtOnce) {
    V7Builder b = build_nodelist(dir.path, sample_nodelist());
    const std::string good = read_file(base() + ".NDX");
    const long root = static_cast<int32_t>(get_le32(block_at(good, 0) + 2));
    const long root_at = root * V7_BLOCK_SIZE;
    const int root_count = static_cast<int16_t>(get_le16(block_at(good, root) + 12));
    auto set32 = [](std::string& s, long at, int32_t v) {
        put_le32(reinterpret_cast<uint8_t*>(&s[at]), static_cast<uint32_t>(v));
    };
    auto set16 = [](std::string& s, long at, int v) {
        put_le16(reinterpret_cast<uint8_t*>(&s[at]), static_cast<uint16_t>(v));
    };
    // The child link of an inner entry sits 8 bytes into it, and this offset points at the root's
    // last entry.
    const long last_child_at = root_at + V7_BLOCK_HEADER + (root_count - 1) * V7_INNER_ENTRY + 8;

    struct Case {
        const char* what;
        FtnAddress sought;  // present in the undamaged index
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"first link loops to the root", address_of(2, 2, 0),
         [&](std::string& s) { set32(s, root_at, static_cast<int32_t>(root)); }},
        {"last child loops to the root", address_of(3, 3, 1),
         [&](std::string& s) { set32(s, last_child_at, static_cast<int32_t>(root)); }},
        {"inner block without entries", address_of(2, 104, 7),
         [&](std::string& s) { set16(s, root_at + 12, 0); }},
        {"child past the end of the file", address_of(2, 2, 0),
         [&](std::string& s) { set32(s, root_at, 100000); }},
        {"root past the end of the file", address_of(2, 104, 7),
         [&](std::string& s) { set32(s, 2, 5000); }},
        {"root is the control block", address_of(2, 104, 7),
         [&](std::string& s) { set32(s, 2, 0); }},
        {"negative child", address_of(2, 2, 0), [&](std::string& s) { set32(s, root_at, -7); }},
        {"block size 0", address_of(2, 104, 7), [&](std::string& s) { set16(s, 0, 0); }},
        {"key outside the block", address_of(2, 2, 0),
         [&](std::string& s) { set16(s, root_at + V7_BLOCK_HEADER, 508); }},
        {"more entries than a block holds", address_of(3, 3, 1),
         [&](std::string& s) { set16(s, root_at + 12, 100); }},
        {"index cut inside the control block", address_of(2, 2, 0),
         [&](std::string& s) { s.resize(100); }},
    };
    const std::string ndx_path = base() + ".NDX";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(ndx_path, good);
        // The clock moves on after each write, so the once-a-second change check reads the freshly
        // written index.
        next_second();
        // Each sought address must first be found in the undamaged index, so a -1 afterwards comes
        // from the damage alone.
        ASSERT_GE(v7_index_find(ndx_path.c_str(), &c.sought, v7_compare_address), 0);
        std::string bad = good;
        c.damage(bad);
        write_file(ndx_path, bad);
        next_second();
        EXPECT_EQ(v7_index_find(ndx_path.c_str(), &c.sought, v7_compare_address), -1);
        EXPECT_EQ(v7_index_update(ndx_path.c_str(), &c.sought, v7_compare_address, 1234), -1);
        // The update walks the same damaged tree, must give up with -1 as well, and must leave the
        // file byte for byte as it was.
        EXPECT_EQ(read_file(ndx_path), bad) << "a failed update writes nothing";
    }
    (void)b;
}

TEST_F(NodelistTest, IndexUpdateRepointsOneEntryOnly) {
    V7Builder b = build_nodelist(dir.path, sample_nodelist());
    const std::string ndx_path = base() + ".NDX";
    const std::string before = read_file(ndx_path);
    FtnAddress point = address_of(2, 100, 1, 2);
    FtnAddress absent = address_of(2, 100, 1, 7);
    // An address not in the index returns 0 and changes nothing.
    EXPECT_EQ(v7_index_update(ndx_path.c_str(), &absent, v7_compare_address, 99), 0);
    EXPECT_EQ(read_file(ndx_path), before);
    EXPECT_EQ(v7_index_update(ndx_path.c_str(), &point, v7_compare_address, 0x12345), 1);
    EXPECT_EQ(v7_index_find(ndx_path.c_str(), &point, v7_compare_address), 0x12345);
    const std::string after = read_file(ndx_path);
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    EXPECT_GE(changed, 1);
    // Only one entry's 32-bit offset may change, which is at most four bytes.
    EXPECT_LE(changed, 4);
    for (const V7Key& k : b.keys) {
        // Every other key must still lead to its original record offset. Only 2:100/1.2 in the
        // sample has point 2.
        if (k.is_point && k.point == 2) continue;
        FtnAddress a = address_of(k.zone, k.net, k.node, k.point);
        EXPECT_EQ(v7_index_find(ndx_path.c_str(), &a, v7_compare_address), k.offset);
    }
}

}  // namespace
