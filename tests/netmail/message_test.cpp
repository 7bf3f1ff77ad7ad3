// Stored messages: header and kludge lines into the MessageRecord, the
// time marker, writing the attribute and deleting on moving on.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "netmail/message.h"
#include "netmail_fixture.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "support/test_support.h"

namespace {

using MessageReader = NetmailTest;

struct KludgeCase {
    const char* what;
    int orig_net, dest_net, dest_node;
    std::string text;
    int dest_zone, orig_zone, dest_point, orig_point;
    const char* domain;
};

TEST_F(MessageReader, ZonesPointsAndDomainFromSystemNetsAndKludges) {
    const std::vector<KludgeCase> cases = {
        {"origin net of a system address", 250, 999, 100, "text\r", 2, 2, 0, 0, ""},
        {"destination net of a system address", 999, 105, 42, "text\r", 1, 1, 0, 0, ""},
        {"no system net: the main address", 998, 999, 1, "text\r", 2, 2, 0, 0, ""},
        {"MSGID", 250, 250, 100, "\001MSGID: 1:105/42@fidonet 1a2b3c4d\rtext\r", 1, 1, 0, 0,
         "fidonet"},
        {"MSGID then INTL for the header's destination", 105, 250, 100,
         "\001MSGID: 1:105/42@fidonet 1a2b3c4d\r\001INTL 2:250/100 1:105/42\r", 2, 1, 0, 0,
         "fidonet"},
        {"INTL for another destination keeps the zone", 105, 250, 100, "\001INTL 3:33/3 1:105/42\r",
         1, 1, 0, 0, ""},
        {"MSGTO decides, MSGID follows it", 250, 250, 100,
         "\001MSGTO: 3:33/3@OtherNet\r\001MSGID: 1:105/42 abcd\r", 3, 3, 0, 0, "othernet"},
        {"INTL before MSGID wins", 105, 250, 100,
         "\001INTL 2:250/100 1:105/42\r\001MSGID: 5:5/5 abcd\r", 2, 1, 0, 0, ""},
        {"points", 250, 250, 100, "\001FMPT 3\r\001TOPT 7\r", 2, 2, 7, 3, ""},
        {"kludge in the middle of the text", 250, 250, 100, "Hi\r\001TOPT 9\rBye\r", 2, 2, 9, 0,
         ""},
        {"a name without value ends at its line", 250, 250, 100, "\001EOT\r\001TOPT 5\r", 2, 2, 5,
         0, ""},
        {"MSGID without zone separator", 250, 250, 100, "\001MSGID: garbage\r", 2, 2, 0, 0, ""},
        {"domain cut at 8", 250, 250, 100, "\001MSGID: 2:250/5@averylongdomain 1\r", 2, 2, 0, 0,
         "averylon"},
        {"a slash ends the domain", 250, 250, 100, "\001MSGID: 2:250/5@ev/../il 1\r", 2, 2, 0, 0,
         "ev"},
        {"a control character ends the domain", 250, 250, 100, "\001MSGTO: 2:250/5@fi\033do\r", 2,
         2, 0, 0, "fi"},
        {"a value longer than its room", 250, 250, 100,
         "\001MSGID: 1:1/1@zz " + std::string(300, 'x') + "\r\001TOPT 4\r", 1, 1, 4, 0, "zz"},
        {"a known kludge's value runs to its line end", 250, 250, 100,
         "\001MSGID: 1:1/1@zz \001TOPT 4\r", 1, 1, 0, 0, "zz"},
        {"another kludge's value is searched on", 250, 250, 100, "\001PID: x\001TOPT 6\r", 2, 2, 6,
         0, ""},
    };
    for (const KludgeCase& c : cases) {
        StoredMsg m;
        m.orig_net = c.orig_net;
        m.dest_net = c.dest_net;
        m.dest_node = c.dest_node;
        m.text = c.text;
        MessageRecord r = read_only_message(m);
        EXPECT_EQ(r.dest_zone, c.dest_zone) << c.what;
        EXPECT_EQ(r.orig_zone, c.orig_zone) << c.what;
        EXPECT_EQ(r.dest_point, c.dest_point) << c.what;
        EXPECT_EQ(r.orig_point, c.orig_point) << c.what;
        EXPECT_STREQ(r.domain, c.domain) << c.what;
        // The scan reads the file's bytes in memory; a stream set in its
        // place (as message entry sets one) is read to the same record.
        FILE* f = fopen((matrix + "/1.MSG").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        msg_set_stream(f);
        msg_read_header();
        msg_read_kludges();
        const MessageRecord& s = *msg_current();
        EXPECT_EQ(ftell(f), 190) << c.what;
        msg_set_stream(nullptr);
        fclose(f);
        EXPECT_EQ(s.dest_zone, c.dest_zone) << c.what;
        EXPECT_EQ(s.orig_zone, c.orig_zone) << c.what;
        EXPECT_EQ(s.dest_point, c.dest_point) << c.what;
        EXPECT_EQ(s.orig_point, c.orig_point) << c.what;
        EXPECT_STREQ(s.domain, c.domain) << c.what;
    }
}

TEST_F(MessageReader, HeaderFieldsAreCutWithinTheirRoom) {
    StoredMsg m;
    m.from = std::string(40, 'F');  // fills its 36 bytes without a NUL
    m.to = "Bob";
    m.subject = std::string(72, 'S');
    m.cost = 7;
    m.attribute = 0x0101;
    MessageRecord r = read_only_message(m);
    EXPECT_EQ(std::string(r.from), std::string(35, 'F'));
    EXPECT_STREQ(r.to, "Bob");
    EXPECT_EQ(std::string(r.subject), std::string(71, 'S'));
    EXPECT_EQ(std::string(r.date, 20), std::string("02 Jan 96  09:00:00") + '\0');
    EXPECT_EQ(r.cost, 7);
    EXPECT_EQ(r.orig_net, 250);
    EXPECT_EQ(r.dest_node, 100);
    EXPECT_EQ(r.attribute, 0x0101);
}

TEST_F(MessageReader, FlagsLine) {
    struct Case {
        std::string text;
        uint16_t attribute, want_flags, want_attribute;
    };
    const std::vector<Case> cases = {
        {"\001FLAGS DIR KFS\r", 0, 0x0014, 0x0400},
        {"\001FLAGS dir\r", 0, 0, 0},
        {"\001FLAGS TFS LOK XYZ\r", 0, 0x0028, 0},
        {"no flags line\r", 0x0400, 0x0010, 0x0400},
    };
    for (const Case& c : cases) {
        StoredMsg m;
        m.text = c.text;
        m.attribute = c.attribute;
        MessageRecord r = read_only_message(m);
        EXPECT_EQ(r.kludge_flags, c.want_flags) << c.text;
        EXPECT_EQ(r.attribute, c.want_attribute) << c.text;
    }
}

TEST_F(MessageReader, CrashAndHoldOnlyForTheSystemsOwnMail) {
    struct Case {
        const char* what;
        int orig_node;
        uint16_t attribute, want;
    };
    const std::vector<Case> cases = {
        {"own crash", 1, 0x0002, 0x0002},
        {"own hold", 1, 0x0200, 0x0200},
        {"own in transit", 1, 0x0222, 0x0020},
        {"another system", 7, 0x0203, 0x0001},
    };
    for (const Case& c : cases) {
        StoredMsg m;
        m.orig_node = c.orig_node;
        m.attribute = c.attribute;
        EXPECT_EQ(read_only_message(m).attribute, c.want) << c.what;
    }
}

TEST_F(MessageReader, AdeptLayoutTakesTheDomainOfTheZone) {
    use_adept();
    StoredMsg m;
    m.text = "\001MSGID: 99:1/1 1\r";  // both zones 99
    EXPECT_STREQ(read_only_message(m).domain, "othernet");
    m.text = "\001INTL 99:1/1 2:250/1\r";  // from zone 2: the first domain of either zone
    m.dest_net = 1;
    m.dest_node = 1;
    EXPECT_STREQ(read_only_message(m).domain, "fidonet");
    m.text = "\001MSGID: 7:7/7 1\r";  // no domain of zone 7: the first one
    EXPECT_STREQ(read_only_message(m).domain, "fidonet");
    m.text = "\001MSGID: 7:7/7@mine 1\r";
    EXPECT_STREQ(read_only_message(m).domain, "mine");
}

TEST_F(MessageReader, TextEndingInsideAKludgeName) {
    StoredMsg m;
    m.orig_node = 7;  // another system's crash mail
    m.attribute = 0x0002;
    m.text = "\001TOPT 3\r\001FMP";
    put_message("1.MSG", m);
    ASSERT_EQ(msg_scan_first(1), 0);
    fseek(msg_stream(), 0, SEEK_SET);
    msg_read_header();
    EXPECT_EQ(msg_read_kludges(), 2);
    EXPECT_EQ(msg_current()->dest_point, 3);
    EXPECT_EQ(msg_current()->attribute, 0) << "crash is cleared on this path too";
    msg_scan_next();
}

TEST_F(MessageReader, StreamStandsAtTheTextAfterReading) {
    StoredMsg m;
    m.text = "\001TOPT 3\rBody\r";
    put_message("1.MSG", m);
    ASSERT_EQ(msg_scan_first(1), 0);
    EXPECT_EQ(ftell(msg_stream()), 190);
}

// A scan that takes every message lists the area once: the marker it
// makes at its end is looked up (in any case) in that listing.
TEST_F(MessageReader, ScanOfEveryMessageListsTheAreaOnce) {
    for (const char* name : {"1.MSG", "2.MSG", "3.MSG"}) put_message(name, StoredMsg{});
    fs_test_fail_nth(2, FS_OP_LIST, FS_FAIL_FROM_THEN_ON);
    int taken = 0;
    for (int r = msg_scan_first(1); r == 0; r = msg_scan_next()) ++taken;
    fs_test_fail_nth(0);
    EXPECT_EQ(taken, 3);
    EXPECT_TRUE(file_exists(matrix + "/PELTO.MRK"));
    EXPECT_EQ(get_mtime(matrix + "/PELTO.MRK"), kTestNow);
}

// The marker's write time is the start of the last run; files written since
// are taken, compared in the two-second units of DOS times.
TEST_F(MessageReader, TimeMarker) {
    const std::string marker = matrix + "/PELTO.MRK";
    EXPECT_EQ(msg_scan_first(0), 1);  // empty area: the marker is made anyway
    ASSERT_TRUE(file_exists(marker));
    EXPECT_EQ(get_mtime(marker), kTestNow);

    const time_t mark = kTestNow - 1;  // 09:05:06, an even second
    set_mtime(marker, mark);
    struct File {
        const char* name;
        time_t written;
        bool taken;
    };
    const std::vector<File> files = {
        {"1.MSG", mark + 1, true},   // same two-second unit
        {"2.MSG", mark - 1, false},  // the unit before
        {"3.MSG", mark - 3600, false},
        {"4.msg", mark + 60, true},  // lower case, as Linux tossers write
    };
    for (const File& f : files) set_mtime(put_message(f.name, StoredMsg{}), f.written);
    std::vector<std::string> taken;
    for (int r = msg_scan_first(0); r == 0; r = msg_scan_next())
        taken.push_back(msg_current_name());
    EXPECT_EQ(taken, (std::vector<std::string>{"1.MSG", "4.msg"}));
    EXPECT_EQ(get_mtime(marker), kTestNow);

    taken.clear();
    for (int r = msg_scan_first(1); r == 0; r = msg_scan_next())
        taken.push_back(msg_current_name());
    EXPECT_EQ(taken.size(), 4u) << "/ignore takes every message";

    // A marker in another case (a Linux sysop's) is found and renewed as it
    // is spelled; a directory of the marker's name is no marker.
    ASSERT_EQ(rename(marker.c_str(), (matrix + "/pelto.mrk").c_str()), 0);
    set_mtime(matrix + "/pelto.mrk", mark);
    taken.clear();
    for (int r = msg_scan_first(0); r == 0; r = msg_scan_next())
        taken.push_back(msg_current_name());
    EXPECT_EQ(taken, (std::vector<std::string>{"1.MSG", "4.msg"}));
    EXPECT_FALSE(file_exists(marker));
    EXPECT_EQ(get_mtime(matrix + "/pelto.mrk"), kTestNow);
    ASSERT_EQ(std::remove((matrix + "/pelto.mrk").c_str()), 0);
    make_dir(marker);
    taken.clear();
    for (int r = msg_scan_first(0); r == 0; r = msg_scan_next())
        taken.push_back(msg_current_name());
    EXPECT_EQ(taken.size(), 4u);
}

TEST_F(MessageReader, SetAttributeChangesOnlyItsTwoBytes) {
    StoredMsg m;
    m.attribute = 0x0101;
    m.text = std::string(400 - 191, 'x');
    std::string path = put_message("1.MSG", m);
    std::string before = read_file(path);
    ASSERT_EQ(before.size(), 400u);
    ASSERT_EQ(msg_scan_first(1), 0);
    EXPECT_EQ(msg_set_attribute(0x0109), 0);
    EXPECT_EQ(ftell(msg_stream()), 190);
    std::string after = read_file(path);
    ASSERT_EQ(after.size(), 400u);
    for (size_t i = 0; i < 400; ++i)
        if (i != 186 && i != 187) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    EXPECT_EQ(le16_at(after, 186), 0x0109);
    msg_scan_next();
}

TEST_F(MessageReader, SetAttributeThatCannotBeWrittenReportsFailure) {
    std::string path = put_message("1.MSG", StoredMsg{});
    std::string before = read_file(path);
    ASSERT_EQ(msg_scan_first(1), 0);
    fs_test_set_write_budget(0);
    EXPECT_EQ(msg_set_attribute(0x0008), 1);
    fs_test_set_write_budget(-1);
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(msg_current()->attribute, 0);
    msg_scan_next();
}

// A mark whose write stops after its first byte is tried once more; when
// that fails too, the word the file held is put back (not the record's,
// which a FLAGS DIR kludge adds to). When even that fails (a full disk:
// `budget` bytes and no more), the file tells what it holds, and a word
// that is neither the old nor the new one leaves the outcome unknown.
TEST_F(MessageReader, PartlyWrittenAttributeIsPutBackOrReportedUnknown) {
    struct Case {
        const char* what;
        uint16_t old_attribute;  // in the file
        const char* kludges;
        uint16_t attribute;
        long fail, then;  // the single-byte writes that fail
        long budget;      // bytes written in all before the disk is full, or -1
        int result;
        uint16_t left;  // the word the file holds afterwards
    };
    const std::vector<Case> cases = {
        {"written whole", 0x0100, "", 0x0108, 0, 0, -1, MSG_MARK_DONE, 0x0108},
        {"first byte fails, the second try works", 0x0100, "", 0x0108, 1, 0, -1, MSG_MARK_DONE,
         0x0108},
        {"both tries fail after a byte, old word put back", 0x0100, "", 0x0108, 2, 3, -1,
         MSG_MARK_NOT_DONE, 0x0100},
        {"the file's word put back, not the record's", 0x0100, "\001FLAGS DIR\r", 0x0508, 2, 3, -1,
         MSG_MARK_NOT_DONE, 0x0100},
        {"nothing can be put back, the sent bit landed", 0x0100, "", 0x0108, 0, 0, 1, MSG_MARK_DONE,
         0x0108},
        {"nothing can be put back, half of each word", 0x0000, "", 0x0208, 0, 0, 1,
         MSG_MARK_UNKNOWN, 0x0008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoredMsg m;
        m.attribute = c.old_attribute;
        m.text = std::string(c.kludges) + "Hello\r";
        std::string path = put_message("1.MSG", m);
        ASSERT_EQ(msg_scan_first(1), 0);
        ASSERT_EQ(msg_read_kludges(), 0);
        const uint16_t record = msg_current()->attribute;
        fs_test_set_write_chunk(1);
        fs_test_set_write_budget(c.budget);
        fs_test_fail_nth(c.fail ? c.fail : LONG_MAX, FS_OP_WRITE, c.then);
        EXPECT_EQ(msg_set_attribute(c.attribute), c.result);
        fs_test_fail_nth(0);
        fs_test_set_write_budget(-1);
        fs_test_set_write_chunk(0);
        EXPECT_EQ(le16_at(read_file(path), 186), c.left);
        EXPECT_EQ(msg_current()->attribute, c.result == MSG_MARK_DONE ? c.attribute : record);
        if (c.result != MSG_MARK_DONE) {
            EXPECT_EQ(fs_reason(), "No space left on device");
        }
        msg_scan_next();
    }
}

TEST_F(MessageReader, MarkedFilesGoWhenTheScanMovesOn) {
    put_message("1.MSG", StoredMsg{});
    put_message("2.MSG", StoredMsg{});
    ASSERT_EQ(msg_scan_first(1), 0);
    msg_mark_delete();
    EXPECT_TRUE(file_exists(matrix + "/1.MSG")) << "deleted only when the scan leaves it";
    ASSERT_EQ(msg_scan_next(), 0);
    EXPECT_FALSE(file_exists(matrix + "/1.MSG"));
    msg_mark_delete();
    EXPECT_EQ(msg_scan_next(), 1);
    EXPECT_FALSE(file_exists(matrix + "/2.MSG")) << "the last one too";
}

// A message deleted between the listing and its turn (by the tosser, or
// the sysop) is passed over quietly, whether the scan compares times with
// a marker (a stat of every file) or not (kinds from the listing alone).
TEST_F(MessageReader, MessagesGoneSinceTheListingArePassedOver) {
    const std::string marker = matrix + "/PELTO.MRK";
    for (bool with_marker : {false, true}) {
        SCOPED_TRACE(with_marker ? "with a marker" : "without a marker");
        std::remove(marker.c_str());
        if (with_marker) {
            write_file(marker, "");
            set_mtime(marker, kTestNow - 3600);
        }
        for (const char* name : {"1.MSG", "2.MSG", "3.MSG"})
            set_mtime(put_message(name, StoredMsg{}), kTestNow);
        std::vector<std::string> taken;
        for (int r = msg_scan_first(0); r == 0; r = msg_scan_next()) {
            taken.push_back(msg_current_name());
            std::remove((matrix + "/2.MSG").c_str());
        }
        EXPECT_EQ(taken, (std::vector<std::string>{"1.MSG", "3.MSG"}));
        EXPECT_EQ(msg_scan_problems(), 0);
    }
}

// The marker of a finished scan waits for the messages still held, so one
// of them left for the next run holds it back.
TEST_F(MessageReader, HeldMessagesHoldTheMarkerBack) {
    const std::string marker = matrix + "/PELTO.MRK";
    set_mtime(put_message("1.MSG", StoredMsg{}), kTestNow - 100);
    set_mtime(put_message("2.MSG", StoredMsg{}), kTestNow - 50);
    HeldMessage first, second;
    ASSERT_EQ(msg_scan_first(0), 0);
    msg_hold(first);
    ASSERT_EQ(msg_scan_next(), 0);
    msg_hold(second);
    EXPECT_EQ(msg_scan_next(), 1);
    EXPECT_FALSE(file_exists(marker)) << "renewed before the held messages are done";
    EXPECT_EQ(msg_held_mark_sent(first), 0);
    msg_release(first);
    EXPECT_FALSE(file_exists(marker));
    msg_held_leave_for_next_run(second);
    msg_release(second);
    ASSERT_TRUE(file_exists(marker));
    EXPECT_EQ(get_mtime(marker), kTestNow - 50);
    EXPECT_TRUE(le16_at(read_file(matrix + "/1.MSG"), 186) & MSG_SENT);
    EXPECT_FALSE(le16_at(read_file(matrix + "/2.MSG"), 186) & MSG_SENT);
}

}  // namespace
