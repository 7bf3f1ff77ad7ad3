/*
 * Tests the outbound operations that write files: adding file attaches and file requests, creating
 * polls, merging flow files, changing a file's flavour, and redirecting or routing to another
 * node. Each operation is checked in both layouts, and in the cases where a write fails
 * fs_test_set_write_budget limits how many bytes may be written. The later tests check the rules
 * every writer keeps: an open last line is ended before the append, control characters are
 * refused, and a pattern or net/node 0 never names a file. They also check the outcome structs
 * OutboundMove, PacketRedirect and PollResult, which tell whether the operation finished, the
 * file's path, and why it stopped.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "outbound/operations.h"
#include "outbound_fixture.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

// The flavour picks the file (Crash gives CLO, or C. in AdeptXBBS). The options can add marks
// ahead of a mark the line already has: Binkley writes '#' and AdeptXBBS '~', and 0x0C turns
// "#/files/c.zip" into "^#/files/c.zip". The 0x40 rows send a Hold attach to the NLO file, or to
// an I. file in AdeptXBBS.
TEST_F(OutboundTest, AttachAddPrefixesInBothLayouts) {
    // The point directory lets the 2:250/100.7 row write its own DLO file.
    make_dir(ob("00FA0064.PNT"));
    struct Case {
        bool adept;
        const char* address;
        const char* line;
        Flavour flavour;
        unsigned options;
        const char* file;
        const char* written;
    } cases[] = {
        {false, "2:250/100", "/files/a.zip", FLAVOUR_CRASH, 0x08, "00FA0064.CLO",
         "#/files/a.zip\n"},
        {true, "2:250/100", "/files/a.zip", FLAVOUR_CRASH, 0x08, "C.2.250.100.0.fidonet",
         "~/files/a.zip\n"},
        {false, "2:250/101", "^/files/b.zip", FLAVOUR_NORMAL, 0x04, "00FA0065.FLO",
         "^/files/b.zip\n"},
        {false, "2:250/102", "#/files/c.zip", FLAVOUR_HOLD, 0x0C, "00FA0066.HLO",
         "^#/files/c.zip\n"},
        {true, "2:250/102", "~/files/c.zip", FLAVOUR_HOLD, 0x0C, "H.2.250.102.0.fidonet",
         "^~/files/c.zip\n"},
        {false, "2:250/103", "/files/d.zip", FLAVOUR_HOLD, 0x40, "00FA0067.NLO", "/files/d.zip\n"},
        {true, "2:250/103", "/files/d.zip", FLAVOUR_HOLD, 0x40, "I.2.250.103.0.fidonet",
         "/files/d.zip\n"},
        {false, "2:250/100.7", "/files/e.zip", FLAVOUR_DIRECT, 0, "00FA0064.PNT/00000007.DLO",
         "/files/e.zip\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        config.adept = c.adept;
        FtnAddress a = addr(c.address);
        EXPECT_EQ(attach_add(&a, c.line, c.flavour, c.options), 0);
        // The file is read from the adept directory or from the Binkley outbound, according to the
        // row's layout.
        EXPECT_EQ(read_file((c.adept ? adept : out) + "/" + c.file), c.written);
    }
    // A point without its point directory has no flow file of its own.
    FtnAddress lost = addr("2:250/101.3");
    config.adept = 0;
    // The attach is refused with 1, and no .PNT directory is created for the point.
    EXPECT_EQ(attach_add(&lost, "/files/x", FLAVOUR_NORMAL, 0), 1);
    EXPECT_FALSE(file_exists(ob("00FA0065.PNT")));
    // No busy flag is left behind.
    for (const std::string& name : list_dir(out)) EXPECT_EQ(name.find(".bsy"), std::string::npos);
}

TEST_F(OutboundTest, ExistingNamesInAnotherCaseAreAppendedTo) {
    write_file(ob("00fa0064.clo"), "/files/old\n");
    FtnAddress a = addr("2:250/100");
    // The existing file is found even though its name is in lower case, so no second CLO appears
    // beside it.
    EXPECT_EQ(attach_add(&a, "/files/new", FLAVOUR_CRASH, 0), 0);
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00fa0064.clo"});
    EXPECT_EQ(read_file(ob("00fa0064.clo")), "/files/old\n/files/new\n");
}

TEST_F(OutboundTest, AttachThatCannotBeWrittenLeavesTheFlowFileWhole) {
    write_file(ob("00FA0064.FLO"), "/files/old\n");
    FtnAddress a = addr("2:250/100");
    // A budget of 3 bytes cuts the write short, and a budget of 0 fails the first write. The
    // budget is set back to -1 afterwards so later writes in the test are not cut. The old FLO
    // must keep its bytes, and the CLO that could not be written must not be left behind.
    fs_test_set_write_budget(3);
    EXPECT_EQ(attach_add(&a, "/files/a-rather-long-name.zip", FLAVOUR_NORMAL, 0), 1);
    fs_test_set_write_budget(0);
    EXPECT_EQ(attach_add(&a, "/files/b.zip", FLAVOUR_CRASH, 0), 1);
    fs_test_set_write_budget(-1);
    EXPECT_EQ(read_file(ob("00FA0064.FLO")), "/files/old\n");
    EXPECT_FALSE(file_exists(ob("00FA0064.CLO")));
}

TEST_F(OutboundTest, RequestListsInBothLayouts) {
    FtnAddress a = addr("2:250/100");
    testing::internal::CaptureStdout();
    EXPECT_EQ(request_add(&a, "FILES"), 0);
    EXPECT_EQ(request_add(&a, "NODELIST.*"), 0);
    // Each request prints one note on stdout, and the list file gets CRLF line ends.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "     Creating file request : FILES\n     Creating file request : NODELIST.*\n");
    EXPECT_EQ(read_file(ob("00FA0064.REQ")), "FILES\r\nNODELIST.*\r\n");

    use_adept();
    // This is a copy of the batch reporter with no note function, so request_add prints nothing in
    // the second half.
    static const Reporter quiet = [] {  // a reporter that shows no notes
        Reporter r = kBatchReporter;
        r.note = nullptr;
        return r;
    }();
    report_install(&quiet);
    testing::internal::CaptureStdout();
    EXPECT_EQ(request_add(&a, "FILES"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(ad("R.2.250.100.0.")), "FILES\r\n");  // no domain: a trailing dot

    config.adept = 0;
    FtnAddress point = addr("2:250/100.7");
    // A point without a point directory has no request list of its own, so 1 is returned.
    EXPECT_EQ(request_add(&point, "FILES"), 1);
}

// An existing packet of another flavour (OUT here) or a flow file of the same flavour stops the
// poll file from being made. A flow file of another flavour does not: b gets a DLO beside its CLO.
// In AdeptXBBS the P. packet does not stop the empty C. file.
TEST_F(OutboundTest, PollCreatesAnEmptyFlowFileOnlyWhenNeeded) {
    FtnAddress a = addr("2:250/100");
    FtnAddress b = addr("2:250/101");
    write_file(ob("00FA0064.OUT"), test_packet(2, 250, 100, 0, ""));
    write_file(ob("00FA0065.CLO"), "/files/a\n");
    poll_create(&a, FLAVOUR_CRASH);  // a packet makes the mailer call anyway
    poll_create(&b, FLAVOUR_CRASH);  // already there, left alone
    poll_create(&b, FLAVOUR_DIRECT);
    EXPECT_EQ(list_dir(out),
              (std::vector<std::string>{"00FA0064.OUT", "00FA0065.CLO", "00FA0065.DLO"}));
    EXPECT_EQ(read_file(ob("00FA0065.CLO")), "/files/a\n");
    EXPECT_EQ(read_file(ob("00FA0065.DLO")), "");

    use_adept();
    write_file(ad("P.2.250.100.0.fidonet"), test_packet(2, 250, 100, 0, ""));
    poll_create(&a, FLAVOUR_CRASH);
    EXPECT_TRUE(file_exists(ad("C.2.250.100.0.fidonet")));
    EXPECT_EQ(read_file(ad("C.2.250.100.0.fidonet")), "");
}

TEST_F(OutboundTest, FlowMergeAppendsAndRemovesTheSource) {
    write_file(ob("00FA0064.FLO"), "/files/a\n");
    write_file(ob("00FA0001.CLO"), "/files/b\n");
    // The source's lines go after the target's, the call returns 0, and the source file is gone.
    EXPECT_EQ(flow_merge(ob("00FA0064.FLO").c_str(), ob("00FA0001.CLO").c_str()), 0);
    EXPECT_EQ(read_file(ob("00FA0001.CLO")), "/files/b\n/files/a\n");
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00FA0001.CLO"});
    // The same file under another case: nothing happens.
    EXPECT_EQ(flow_merge(ob("00fa0001.clo").c_str(), ob("00FA0001.CLO").c_str()), 1);
    EXPECT_EQ(read_file(ob("00FA0001.CLO")), "/files/b\n/files/a\n");
}

TEST_F(OutboundTest, FailedFlowMergeKeepsTheSourceAndCutsTheTargetBack) {
    std::string source = ob("00FA0064.FLO");
    write_file(source, "/files/a\n/files/b\n");
    struct Case {
        const char* target;
        bool target_exists;
    } cases[] = {{"00FA0001.CLO", true}, {"00FA0002.CLO", false}};
    for (const Case& c : cases) {
        if (c.target_exists) write_file(ob(c.target), "/files/old\n");
        // With 4 bytes allowed the merge fails partway. The source must keep its lines, a target
        // that existed must be cut back to its old bytes, and a target that did not exist must not
        // remain.
        fs_test_set_write_budget(4);
        flow_merge(source.c_str(), ob(c.target).c_str());
        fs_test_set_write_budget(-1);
        EXPECT_EQ(read_file(source), "/files/a\n/files/b\n");
        EXPECT_EQ(file_exists(ob(c.target)), c.target_exists) << c.target;
        if (c.target_exists) {
            EXPECT_EQ(read_file(ob(c.target)), "/files/old\n");
        }
    }
    // A target that cannot be opened changes nothing either.
    make_dir(ob("00FA0003.CLO"));
    // A directory standing where the target belongs cannot be opened, so the merge stops before
    // the source is touched.
    flow_merge(source.c_str(), ob("00FA0003.CLO").c_str());
    EXPECT_EQ(read_file(source), "/files/a\n/files/b\n");
}

TEST_F(OutboundTest, FlavourChangeOfOneFileRenamesOrMerges) {
    std::string crash = test_packet(2, 250, 100, 0, test_packed_message("crash"));
    std::string normal = test_packet(2, 250, 100, 0, test_packed_message("normal"));
    write_file(ob("00FA0064.CUT"), crash);
    // The third argument says whether the file is a packet (1) or a flow file (0). With no target
    // present, the file is just renamed, and the result's path names the new file.
    EXPECT_EQ(flavour_change_file(ob("00FA0064.CUT").c_str(), FLAVOUR_NORMAL, 1).path,
              ob("00FA0064.OUT"));
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00FA0064.OUT"});
    EXPECT_EQ(read_file(ob("00FA0064.OUT")), crash);

    // Into an existing packet: the messages are appended, the source goes.
    write_file(ob("00FA0064.HUT"), normal);
    flavour_change_file(ob("00FA0064.HUT").c_str(), FLAVOUR_NORMAL, 1);
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00FA0064.OUT"});
    // The expected bytes are the target without its last two bytes, then the source from byte 58
    // on: one packet that holds both messages.
    EXPECT_EQ(read_file(ob("00FA0064.OUT")), crash.substr(0, crash.size() - 2) + normal.substr(58));

    // Flow files in a point directory keep to it.
    make_dir(ob("00FA0064.PNT"));
    write_file(ob("00FA0064.PNT/00000007.HLO"), "/files/a\n");
    write_file(ob("00FA0064.PNT/00000007.FLO"), "/files/b\n");
    // The HLO lines are appended after the FLO's own lines inside the .PNT directory, and the HLO
    // goes away.
    flavour_change_file(ob("00FA0064.PNT/00000007.HLO").c_str(), FLAVOUR_NORMAL, 0);
    EXPECT_EQ(list_dir(ob("00FA0064.PNT")), std::vector<std::string>{"00000007.FLO"});
    EXPECT_EQ(read_file(ob("00FA0064.PNT/00000007.FLO")), "/files/b\n/files/a\n");

    use_adept();
    write_file(ad("H.2.250.100.0.fidonet"), "/files/c\n");
    EXPECT_EQ(flavour_change_file(ad("H.2.250.100.0.fidonet").c_str(), FLAVOUR_CRASH, 0).path,
              ad("C.2.250.100.0.fidonet"));
    EXPECT_EQ(list_dir(adept), std::vector<std::string>{"C.2.250.100.0.fidonet"});
}

// The outcome of moving one file says whether it moved, where it is now and
// why it stayed, with the reason of this failure rather than one before it.
TEST_F(OutboundTest, OneFileMovesTellWhereTheFileIsAndWhyItStayed) {
    std::string packet = test_packet(2, 250, 100, 0, test_packed_message("one"));
    write_file(ob("00FA0064.HUT"), packet);
    make_dir(ob("00FA0064.CUT"));  // a target that cannot be written
    fs_set_error(ENOSPC);          // an earlier failure, not this one's reason
    // The failure must carry this attempt's error: nonzero, and not the ENOSPC left over from
    // before. The packet stays where it was and keeps its bytes.
    OutboundMove failed = flavour_change_file(ob("00FA0064.HUT").c_str(), FLAVOUR_CRASH, 1);
    EXPECT_FALSE(failed.done);
    EXPECT_EQ(failed.path, ob("00FA0064.HUT"));
    EXPECT_NE(failed.failure.error, 0);
    EXPECT_NE(failed.failure.error, ENOSPC);
    EXPECT_EQ(read_file(ob("00FA0064.HUT")), packet);

    // Asking for the flavour the file already has counts as done, and the path stays the same.
    OutboundMove same = flavour_change_file(ob("00FA0064.HUT").c_str(), FLAVOUR_HOLD, 1);
    EXPECT_TRUE(same.done);
    EXPECT_EQ(same.path, ob("00FA0064.HUT"));

    FtnAddress via = addr("2:250/1");
    write_file(ob("00FA0064.REQ"), "FILES\r\n");
    // A pending request list of the node holds the packet back. That is reported as request_waits
    // with error 0: a wait, not a failure.
    PacketRedirect waits =
        packet_redirect(ob("00FA0064.HUT").c_str(), ob("00FA0001.OUT").c_str(), &via);
    EXPECT_FALSE(waits.done);
    EXPECT_TRUE(waits.request_waits);
    EXPECT_EQ(waits.failure.error, 0);
    std::remove(ob("00FA0064.REQ").c_str());
    // Once the REQ is gone, the packet moves to the via node's OUT, and the result names the new
    // path.
    PacketRedirect moved =
        packet_redirect(ob("00FA0064.HUT").c_str(), ob("00FA0001.OUT").c_str(), &via);
    EXPECT_TRUE(moved.done);
    EXPECT_EQ(moved.path, ob("00FA0001.OUT"));
    EXPECT_FALSE(file_exists(ob("00FA0064.HUT")));
}

}  // namespace

namespace {

// Every way a line is appended to an existing flow file or request list,
// on a file whose last line another tool left without its line end: the
// line end comes first, so the two lines never join into one name.
TEST_F(OutboundTest, AppendsEndAnOpenLastLineFirst) {
    FtnAddress node = addr("2:250/100");
    FtnAddress via = addr("2:250/1");
    FtnAddress pattern = addr("2:250/*");
    struct Case {
        const char* what;
        const char* file;    // holds "/files/old" without a line end
        const char* before;  // its bytes
        // Each row's action performs one kind of append on the file prepared from before.
        std::function<void()> append;
        const char* result_file;
        const char* result;
    } cases[] = {
        {"attach", "00FA0064.FLO", "/files/old",
         [&] { attach_add(&node, "/files/new", FLAVOUR_NORMAL, 0); }, "00FA0064.FLO",
         "/files/old\n/files/new\n"},
        {"attach after a carriage return", "00FA0064.FLO", "/files/old\r",
         [&] { attach_add(&node, "/files/new", FLAVOUR_NORMAL, 0); }, "00FA0064.FLO",
         "/files/old\r\n/files/new\n"},
        {"request", "00FA0064.REQ", "OLD.ZIP", [&] { request_add(&node, "NEW.ZIP"); },
         "00FA0064.REQ", "OLD.ZIP\r\nNEW.ZIP\r\n"},
        {"flavour change into an existing flow file", "00FA0064.CLO", "/files/old",
         [&] {
             write_file(ob("00FA0064.HLO"), "/files/new\n");
             flavour_change_file(ob("00FA0064.HLO").c_str(), FLAVOUR_CRASH, 0);
         },
         "00FA0064.CLO", "/files/old\n/files/new\n"},
        {"route files", "00FA0001.FLO", "/files/old",
         [&] {
             write_file(ob("00FA0064.FLO"), "/files/new\n");
             route_files_via(&via, &pattern, FLAVOUR_NORMAL);
         },
         "00FA0001.FLO", "/files/old\n/files/new\n"},
        {"a complete last line stays as it is", "00FA0064.FLO", "/files/old\n",
         [&] { attach_add(&node, "/files/new", FLAVOUR_NORMAL, 0); }, "00FA0064.FLO",
         "/files/old\n/files/new\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The outbound is emptied before each row, so files from an earlier row cannot change this
        // one.
        for (const std::string& f : list_dir(out)) fs_remove(ob(f).c_str());
        write_file(ob(c.file), c.before);
        c.append();
        EXPECT_EQ(read_file(ob(c.result_file)), c.result);
    }
}

// A name holding a control character would end its line early and start
// one of its own ("evil\n^victim" a delete-after-send line): refused.
TEST_F(OutboundTest, ControlCharactersNeverReachAFlowLineOrARequest) {
    FtnAddress node = addr("2:250/100");
    write_file(ob("00FA0064.FLO"), "/files/old\n");
    for (const char* name :
         {"/files/evil\n^/files/victim", "/files/a\rb", "/files/tab\tname", "/files/\x01kludge"}) {
        // outbound_visible escapes the control characters, so the trace stays on one line.
        SCOPED_TRACE(outbound_visible(name));
        EXPECT_EQ(attach_add(&node, name, FLAVOUR_NORMAL, 0), 1);
        // Both writers must refuse each name with 1. The checks after the loop show that neither
        // one wrote part of a name.
        EXPECT_EQ(request_add(&node, name), 1);
    }
    EXPECT_EQ(read_file(ob("00FA0064.FLO")), "/files/old\n");
    EXPECT_FALSE(file_exists(ob("00FA0064.REQ")));
    // Line feed, carriage return and 0x01 become "\n", "\r" and "\x01" as text.
    EXPECT_EQ(outbound_visible("evil\n^x\r\x01"), "evil\\n^x\\r\\x01");
}

// No caller can name a file for a pattern or for net and node 0.
TEST_F(OutboundTest, PatternsAndTheZeroAddressNameNoFile) {
    for (bool adept_layout : {false, true}) {
        config.adept = adept_layout;
        for (const char* text : {"2:250/*", "2:*", "2:250/100.*", "0:0/0", "2:0/0"}) {
            SCOPED_TRACE(text);
            FtnAddress a = addr(text);
            EXPECT_EQ(attach_add(&a, "/files/a", FLAVOUR_NORMAL, 0), 1);
            EXPECT_EQ(request_add(&a, "A.ZIP"), 1);
            PollResult poll;
            // The PollResult's why starts with the same "no file name for" reason that
            // outbound_base_checked gives.
            EXPECT_EQ(poll_create(&a, FLAVOUR_CRASH, &poll), 1);
            EXPECT_NE(poll.why.find("no file name for"), std::string::npos) << poll.why;
        }
        // Neither layout's directory may hold any file after the refused calls, so no busy flag or
        // empty file is left behind.
        EXPECT_TRUE(list_dir(out).empty());
        EXPECT_TRUE(list_dir(adept).empty());
    }
}

TEST_F(OutboundTest, PollSaysWhatItDid) {
    FtnAddress a = addr("2:250/100");
    PollResult poll;
    // The first call creates the CLO, so waiting is false and path names the new file.
    EXPECT_EQ(poll_create(&a, FLAVOUR_CRASH, &poll), 0);
    EXPECT_FALSE(poll.waiting);
    EXPECT_EQ(poll.path, ob("00FA0064.CLO"));
    // The second call finds the CLO it just made: it reports waiting and creates nothing.
    EXPECT_EQ(poll_create(&a, FLAVOUR_CRASH, &poll), 0);
    EXPECT_TRUE(poll.waiting);
    FtnAddress b = addr("2:250/101");
    write_file(ob("00FA0065.HUT"), test_packet(2, 250, 101, 0, ""));
    // The node's Hold packet counts as mail already waiting, so the crash poll reports that
    // packet's path instead of a new CLO.
    EXPECT_EQ(poll_create(&b, FLAVOUR_CRASH, &poll), 0);
    EXPECT_TRUE(poll.waiting);
    EXPECT_EQ(poll.path, ob("00FA0065.HUT"));
    FtnAddress point = addr("2:250/100.5");  // no point directory
    // Without a point directory the poll fails with 1, and why gives that reason in plain words.
    EXPECT_EQ(poll_create(&point, FLAVOUR_CRASH, &poll), 1);
    EXPECT_EQ(poll.why, "no point directory");
}

}  // namespace
