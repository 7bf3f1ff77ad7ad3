// The text nodelist compiler: which lines it takes and which it skips with
// their line numbers, and the plv7 program's report and exit codes.
#include "nodelist_fixture.h"

namespace {

const char kHead[] =
    "Zone,2,Zone_Two,Europe,Zone_Op,-Unpublished-,300\r\n"
    "Host,250,Net_250,City,Host_Op,49-250,9600\r\n";

TEST(V7Build, BadLinesAreSkippedWithTheirLineNumbers) {
    struct Case {
        const char* line;
        const char* reason;     // null: the line is taken
    };
    const std::string long_name(241, 'N');
    const std::string long_phone(40, '9');
    const std::string names_at_limit(80, 'A');
    const Case cases[] = {
        {",9,Sys,Loc,Op,49-1,9600,CM,V34", nullptr},
        {"Pvt,2,Sys,Loc,Op,-Unpublished-,300", nullptr},
        {"hold,3,Sys,Loc,Op,1,300", nullptr},                   // keywords ignore case
        {",1,Again,Loc,Op,1,300", "address already listed"},
        {"Host,70000,Net,City,Op,1,300", "number missing or out of range"},
        {",-5,Sys,Loc,Op,1,300", "number missing or out of range"},
        {",4,Sys,Loc,Op,1", "line does not parse: fewer than 7 fields"},
        {",5,Sys,Loc,Op,1,fast", "baud rate missing or out of range"},
        {",6,Sys,Loc,Op,1,99999", "baud rate missing or out of range"},
        {"Bogus,7,Sys,Loc,Op,1,300", "unknown keyword"},
        {"Point,1,Sys,Loc,Op,1,300", "Point line outside a Boss section"},
        {"Boss,250/1", "Boss line without a node address"},
        {"Zone,0,Sys,Loc,Op,1,300", "zone number out of range"},
    };
    for (const Case& c : cases) {
        V7Builder b;
        v7build_text(&b, std::string(kHead) + ",1,Sys,Loc,Op,49-1,9600\r\n" + ";comment\r\n" + c.line + "\r\n", "NL");
        if (c.reason == nullptr) {
            EXPECT_EQ(b.skipped, 0) << c.line;
            EXPECT_EQ(b.nodes, 4) << c.line;
            continue;
        }
        ASSERT_EQ(b.skipped, 1) << c.line;
        EXPECT_EQ(b.problems[0], std::string("NL line 5: ") + c.reason);
    }

    // Names, phones and passwords longer than a record holds.
    const std::string too_long[] = {
        ",9," + long_name + ",Loc,Op,1,300",
        ",9," + names_at_limit + "," + names_at_limit + "," + names_at_limit + "A,1,300",
        ",9,Sys,Loc,Op," + long_phone + ",300",
    };
    for (const std::string& line : too_long) {
        V7Builder b;
        v7build_text(&b, std::string(kHead) + line + "\r\n", "NL");
        EXPECT_EQ(b.skipped, 1) << line;
        EXPECT_EQ(b.nodes, 2);
    }
    V7Builder at_limit;
    v7build_text(&at_limit, std::string(kHead) + ",9," + names_at_limit + "," + names_at_limit + "," +
                                names_at_limit + ",1,300\r\n", "NL");
    EXPECT_EQ(at_limit.skipped, 0);
}

TEST(V7Build, NodesAfterAnUnreadableNetLineAreNotFiledUnderTheNetBefore) {
    V7Builder b;
    v7build_text(&b,
                 std::string(kHead) + ",1,Sys,Loc,Op,1,300\r\n"
                                      "Host,99999,Net,City,Op,1,300\r\n"     // line 4
                                      ",1,Lost,Loc,Op,1,300\r\n"             // line 5
                                      ",2,Lost,Loc,Op,1,300\r\n"             // line 6
                                      "Host,300,Net,City,Op,1,fast\r\n"      // line 7: net known
                                      ",1,Found,Loc,Op,1,300\r\n",
                 "NL");
    ASSERT_EQ(b.skipped, 4);
    EXPECT_EQ(b.problems[1], "NL line 5: line in a net whose Host or Region line was skipped");
    EXPECT_EQ(b.problems[3], "NL line 7: baud rate missing or out of range");
    ASSERT_EQ(b.keys.size(), 4u);
    EXPECT_EQ(b.keys[3].net, 300);
    EXPECT_EQ(b.keys[3].node, 1);
}

TEST(V7Build, PointsListFollowsItsBossAndEndsWithItsFile) {
    V7Builder b;
    v7build_text(&b, std::string(kHead) + ",1,Sys,Loc,Op,1,300\r\n", "NL");
    v7build_text(&b,
                 ";points\r\nBoss,2:250/1\r\nPoint,1,P1,Loc,Op,1,300\r\n,2,P2,Loc,Op,1,300\r\n"
                 "Boss,2:250/7\r\nPoint,1,P7,Loc,Op,1,300\r\n\x1a",
                 "PTS");
    v7build_text(&b, ",3,Sys,Loc,Op,1,300\r\n", "MORE");   // a node again, not a point
    EXPECT_EQ(b.skipped, 0);
    EXPECT_EQ(b.points, 3);
    ASSERT_EQ(b.keys.size(), 7u);
    const V7Key& p = b.keys[4];
    EXPECT_TRUE(p.is_point);
    EXPECT_EQ(p.node, 1);
    EXPECT_EQ(p.point, 2);
    EXPECT_EQ(b.keys[5].node, 7);
    EXPECT_FALSE(b.keys[6].is_point);
    EXPECT_EQ(b.keys[6].net, 250);
}

TEST_F(NodelistTest, Plv7WritesTheFilesReportsSkippedLinesAndSetsItsExitCode) {
    add_domain("fidonet", "NODEX");
    write_file(dir.file("NODELIST.123"), std::string(kHead) + ",1,Sys,Loc,Op,1,300\r\nnonsense\r\n,2,Two,Loc,Op,1,300\r\n");
    write_file(dir.file("POINTS.TXT"), "Boss,2:250/2\r\nPoint,4,Pt,Loc,Op,1,300\r\n");
    ProcessResult r = run_program(program_path("plv7"), {"NODELIST.123", "POINTS.TXT", base()}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("NODELIST.123 line 4: unknown keyword"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("4 nodes and 1 point written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 line skipped"), std::string::npos) << r.out;
    EXPECT_EQ(lookup(address_of(2, 250, 2, 4)).found, 1);
    EXPECT_STREQ(lookup(address_of(2, 250, 2)).system, "Two");

    write_file(dir.file("NODELIST.123"), kHead);
    r = run_program(program_path("plv7"), {"NODELIST.123", base()}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lookup(address_of(2, 250, 2)).found, 0) << "the files were replaced";

    r = run_program(program_path("plv7"), {"NOSUCH.FILE", base()}, dir.path);
    EXPECT_EQ(r.exit_code, 2);
    r = run_program(program_path("plv7"), {"NODELIST.123"}, dir.path);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("Usage: plv7"), std::string::npos);
}

}  // namespace
