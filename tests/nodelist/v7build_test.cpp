// The text nodelist compiler: which lines it takes and which it skips with
// their line numbers, and the plv7 program's report and exit codes.
#include <algorithm>

#include "nodelist_fixture.h"

namespace {

// The zone and host lines at the head of each test give two records (2:2/0 and 2:250/0). Node
// lines that follow belong to net 250.
const char kHead[] =
    "Zone,2,Zone_Two,Europe,Zone_Op,-Unpublished-,300\r\n"
    "Host,250,Net_250,City,Host_Op,49-250,9600\r\n";

TEST(V7Build, BadLinesAreSkippedWithTheirLineNumbers) {
    struct Case {
        const char* line;
        const char* reason;  // null: the line is taken
    };
    const std::string long_name(241, 'N');
    const std::string long_phone(40, '9');
    const std::string names_at_limit(80, 'A');
    // Each case line comes fifth, after the two head lines, node 1 and a comment line, so comments
    // count toward line numbers. A taken line makes four records: zone, host, node 1 and the case
    // line.
    const Case cases[] = {
        {",9,Sys,Loc,Op,49-1,9600,CM,V34", nullptr},
        {"Pvt,2,Sys,Loc,Op,-Unpublished-,300", nullptr},
        {"hold,3,Sys,Loc,Op,1,300", nullptr},  // keywords ignore case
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
        v7build_text(
            &b,
            std::string(kHead) + ",1,Sys,Loc,Op,49-1,9600\r\n" + ";comment\r\n" + c.line + "\r\n",
            "NL");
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
    // Three fields of exactly 80 characters each are taken.
    v7build_text(&at_limit,
                 std::string(kHead) + ",9," + names_at_limit + "," + names_at_limit + "," +
                     names_at_limit + ",1,300\r\n",
                 "NL");
    EXPECT_EQ(at_limit.skipped, 0);
}

TEST(V7Build, NodesAfterAnUnreadableNetLineAreNotFiledUnderTheNetBefore) {
    V7Builder b;
    v7build_text(&b,
                 std::string(kHead) +
                     ",1,Sys,Loc,Op,1,300\r\n"
                     "Host,99999,Net,City,Op,1,300\r\n"  // line 4
                     ",1,Lost,Loc,Op,1,300\r\n"          // line 5
                     ",2,Lost,Loc,Op,1,300\r\n"          // line 6
                     "Host,300,Net,City,Op,1,fast\r\n"   // line 7: net known
                     ",1,Found,Loc,Op,1,300\r\n",
                 "NL");
    ASSERT_EQ(b.skipped, 4);
    EXPECT_EQ(b.problems[1], "NL line 5: line in a net whose Host or Region line was skipped");
    EXPECT_EQ(b.problems[3], "NL line 7: baud rate missing or out of range");
    // The four keys are the zone, host 250, node 250/1 and 300/1.
    ASSERT_EQ(b.keys.size(), 4u);
    EXPECT_EQ(b.keys[3].net, 300);
    EXPECT_EQ(b.keys[3].node, 1);
}

// The point lines of PTS follow their Boss line: a Point line or a plain line with a number gives
// a point of that node. The ^Z ends the points list.
TEST(V7Build, PointsListFollowsItsBossAndEndsWithItsFile) {
    V7Builder b;
    v7build_text(&b, std::string(kHead) + ",1,Sys,Loc,Op,1,300\r\n", "NL");
    v7build_text(&b,
                 ";points\r\nBoss,2:250/1\r\nPoint,1,P1,Loc,Op,1,300\r\n,2,P2,Loc,Op,1,300\r\n"
                 "Boss,2:250/7\r\nPoint,1,P7,Loc,Op,1,300\r\n\x1a",
                 "PTS");
    // A new source ends the Boss section, so ",3" becomes node 250/3 and not a point.
    v7build_text(&b, ",3,Sys,Loc,Op,1,300\r\n", "MORE");  // a node again, not a point
    EXPECT_EQ(b.skipped, 0);
    // The points are 250/1.1, 250/1.2 and 250/7.1.
    EXPECT_EQ(b.points, 3);
    ASSERT_EQ(b.keys.size(), 7u);
    // Keys come in input order: zone, host and node 1 first, so index 4 is the plain ",2" line
    // under Boss 2:250/1.
    const V7Key& p = b.keys[4];
    EXPECT_TRUE(p.is_point);
    EXPECT_EQ(p.node, 1);
    EXPECT_EQ(p.point, 2);
    EXPECT_EQ(b.keys[5].node, 7);
    EXPECT_FALSE(b.keys[6].is_point);
    EXPECT_EQ(b.keys[6].net, 250);
}

// plv7 takes source files followed by the output base name. A skipped line gives exit code 1 and
// is reported on stderr with its file name and line number.
TEST_F(NodelistTest, Plv7WritesTheFilesReportsSkippedLinesAndSetsItsExitCode) {
    add_domain("fidonet", "NODEX");
    write_file(dir.file("NODELIST.123"),
               std::string(kHead) + ",1,Sys,Loc,Op,1,300\r\nnonsense\r\n,2,Two,Loc,Op,1,300\r\n");
    write_file(dir.file("POINTS.TXT"), "Boss,2:250/2\r\nPoint,4,Pt,Loc,Op,1,300\r\n");
    ProcessResult r =
        run_program(program_path("plv7"), {"NODELIST.123", "POINTS.TXT", base()}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("NODELIST.123 line 4: unknown keyword"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("4 nodes and 1 point written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 line skipped"), std::string::npos) << r.out;
    EXPECT_EQ(lookup(address_of(2, 250, 2, 4)).found, 1);
    EXPECT_STREQ(lookup(address_of(2, 250, 2)).system, "Two");

    write_file(dir.file("NODELIST.123"), kHead);
    // A clean run exits with 0 and replaces the files, so node 250/2 is no longer found.
    r = run_program(program_path("plv7"), {"NODELIST.123", base()}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    next_second();
    EXPECT_EQ(lookup(address_of(2, 250, 2)).found, 0) << "the files were replaced";

    // A missing source file, and a missing base name, both give exit code 2. The second also
    // prints the usage text.
    r = run_program(program_path("plv7"), {"NOSUCH.FILE", base()}, dir.path);
    EXPECT_EQ(r.exit_code, 2);
    r = run_program(program_path("plv7"), {"NODELIST.123"}, dir.path);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("Usage: plv7"), std::string::npos);
}

}  // namespace

namespace {

// Feeds a text in small pieces, as plv7 reads a file.
V7TextReader feed_in_pieces(V7Builder* b, const std::string& text, size_t piece = 7) {
    V7TextReader r;
    v7text_begin(&r, b, "NL");
    // A false return from v7text_feed stops the feeding early, and v7text_end still runs to finish
    // the text.
    for (size_t at = 0; at < text.size(); at += piece)
        if (!v7text_feed(&r, text.data() + at, std::min(piece, text.size() - at))) break;
    v7text_end(&r);
    return r;
}

}  // namespace

TEST(V7Build, PointsOfAnUnreadableBossLineAreSkippedNotFiledElsewhere) {
    V7Builder b;
    // Nodes 250/1 and 250/2 exist, so the good Boss lines have nodes to attach points to.
    v7build_text(&b, std::string(kHead) + ",1,Sys,Loc,Op,1,300\r\n,2,Sys,Loc,Op,1,300\r\n", "NL");
    v7build_text(&b,
                 "Boss,2:250/1\r\n"               // 1
                 "Point,1,P1,Loc,Op,1,300\r\n"    // 2 taken
                 "Boss,2:250\r\n"                 // 3 unreadable
                 "Point,2,Lost,Loc,Op,1,300\r\n"  // 4 not a point of 2:250/1
                 ",3,Lost,Loc,Op,1,300\r\n"       // 5 nor a node
                 "Boss,2:250/2\r\n"               // 6 a good Boss again
                 "Point,1,P2,Loc,Op,1,300\r\n",   // 7 taken
                 "PTS");
    // A points list that opens with an unreadable Boss line: its plain point
    // lines must not become nodes of the last net.
    v7build_text(&b, "Boss,x\r\n,9,Lost,Loc,Op,1,300\r\n", "PTS2");
    // After an unreadable Boss line, point and plain lines are skipped until the next good Boss
    // line. They are neither filed under the earlier Boss nor taken as nodes.
    const std::vector<std::string> expected = {
        "PTS line 3: Boss line without a node address",
        "PTS line 4: point of a Boss line that was skipped",
        "PTS line 5: point of a Boss line that was skipped",
        "PTS2 line 1: Boss line without a node address",
        "PTS2 line 2: point of a Boss line that was skipped",
    };
    EXPECT_EQ(b.problems, expected);
    // The points kept are P1 of 250/1 and P2 of 250/2. The nodes are the zone, the host and nodes
    // 1 and 2.
    EXPECT_EQ(b.points, 2);
    EXPECT_EQ(b.nodes, 4);
}

TEST(V7Build, OverLongLinesAreSkippedWithoutBeingKept) {
    struct Case {
        std::string line;
        int skipped;  // lines skipped of this one and the node after it
    };
    // A line of V7_LINE_MAX characters is taken, and one more character makes it skipped. An
    // over-long Host line also skips the node after it, since that node's net is unknown.
    const Case cases[] = {
        {";" + std::string(V7_LINE_MAX - 1, 'x'), 0},                        // at the limit
        {";" + std::string(V7_LINE_MAX, 'x'), 1},                            // one over
        {",7,Sys,Loc,Op,1,300," + std::string(V7_LINE_MAX, 'F'), 1},         // a node line
        {"Host,300,Net,City,Op,1,300," + std::string(V7_LINE_MAX, 'F'), 2},  // its nodes too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        V7Builder b;
        // Pieces of 1000 bytes make the over-long lines span several calls to v7text_feed.
        feed_in_pieces(&b, std::string(kHead) + c.line + "\r\n,9,After,Loc,Op,1,300\r\n", 1000);
        EXPECT_EQ(b.skipped, c.skipped);
        if (c.skipped > 0) {
            EXPECT_EQ(b.problems[0], "NL line 3: line longer than 4096 bytes");
        }
        if (c.skipped == 2) {
            EXPECT_EQ(b.problems[1],
                      "NL line 4: line in a net whose Host or Region line was skipped");
        }
    }

    // A line of 16 MiB is read piece by piece; the reader never holds more
    // than the start of it.
    V7Builder b;
    V7TextReader r;
    v7text_begin(&r, &b, "NL");
    const std::string head = std::string(kHead) + ",1,";
    ASSERT_TRUE(v7text_feed(&r, head.data(), head.size()));
    const std::string chunk(1 << 20, 'A');
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(v7text_feed(&r, chunk.data(), chunk.size()));
        // After each piece, the reader holds no more than V7_LINE_MAX bytes of the line.
        ASSERT_LE(r.line.size(), static_cast<size_t>(V7_LINE_MAX));
    }
    v7text_feed(&r, "\r\n", 2);
    v7text_end(&r);
    ASSERT_EQ(b.problems.size(), 1u);
    EXPECT_EQ(b.problems[0], "NL line 3: line longer than 4096 bytes");
}

TEST(V7Build, NulBytesEndTheTextAndDosEndOfFileEndsIt) {
    using namespace std::string_literals;
    const std::string with_nul = std::string(kHead) + ",1,Sys,Loc,Op,1,300\r\n,2,S" +
                                 std::string(1, '\0') + "s,Loc,Op,1,300\r\n,3,Sys,Loc,Op,1,300\r\n";
    V7Builder nul;
    V7TextReader r = feed_in_pieces(&nul, with_nul);
    EXPECT_EQ(r.nul_line, 4);
    EXPECT_EQ(nul.nodes, 3) << "nothing after the NUL is taken";
    V7Builder again;
    // v7build_text reports the NUL by returning false.
    EXPECT_FALSE(v7build_text(&again, with_nul, "NL"));

    // ^Z ends the text in the middle of a line too; what follows is no text.
    V7Builder dos;
    // The ^Z comes right after node 1's fields, so that line is still taken. The junk and NUL
    // after it are not read, and the build succeeds with nothing skipped.
    EXPECT_TRUE(
        v7build_text(&dos, std::string(kHead) + ",1,Sys,Loc,Op,1,300\x1a\r\n,2,Junk\0\r\n"s, "NL"));
    EXPECT_EQ(dos.nodes, 3);
    EXPECT_EQ(dos.skipped, 0);
}

TEST(V7Build, RegionNumberedLikeItsZoneIsANoteNotASkippedLine) {
    V7Builder b;
    // The Region line has the zone's number, so it would give the same address 1337:1337/0. The
    // Zone line's record is kept and a note is written, not a skip.
    v7build_text(&b,
                 "Zone,1337,Zone,World,Zc,-Unpublished-,300\r\n"
                 "Region,1337,Region,World,Rc,-Unpublished-,300\r\n"
                 ",1,Node,Loc,Op,1,300\r\n"
                 "Host,1,Net_One,City,Nc,1,300\r\n"
                 ",1,Node,Loc,Op,1,300\r\n"
                 ",1,Twice,Loc,Op,1,300\r\n",
                 "NL");
    ASSERT_EQ(b.notes.size(), 1u);
    EXPECT_EQ(b.notes[0],
              "NL line 2: Region 1337 has the number of its zone; the Zone line's record "
              "1337:1337/0 stands");
    ASSERT_EQ(b.problems.size(), 1u);
    EXPECT_EQ(b.problems[0], "NL line 6: address already listed");
    // The four records are zone 1337, node 1337/1, host 1/0 and node 1/1. The second ",1" in net 1
    // is the only skipped line.
    EXPECT_EQ(b.nodes, 4);
    EXPECT_EQ(b.keys[1].net, 1337) << "the node after the Region line is in its net";
    EXPECT_EQ(b.keys[1].node, 1);
}

TEST(V7Build, Crc16IsTheXmodemCrc) {
    // The check value of CRC-16 with polynomial 0x1021 and initial value 0.
    uint16_t crc = 0;
    // Each byte is fed through v7_crc16 in turn. 0x31C3 is the standard check value for
    // "123456789".
    for (char c : std::string("123456789")) crc = v7_crc16(crc, static_cast<uint8_t>(c));
    EXPECT_EQ(crc, 0x31C3);

    struct Case {
        const char* first_line;
        bool checked;
    };
    // A first line that starts with ";A" and ends with " : " and five digits states a CRC. A line
    // without the five digits, or a Zone line, states none.
    const Case cases[] = {
        {";A FidoNet Nodelist for Friday, August 21, 2026 -- Day number 233 : %05u", true},
        {";A Points list : %05u  ", true},
        {";A Nodelist without a check", false},
        {";A Nodelist : 123", false},
        {"Zone,2,Z,W,Op,1,300 : %05u", false},
    };
    const std::string body = "Zone,2,Zone_Two,Europe,Zc,-Unpublished-,300\r\n";
    uint16_t body_crc = 0;
    // The CRC covers the text after the first line, without the ^Z that ends the text.
    for (char c : body) body_crc = v7_crc16(body_crc, static_cast<uint8_t>(c));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_line);
        char line[160];
        snprintf(line, sizeof line, c.first_line, static_cast<unsigned>(body_crc));
        V7Builder good, bad;
        V7TextReader r = feed_in_pieces(&good, std::string(line) + "\r\n" + body + "\x1a");
        EXPECT_TRUE(v7text_crc_ok(&r));
        // stated_crc holds the CRC the first line stated, or -1 when it states none.
        EXPECT_EQ(r.stated_crc, c.checked ? body_crc : -1);
        // Cutting the last three bytes, and dropping the ^Z, changes the body. The check must then
        // fail only when a CRC was stated.
        r = feed_in_pieces(&bad, std::string(line) + "\r\n" + body.substr(0, body.size() - 3));
        EXPECT_EQ(v7text_crc_ok(&r), !c.checked);
    }
}
