// Lookups through indexes compiled by plv7's library: every key and its
// neighbours, keys held in inner blocks, points, the choice of files by
// domain, and the record reader's cuts and word capitals.
#include <utime.h>

#include <cstdio>
#include <ctime>

#include "nodelist_fixture.h"

namespace {

// The name plv7 stores for a nodelist field, as the lookup returns it.
std::string shown(std::string field) {
    // Underscores become spaces first, as plv7 stores the nodelist's fields, so "Place_17" reaches
    // capitalise_words as "Place 17".
    for (char& c : field)
        if (c == '_') c = ' ';
    // capitalise_words changes a char array in place, so the field is copied into a fixed buffer;
    // snprintf cuts any field over 299 characters.
    char buf[300];
    snprintf(buf, sizeof buf, "%s", field.c_str());
    capitalise_words(buf);
    return buf;
}

// The three block numbers read from the .NDX header: the root block and the range of leaf blocks.
// Multiplied by V7_BLOCK_SIZE, they give byte offsets in the file.
struct IndexHeader {
    long root, first_leaf, last_leaf;
};

// The header holds little-endian 32-bit values at byte offsets 2, 10 and 14. Each is cast through
// int32_t so that a stored -1 stays negative once widened to long.
IndexHeader index_header(const std::string& ndx) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(ndx.data());
    return {static_cast<int32_t>(get_le32(p + 2)), static_cast<int32_t>(get_le32(p + 10)),
            static_cast<int32_t>(get_le32(p + 14))};
}

// The sample nodelist must build an index of at least two levels, so that the search goes through
// inner blocks and not just one leaf. Each key the builder made is looked up directly with
// v7_index_find. It must return the data-file offset the builder recorded for that key.
TEST_F(NodelistTest, EveryKeyOfAMultiLevelIndexIsFoundAndItsNeighboursAreNot) {
    add_domain("fidonet", "NODEX");
    int levels = 0;
    V7Builder b = build_nodelist(dir.path, sample_nodelist(), "NODEX", &levels);
    ASSERT_GE(levels, 2);
    // No skipped line means every line of the sample became a key. The loop below then covers the
    // whole nodelist.
    ASSERT_EQ(b.skipped, 0);
    std::string ndx = base() + ".NDX";
    for (const V7Key& k : b.keys) {
        FtnAddress a = address_of(k.zone, k.net, k.node, k.point);
        EXPECT_EQ(v7_index_find(ndx.c_str(), &a, v7_compare_address), k.offset)
            << k.zone << ":" << k.net << "/" << k.node << "." << k.point;
        // The same zone, net and point with the node 1000 higher is expected to be absent. A hit
        // here would show the search matching a neighbour instead of the exact key.
        FtnAddress beside = address_of(k.zone, k.net, k.node + 1000, k.point);
        EXPECT_EQ(v7_index_find(ndx.c_str(), &beside, v7_compare_address), -1);
    }
}

TEST_F(NodelistTest, LookupReturnsRecordAndNamesOrUnknown) {
    add_domain("fidonet", "NODEX");
    build_nodelist(dir.path, sample_nodelist());
    // Each case gives the field text as written in the nodelist, with underscores, and the flags
    // and hub_or_point value plv7 should store. For the point 2:100/1.2, hub_or_point is the point
    // number 2.
    struct Case {
        FtnAddress address;
        int found;
        const char* system;
        const char* sysop;
        const char* location;
        const char* phone;
        uint16_t flags;
        int hub_or_point;
    };
    const Case cases[] = {
        {address_of(2, 105, 17), 1, "System_105_17", "Sysop_17", "Place_17", "49-105-17", 0, 0},
        {address_of(2, 105, 21), 1, "System_105_21", "Sysop_21", "Place_21", "49-105-21", 0, 20},
        {address_of(2, 107, 20), 1, "System_107_20", "Sysop_20", "Place_20", "49-107-20",
         V7_FLAG_HUB, 20},
        {address_of(2, 24, 0), 1, "Region_24", "Region_Coord", "Germany", "49-24",
         V7_FLAG_REGION | V7_FLAG_CM, 0},
        {address_of(2, 2, 0), 1, "Zone_Two", "Zone_Coord", "Europe", "-Unpublished-",
         V7_FLAG_ZONE | V7_FLAG_CM, 0},
        {address_of(2, 100, 1, 2), 1, "Point_Two", "Point_Op_Two", "Cellar", "49-1-2",
         V7_FLAG_POINT, 2},
        {address_of(3, 3, 1), 1, "Three_One", "Op_Three", "Far", "81-1", 0, 0},
        // Absent: before every key, between two nets, between two nodes,
        // a point the node does not have, after every key.
        {address_of(1, 1, 1), 0, "Unknown", "Unknown", "", "", 0, 0},
        {address_of(2, 103, 50), 0, "Unknown", "Unknown", "", "", 0, 0},
        {address_of(2, 99, 1), 0, "Unknown", "Unknown", "", "", 0, 0},
        {address_of(2, 100, 1, 3), 0, "Unknown", "Unknown", "", "", 0, 0},
        {address_of(9, 1, 1), 0, "Unknown", "Unknown", "", "", 0, 0},
    };
    for (const Case& c : cases) {
        // The trace names net/node only. Cases that differ just by zone or point share a label, so
        // a failure's address is read from the case order.
        SCOPED_TRACE(std::to_string(c.address.net) + "/" + std::to_string(c.address.node));
        LookupResult r = lookup(c.address);
        EXPECT_EQ(r.found, c.found);
        // Found records are compared through shown(), because their names come back with spaces
        // and capitals. Misses must give the literal "Unknown" unchanged.
        EXPECT_EQ(std::string(r.system), c.found ? shown(c.system) : c.system);
        EXPECT_EQ(std::string(r.sysop), c.found ? shown(c.sysop) : c.sysop);
        if (!c.found) {
            // A miss leaves v7_last_offset at -1, and a hit leaves it at 0 or more. The test also
            // checks this global, not just the returned result.
            EXPECT_EQ(v7_last_offset, -1);
            continue;
        }
        EXPECT_EQ(std::string(r.location), shown(c.location));
        // The phone is compared as written, without shown(): it comes back without spaces or
        // capitals.
        EXPECT_EQ(std::string(r.phone), c.phone);
        EXPECT_EQ(std::string(r.password), "");
        // Every flag but CM must match exactly.
        EXPECT_EQ(r.record.node_flags & ~V7_FLAG_CM, c.flags & ~V7_FLAG_CM);
        // If the case lists CM, the record must carry it. If the case does not, the record may
        // carry it or not. For example, case 0 passes for a record with node_flags == V7_FLAG_CM,
        // because the right side becomes 0 | CM.
        EXPECT_EQ(r.record.node_flags, c.flags | (r.record.node_flags & V7_FLAG_CM));
        EXPECT_EQ(r.record.hub_or_point, c.hub_or_point);
        EXPECT_GE(v7_last_offset, 0);
    }
    // Flags, modem bits and baud code of a plain node as plv7 stored them.
    LookupResult r = lookup(address_of(2, 105, 17));
    EXPECT_EQ(r.record.modem_type, V7_MODEM_V34);
    // plv7 stores the baud rate divided by 300, so 33600 is stored as 112.
    EXPECT_EQ(r.record.baud_rate, 33600 / 300);
    // The net's host record 2:100/0 must carry exactly HOST and CM.
    EXPECT_EQ(lookup(address_of(2, 100, 0)).record.node_flags, V7_FLAG_HOST | V7_FLAG_CM);
}

TEST_F(NodelistTest, KeyInAnInnerBlockIsFoundWithoutDescending) {
    add_domain("fidonet", "NODEX");
    V7Builder b = build_nodelist(dir.path, sample_nodelist());
    std::string ndx = read_file(base() + ".NDX");
    IndexHeader h = index_header(ndx);
    // The root block number times V7_BLOCK_SIZE gives its byte offset in the file.
    const uint8_t* root = reinterpret_cast<const uint8_t*>(ndx.data()) + h.root * V7_BLOCK_SIZE;
    // A block whose first 32-bit value is -1 is a leaf. Any other value marks an inner block,
    // which is what this test needs.
    ASSERT_NE(static_cast<int32_t>(get_le32(root)), -1) << "root must be an inner block";
    // The 16-bit value just after the block header is the byte offset of the block's first key.
    // That key begins with zone, net and node as 16-bit little-endian values.
    const uint8_t* key = root + get_le16(root + V7_BLOCK_HEADER);
    FtnAddress inner =
        address_of(static_cast<int16_t>(get_le16(key)), static_cast<int16_t>(get_le16(key + 2)),
                   static_cast<int16_t>(get_le16(key + 4)));
    // With every leaf wiped, only the keys of inner blocks can still be found.
    for (long block = h.first_leaf; block <= h.last_leaf; ++block)
        std::fill(ndx.begin() + block * V7_BLOCK_SIZE, ndx.begin() + (block + 1) * V7_BLOCK_SIZE,
                  0);
    // The wiped index is written over the real one, so the lookup reads a file whose leaves are
    // all zeros.
    write_file(base() + ".NDX", ndx);
    LookupResult r = lookup(inner);
    EXPECT_EQ(r.found, 1);
    EXPECT_EQ(r.record.net, inner.net);
    EXPECT_EQ(r.record.node, inner.node);
    // Once the leaves are zeroed, 2:100/2 is expected to be found no more.
    EXPECT_EQ(lookup(address_of(2, 100, 2)).found, 0);
}

TEST_F(NodelistTest, DomainChoosesTheFilesAndFileNamesIgnoreCase) {
    add_domain("fidonet", "NODEX");
    add_domain("othernet", "OTHER", 5);
    build_nodelist(dir.path, sample_nodelist(2, 5));
    build_nodelist(dir.path, "Zone,2,Other_Zone,Elsewhere,Other_Op,1,300\r\n", "OTHER");
    // Files named in another case than the configuration's base are found.
    ASSERT_EQ(rename((base("NODEX") + ".NDX").c_str(), (base("nodex") + ".ndx").c_str()), 0);
    ASSERT_EQ(rename((base("NODEX") + ".dat").c_str(), (base("nodex") + ".DAT").c_str()), 0);
    struct Case {
        const char* domain;
        const char* system;
    };
    // An empty or unknown domain is expected to fall back to the fidonet files ("Zone Two").
    // "OTHERNET" and "othernet" both pick the OTHER files, so domain names ignore case.
    const Case cases[] = {
        {"fidonet", "Zone Two"},    {"", "Zone Two"},           {"nosuchnet", "Zone Two"},
        {"OTHERNET", "Other Zone"}, {"othernet", "Other Zone"},
    };
    for (const Case& c : cases) {
        LookupResult r = lookup(address_of(2, 2, 0, 0, c.domain));
        EXPECT_EQ(r.found, 1) << c.domain;
        EXPECT_STREQ(r.system, c.system) << c.domain;
    }
}

TEST_F(NodelistTest, WithoutIndexOrDomainsEveryLookupIsUnknown) {
    // No domain is configured yet, so the lookup must answer "Unknown" and not fail.
    LookupResult r = lookup(address_of(2, 2, 0));
    EXPECT_EQ(r.found, 0) << "no domains";
    EXPECT_STREQ(r.system, "Unknown");
    EXPECT_STREQ(r.sysop, "Unknown");

    add_domain("fidonet", "NODEX");
    build_nodelist(dir.path, sample_nodelist(1, 3));
    ASSERT_EQ(lookup(address_of(2, 2, 0)).found, 1);
    // The index is removed after a successful lookup has used it. The next lookup must then report
    // a miss rather than keep answering from the earlier files.
    ASSERT_EQ(remove((base() + ".NDX").c_str()), 0);
    next_second();
    r = lookup(address_of(2, 2, 0));
    EXPECT_EQ(r.found, 0) << "no index";
    EXPECT_STREQ(r.system, "Unknown");
    EXPECT_STREQ(r.sysop, "Unknown");
}

// Lookups keep the files open between calls; whatever happened to the files
// shows at the next lookup, whoever changed them.
TEST_F(NodelistTest, LookupsFollowFilesReplacedOrChangedBetweenThem) {
    add_domain("fidonet", "NODEX");
    // Builds a zone, two nets in the given order and 60 nodes each, named name_net_node. Names of
    // the same length give files of the same size, so "Gamma" with the nets swapped matches the
    // "Gamma" files byte count for byte count.
    auto nets = [](const char* first, const char* second, const char* name) {
        std::string s = "Zone,2,Zone_Two,Europe,Zc,-Unpublished-,300\r\n";
        for (const char* net : {first, second}) {
            s += std::string("Host,") + net + ",Net_" + net + ",City,Nc,1,300\r\n";
            for (int node = 1; node <= 60; ++node)
                s += "," + std::to_string(node) + "," + name + "_" + net + "_" +
                     std::to_string(node) + ",Loc,Op,1,300\r\n";
        }
        return s;
    };
    build_nodelist(dir.path, nets("100", "101", "Alpha"));
    // "Alpha_101_7" comes back with spaces and capitals.
    ASSERT_STREQ(lookup(address_of(2, 101, 7)).system, "Alpha 101 7");

    // Replaced under the same names, as plv7 does: new files.
    build_nodelist(dir.path, nets("100", "101", "Gamma"));
    EXPECT_STREQ(lookup(address_of(2, 101, 7)).system, "Gamma 101 7");

    // Rewritten in place, same sizes: the nets in the other order, so every
    // offset in the index changes while the files keep their inodes.
    V7Builder other;
    // The swapped build is written elsewhere first. Its bytes are then copied over the existing
    // files, which keeps their inodes.
    v7build_text(&other, nets("101", "100", "Gamma"), "test");
    TempDir elsewhere;
    ASSERT_EQ(v7build_write(&other, elsewhere.file("NODEX").c_str(), nullptr), 0);
    const std::string dat = read_file(elsewhere.file("NODEX.dat"));
    const std::string ndx = read_file(elsewhere.file("NODEX.NDX"));
    ASSERT_EQ(dat.size(), read_file(base() + ".dat").size());
    ASSERT_EQ(ndx.size(), read_file(base() + ".NDX").size());
    // The sizes match but the index bytes differ, because every offset moved with the swapped
    // nets.
    ASSERT_NE(ndx, read_file(base() + ".NDX"));
    write_file(base() + ".dat", dat);
    write_file(base() + ".NDX", ndx);
    for (const char* ext : {".dat", ".NDX"}) {
        // A stamp of its own, as a write a moment later would have.
        utimbuf t{time(nullptr) - 100, time(nullptr) - 100};
        ASSERT_EQ(utime((base() + ext).c_str(), &t), 0);
    }
    // Nodes 1, 7 and 60 are the first, a middle and the last node of net 101, whose records moved
    // to the front of the data file.
    for (int node : {1, 7, 60}) {
        LookupResult r = lookup(address_of(2, 101, node));
        EXPECT_EQ(r.found, 1);
        EXPECT_EQ(shown(r.system), shown("Gamma_101_" + std::to_string(node)));
        EXPECT_EQ(r.record.net, 101);
        EXPECT_EQ(r.record.node, node);
    }

    // Rewritten in place by another process: the old names again.
    ASSERT_STREQ(lookup(address_of(2, 100, 7)).system, "Gamma 100 7");
    V7Builder delta;
    v7build_text(&delta, nets("100", "101", "Delta"), "test");
    // "Delta" has five letters like "Gamma", so the copies keep the files' sizes.
    ASSERT_EQ(v7build_write(&delta, elsewhere.file("NODEX").c_str(), nullptr), 0);
    for (const char* ext : {".dat", ".NDX"}) {
        // /bin/cp writes into the existing destination files. This is the rewrite by another
        // process that the lookup must notice.
        ProcessResult cp = run_program(
            "/bin/cp", {elsewhere.file(std::string("NODEX") + ext), base() + ext}, dir.path);
        ASSERT_EQ(cp.exit_code, 0) << cp.err;
    }
    EXPECT_STREQ(lookup(address_of(2, 100, 7)).system, "Delta 100 7");

    // Written back by this process, in place and moved: seen at once.
    struct Edit {
        int node;
        const char* phone;
    };
    // The stored phone is "1". The phone "2" has the same length, so that record is rewritten in
    // place, while the longer number makes it move. Both edits must show at the next lookup.
    for (const Edit& e : {Edit{7, "2"}, Edit{8, "49-30-123456"}}) {
        LookupResult r = lookup(address_of(2, 101, e.node));
        // v7_write_record returns 1 when the record was written.
        ASSERT_EQ(v7_write_record(&r.record, "", e.phone), 1);
        EXPECT_STREQ(lookup(address_of(2, 101, e.node)).phone, e.phone);
    }
}

TEST(V7Unpack, ThreeCharactersPerWordAndAnOddByteIgnored) {
    struct Case {
        std::vector<uint8_t> packed;
        const char* text;
    };
    const Case cases[] = {
        {{0x00, 0x00}, "   "},
        {{0x93, 0x06}, "EAN"},  // 1683 = 1 * 1600 + 2 * 40 + 3
        {{0x93, 0x06, 0x00, 0x00, 0x41}, "EAN   "},
        {{0xFF, 0xFF}, " 9U"},  // 65535: 40 (taken mod 40), 38, 15
        {{0xFF, 0xF9}, "   "},  // 63999: the value 39 three times
        {{}, ""},
    };
    // Each 16-bit little-endian word unpacks to three characters. A trailing odd byte is dropped:
    // 5 bytes give 2 words and 6 characters, and no bytes give an empty string.
    for (const Case& c : cases) {
        char text[16];
        // The length is passed in bytes. text[16] holds the longest result here: six characters
        // and the terminator.
        v7_unpack(c.packed.data(), static_cast<int>(c.packed.size()), text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(V7Pack, PackThenUnpackGivesTheUpperCaseText) {
    struct Case {
        const char* text;
        const char* unpacked;
    };
    const Case cases[] = {
        {"Smith's BBS-99", "SMITH'S BBS-99 "},
        {"", "   "},
        {"a.b", "A B"},  // characters the alphabet lacks become blanks
    };
    // Packed text comes back in upper case, padded with blanks to a multiple of three. The 14
    // characters of "Smith's BBS-99" return as 15, and "" returns as one word of three blanks.
    for (const Case& c : cases) {
        std::vector<uint8_t> packed = v7_pack(c.text);
        char text[64];
        v7_unpack(packed.data(), static_cast<int>(packed.size()), text);
        EXPECT_STREQ(text, c.unpacked) << c.text;
    }
}

TEST_F(NodelistTest, LongNamesAreCutAndTheFollowingFieldsReadFromTheirPlace) {
    add_domain("fidonet", "NODEX");
    V7Source s{};
    s.record.zone = 2;
    s.record.net = 250;
    s.record.node = 7;
    // The 43-character system name comes back cut to its first 33 characters. The 35-character
    // sysop name comes back as 25, and the 45-character location as 40.
    s.system_name = "ABCDEFGHIJ KLMNOPQRST UVWXYZ0123 456789-'XY";  // 43
    s.sysop_name = "SMITH'S BBS OPERATOR WITH LONG NAME";           // 35
    s.location = std::string(45, 'L');
    s.phone = "49-30-1234";
    s.password = "SECRET";
    std::vector<uint8_t> data;
    const char* why = nullptr;
    ASSERT_TRUE(v7_encode_record(&s, data, &why));
    // The data file is written as .DAT while the lookup opens .dat, which also exercises file
    // names that ignore case.
    write_file(base() + ".DAT", std::string(data.begin(), data.end()));  // read as ".dat"
    // One index key for 2:250/7 points at offset 0, the only record in the data file.
    std::vector<uint8_t> ndx = v7build_index({{2, 250, 7, 0, false, 0}}, nullptr);
    write_file(base() + ".NDX", std::string(ndx.begin(), ndx.end()));

    LookupResult r = lookup(address_of(2, 250, 7));
    ASSERT_EQ(r.found, 1);
    EXPECT_STREQ(r.system, "Abcdefghij Klmnopqrst Uvwxyz0123 ");
    EXPECT_STREQ(r.sysop, "Smith's Bbs Operator With");
    EXPECT_EQ(std::string(r.location), "L" + std::string(39, 'l'));
    // The password and phone follow the long names in the record. Reading them right shows the
    // reader steps over the full stored names, not the cut ones.
    EXPECT_STREQ(r.password, "SECRET");
    EXPECT_STREQ(r.phone, "49-30-1234");
    // The record keeps the stored length 43, even though the returned name is cut.
    EXPECT_EQ(r.record.system_name_length, 43);
}

}  // namespace
