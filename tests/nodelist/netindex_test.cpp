// The net index compiled from a data file: which records get an entry, the
// order, the first record of equal keys winning, and the file's bytes.
#include "nodelist/netindex.h"
#include "nodelist_fixture.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

struct Rec {
    int zone, net, node, point;   // point 0: a node record
};

// Writes the records in the given order and returns their offsets.
std::vector<long> write_data(const std::string& path, const std::vector<Rec>& recs) {
    std::vector<uint8_t> data;
    std::vector<long> offsets;
    for (const Rec& r : recs) {
        offsets.push_back(static_cast<long>(data.size()));
        V7Source s{};
        s.record.zone = static_cast<int16_t>(r.zone);
        s.record.net = static_cast<int16_t>(r.net);
        s.record.node = static_cast<int16_t>(r.node);
        s.record.hub_or_point = static_cast<int16_t>(r.point);
        s.record.node_flags = r.point ? V7_FLAG_POINT : 0;
        s.system_name = "SYSTEM " + std::to_string(r.node);
        s.sysop_name = "SYSOP";
        s.phone = std::string(static_cast<size_t>(r.node % 5), '9');   // records of several sizes
        const char* why = nullptr;
        EXPECT_TRUE(v7_encode_record(&s, data, &why));
    }
    write_file(path, std::string(data.begin(), data.end()));
    return offsets;
}

std::string entry(int zone, int net, int node, int point_flag, long offset) {
    uint8_t e[NETINDEX_ENTRY];
    put_le16(e, static_cast<uint16_t>(zone));
    put_le16(e + 2, static_cast<uint16_t>(net));
    put_le16(e + 4, static_cast<uint16_t>(node));
    put_le16(e + 6, static_cast<uint16_t>(point_flag));
    put_le32(e + 8, static_cast<uint32_t>(offset));
    return std::string(reinterpret_cast<char*>(e), sizeof e);
}

TEST_F(NodelistTest, NetIndexHoldsNetsAndFirstPointsSortedFirstRecordWinning) {
    const std::vector<Rec> recs = {
        {2, 250, 0, 0},     // 0 net record
        {2, 250, 1, 0},     // 1 plain node: no entry
        {2, 250, 1, 1},     // 2 first point of 2:250/1
        {2, 250, 1, 2},     // 3
        {2, 250, 2, 0},     // 4
        {2, 250, 2, 5},     // 5 first point of 2:250/2 in the file, though not the lowest
        {2, 250, 2, 3},     // 6
        {2, 24, 0, 0},      // 7 region record, sorts before net 250
        {2, 250, 0, 0},     // 8 the same net again: dropped
        {2, 250, 99, 0},    // 9
        {1, 100, 0, 0},     // 10 sorts first
        {2, 251, 3, 7},     // 11 a point whose node record is missing still gets its entry
    };
    std::vector<long> at = write_data(base() + ".dat", recs);
    ASSERT_EQ(netindex_compile(base().c_str(), "fidonet", 0), 1);
    const std::string expected = entry(1, 100, 0, 0, at[10]) + entry(2, 24, 0, 0, at[7]) +
                                 entry(2, 250, 0, 0, at[0]) + entry(2, 250, 1, 1, at[2]) +
                                 entry(2, 250, 2, 1, at[5]) + entry(2, 251, 3, 1, at[11]);
    EXPECT_EQ(read_file(base() + ".plt"), expected);
}

TEST_F(NodelistTest, NetIndexLeavesOutARecordCutOffByTheEndOfTheFile) {
    std::vector<long> at = write_data(base() + ".dat", {{2, 250, 0, 0}, {2, 251, 0, 0}});
    std::string data = read_file(base() + ".dat");
    struct Case {
        size_t cut;  // bytes taken off the end
        std::string index;
    };
    const Case cases[] = {
        {0, entry(2, 250, 0, 0, at[0]) + entry(2, 251, 0, 0, at[1])},
        {1, entry(2, 250, 0, 0, at[0])},                                // in its names
        {data.size() - static_cast<size_t>(at[1]) - V7_FIXED_SIZE + 1,  // in its fixed part
         entry(2, 250, 0, 0, at[0])},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        write_file(base() + ".dat", data.substr(0, data.size() - c.cut));
        ASSERT_EQ(netindex_compile(base().c_str(), "fidonet", 1), 1);
        EXPECT_EQ(read_file(base() + ".plt"), c.index);
    }
}

// A nodelist directory or data file that cannot be read is no missing
// nodelist: the old index stays and the compile reports a failure.
TEST_F(NodelistTest, NetIndexNotMadeFromWhatCannotBeRead) {
    write_data(base() + ".dat", {{2, 250, 0, 0}, {2, 251, 0, 0}});
    struct Case {
        const char* what;
        unsigned kind;
        long n;
    };
    const Case cases[] = {
        {"the directory's listing fails", FS_OP_LIST, 1},
        {"the first read of the data file fails", FS_OP_READ, 1},
        {"a later read of the data file fails", FS_OP_READ, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(base() + ".plt", "old index");
        fs_test_fail_nth(c.n, c.kind);
        EXPECT_EQ(netindex_compile(base().c_str(), "fidonet", 1), -1);
        fs_test_fail_nth(0);
        EXPECT_EQ(read_file(base() + ".plt"), "old index");
        EXPECT_EQ(fs_reason(), "Input/output error");
    }
    EXPECT_EQ(netindex_compile(base().c_str(), "fidonet", 1), 1);
    EXPECT_EQ(read_file(base() + ".plt").size(), 2u * NETINDEX_ENTRY);
}

TEST_F(NodelistTest, NetIndexOfEmptyAndMissingDataFiles) {
    write_file(base() + ".dat", "");
    EXPECT_EQ(netindex_compile(base().c_str(), "fidonet", 0), 1);
    EXPECT_TRUE(file_exists(base() + ".plt"));
    EXPECT_EQ(read_file(base() + ".plt"), "");
    EXPECT_EQ(netindex_compile(base("MISSING").c_str(), "othernet", 1), 0);
    EXPECT_FALSE(file_exists(base("MISSING") + ".plt"));
}

}  // namespace
