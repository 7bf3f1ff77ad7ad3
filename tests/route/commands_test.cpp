/*
 * Runs route files through the RouteTest fixture against outbound directories in two layouts. In
 * the Binkley layout a name is the net and node in hex (00FA0064 is 2:250/100) plus a flavour
 * extension; in the Adept layout a name is a letter and the dotted address. Each test writes
 * outbound files, runs a route text with run or run_outcome, then compares the listing, the file
 * contents and, after log_close, the log lines. Further tests read single addresses with
 * route_next_line and route_address, stop a run with a deferred signal in a forked child, and
 * rerun inputs whose errors arise inside a command.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/sys.h"
#include "route_fixture.h"
#include "support/ftn_files.h"

namespace {

// One packed message is the body of every test packet, so the packets differ only in the address
// given to test_packet.
const std::string kMessage = test_packed_message("message");

const char* const kEveryCommand =
    "GLOBAL\n"
    "ROUTE-VIA crash 2:250/1 2:250/*\n"
    "ROUTE-FILES Hold 2:250/2 2:250/102\n"
    "FILE-ATTACH Ignore /files/news.txt 2:250/103 2:250/103\n"
    "POLL Direct 2:250/104 2:250/105\n"
    "CHANGE Hold Normal 2:250/106\n";

TEST_F(RouteTest, EveryCommandInTheBinkleyLayout) {
    // Node 100 has a normal and a hold packet. Only the normal 00FA0064.OUT is routed into the
    // crash packet of 2:250/1; the hold one stays.
    write_file(ob("00FA0064.OUT"), test_packet(2, 250, 100, 0, kMessage));
    write_file(ob("00FA0064.HUT"), test_packet(2, 250, 100, 0, kMessage));
    write_file(ob("00FA0065.OUT"), test_packet(2, 250, 101, 0, kMessage));
    write_file(ob("00FA0065.REQ"), "FILES\r\n");
    write_file(ob("00FA0066.FLO"), "/files/a\n");
    // Node 104 already has a crash packet. The DIRECT poll leaves it alone and creates an empty
    // .DLO only for 105 (0x69).
    write_file(ob("00FA0068.CUT"), test_packet(2, 250, 104, 0, kMessage));
    // Node 106 (0x6A) has hold and normal flow files and a hold packet, all of which CHANGE Hold
    // Normal acts on.
    write_file(ob("00FA006A.HLO"), "/files/b\n");
    write_file(ob("00FA006A.FLO"), "/files/c\n");
    write_file(ob("00FA006A.HUT"), test_packet(2, 250, 106, 0, kMessage));
    EXPECT_EQ(run(kEveryCommand), 1);
    EXPECT_EQ(list_dir(out),
              (std::vector<std::string>{
                  "00FA0001.CUT", "00FA0002.HLO", "00FA0064.HUT", "00FA0065.OUT", "00FA0065.REQ",
                  "00FA0067.NLO", "00FA0068.CUT", "00FA0069.DLO", "00FA006A.FLO", "00FA006A.OUT"}));
    EXPECT_EQ(test_packet_dest(read_file(ob("00FA0001.CUT"))).node, 1);
    EXPECT_EQ(read_file(ob("00FA0002.HLO")), "/files/a\n");
    EXPECT_EQ(read_file(ob("00FA0067.NLO")), "/files/news.txt\n");
    EXPECT_EQ(read_file(ob("00FA0069.DLO")), "");
    // The hold flow's entries are appended after the normal flow's own, and the .HLO drops out of
    // the listing.
    EXPECT_EQ(read_file(ob("00FA006A.FLO")), "/files/c\n/files/b\n");
    log_close();
    // Here addresses under FILE-ATTACH and POLL are logged without a domain, and the others with
    // @fidonet. Node 106's change is logged in two parts, (FILES) then (MAIL), with the schedule
    // warning written between them.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "# Processing route file " + dir.file("route.cfg"),
                               "# Routing through 2:250/1.0 type CRASH for :",
                               "#     2:250/100.0@fidonet",
                               "# Routing files through 2:250/2.0 type HOLD for :",
                               "#     2:250/102.0@fidonet",
                               "# Sending /files/news.txt type IGNORE to :",
                               "#     2:250/103.0",
                               "# Polling type DIRECT :",
                               "#     2:250/104.0, 2:250/105.0",
                               "# Changing HOLD to NORMAL for :",
                               "#     (FILES) 2:250/106.0@fidonet",
                               "# Warning - No Schedule found",
                               "#     (MAIL) 2:250/106.0@fidonet",
                               ": Pelto ended",
                           }));
}

TEST_F(RouteTest, EveryCommandInTheAdeptLayout) {
    // Same commands in the Adept layout. P.2.250.100 and the empty N.2.250.100 are gone, 104 and
    // 105 each get a D file, the attach becomes I.2.250.103, and 106's H list joins its N file.
    use_adept();
    write_file(ad("P.2.250.100.0.fidonet"), test_packet(2, 250, 100, 0, kMessage));
    write_file(ad("N.2.250.100.0.fidonet"), "");
    write_file(ad("P.2.250.101.0.fidonet"), test_packet(2, 250, 101, 0, kMessage));
    write_file(ad("H.2.250.101.0.fidonet"), "/files/d\n");
    write_file(ad("N.2.250.102.0.fidonet"), "/files/a\n");
    write_file(ad("H.2.250.106.0.fidonet"), "/files/b\n");
    write_file(ad("N.2.250.106.0.fidonet"), "/files/c\n");
    EXPECT_EQ(run(kEveryCommand), 1);
    EXPECT_EQ(list_dir(adept),
              (std::vector<std::string>{
                  "C.2.250.1.0.fidonet", "D.2.250.104.0.fidonet", "D.2.250.105.0.fidonet",
                  "H.2.250.101.0.fidonet", "H.2.250.2.0.fidonet", "I.2.250.103.0.fidonet",
                  "N.2.250.106.0.fidonet", "P.2.250.1.0.fidonet", "P.2.250.101.0.fidonet"}));
    EXPECT_EQ(read_file(ad("H.2.250.2.0.fidonet")), "/files/a\n");
    EXPECT_EQ(read_file(ad("I.2.250.103.0.fidonet")), "/files/news.txt\n");
    EXPECT_EQ(read_file(ad("N.2.250.106.0.fidonet")), "/files/c\n/files/b\n");
    log_close();
    std::vector<std::string> lines = log_lines();
    // Spot checks only: the routed address, and 106's (FILES) line just before the end line, match
    // the Binkley log.
    EXPECT_EQ(lines[2], "#     2:250/100.0@fidonet");
    EXPECT_EQ(lines[lines.size() - 2], "#     (FILES) 2:250/106.0@fidonet");
}

TEST_F(RouteTest, RouteLogWrapsManyAddresses) {
    std::string line = "GLOBAL\nPOLL Crash";
    for (int node = 100; node <= 108; node++) line += " 2:250/" + std::to_string(node);
    line += " 2:250/100\n";  // a second time: acted on and logged once
    line += "POLL Hold 2:250/200\n";
    EXPECT_EQ(run(line), 1);
    // Nine distinct crash polls plus one hold poll; the repeated 2:250/100 adds no file.
    EXPECT_EQ(list_dir(out).size(), 10u);
    // The heading on the screen, marked with the CP437 square.
    bool heading_shown = false;
    // Rows 3 to 23 are searched. rfind at position 0 matches only at the start of a row, so this
    // is a prefix test.
    for (int row = 3; row < 24; row++)
        heading_shown = heading_shown || scr_text(row).rfind(" \xFE Polling type HOLD :", 0) == 0;
    EXPECT_TRUE(heading_shown);
    log_close();
    std::vector<std::string> lines = log_lines();
    // Nine lines: the processing line, the CRASH heading, three address lines, the HOLD heading,
    // the warning, 2:250/200 and the end line.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], "# Polling type CRASH :");
    // Four addresses fit on a log line, each line but the last ending in a comma, so nine
    // addresses make lines of 4, 4 and 1.
    EXPECT_EQ(lines[2], "#     2:250/100.0, 2:250/101.0, 2:250/102.0, 2:250/103.0,");
    EXPECT_EQ(lines[3], "#     2:250/104.0, 2:250/105.0, 2:250/106.0, 2:250/107.0,");
    EXPECT_EQ(lines[4], "#     2:250/108.0");
    EXPECT_EQ(lines[5], "# Polling type HOLD :");
    // The last entry's pending line is written when the log closes.
    EXPECT_EQ(lines[6], "# Warning - No Schedule found");
    EXPECT_EQ(lines[7], "#     2:250/200.0");
}

TEST_F(RouteTest, CommandsTakeOnlyNamesTheOutboundNamingCanProduce) {
    const char* route =
        "GLOBAL\n"
        "CHANGE Normal Crash 2:250/* 2:250/100.*\n"
        "ROUTE-VIA Hold 2:250/1 2:*\n"
        "ROUTE-FILES Hold 2:250/1 2:*\n";
    // Files a mailer or an operator left that only look like outbound files.
    const std::vector<std::string> foreign = {"00FAZZZZ.OUT", "NOTES.OUT", "00FA00G1.FLO",
                                              "00FA0064.PNT/0000000G.OUT"};
    // A point directory holding a name with a non-hex digit.
    make_dir(ob("00FA0064.PNT"));
    for (const std::string& name : foreign) write_file(ob(name), "not mine\n");
    // A lowercase name still counts as a real packet. It is changed to crash and written as
    // 00FA0065.CUT.
    write_file(ob("00fa0065.out"), test_packet(2, 250, 101, 0, kMessage));
    EXPECT_EQ(run(route), 1);
    for (const std::string& name : foreign) EXPECT_EQ(read_file(ob(name)), "not mine\n") << name;
    EXPECT_TRUE(file_exists(ob("00FA0065.CUT")));  // the real packet was changed

    use_adept();
    // Adept names with a non-digit node, or with one field too many.
    const std::vector<std::string> foreign_adept = {
        "N.2.250.1x.0.fidonet", "N.2.250.100.5.0.fidonet", "P.2.250.100.5.0.fidonet"};
    for (const std::string& name : foreign_adept) write_file(ad(name), "not mine\n");
    EXPECT_EQ(run(route), 1);
    for (const std::string& name : foreign_adept)
        EXPECT_EQ(read_file(ad(name)), "not mine\n") << name;
    // Nothing is added; the directory holds only the three foreign files.
    EXPECT_EQ(list_dir(adept).size(), foreign_adept.size());
}

TEST_F(RouteTest, AChangeThatFailsIsLoggedAsAFailureNotAsDone) {
    const std::string garbage = "no packet";
    write_file(ob("00FA0064.HUT"), garbage);  // cannot be merged: not a packet
    write_file(ob("00FA0064.OUT"), test_packet(2, 250, 100, 0, kMessage));
    write_file(ob("00FA0065.HLO"), "/files/a\n");
    make_dir(ob("00FA0065.FLO"));  // a directory where the flow file goes
    write_file(ob("00FA0066.HUT"), test_packet(2, 250, 102, 0, kMessage));
    write_file(ob("00FA0067.OUT"), garbage);  // cannot be routed into the via packet
    write_file(ob("00FA0001.CUT"), test_packet(2, 250, 1, 0, kMessage));
    EXPECT_EQ(run("GLOBAL\n"
                  "CHANGE Hold Normal 2:250/100 2:250/101\n"
                  "CHANGE Hold Normal 2:250/102\n"
                  "ROUTE-VIA Crash 2:250/1 2:250/103\n"
                  // 2:250/100 has no point directory.
                  "POLL Crash 2:250/100.5 2:250/104\n"
                  "FILE-ATTACH Hold /files/x 2:250/100.5\n"),
              1);
    // What could not be done stays as it was.
    EXPECT_EQ(read_file(ob("00FA0064.HUT")), garbage);
    EXPECT_EQ(read_file(ob("00FA0065.HLO")), "/files/a\n");
    EXPECT_EQ(read_file(ob("00FA0067.OUT")), garbage);
    EXPECT_TRUE(file_exists(ob("00FA0066.OUT")));
    // Five failures: the changes of nodes 100 and 101, the routing of 103, and the poll and the
    // attach for 2:250/100.5. Node 101's two log lines count as one failure.
    EXPECT_EQ(routelog_failures(), 5);
    log_close();
    // The first CHANGE has no heading because neither of its nodes changed. The heading appears
    // only for 102, whose packet became 00FA0066.OUT.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "# Processing route file " + dir.file("route.cfg"),
                               "# Unable to change " + ob("00FA0064.HUT") + " to " +
                                   ob("00FA0064.OUT") + " : Bad message",
                               // The merge's own line, then the command's.
                               "# Unable to add " + ob("00FA0065.HLO") + " to " +
                                   ob("00FA0065.FLO") + ": Is a directory",
                               "# Unable to change " + ob("00FA0065.HLO") + " to " +
                                   ob("00FA0065.FLO") + " : Is a directory",
                               "# Changing HOLD to NORMAL for :",
                               "#     (MAIL) 2:250/102.0@fidonet",
                               "# Unable to route " + ob("00FA0067.OUT") + " to " +
                                   ob("00FA0001.CUT") + " : Bad message",
                               "# Unable to poll 2:250/100.5 : no point directory",
                               "# Polling type CRASH :",
                               "#     2:250/104.0",
                               "# Unable to send /files/x to 2:250/100.5 : no point directory",
                               "# Warning - No Schedule found",
                               ": Pelto ended",
                           }));
}

// A signal stops a batch route run between files and commands, never
// inside a move or merge: here it comes while the first command waits for
// a mailer's flag, so that command gives up its node, the second is not run
// and its files wait for the next run, which the log says; the run ends
// with 128 + the signal.
TEST_F(RouteTest, ASignalStopsTheRunBetweenCommands) {
    write_file(ob("00FA0064.HUT"), test_packet(2, 250, 100, 0, kMessage));
    write_file(ob("00FA0065.HUT"), test_packet(2, 250, 101, 0, kMessage));
    write_file(ob("00fa0064.bsy"), "99999999\n");  // another program's, fresh
    // SIGTERM is raised on the first fake sleep only. A second signal would end the process at
    // once instead of being recorded.
    FakeSleep::action = [](int calls) {
        if (calls == 1) raise(SIGTERM);
    };
    // The run goes in a forked child, so the signal, the deferred mode and the exit stay out of
    // the test process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sys_defer_stop(true);
        run_outcome("GLOBAL\nCHANGE Hold Normal 2:250/100\nCHANGE Hold Normal 2:250/101\n");
        log_close();
        // With SIGTERM pending, leaving the mode ends the child here with 128 + SIGTERM. _exit(0)
        // is reached only if no stop was recorded.
        sys_defer_stop(false);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    // Node 100 gave up before its change, so its hold packet is still there.
    EXPECT_TRUE(file_exists(ob("00FA0064.HUT")));
    EXPECT_TRUE(file_exists(ob("00FA0065.HUT"))) << "the second command ran";
    EXPECT_FALSE(file_exists(ob("00FA0065.OUT")));
    log_close();
    const std::string log = read_file(dir.file("pelto.log"));
    EXPECT_NE(log.find("Stopped by SIGTERM: the route commands not run wait for the next run"),
              std::string::npos)
        << log;
}

TEST_F(RouteTest, AddressPatterns) {
    // A -1 marks a wildcard field, and the fields after it are 0. A missing point is 0, and
    // "2:250" reads like "2:*". A missing domain is empty, and a long one keeps its first 10
    // characters ("averylongd").
    struct Case {
        const char* word;
        int zone, net, node, point;
        const char* domain;
    } cases[] = {
        {"2:250/100.7", 2, 250, 100, 7, ""},
        {"2:250/100.7@fidonet", 2, 250, 100, 7, "fidonet"},
        {"2:250/100.*", 2, 250, 100, -1, ""},
        {"2:250/100@othernet", 2, 250, 100, 0, "othernet"},
        {"2:250/*@othernet", 2, 250, -1, 0, "othernet"},
        {"2:*@fidonet", 2, -1, 0, 0, "fidonet"},
        {"2:250", 2, -1, 0, 0, ""},
        {"2:250/100@averylongdomainname", 2, 250, 100, 0, "averylongd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        write_file(dir.file("line.cfg"), std::string("POLL Crash ") + c.word + "\n");
        FILE* f = fopen(dir.file("line.cfg").c_str(), "r");
        RouteOutcome read;
        // route_next_line reads the line. route_address then takes word 3 of it, the address after
        // POLL and Crash, and returns the next word's index, 4.
        ASSERT_NE(route_next_line(f, read), nullptr);
        fclose(f);
        FtnAddress a;
        ASSERT_EQ(route_address(3, &a).result, 4);
        EXPECT_EQ(a.zone, c.zone);
        EXPECT_EQ(a.net, c.net);
        EXPECT_EQ(a.node, c.node);
        EXPECT_EQ(a.point, c.point);
        EXPECT_STREQ(a.domain, c.domain);
        // Asked for word 4, past the line's last word, it still returns 5.
        EXPECT_EQ(route_address(4, &a).result, 5);
    }
}

}  // namespace

namespace {

// An error while a command holds its address list and the file is open
// (found by fuzzing): it comes back with nothing left allocated, which the
// leak checker of the sanitizer build confirms at exit.
TEST_F(RouteTest, AnErrorInsideACommandLeavesNothingAllocated) {
    // Each case fails after a command has collected its addresses. Only the first is a route-file
    // error, with exit code 2; the inline POLL to zone 1 still ends with 1.
    struct Case {
        const char* route;
        int code;
    } cases[] = {
        {"route-error-inside-a-command.cfg", 2},  // a bad word in a list
        {nullptr, 1},                             // a zone without directory
    };
    for (const Case& c : cases) {
        std::string text =
            c.route ? read_file(std::string(PELTO_SOURCE_DIR) + "/tests/fixtures/fuzz/" + c.route)
                    : "GLOBAL\nPOLL Crash 2:250/1 1:105/42\n";
        EXPECT_EQ(run_outcome(text).exit_code, c.code) << text;
    }
}

}  // namespace
