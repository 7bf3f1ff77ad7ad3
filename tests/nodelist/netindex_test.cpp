// The net index compiled from a data file: which records get an entry, the
// order, the first record of equal keys winning, and the file's bytes.
#include "nodelist/netindex.h"
#include "nodelist_fixture.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

struct Rec {
    int zone, net, node, point;  // point 0: a node record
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
        s.phone = std::string(static_cast<size_t>(r.node % 5), '9');  // records of several sizes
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
        {2, 250, 0, 0},   // 0 net record
        {2, 250, 1, 0},   // 1 plain node: no entry
        {2, 250, 1, 1},   // 2 first point of 2:250/1
        {2, 250, 1, 2},   // 3
        {2, 250, 2, 0},   // 4
        {2, 250, 2, 5},   // 5 first point of 2:250/2 in the file, though not the lowest
        {2, 250, 2, 3},   // 6
        {2, 24, 0, 0},    // 7 region record, sorts before net 250
        {2, 250, 0, 0},   // 8 the same net again: dropped
        {2, 250, 99, 0},  // 9
        {1, 100, 0, 0},   // 10 sorts first
        {2, 251, 3, 7},   // 11 a point whose node record is missing still gets its entry
    };
    std::vector<long> at = write_data(base() + ".dat", recs);
    ASSERT_EQ(netindex_compile(base().c_str(), "fidonet", 0), 1);
    const std::string expected = entry(1, 100, 0, 0, at[10]) + entry(2, 24, 0, 0, at[7]) +
                                 entry(2, 250, 0, 0, at[0]) + entry(2, 250, 1, 1, at[2]) +
                                 entry(2, 250, 2, 1, at[5]) + entry(2, 251, 3, 1, at[11]);
    EXPECT_EQ(read_file(base() + ".plt"), expected);
}

// A record cut off by the end of the file, or one no compiler writes (the
// walk lost step with the records): reported with its offset, the index
// holding what comes before it, and the compile not counted a success.
TEST_F(NodelistTest, NetIndexReportsADamagedOrCutOffRecord) {
    std::vector<long> at =
        write_data(base() + ".dat", {{2, 250, 0, 0}, {2, 251, 0, 0}, {2, 252, 0, 0}});
    const std::string data = read_file(base() + ".dat");
    auto with_word = [&data](long offset, int value) {
        std::string d = data;
        d[static_cast<size_t>(offset)] = static_cast<char>(value & 0xFF);
        d[static_cast<size_t>(offset) + 1] = static_cast<char>((value >> 8) & 0xFF);
        return d;
    };
    const std::string first = entry(2, 250, 0, 0, at[0]);
    const std::string two = first + entry(2, 251, 0, 0, at[1]);
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        std::string index;
        std::string says;
    };
    const Case cases[] = {
        {"whole", data, 1, two + entry(2, 252, 0, 0, at[2]), "fidonet Nodelist compiled."},
        {"cut in the last names", data.substr(0, data.size() - 1), -2, two,
         "record at offset " + std::to_string(at[2]) + " is cut short by the end of the file"},
        {"cut in the last fixed part", data.substr(0, static_cast<size_t>(at[2]) + 5), -2, two,
         "record at offset " + std::to_string(at[2]) + " is cut short by the end of the file"},
        {"a negative zone", with_word(at[1], -10427), -2, first,
         "record at offset " + std::to_string(at[1]) + " is damaged (zone -10427)"},
        {"a negative net", with_word(at[2] + 2, -3), -2, two,
         "record at offset " + std::to_string(at[2]) + " is damaged (net -3)"},
        {"no packed names", with_word(at[1] + 19, 0), -2, first,  // location and packed length
         "record at offset " + std::to_string(at[1]) + " is damaged (no names)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(base() + ".dat", c.bytes);
        scr_clear();
        EXPECT_EQ(netindex_compile(base().c_str(), "fidonet", 1), c.result);
        EXPECT_EQ(read_file(base() + ".plt"), c.index);
        std::string screen;  // the rows joined: a long line wraps
        for (int row = 0; row < SCR_ROWS; ++row) screen += scr_text(row);
        EXPECT_NE(screen.find(c.says), std::string::npos) << screen;
        if (c.result != 1) {
            EXPECT_NE(screen.find(base() + ".dat: " + c.says), std::string::npos);
        }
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
