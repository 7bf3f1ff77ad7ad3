// Writing an edited record back: in place when its size stays, moved to the
// end of the data file with the index re-pointed when it grows or shrinks;
// afterwards lookups, a walk of the data file and the net index agree.
#include <cstdio>

#include "nodelist/netindex.h"
#include "nodelist_fixture.h"

namespace {

long file_size(const std::string& path) { return static_cast<long>(read_file(path).size()); }

TEST_F(NodelistTest, WriteBackSameLongerAndShorterKeepsTheFilesConsistent) {
    add_domain("fidonet", "NODEX");
    V7Builder b = build_nodelist(dir.path, sample_nodelist(4, 30));
    const std::string dat = base() + ".dat";
    struct Case {
        FtnAddress address;
        const char* phone;
        const char* password;
        uint16_t toggle;  // node flags changed by the editor
        bool moves;
    };
    const Case cases[] = {
        {address_of(2, 102, 17), "49-102-71", "", V7_FLAG_CM, false},   // same size
        {address_of(2, 102, 18), "49-102-18-0000", "PW", 0, true},      // longer
        {address_of(2, 100, 0), "1", "", V7_FLAG_CM, true},             // shorter, a net record
        {address_of(2, 100, 1, 1), "+49-1-1-123", "POINTPW", 0, true},  // a point, 8-byte key
        {address_of(2, 102, 18), "2", "", 0, true},                     // moved twice
        {address_of(2, 103, 5), "49-103-5", "ABCDEFGH", 0, true},
        {address_of(2, 103, 5), "49-103-5", "HGFEDCBA", 0, false},  // same size, at its new place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address.net) + "/" + std::to_string(c.address.node) + " " +
                     c.phone);
        LookupResult before = lookup(c.address);
        ASSERT_EQ(before.found, 1);
        long old_offset = v7_last_offset;
        long size_before = file_size(dat);
        V7Record edited = before.record;
        edited.node_flags ^= c.toggle;
        EXPECT_EQ(v7_write_record(&edited, c.password, c.phone), 1);
        long grown = c.moves
                         ? V7_FIXED_SIZE + static_cast<long>(strlen(c.phone) + strlen(c.password)) +
                               before.record.packed_length
                         : 0;
        EXPECT_EQ(file_size(dat), size_before + grown);

        LookupResult after = lookup(c.address);
        ASSERT_EQ(after.found, 1);
        EXPECT_EQ(v7_last_offset, c.moves ? size_before : old_offset);
        EXPECT_STREQ(after.phone, c.phone);
        EXPECT_STREQ(after.password, c.password);
        EXPECT_STREQ(after.system, before.system);
        EXPECT_STREQ(after.sysop, before.sysop);
        EXPECT_STREQ(after.location, before.location);
        EXPECT_EQ(after.record.node_flags, before.record.node_flags ^ c.toggle);
    }

    // A walk of the data file record by record stays in step to its end.
    long offset = 0, records = 0;
    const long end = file_size(dat);
    while (offset < end) {
        V7Record r{};
        ASSERT_EQ(v7_read_record(offset, nullptr, &r, nullptr, nullptr, nullptr, nullptr, nullptr),
                  1)
            << "record at " << offset;
        offset += v7_record_size(&r);
        ++records;
    }
    EXPECT_EQ(offset, end);
    EXPECT_EQ(records, static_cast<long>(b.keys.size()) + 5);

    // Every untouched key still leads to its first place; the net index
    // compiled now points at records that carry its keys.
    for (const V7Key& k : b.keys) {
        FtnAddress a = address_of(k.zone, k.net, k.node, k.point);
        bool edited = false;
        for (const Case& c : cases) edited |= addr_compare(&a, &c.address) == 0;
        if (edited) continue;
        EXPECT_EQ(lookup(a).found, 1);
        EXPECT_EQ(v7_last_offset, k.offset);
    }
    ASSERT_EQ(netindex_compile(base().c_str(), "fidonet", 1), 1);
    std::string plt = read_file(base() + ".plt");
    ASSERT_EQ(plt.size() % NETINDEX_ENTRY, 0u);
    ASSERT_GT(plt.size(), 0u);
    for (size_t i = 0; i < plt.size(); i += NETINDEX_ENTRY) {
        const uint8_t* e = reinterpret_cast<const uint8_t*>(plt.data()) + i;
        FtnAddress got{};
        ASSERT_EQ(v7_read_record(static_cast<int32_t>(get_le32(e + 8)), &got, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
                  1);
        EXPECT_EQ(got.zone, static_cast<int16_t>(get_le16(e)));
        EXPECT_EQ(got.net, static_cast<int16_t>(get_le16(e + 2)));
        EXPECT_EQ(got.node, static_cast<int16_t>(get_le16(e + 4)));
        EXPECT_EQ(got.point != 0, get_le16(e + 6) == 1);
    }
}

TEST_F(NodelistTest, WriteBackRefusesWhatItCannotPlace) {
    add_domain("fidonet", "NODEX");
    build_nodelist(dir.path, sample_nodelist(2, 5));
    const std::string dat = base() + ".dat";
    const std::string unchanged = read_file(dat);

    LookupResult r = lookup(address_of(2, 101, 3));
    ASSERT_EQ(r.found, 1);
    V7Record moved = r.record;
    moved.node = 999;  // not in the index
    EXPECT_EQ(v7_write_record(&moved, "", "a much longer phone number"), 0);
    V7Record other = r.record;
    other.packed_length =
        static_cast<uint8_t>(other.packed_length + 2);  // not the record read last
    EXPECT_EQ(v7_write_record(&other, "", "1"), 0);
    EXPECT_EQ(read_file(dat), unchanged);

    ASSERT_EQ(remove(dat.c_str()), 0);
    V7Record same = r.record;
    EXPECT_EQ(v7_write_record(&same, "", "1"), -1);
}

// The record at the place the index gives is no longer the one read: the
// nodelist compiled anew (other offsets), or the same record rewritten by
// another program. Nothing is written; read again, the edit goes in.
TEST_F(NodelistTest, WriteBackRefusesARecordChangedSinceItWasRead) {
    add_domain("fidonet", "NODEX");
    build_nodelist(dir.path, sample_nodelist(2, 5));
    const std::string dat = base() + ".dat", ndx = base() + ".NDX";
    const FtnAddress a = address_of(2, 101, 3);

    LookupResult r = lookup(a);
    ASSERT_EQ(r.found, 1);
    next_second();
    build_nodelist(dir.path, sample_nodelist(2, 6));  // a node more in each net: net 101 moved
    const std::string dat_now = read_file(dat), ndx_now = read_file(ndx);
    V7Record edited = r.record;
    EXPECT_EQ(v7_write_record(&edited, "", "49-101-3"), V7_WRITE_CHANGED);  // same size
    edited = r.record;
    EXPECT_EQ(v7_write_record(&edited, "PW", "49-101-3-123"), V7_WRITE_CHANGED);  // would move
    EXPECT_TRUE(read_file(dat) == dat_now);
    EXPECT_TRUE(read_file(ndx) == ndx_now);

    // Same place, other bytes: another editor wrote a new phone number there.
    r = lookup(a);
    ASSERT_EQ(r.found, 1);
    long offset = v7_last_offset;
    std::string changed = dat_now;
    changed[static_cast<size_t>(offset) + V7_FIXED_SIZE] = '7';
    write_file(dat, changed);
    next_second();
    edited = r.record;
    EXPECT_EQ(v7_write_record(&edited, "", "49-101-3"), V7_WRITE_CHANGED);
    EXPECT_TRUE(read_file(dat) == changed);

    r = lookup(a);
    edited = r.record;
    EXPECT_EQ(v7_write_record(&edited, "", "49-101-9"), 1);
    EXPECT_STREQ(lookup(a).phone, "49-101-9");
}

}  // namespace
