// The reader on a Version 7 nodelist that Pelto did not write: a small index
// and data file made by hand from the published layout (tests/fixtures/v7,
// described in its README): a root block that itself holds a point's key,
// two leaves, and records with a phone, a password and packed names.
#include <string>

#include "nodelist_fixture.h"
#include "support/test_support.h"

namespace {

class HandMadeNodelist : public NodelistTest {
  protected:
    void SetUp() override {
        NodelistTest::SetUp();
        const std::string fixtures = std::string(PELTO_SOURCE_DIR) + "/tests/fixtures/v7/";
        for (const char* name : {"NODEX.NDX", "nodex.dat"})
            write_file(dir.file(name), read_file(fixtures + name));
        add_domain("fidonet", "NODEX");
    }
};

TEST_F(HandMadeNodelist, EveryNodeIsFoundWithItsRecordAndTheOthersAreNot) {
    struct Case {
        FtnAddress address;
        long offset;  // -1: not in the nodelist
        const char* system;
        const char* sysop;
        const char* location;
        const char* phone;
        const char* password;
        uint16_t flags;
        int hub_or_point;
        int baud;
    };
    const Case cases[] = {
        {address_of(2, 250, 1), 0, "Hamburg Host", "Anna Host", "Hamburg", "49-40-123456", "",
         V7_FLAG_HOST, 0, 9600},
        {address_of(2, 250, 100), 55, "The Harbour Bbs", "Bob Sysop", "Altona", "49-40-555100",
         "SECRET", V7_FLAG_CM, 1, 28800},
        // Held by the root block itself, not by a leaf.
        {address_of(2, 250, 100, 1), 116, "Point One", "Carl Point", "Altona", "-Unpublished-", "",
         V7_FLAG_POINT, 1, 2400},
        {address_of(2, 251, 5), 170, "Pinneberg Mail", "Dora Node", "Pinneberg", "49-4101-5", "", 0,
         0, 14400},
        {address_of(2, 250, 50), -1},
        {address_of(2, 250, 100, 2), -1},
        {address_of(2, 252, 1), -1},
        {address_of(1, 250, 1), -1},
    };
    const std::string ndx = base() + ".NDX";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address.net) + "/" + std::to_string(c.address.node) + "." +
                     std::to_string(c.address.point));
        EXPECT_EQ(v7_index_find(ndx.c_str(), &c.address, v7_compare_address), c.offset);
        LookupResult r = lookup(c.address);
        EXPECT_EQ(r.found, c.offset >= 0);
        if (c.offset < 0) continue;
        EXPECT_EQ(std::string(r.system), c.system);
        EXPECT_EQ(std::string(r.sysop), c.sysop);
        EXPECT_EQ(std::string(r.location), c.location);
        EXPECT_EQ(std::string(r.phone), c.phone);
        EXPECT_EQ(std::string(r.password), c.password);
        EXPECT_EQ(r.record.node_flags, c.flags);
        EXPECT_EQ(r.record.hub_or_point, c.hub_or_point);
        EXPECT_EQ(r.record.baud_rate * 300, c.baud);
        EXPECT_EQ(v7_last_offset, c.offset);
    }
}

TEST_F(HandMadeNodelist, AnEditedRecordIsWrittenBackAndFoundAgain) {
    const std::string before = read_file(dir.file("nodex.dat"));
    ASSERT_EQ(before.size(), 224u);
    // Same size (the stored phone held its NUL): rewritten in place.
    V7Record host{};
    FtnAddress h = address_of(2, 250, 1);
    ASSERT_EQ(v7_lookup(&h, &host, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(v7_write_record(&host, "", "49-40-6543210"), 1);
    EXPECT_EQ(read_file(dir.file("nodex.dat")).size(), before.size());
    EXPECT_EQ(std::string(lookup(h).phone), "49-40-6543210");
    // Another size: appended, and the index leads to the new copy.
    V7Record point{};
    FtnAddress p = address_of(2, 250, 100, 1);
    ASSERT_EQ(v7_lookup(&p, &point, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(v7_write_record(&point, "PW", "-Unpublished-"), 1);
    EXPECT_EQ(v7_index_find((base() + ".NDX").c_str(), &p, v7_compare_address),
              static_cast<long>(before.size()));
    LookupResult r = lookup(p);
    EXPECT_EQ(std::string(r.password), "PW");
    EXPECT_EQ(std::string(r.system), "Point One");
    EXPECT_EQ(std::string(lookup(address_of(2, 251, 5)).sysop), "Dora Node");
}

}  // namespace
