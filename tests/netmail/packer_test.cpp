// The packing run: which messages leave, what each becomes in the outbound
// (packets, flow files, request lists) in both layouts, how it is marked
// and reported, and what happens when its packet cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "netmail/message.h"
#include "packer/packer.h"
#include "netmail/packet.h"
#include "netmail_fixture.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "support/test_support.h"

namespace {

// Short names for the two attribute bits the attach and request cases combine with others.
constexpr uint16_t F_ATT = MSG_FILE_ATTACHED, F_REQ = MSG_FILE_REQUEST;

// The log is open for the whole test, as in a packing run; tests that read it call log_close
// before log_text.
class Packer : public NetmailTest {
protected:
    void SetUp() override {
        NetmailTest::SetUp();
        log_open();
    }
    void TearDown() override {
        log_close();
        NetmailTest::TearDown();
    }
    // A message from our main address 2:250/1 to 2:250/100.
    static StoredMsg own(uint16_t attribute = 0, const std::string& text = "Hi\r") {
        StoredMsg m;
        m.attribute = attribute;
        m.text = text;
        return m;
    }
    // Number of messages in a packet file, by loading it.
    static int messages_in(const std::string& path) {
        // A missing or unloadable file counts as 0 messages; packet_unload runs whatever the load
        // returned.
        int r = packet_load(path.c_str());
        int count = r == 0 ? packet_loaded()->count : 0;
        packet_unload();
        return count;
    }
    // Offset 186 is the attribute word of the stored header, where the packer sets the sent bit.
    uint16_t attribute_of(const std::string& path) { return le16_at(read_file(path), 186); }
};

// Builds the record in memory so pack_wanted can be judged without a stored file; parse results
// are not checked.
MessageRecord record(const char* orig, const char* dest, uint16_t attribute, uint16_t flags = 0,
                     const char* domain = "") {
    FtnAddress o{}, d{};
    addr_parse(orig, &o);
    addr_parse(dest, &d);
    MessageRecord m{};
    m.orig_zone = o.zone, m.orig_net = o.net, m.orig_node = o.node, m.orig_point = o.point;
    m.dest_zone = d.zone, m.dest_net = d.net, m.dest_node = d.node, m.dest_point = d.point;
    m.attribute = attribute;
    m.kludge_flags = flags;
    strcpy(m.domain, domain);
    return m;
}

TEST_F(Packer, WhichMessagesLeave) {
    auto add = [](AddressList* list, const char* text) {
        FtnAddress a{};
        addr_parse(text, &a);
        alist_add(list, &a, 1);
    };
    // The wildcard admits any node of net 2:250, so 2:250/7 and 2:250/100 both match.
    add(config.netmail_to, "2:250/*");
    add(config.netmail_from, "1:1/1");
    add(config.netmail_from, "1:1/5@othernet");
    add(config.files_to, "2:250/100");
    add(config.files_from, "1:1/2");
    const uint16_t T = MSG_IN_TRANSIT, F = MSG_FILE_ATTACHED;
    struct Case {
        const char* what;
        MessageRecord m;
        int want;
    };
    // Attachments need one netmail list and one file list: 1:1/1 matches netmail_from and
    // 2:250/100 files_to, so it leaves, while 1:1/9 to 2:250/7 matches only netmail_to and stays.
    // Mail to the system address 2:250/1 stays, but its point 2:250/1.5 leaves. 1:1/5@othernet
    // fails a record whose domain is fidonet yet matches a record with no domain.
    const std::vector<Case> cases = {
        {"own mail", record("2:250/1", "3:3/3", 0), 1},
        {"own file attach", record("2:250/1", "3:3/3", F), 1},
        {"sent", record("2:250/1", "3:3/3", MSG_SENT), 0},
        {"locked", record("2:250/1", "3:3/3", 0, MSG_FLAG_LOK), 0},
        {"to our main address", record("3:3/3", "2:250/1", 0), 0},
        {"to our zone-1 address", record("3:3/3", "1:105/1", 0), 0},
        {"to a point of ours", record("3:3/3", "2:250/1.5", 0), 1},
        {"in transit, in no list", record("1:1/9", "3:3/3", T), 0},
        {"in transit to a forwarded net", record("1:1/9", "2:250/100", T), 1},
        {"in transit from a forwarded node", record("1:1/1", "3:3/3", T), 1},
        {"attach: netmail lists but no file list", record("1:1/1", "3:3/3", T | F), 0},
        {"attach: file list but no netmail list", record("1:1/2", "3:3/3", T | F), 0},
        {"attach: netmail from, files to", record("1:1/1", "2:250/100", T | F), 1},
        {"attach: netmail to, files from", record("1:1/2", "2:250/7", T | F), 1},
        {"attach: netmail to only", record("1:1/9", "2:250/7", T | F), 0},
        {"entry of another domain", record("1:1/5", "3:3/3", T, 0, "fidonet"), 0},
        {"message without domain", record("1:1/5", "3:3/3", T, 0, ""), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(pack_wanted(&c.m), c.want) << c.what;
}

TEST_F(Packer, CrashMailIsPackedMarkedAndNotPackedAgain) {
    const std::string msg = put_message("1.MSG", own(MSG_CRASH));
    // 00FA0064 is net 250 and node 100 in hex, and the crash bit selects the .CUT packet.
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(messages_in(ob("00FA0064.CUT")), 1);
    EXPECT_EQ(attribute_of(msg), MSG_CRASH | MSG_SENT);
    // The second run finds the sent bit set and packs nothing, which the "0 Matrix messages
    // packed" line confirms.
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(messages_in(ob("00FA0064.CUT")), 1) << "the sent bit keeps it from leaving twice";
    log_close();
    std::string log = log_text();
    EXPECT_NE(log.find("# 02 Jan 09:05:07 PELTO Packed message for 2:250/100.0\n"), std::string::npos);
    EXPECT_NE(log.find("# 02 Jan 09:05:07 PELTO 1 Matrix messages packed\n"), std::string::npos);
    EXPECT_NE(log.find("# 02 Jan 09:05:07 PELTO 0 Matrix messages packed\n"), std::string::npos);
}

TEST_F(Packer, KillSentMessagesAreDeleted) {
    put_message("1.MSG", own(MSG_KILL_SENT));
    put_message("2.MSG", own(0));
    // Both messages go into the same .OUT packet; only the kill/sent one is removed, and the run
    // leaves PELTO.MRK behind.
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 2);
    EXPECT_EQ(list_dir(matrix), (std::vector<std::string>{"2.MSG", "PELTO.MRK"}));
}

TEST_F(Packer, AttachesAndRequestsFromTheSubject) {
    struct Case {
        const char* what;
        const char* from;
        uint16_t attribute;
        std::string text, subject;
        const char* file;      // flow file or request list
        std::string lines;
        bool packet;
    };
    // In flow files each blank ends a name, so "A  B" yields an empty line between A and B, while
    // a trailing blank adds nothing. In request lists the lines end in CR LF and a trailing blank
    // gives a final empty line. With KFS names are prefixed '^', with KFS and TFS '#'. Mail from
    // ARCMAIL produces the flow entry but no packet.
    const std::vector<Case> cases = {
        {"ArcMail sends its file only", "ARCMAIL", F_ATT, "", "C:\\OUT\\0000FFFF.MO1", "00FA0064.FLO",
         "C:\\OUT\\0000FFFF.MO1\n", false},
        {"trailing blank", "Ann", F_ATT, "", "A B ", "00FA0064.FLO", "A\nB\n", true},
        {"two blanks", "Ann", F_ATT, "", "A  B", "00FA0064.FLO", "A\n\nB\n", true},
        {"KFS and TFS", "Ann", F_ATT, "\001FLAGS KFS TFS\r", "A B", "00FA0064.FLO", "#A\n#B\n", true},
        {"KFS", "Ann", F_ATT, "\001FLAGS KFS\r", "A", "00FA0064.FLO", "^A\n", true},
        {"crash attach", "Ann", F_ATT | MSG_CRASH, "", "A", "00FA0064.CLO", "A\n", true},
        {"request", "Ann", F_REQ, "", "FILES.LST NEWFILES.ZIP", "00FA0064.REQ",
         "FILES.LST\r\nNEWFILES.ZIP\r\n", true},
        {"request with a trailing blank", "Ann", F_REQ, "", "A B ", "00FA0064.REQ", "A\r\nB\r\n\r\n",
         true},
    };
    for (const Case& c : cases) {
        // The outbound is emptied between cases so each flow file, request list and packet comes
        // from one case alone; 1.MSG is simply overwritten.
        for (const std::string& f : list_dir(out)) fs_remove(ob(f).c_str());
        StoredMsg m = own(c.attribute, c.text + "Body\r");
        m.from = c.from;
        m.subject = c.subject;
        const std::string msg = put_message("1.MSG", m);
        ASSERT_EQ(pack_matrix(1), 0) << c.what;
        EXPECT_EQ(read_file(ob(c.file)), c.lines) << c.what;
        std::string packet = (c.attribute & MSG_CRASH) ? "00FA0064.CUT" : "00FA0064.OUT";
        EXPECT_EQ(file_exists(ob(packet)), c.packet) << c.what;
        // Even the ARCMAIL case, which writes no packet, gets the sent bit.
        EXPECT_TRUE(attribute_of(msg) & MSG_SENT) << c.what << ": counted and marked";
    }
}

TEST_F(Packer, PointsGoIntoTheirDirectoryOrTheirNodesPacket) {
    StoredMsg m = own(0, "\001TOPT 5\rHi\r");
    put_message("1.MSG", m);
    ASSERT_EQ(pack_matrix(1), 0);
    // The outbound has no point directory yet, so point 5's message joins node 250/100's packet.
    EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 1) << "no point directory: the node's packet";

    // The lower-case point directory is found, and point 5 then gets 00000005.OUT inside it.
    make_dir(ob("00fa0064.pnt"));
    put_message("1.MSG", m);
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(messages_in(ob("00fa0064.pnt/00000005.OUT")), 1);
    // The node packet still holds only the message from the first run.
    EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 1);
}

TEST_F(Packer, ExistingLowerCasePacketIsAppendedTo) {
    put_message("1.MSG", own());
    ASSERT_EQ(pack_matrix(1), 0);
    // After the rename, the second run must find the lower-case name rather than create
    // 00FA0064.OUT beside it.
    ASSERT_EQ(rename(ob("00FA0064.OUT").c_str(), ob("00fa0064.out").c_str()), 0);
    put_message("1.MSG", own());
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00fa0064.out"});
    EXPECT_EQ(messages_in(ob("00fa0064.out")), 2);
}

// State is static because the sleeper hook takes a plain function; the third sleep removes the
// mailer's busy flag.
struct FlagRemover {
    static inline std::string flag;
    static inline int sleeps = 0;
    static void sleeper(unsigned) {
        if (++sleeps == 3) remove(flag.c_str());
    }
};

TEST_F(Packer, WaitsForTheMailersLowerCaseBusyFlag) {
    FlagRemover::flag = ob("00fa0064.bsy");
    FlagRemover::sleeps = 0;
    write_file(FlagRemover::flag, "4711\n");
    sys_set_sleeper(FlagRemover::sleeper);
    put_message("1.MSG", own());
    ASSERT_EQ(pack_matrix(1), 0);
    // The packer waited exactly until the flag vanished, i.e. three sleeps.
    EXPECT_EQ(FlagRemover::sleeps, 3);
    EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 1);
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00FA0064.OUT"}) << "our own flag is gone";
}

TEST_F(Packer, AdeptNamesAndMailWaitingFlags) {
    use_adept();
    struct Case {
        const char* what;
        uint16_t attribute;
        std::string text;
        std::vector<std::string> files;
    };
    // The first letter follows the flavour: N normal, H hold, C crash. P holds the packet. The
    // flag files are empty, and the point number and the domain (from the MSGID, cut at the first
    // slash) form the rest of the name.
    const std::vector<Case> cases = {
        {"normal", 0, "Hi\r", {"N.2.250.100.0.fidonet", "P.2.250.100.0.fidonet"}},
        {"hold", MSG_HOLD, "Hi\r", {"H.2.250.100.0.fidonet", "P.2.250.100.0.fidonet"}},
        {"domain of the MSGID, cut at a slash", 0, "\001MSGID: 2:250/1@ev/../../x 1\r",
         {"N.2.250.100.0.ev", "P.2.250.100.0.ev"}},
        {"point", MSG_CRASH, "\001TOPT 7\r", {"C.2.250.100.7.fidonet", "P.2.250.100.7.fidonet"}},
    };
    for (const Case& c : cases) {
        // The adept outbound is cleared so each case's listing shows only its own two files.
        for (const std::string& f : list_dir(adept)) fs_remove(ad(f).c_str());
        put_message("1.MSG", own(c.attribute, c.text));
        ASSERT_EQ(pack_matrix(1), 0) << c.what;
        EXPECT_EQ(list_dir(adept), c.files) << c.what;
        EXPECT_EQ(read_file(ad(c.files[0])), "") << c.what;
        EXPECT_EQ(messages_in(ad(c.files[1])), 1) << c.what;
    }
    // Adept mode creates nothing in the BinkleyTerm outbound and no othernet outbound.
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"adept", "matrix", "outbound", "pelto.log"}));
}

// A message whose packet cannot be written stays as it was, uncounted,
// and the log names the destination and the packet.
TEST_F(Packer, UnwrittenPacketLeavesTheMessageUnsent) {
    const std::string msg = put_message("1.MSG", own(MSG_KILL_SENT | MSG_FILE_REQUEST));
    const std::string before = read_file(msg);
    // Twenty bytes cannot hold a packet header, so the packet write fails.
    fs_test_set_write_budget(20);
    ASSERT_EQ(pack_matrix(1), 0);
    // A budget of -1 lifts the limit again.
    fs_test_set_write_budget(-1);
    // Neither the kill/sent bit deleted the message nor the sent bit was set: the file is
    // unchanged byte for byte.
    EXPECT_EQ(read_file(msg), before);
    EXPECT_TRUE(list_dir(out).empty()) << "no packet, no request list, no busy flag";
    log_close();
    std::string log = log_text();
    EXPECT_NE(log.find("PELTO Unable to write packet " + ob("00FA0064.OUT") + " for 2:250/100.0: No space left on device\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("PELTO 0 Matrix messages packed\n"), std::string::npos);
    EXPECT_EQ(log.find("Packed message for"), std::string::npos);
}

TEST_F(Packer, WildcardNumbersFromAMessageFormNoName) {
    // A point number of -1 is rejected as a name part, so no file is written and the message keeps
    // attribute 0.
    put_message("1.MSG", own(0, "\001TOPT -1\r"));
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_TRUE(list_dir(out).empty());
    EXPECT_EQ(attribute_of(matrix + "/1.MSG"), 0);
}

}  // namespace
