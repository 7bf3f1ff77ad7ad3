// crashmail, a tosser no one here wrote, both ways: it tosses the packets the
// packer writes into a *.MSG netmail area, and the netmail it writes there is
// packed by the packer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/log.h"
#include "e2e/peers.h"
#include "netmail/netmail_fixture.h"
#include "netmail/packet.h"
#include "packer/packer.h"
#include "support/ftn_files.h"
#include "support/test_support.h"

namespace {

// A stored message as crashmail wrote it, read field by field.
StoredMessage parse_stored(const std::string& b) {
    // EXPECT_TRUE only records a failure, so the message comes back with whatever fields the parse
    // filled and the caller carries on.
    StoredMessage m;
    EXPECT_TRUE(parse_stored_message(b, m)) << "shorter than a message header";
    return m;
}

// Tests must call write_prefs before toss, because toss hands crashmail the prefs path. The prefs
// text embeds area and inbound, so a test that points area elsewhere does it before write_prefs.
// arrived_by_subject then reads whatever area names.
class Crashmail : public NetmailTest {
  protected:
    std::string crashmail, area, inbound, prefs;

    void SetUp() override {
        NetmailTest::SetUp();
        crashmail = crashmail_program();
        // GTEST_SKIP leaves SetUp at once, so the directories are not made and the log is not
        // opened for a skipped test.
        if (crashmail.empty())
            GTEST_SKIP() << "crashmail is not installed: apt-get install crashmail";
        area = dir.file("cm-netmail");
        inbound = dir.file("cm-inbound");
        for (const char* d : {"cm-netmail", "cm-inbound", "cm-outbound", "cm-bad", "cm-tmp"})
            make_dir(dir.file(d));
        log_open();
    }
    void TearDown() override {
        log_close();
        NetmailTest::TearDown();
    }

    // crashmail's configuration: our outbound is none of its business; its
    // netmail area is a *.MSG directory and it imports every netmail there.
    void write_prefs(const char* aka) {
        // The aka is used three times: as crashmail's own address, as the netmail area's address
        // and as the BAD area's address. The two tests pass different akas.
        prefs = dir.file("crashmail.prefs");
        std::string d = dir.path;
        write_file(prefs, std::string("SYSOP \"Test Sysop\"\n") + "LOGFILE \"" + d + "/cm.log\"\n" +
                              "LOGLEVEL 3\nDUPEFILE \"" + d + "/cm.dupes\" 200\nDUPEMODE IGNORE\n" +
                              "DEFAULTZONE 2\nINBOUND \"" + inbound + "\"\nOUTBOUND \"" + d +
                              "/cm-outbound\"\nTEMPDIR \"" + d + "/cm-tmp\"\nCREATEPKTDIR \"" + d +
                              "/cm-tmp\"\nPACKETDIR \"" + d + "/cm-outbound\"\nSTATSFILE \"" + d +
                              "/cm.stats\"\nNOROUTE\nAKA " + aka + "\nNETMAIL \"NETMAIL\" " + aka +
                              " MSG \"" + area + "\"\nAREA \"BAD\" " + aka + " MSG \"" + d +
                              "/cm-bad\"\n");
    }
    void toss() {
        // An ASSERT inside this helper returns only from toss. The calling test goes on after a
        // failed toss unless it checks for the failure itself.
        ProcessResult r =
            run_program(crashmail, {"SETTINGS", prefs, "TOSSDIR", inbound, "NOSECURITY"}, dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    // Keyed by subject, so two files with one subject keep only the last one read. Each Sent row
    // therefore carries a distinct subject.
    std::map<std::string, StoredMessage> arrived_by_subject() {
        std::map<std::string, StoredMessage> by_subject;
        for (const std::string& name : list_dir(area)) {
            StoredMessage a = parse_stored(read_file(area + "/" + name));
            by_subject[a.subject] = a;
        }
        return by_subject;
    }
};

const char* const kMain = "2:250/1.0@fidonet";

// One row holds the fields written into the stored message and what crashmail must show after
// tossing. origin and destination are {zone, net, node, point}. packed_attribute is the expected
// attribute with MSG_SENT masked off. via_origin is the address expected in Pelto's Via line.
struct Sent {
    const char* subject;
    int orig_net, orig_node, dest_net, dest_node;
    uint16_t attribute;
    std::string kludges;
    // where it must arrive: zone, net, node, point of origin and destination
    std::vector<int> origin, destination;
    uint16_t packed_attribute;
    const char* via_origin;  // our system address for the origin's zone
};

TEST_F(Crashmail, TossesEveryPacketThePackerWrites) {
    write_prefs("2:250/100.0");
    FtnAddress forward = addr("1:105/42");
    alist_add(config.netmail_from, &forward, 1);
    // One case a row.
    // clang-format off
    const std::vector<Sent> sent = {
        {"plain", 250, 1, 250, 100, 0, "", {2, 250, 1, 0}, {2, 250, 100, 0}, 0, kMain},
        {"private crash", 250, 1, 250, 100, MSG_PRIVATE | MSG_CRASH, "", {2, 250, 1, 0}, {2, 250, 100, 0}, MSG_PRIVATE, kMain},
        {"points", 250, 1, 250, 100, MSG_PRIVATE, "\001FMPT 3\r\001TOPT 5\r", {2, 250, 1, 3}, {2, 250, 100, 5}, MSG_PRIVATE, kMain},
        {"from another zone", 105, 42, 250, 100, MSG_IN_TRANSIT | MSG_PRIVATE, "\001INTL 2:250/100 1:105/42\r\001MSGID: 1:105/42 12345678\r", {1, 105, 42, 0}, {2, 250, 100, 0}, MSG_PRIVATE, "1:105/1.0"},
        {"audit and receipt", 250, 1, 250, 100, 0x4000 | MSG_KILL_SENT, "", {2, 250, 1, 0}, {2, 250, 100, 0}, 0x4000, kMain},
    };
    // clang-format on
    const std::string body = "First line of the text\rSecond line, \xe4 in CP437\r";
    // Numbers the stored files 1.MSG to 5.MSG, one per row in row order.
    int n = 0;
    for (const Sent& s : sent) {
        StoredMsg m;
        m.subject = s.subject;
        m.orig_net = s.orig_net;
        m.orig_node = s.orig_node;
        m.dest_net = s.dest_net;
        m.dest_node = s.dest_node;
        m.attribute = s.attribute;
        m.text = s.kludges + body;
        put_message(std::to_string(++n) + ".MSG", m);
    }
    // Net 250 is 0xFA and node 100 is 0x64, so every row lands at node 00FA0064. The crash row
    // goes into .CUT and the others into .OUT, giving exactly two packets.
    ASSERT_EQ(pack_matrix(1), 0);
    std::vector<std::string> packets = list_dir(out);
    ASSERT_EQ(packets, (std::vector<std::string>{"00FA0064.CUT", "00FA0064.OUT"}));
    n = 0;
    // Copies the two packets into crashmail's inbound as 00000001.pkt and 00000002.pkt, in the
    // listed order.
    for (const std::string& p : packets)
        write_file(inbound + "/0000000" + std::to_string(++n) + ".pkt", read_file(ob(p)));
    toss();

    std::map<std::string, StoredMessage> got = arrived_by_subject();
    // crashmail's log is printed on a count mismatch, since a dropped message shows up there.
    ASSERT_EQ(got.size(), sent.size()) << read_file(dir.file("cm.log"));
    for (const Sent& s : sent) {
        ASSERT_TRUE(got.count(s.subject)) << s.subject;
        const StoredMessage& a = got[s.subject];
        EXPECT_EQ(a.from, "Ann Sender") << s.subject;
        EXPECT_EQ(a.to, "Bob Receiver") << s.subject;
        EXPECT_EQ(a.date, "02 Jan 96  09:00:00") << s.subject;
        EXPECT_EQ((std::vector<int>{a.orig_zone, a.orig_net, a.orig_node, a.orig_point}), s.origin)
            << s.subject;
        EXPECT_EQ((std::vector<int>{a.dest_zone, a.dest_net, a.dest_node, a.dest_point}),
                  s.destination)
            << s.subject;
        // crashmail marks what it imports as sent; every other bit is ours.
        EXPECT_EQ(a.attribute & ~MSG_SENT, s.packed_attribute) << s.subject;
        // The body carries a CP437 byte, so finding it unchanged shows the text's bytes passed
        // through both programs as they were.
        EXPECT_NE(a.text.find(body), std::string::npos) << s.subject;
        // The expected Via line is built from the row's via_origin and a fixed stamp. For the
        // "from another zone" row this is "1:105/1.0", not kMain.
        const std::string via =
            std::string("\001Via Pelto V3.01P ") + s.via_origin + ", Jan 02 1996 at 09:05\r";
        EXPECT_NE(a.text.find(via), std::string::npos) << s.subject << ": " << a.text;
    }
}

// crashwrite (crashmail's packet writer) makes a packet; crashmail tosses it
// into the matrix mail area; the packer takes it from there.
TEST_F(Crashmail, NetmailItWritesIsPacked) {
    const std::string crashwrite = crashwrite_program();
    if (crashwrite.empty()) GTEST_SKIP() << "crashwrite is missing: apt-get install crashmail";
    // This assignment must come before write_prefs so crashmail's NETMAIL path in the prefs is the
    // matrix directory.
    area = matrix;  // crashmail's netmail area is our matrix mail area
    write_prefs("2:250/1.0");
    write_file(dir.file("text.txt"), "Hello from crashmail\nSecond line\n");
    ProcessResult w = run_program(
        crashwrite,
        {"DIR", inbound, "FROMNAME", "Carl Far", "FROMADDR", "1:105/42.7", "TONAME", "Dora Point",
         "TOADDR", "2:250/100.5", "SUBJECT", "Over the zones", "TEXT", dir.file("text.txt")},
        dir.path);
    ASSERT_EQ(w.exit_code, 0) << w.out << w.err;
    toss();
    std::vector<std::string> names = list_dir(matrix);
    ASSERT_EQ(names.size(), 1u) << read_file(dir.file("cm.log"));
    const std::string msg = matrix + "/" + names[0];
    // Reads the stored message's attribute word at offset 186, little-endian.
    const uint16_t tossed = le16_at(read_file(msg), 186);
    ASSERT_TRUE(tossed & MSG_SENT) << "crashmail marks imported mail as sent";

    // The first pack sees MSG_SENT set on the tossed message and writes nothing.
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_TRUE(list_dir(out).empty()) << "mail marked sent stays";

    // As a mail editor would leave it for sending: the sent bit cleared.
    std::string bytes = read_file(msg);
    // Only the low byte at offset 186 is rewritten; the high byte at 187 keeps its old value.
    bytes[186] = static_cast<char>(tossed & ~MSG_SENT & 0xFF);
    write_file(msg, bytes);
    ASSERT_EQ(pack_matrix(1), 0);
    // After packing, the packer has set MSG_SENT in the stored file again.
    EXPECT_TRUE(le16_at(read_file(msg), 186) & MSG_SENT);
    // The destination 2:250/100.5 is a point, yet its mail is expected in the node's 00FA0064.OUT.
    const std::string packet = ob("00FA0064.OUT");  // no point directory: the node's packet
    ASSERT_EQ(packet_load(packet.c_str()), 0);
    const LoadedPacket* p = packet_loaded();
    ASSERT_EQ(p->count, 1);
    const LoadedMessage* m = p->first;
    EXPECT_STREQ(m->from, "Carl Far");
    EXPECT_STREQ(m->to, "Dora Point");
    EXPECT_STREQ(m->subject, "Over the zones");
    EXPECT_EQ((std::vector<int>{m->orig_zone, m->orig_net, m->orig_node, m->orig_point}),
              (std::vector<int>{1, 105, 42, 7}));
    EXPECT_EQ((std::vector<int>{m->dest_zone, m->dest_net, m->dest_node, m->dest_point}),
              (std::vector<int>{2, 250, 100, 5}));
    // The first 58 bytes are taken as the packet header. The little-endian word at offset 52 must
    // be 5, the destination point.
    EXPECT_EQ(le16_at(std::string(reinterpret_cast<const char*>(p->header), 58), 52), 5)
        << "the header names the point";
    std::string text;
    // Joins the loaded text lines. As loaded they end in '\n', which is why the searches below
    // look for '\n' where stored text uses '\r'.
    for (const TextLine* l = m->first_line; l; l = l->next) text += l->text;
    EXPECT_NE(text.find("Hello from crashmail\n"), std::string::npos) << text;
    // Origin zone 1, so the Via line names the zone-1 address 1:105/1.0.
    EXPECT_NE(text.find("\001Via Pelto V3.01P 1:105/1.0, Jan 02 1996 at 09:05\n"),
              std::string::npos)
        << text;
    // Not reached when an ASSERT above fails, so the packet then stays loaded.
    packet_unload();
}

}  // namespace
