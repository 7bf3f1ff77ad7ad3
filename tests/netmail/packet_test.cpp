// Packet files: the bytes written for a new packet and for appended
// messages, appending packets, readdressing, and loading and purging for the
// viewer. Expected bytes are written out by hand.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/log.h"
#include "netmail/message.h"
#include "netmail/packet.h"
#include "netmail_fixture.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "support/ftn_files.h"
#include "support/test_support.h"

namespace {

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

std::string w16(int v) { return bytes({v & 0xFF, (v >> 8) & 0xFF}); }
std::string z(const std::string& text) { return text + std::string(1, '\0'); }

const std::string kDate = z("02 Jan 96  09:00:00");
const std::string kVia = "\001Via Pelto V3.01P 2:250/1.0@fidonet, Jan 02 1996 at 09:05\r";
const std::string kTerminator = bytes({0, 0});

// The header that a packet from 2:250/1 to 2:250/100 made at the test clock
// (2 Jan 1996 09:05:07) has.
const std::string kHeader = bytes({
    0x01, 0x00, 0x64, 0x00,                    // origin node 1, destination node 100
    0x60, 0x00, 0x00, 0x00, 0x02, 0x00,        // year 96, month 0, day 2
    0x09, 0x00, 0x05, 0x00, 0x07, 0x00,        // 09:05:07
    0x00, 0x00, 0x02, 0x00,                    // baud 0, packet type 2
    0xFA, 0x00, 0xFA, 0x00,                    // origin net 250, destination net 250
    0xC6, 0x00,                                // product code low byte, major revision
    0,    0,    0,    0,    0,    0,    0, 0,  // password
    0x02, 0x00, 0x02, 0x00,                    // origin zone, destination zone
    0x00, 0x00,                                // auxiliary net
    0x00, 0x01,                                // capability word, byte-swapped copy
    0x00, 0x00,                                // product code high byte, minor revision
    0x01, 0x00,                                // capability word
    0x02, 0x00, 0x02, 0x00,                    // origin zone, destination zone
    0x00, 0x00, 0x00, 0x00,                    // origin point, destination point
    0,    0,    0,    0,                       // product data
});

// A packed message with the test date; `text` as it stands in the packet.
std::string packed(int onode, int dnode, int onet, int dnet, int attr, const std::string& to,
                   const std::string& from, const std::string& subject, const std::string& text) {
    return w16(2) + w16(onode) + w16(dnode) + w16(onet) + w16(dnet) + w16(attr) + w16(0) + kDate +
           z(to) + z(from) + z(subject) + z(text);
}

class PacketTest : public NetmailTest {
  protected:
    // Makes the stored message current, as the packer has it.
    void current(const StoredMsg& m) {
        put_message("1.MSG", m);
        ASSERT_EQ(msg_scan_first(1), 0);
    }
    void TearDown() override {
        packet_unload();
        msg_scan_next();
        NetmailTest::TearDown();
    }
    void SetUp() override {
        NetmailTest::SetUp();
        packet_path = ob("00FA0064.OUT");
    }
    std::string packet_path;
};

TEST_F(PacketTest, NewPacketForOneMessage) {
    StoredMsg m;
    m.attribute = 0x0283;  // private, crash, kill/sent, hold: only private travels
    m.text = std::string(100, 'A');
    current(m);
    ASSERT_EQ(packet_add_message(packet_path.c_str()), 0);
    std::string want = kHeader +
                       packed(1, 100, 250, 250, 0x0001, "Bob Receiver", "Ann Sender", "Hello",
                              std::string(100, 'A') + "\r\n" + kVia) +
                       kTerminator;
    EXPECT_EQ(read_file(packet_path), want);
}

TEST_F(PacketTest, AppendingLeavesOneTerminatorAtTheEnd) {
    StoredMsg first;
    first.text = "One\r";
    current(first);
    ASSERT_EQ(packet_add_message(packet_path.c_str()), 0);
    StoredMsg second;
    second.to = "Carl";
    second.subject = "";
    second.attribute = 0x7011;
    second.text = std::string("Two\0\0lines\r", 11);  // NULs inside the text are left out
    current(second);
    ASSERT_EQ(packet_add_message(packet_path.c_str()), 0);
    std::string want =
        kHeader +
        packed(1, 100, 250, 250, 0, "Bob Receiver", "Ann Sender", "Hello", "One\r" + kVia) +
        packed(1, 100, 250, 250, 0x7011, "Carl", "Ann Sender", "", "Twolines\r" + kVia) +
        kTerminator;
    EXPECT_EQ(read_file(packet_path), want);
}

TEST_F(PacketTest, HeaderAndViaAddressing) {
    struct Case {
        const char* what;
        int orig_net, orig_node, dest_net, dest_node;
        std::string text;
        // origin zone:net/node.point, destination zone:net/node.point
        std::vector<int> header;
        const char* via_origin;
    };
    const std::vector<Case> cases = {
        {"to another zone with a point",
         250,
         1,
         105,
         42,
         "\001INTL 1:105/42 2:250/1\r\001TOPT 3\r",
         {1, 105, 1, 0, 1, 105, 42, 3},
         "2:250/1.0@fidonet"},
        {"from our zone-1 address",
         105,
         1,
         250,
         100,
         "\001INTL 2:250/100 1:105/1\r",
         {2, 250, 1, 0, 2, 250, 100, 0},
         "1:105/1.0"},
        {"zone without a system address: the main one",
         250,
         1,
         7,
         7,
         "\001INTL 5:7/7 2:250/1\r",
         {2, 250, 1, 0, 5, 7, 7, 0},
         "2:250/1.0@fidonet"},
    };
    for (const Case& c : cases) {
        StoredMsg m;
        m.orig_net = c.orig_net;
        m.orig_node = c.orig_node;
        m.dest_net = c.dest_net;
        m.dest_node = c.dest_node;
        m.text = c.text;
        current(m);
        fs_remove(packet_path.c_str());
        ASSERT_EQ(packet_add_message(packet_path.c_str()), 0) << c.what;
        std::string p = read_file(packet_path);
        std::vector<int> got = {le16_at(p, 46), le16_at(p, 20), le16_at(p, 0), le16_at(p, 50),
                                le16_at(p, 48), le16_at(p, 22), le16_at(p, 2), le16_at(p, 52)};
        EXPECT_EQ(got, c.header) << c.what;
        EXPECT_EQ(le16_at(p, 34), c.header[0]) << c.what;
        EXPECT_EQ(le16_at(p, 36), c.header[4]) << c.what;
        EXPECT_NE(
            p.find(std::string("Via Pelto V3.01P ") + c.via_origin + ", Jan 02 1996 at 09:05\r"),
            std::string::npos)
            << c.what;
        msg_scan_next();
    }
}

TEST_F(PacketTest, PackedAttributeKeepsOnlyTheTravellingBits) {
    const std::vector<std::pair<uint16_t, uint16_t>> cases = {
        {0x0283, 0x0001}, {0xFFFF, 0x7011}, {0x0010, 0x0010}, {0x8CEE, 0x0000}, {0x7000, 0x7000}};
    for (auto [in, want] : cases) EXPECT_EQ(packed_attribute(in), want) << std::hex << in;
}

TEST_F(PacketTest, DateTakesExactlyTwentyBytes) {
    StoredMsg m;
    m.date = "2 Jan 96  9:0:0";  // shorter than usual: padded so readers stay in step
    m.text = "x\r";
    current(m);
    ASSERT_EQ(packet_add_message(packet_path.c_str()), 0);
    std::string p = read_file(packet_path);
    EXPECT_EQ(p.substr(58 + 14, 20), "2 Jan 96  9:0:0" + std::string(5, '\0'));
    EXPECT_EQ(p.substr(58 + 34, 13), z("Bob Receiver"));
}

// A write that fails part way leaves the packet exactly as it was.
TEST_F(PacketTest, FailedAppendLeavesThePacketAsItWas) {
    StoredMsg m;
    m.text = "First\r";
    current(m);
    ASSERT_EQ(packet_add_message(packet_path.c_str()), 0);
    const std::string before = read_file(packet_path);
    const long message_size = static_cast<long>(before.size()) - 60;
    // The message goes in with its terminator behind the old one, then one
    // byte links it in: message_size + 1 bytes in all.
    for (long budget : {0L, 1L, 2L, 40L, message_size - 1, message_size}) {
        fs_test_set_write_budget(budget);
        EXPECT_EQ(packet_append(packet_path.c_str()), 1) << "budget " << budget;
        fs_test_set_write_budget(-1);
        EXPECT_EQ(read_file(packet_path), before) << "budget " << budget;
    }
    fs_test_set_write_budget(message_size + 1);
    EXPECT_EQ(packet_append(packet_path.c_str()), 0) << "exactly enough room";
    fs_test_set_write_budget(-1);
    EXPECT_EQ(read_file(packet_path).size(), before.size() + static_cast<size_t>(message_size));

    // A new packet that cannot be written completely is not left behind.
    fs_test_set_write_budget(30);
    EXPECT_EQ(packet_add_message(ob("00FA0065.OUT").c_str()), 1);
    fs_test_set_write_budget(-1);
    EXPECT_FALSE(file_exists(ob("00FA0065.OUT")));
}

// A writer kept open over several messages: each append leaves a complete
// packet, a failed one (full disk) leaves it as it was, and the next append
// through the same writer goes on from there.
TEST_F(PacketTest, OpenWriterAppendsMessageAfterMessage) {
    PacketWriter writer;
    StoredMsg m;
    m.text = "One\r";
    current(m);
    ASSERT_EQ(packet_writer_open(writer, packet_path.c_str()), 0);
    ASSERT_EQ(packet_writer_append(writer), 0);
    const std::string one = read_file(packet_path);
    EXPECT_EQ(one, kHeader +
                       packed(1, 100, 250, 250, 0, "Bob Receiver", "Ann Sender", "Hello",
                              "One\r" + kVia) +
                       kTerminator);
    fs_test_set_write_budget(10);
    EXPECT_EQ(packet_writer_append(writer), 1);
    fs_test_set_write_budget(-1);
    EXPECT_EQ(read_file(packet_path), one);
    msg_scan_next();
    m.text = "Two\r";
    current(m);
    ASSERT_EQ(packet_writer_append(writer), 0);
    EXPECT_EQ(packet_writer_close(writer), 0);
    EXPECT_EQ(read_file(packet_path), one.substr(0, one.size() - 2) +
                                          packed(1, 100, 250, 250, 0, "Bob Receiver", "Ann Sender",
                                                 "Hello", "Two\r" + kVia) +
                                          kTerminator);
}

// Packets whose readers stop somewhere other than at a terminator are not
// appended to, even when the file ends in two zero bytes: what went in
// behind that point would never be read.
TEST_F(PacketTest, AppendRefusesWhatIsNoPacket) {
    current(StoredMsg{});
    const std::string msg_a = packed(1, 100, 250, 250, 0, "A", "a", "s", "text a\r");
    const std::vector<std::string> broken = {
        "",
        std::string(59, '\0'),
        kHeader + bytes({2, 0, 'x', 'x'}),
        kHeader + msg_a + w16(7) + msg_a.substr(2) + kTerminator,   // no type word, no terminator
        kHeader + msg_a.substr(0, msg_a.size() - 1) + kTerminator,  // the last text runs into it
    };
    for (const std::string& content : broken) {
        write_file(packet_path, content);
        EXPECT_EQ(packet_append(packet_path.c_str()), 1) << content.size();
        EXPECT_EQ(read_file(packet_path), content);
    }
    EXPECT_EQ(packet_append(ob("MISSING.OUT").c_str()), 1);
    EXPECT_FALSE(file_exists(ob("MISSING.OUT")));
}

TEST_F(PacketTest, AppendFindsTheNameInAnyCase) {
    current(StoredMsg{});
    const std::string lower = ob("00fa0064.out");
    write_file(lower, kHeader + kTerminator);
    ASSERT_EQ(packet_add_message(packet_path.c_str()), 0);
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00fa0064.out"});
    EXPECT_GT(read_file(lower).size(), 60u);
}

const std::string kMsgA = packed(1, 100, 250, 250, 0, "A", "a", "s", "text a\r");
const std::string kMsgB = packed(2, 100, 250, 250, 1, "B", "b", "t", "text b\r");
const std::string kMsgC = packed(3, 100, 250, 250, 0, "C", "c", "u", "text c\r");

TEST_F(PacketTest, MergeAppendsTheMessagesAndRemovesTheSource) {
    const std::string source = ob("00FA0064.CUT"), target = ob("00FA0064.OUT");
    write_file(source, kHeader + kMsgB + kMsgC + kTerminator);
    write_file(target, kHeader + kMsgA + kTerminator);
    ASSERT_EQ(packet_merge(source.c_str(), target.c_str()), 0);
    EXPECT_FALSE(file_exists(source));
    EXPECT_EQ(read_file(target), kHeader + kMsgA + kMsgB + kMsgC + kTerminator);

    // The same packet under another case: nothing happens.
    EXPECT_EQ(packet_merge(target.c_str(), ob("00fa0064.out").c_str()), 0);
    EXPECT_EQ(read_file(target), kHeader + kMsgA + kMsgB + kMsgC + kTerminator);

    // A source without messages only goes away.
    write_file(source, kHeader + kTerminator);
    ASSERT_EQ(packet_merge(source.c_str(), target.c_str()), 0);
    EXPECT_FALSE(file_exists(source));
    EXPECT_EQ(read_file(target), kHeader + kMsgA + kMsgB + kMsgC + kTerminator);
}

TEST_F(PacketTest, FailedMergeKeepsTheSourceAndCutsTheTargetBack) {
    const std::string source = ob("00FA0064.CUT"), target = ob("00FA0064.OUT");
    const std::string src = kHeader + kMsgB + kTerminator, dst = kHeader + kMsgA + kTerminator;
    for (long budget : {0L, 5L, static_cast<long>(kMsgB.size())}) {
        write_file(source, src);
        write_file(target, dst);
        fs_test_set_write_budget(budget);
        EXPECT_EQ(packet_merge(source.c_str(), target.c_str()), 1) << budget;
        fs_test_set_write_budget(-1);
        EXPECT_EQ(read_file(source), src) << budget;
        EXPECT_EQ(read_file(target), dst) << budget;
    }
    EXPECT_EQ(packet_merge(ob("NONE.CUT").c_str(), target.c_str()), 1);
    EXPECT_EQ(packet_merge(source.c_str(), ob("NONE.OUT").c_str()), 1);
    EXPECT_EQ(read_file(source), src);
}

// A write that fails after the new bytes are past the terminator, and a
// disk that fails every write and cut from then on, so that they cannot
// be taken back: readers still see the packet as it was, the call fails,
// and the log names what stays behind the terminator, the packet and why
// (a later run links those messages in, so they may leave twice).
TEST_F(PacketTest, ATakeBackThatFailsIsLogged) {
    const std::string source = ob("00FA0064.CUT"), dst = kHeader + kMsgA + kTerminator;
    StoredMsg m;
    m.text = "New\r";
    struct Case {
        const char* what;
        long fail_from;  // the write from which every write and cut fails
        std::function<int()> op;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"a merge: the byte that links the messages in", 3,
         [&] { return packet_merge(source.c_str(), packet_path.c_str()); },
         "Unable to take back the messages of " + source + " from " + packet_path},
        {"an added message: the byte that links it in", 2,
         [&] { return packet_add_message(packet_path.c_str()); },
         "Unable to take back the message to 2:250/100.0 from " + packet_path},
    };
    log_open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(source, kHeader + kMsgB + kTerminator);
        write_file(packet_path, dst);
        current(m);
        take_log(log_path);
        fs_test_fail_nth(c.fail_from, FS_OP_WRITE | FS_OP_TRUNCATE, FS_FAIL_FROM_THEN_ON);
        EXPECT_EQ(c.op(), 1);
        fs_test_fail_nth(0);
        const std::string now = read_file(packet_path);
        EXPECT_GT(now.size(), dst.size()) << "the failure left bytes behind the terminator";
        MailPacket packet;
        parse_packet(now, packet);
        ASSERT_EQ(packet.messages.size(), 1u) << "readers see the packet as it was";
        EXPECT_TRUE(file_exists(source));
        const std::string log = take_log(log_path);
        EXPECT_NE(log.find(c.logged + ": Input/output error\n"), std::string::npos) << log;
        msg_scan_next();
    }
    log_close();
}

const std::string kMsgD = packed(4, 100, 250, 250, 0, "D", "d", "v", "text d\r");

// The lines the packet layer logged about bytes behind a packet's end,
// without their time stamps.
std::string end_lines(const std::string& log) {
    std::string lines;
    for (size_t at = 0, next; at < log.size(); at = next + 1) {
        next = log.find('\n', at);
        if (next == std::string::npos) next = log.size();
        const std::string line = log.substr(at, next - at);
        if (line.find("after the end of packet") != std::string::npos)
            lines += line.substr(24) + "\n";
    }
    return lines;
}

// Bytes behind the first terminator: what an append cut short by a crash
// leaves (its messages written, the byte that links them in not yet), or
// what a failed write left there. Readers stop at that terminator, so
// anything appended behind those bytes would never be read. Before a
// packet is appended to, whole messages found there are linked in and the
// rest is cut off, and the log names the packet and says what was done; a
// packet merged into another, or copied under a new destination, takes its
// whole messages along, and so does the viewer's rewrite of a packet.
TEST_F(PacketTest, BytesBehindTheFirstTerminatorAreLinkedInOrCutOff) {
    const std::string b = kMsgB.substr(2), c = kMsgC.substr(2);  // without their type words
    const std::string long_name =
        packed(5, 100, 250, 250, 0, std::string(40, 'x'), "e", "w", "text e\r");
    struct Case {
        const char* what;
        std::string behind;  // after the header, message A and the terminator
        std::string linked;  // the messages readers then see after A
        int messages;        // linked in
        long cut;            // bytes cut off
    };
    const std::vector<Case> cases = {
        {"nothing", "", "", 0, 0},
        {"an append cut short", b + kTerminator, kMsgB, 1, 0},
        {"a batch cut short", b + w16(2) + c + kTerminator, kMsgB + kMsgC, 2, 0},
        {"a second append behind the first", b + kTerminator + c + kTerminator, kMsgB + kMsgC, 2,
         0},
        {"a message without its terminator", b, kMsgB, 1, 0},
        {"a message, then one cut off", b + w16(2) + c.substr(0, 40), kMsgB, 1, 40},
        {"garbage", "no packed message", "", 0, 17},
        {"zeros", std::string(64, '\0'), "", 0, 64},
        {"a name longer than its field", long_name.substr(2) + kTerminator, "", 0,
         static_cast<long>(long_name.size())},
    };
    auto log_lines = [](const Case& c, const char* linked, const char* cut,
                        const std::string& path) {
        std::string want;
        if (c.messages > 0)
            want += std::string(linked) + " " + std::to_string(c.messages) +
                    (c.messages == 1 ? " message" : " messages") +
                    " found after the end of packet " + path + "\n";
        if (c.cut > 0)
            want += std::string(cut) + " " + std::to_string(c.cut) +
                    " bytes after the end of packet " + path + ": no whole message\n";
        return want;
    };
    StoredMsg m;
    m.text = "New\r";
    current(m);
    const std::string new_message =
        packed(1, 100, 250, 250, 0, "Bob Receiver", "Ann Sender", "Hello", "New\r" + kVia);
    const std::string source = ob("00FA0064.CUT");
    log_open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string damaged = kHeader + kMsgA + kTerminator + c.behind;
        struct Run {
            const char* what;
            std::string source, target;  // before; "" for none
            std::function<int()> op;
            int added;         // messages the operation adds to A and those linked in
            std::string want;  // the target after
            std::string log;
        };
        const FtnAddress node = addr("2:250/100");
        const std::vector<Run> runs = {
            {"a message appended", "", damaged,
             [&] { return packet_add_message(packet_path.c_str()); }, 1,
             kHeader + kMsgA + c.linked + new_message + kTerminator,
             log_lines(c, "Linked in", "Cut off", packet_path)},
            {"merged into it", kHeader + kMsgD + kTerminator, damaged,
             [&] { return packet_merge(source.c_str(), packet_path.c_str()); }, 1,
             kHeader + kMsgA + c.linked + kMsgD + kTerminator,
             log_lines(c, "Linked in", "Cut off", packet_path)},
            {"merged into another", damaged, kHeader + kMsgD + kTerminator,
             [&] { return packet_merge(source.c_str(), packet_path.c_str()); }, 1,
             kHeader + kMsgD + kMsgA + c.linked + kTerminator,
             log_lines(c, "Merged", "Left out", source)},
            {"copied under a new destination", damaged, "",
             [&] { return packet_readdress(source.c_str(), packet_path.c_str(), &node); }, 0,
             kHeader + kMsgA + c.linked + kTerminator, log_lines(c, "Copied", "Left out", source)},
            {"written back by the viewer", "", damaged,
             [&] {
                 if (packet_load(packet_path.c_str()) != 0) return 1;
                 packet_loaded()->changed = 1;
                 return packet_unload();
             },
             0, kHeader + kMsgA + c.linked + kTerminator,
             log_lines(c, "Linked in", "Cut off", packet_path)},
        };
        for (const Run& r : runs) {
            SCOPED_TRACE(r.what);
            fs_remove(source.c_str());
            if (!r.source.empty()) write_file(source, r.source);
            fs_remove(packet_path.c_str());
            if (!r.target.empty()) write_file(packet_path, r.target);
            take_log(log_path);
            ASSERT_EQ(r.op(), 0);
            EXPECT_EQ(read_file(packet_path), r.want);
            EXPECT_FALSE(file_exists(source));
            MailPacket packet;
            ASSERT_TRUE(parse_packet(read_file(packet_path), packet))
                << "read whole, nothing after its end";
            EXPECT_EQ(packet.messages.size(), static_cast<size_t>(1 + c.messages + r.added));
            EXPECT_EQ(end_lines(take_log(log_path)), r.log);
        }
    }
    log_close();
}

// A write that fails and whose take-back fails too (the byte that links the
// message in is refused, then the cut): the message is left behind the
// terminator. The writer then trusts nothing it knew about the file's end:
// its next append, or closing it, takes those bytes back first, so the
// failed message is nowhere and the next one is read. The same for a cut
// that fails (a message taken back out of the packet).
TEST_F(PacketTest, AWriterTrustsNothingAfterAFailedWrite) {
    const std::string before = kHeader + kMsgA + kTerminator;
    const std::string failed =
        packed(1, 100, 250, 250, 0, "Bob Receiver", "Ann Sender", "Hello", "Failed\r" + kVia);
    const std::string next =
        packed(1, 100, 250, 250, 0, "Bob Receiver", "Ann Sender", "Hello", "Next\r" + kVia);
    struct Case {
        const char* what;
        bool cut;     // the failure is in taking the message back out
        bool reopen;  // the writer is closed and opened again before the next append
    };
    const std::vector<Case> cases = {
        {"append, then the next append", false, false},
        {"append, then closed and opened again", false, true},
        {"cut, then the next append", true, false},
        {"cut, then closed and opened again", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(packet_path, before);
        StoredMsg m;
        m.text = "Failed\r";
        current(m);
        PacketWriter writer;
        ASSERT_EQ(packet_writer_open(writer, packet_path.c_str()), 0);
        if (c.cut) {
            ASSERT_EQ(packet_writer_append(writer), 0);
            fs_test_fail_nth(1, FS_OP_TRUNCATE);  // the terminator goes back, the cut fails
            EXPECT_EQ(packet_writer_cut(writer, static_cast<long>(before.size())), 1);
        } else {
            fs_test_fail_nth(2, FS_OP_WRITE | FS_OP_TRUNCATE, 3);  // the link byte, then the cut
            EXPECT_EQ(packet_writer_append(writer), 1);
        }
        fs_test_fail_nth(0);
        EXPECT_EQ(read_file(packet_path), before + failed.substr(2) + kTerminator)
            << "the failure left the message behind the terminator";
        if (c.reopen) {
            EXPECT_EQ(packet_writer_close(writer), 0);
            EXPECT_EQ(read_file(packet_path), before);
            ASSERT_EQ(packet_writer_open(writer, packet_path.c_str()), 0);
        }
        msg_scan_next();
        m.text = "Next\r";
        current(m);
        ASSERT_EQ(packet_writer_append(writer), 0);
        EXPECT_EQ(packet_writer_close(writer), 0);
        EXPECT_EQ(read_file(packet_path), kHeader + kMsgA + next + kTerminator);
        msg_scan_next();
    }
}

TEST_F(PacketTest, ReaddressWritesTheNewDestinationIntoTheHeader) {
    const std::string source = ob("00FA0064.OUT"), target = ob("00690001.OUT");
    write_file(source, kHeader + kMsgA + kTerminator);
    FtnAddress via = addr("1:105/7.2");
    ASSERT_EQ(packet_readdress(source.c_str(), target.c_str(), &via), 0);
    EXPECT_FALSE(file_exists(source));
    std::string header = kHeader;
    // Origin 1:105/1 (our zone-1 address), destination 1:105/7.2.
    header.replace(0, 4, w16(1) + w16(7));
    header.replace(20, 4, w16(105) + w16(105));
    header.replace(34, 4, w16(1) + w16(1));
    header.replace(46, 8, w16(1) + w16(1) + w16(0) + w16(2));
    EXPECT_EQ(read_file(target), header + kMsgA + kTerminator);
}

TEST_F(PacketTest, ReaddressNeverOverwritesAndCleansUpAfterFailure) {
    const std::string source = ob("00FA0064.OUT"), target = ob("00690001.OUT");
    const std::string src = kHeader + kMsgA + kTerminator;
    write_file(source, src);
    write_file(target, "other mail");
    FtnAddress via = addr("1:105/7");
    EXPECT_EQ(packet_readdress(source.c_str(), target.c_str(), &via), 1);
    EXPECT_EQ(read_file(target), "other mail");
    EXPECT_EQ(read_file(source), src);
    fs_remove(target.c_str());
    fs_test_set_write_budget(70);
    EXPECT_EQ(packet_readdress(source.c_str(), target.c_str(), &via), 1);
    fs_test_set_write_budget(-1);
    EXPECT_FALSE(file_exists(target));
    EXPECT_EQ(read_file(source), src);
}

TEST_F(PacketTest, LoadResults) {
    struct Case {
        const char* what;
        std::string content;
        int result, count;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"short header", kHeader.substr(0, 40), 2, 0, false},
        {"no message", kHeader + kTerminator, 1, 0, false},
        {"header only", kHeader, 1, 0, true},
        {"fixed bytes cut short", kHeader + kMsgA.substr(0, 20), 1, 0, true},
        {"two messages", kHeader + kMsgA + kMsgB + kTerminator, 0, 2, false},
        {"no terminator", kHeader + kMsgA + kMsgB, 0, 2, true},
        {"second message cut short", kHeader + kMsgA + kMsgB.substr(0, 10), 0, 1, true},
        {"text cut short", kHeader + kMsgA.substr(0, kMsgA.size() - 3), 0, 1, true},
    };
    for (const Case& c : cases) {
        write_file(packet_path, c.content);
        bool cut = !c.cut;
        EXPECT_EQ(packet_load(packet_path.c_str(), &cut), c.result) << c.what;
        EXPECT_EQ(cut, c.cut) << c.what;
        LoadedPacket* p = packet_loaded();
        EXPECT_EQ(p ? p->count : 0, c.count) << c.what;
        packet_unload();
    }
    EXPECT_EQ(packet_load(ob("MISSING.OUT").c_str()), 2);

    write_file(packet_path, kHeader + kMsgA + kMsgB + kTerminator);
    ASSERT_EQ(packet_load(packet_path.c_str()), 0);
    LoadedPacket* p = packet_loaded();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p->header), 58), kHeader);
    LoadedMessage* b = p->first->next;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->previous, p->first);
    EXPECT_EQ(b->orig_node, 2);
    EXPECT_EQ(b->attribute, 1);
    EXPECT_STREQ(b->to, "B");
    EXPECT_STREQ(b->from, "b");
    EXPECT_STREQ(b->subject, "t");
    EXPECT_EQ(std::string(b->date, 20), kDate);
    EXPECT_STREQ(b->first_line->text, "text b\n");
}

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

std::vector<std::string> loaded_lines(const LoadedMessage* m) {
    std::vector<std::string> lines;
    for (const TextLine* l = m->first_line; l; l = l->next) {
        std::string s = l->text;
        EXPECT_EQ(s.back(), '\n');
        lines.push_back(s.substr(0, s.size() - 1));
        if (l->next) {
            EXPECT_EQ(l->next->previous, l);
        }
    }
    return lines;
}

TEST_F(PacketTest, TextIntoLines) {
    const std::string a70(70, 'a'), b19(19, 'b');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"100 characters without blanks",
         std::string(100, 'x') + "\r",
         {std::string(78, 'x'), std::string(22, 'x')}},
        {"the only blank is the 71st character", a70 + " " + b19 + "\r", {a70, b19}},
        {"79 characters and the NUL", std::string(79, 'y'), {std::string(78, 'y'), "y"}},
        {"carriage returns end lines", "one\rtwo\r\rfour", {"one", "two", "", "four"}},
        {"line feeds and soft returns are dropped; a feed after the last return leaves an empty "
         "line",
         "a\nb\x8d"
         "c\r\n",
         {"abc", ""}},
        {"a blank too far back splits the word",
         std::string(50, 'c') + " " + std::string(40, 'd'),
         {std::string(50, 'c') + " " + std::string(27, 'd'), std::string(13, 'd')}},
        {"a full line ending in a blank",
         std::string(77, 'e') + " f",
         {std::string(77, 'e') + " ", "f"}},
        {"exactly 78 then a carriage return",
         std::string(60, 'g') + " " + std::string(17, 'h') + "\r",
         {std::string(60, 'g') + " " + std::string(17, 'h')}},
        {"empty text", "", {""}},
        // The set of the CHRS kludge decides what a character is.
        {"UTF-8: 78 characters of two bytes fit a line; no character is cut",
         "\x01"
         "CHRS: UTF-8 4\r" +
             repeated("\xd0\xb6", 80),
         {"\x01"
          "CHRS: UTF-8 4",
          repeated("\xd0\xb6", 78), repeated("\xd0\xb6", 2)}},
        {"UTF-8 keeps 0x8D, a continuation byte of \"\xd1\x8d\"",
         "\x01"
         "CHRS: UTF-8 4\r\xd1\x8d\r",
         {"\x01"
          "CHRS: UTF-8 4",
          "\xd1\x8d"}},
        {"CP866 keeps 0x8D, the letter N",
         "\x01"
         "CHRS: CP866 2\r\x8d\xa5\xe2\r",
         {"\x01"
          "CHRS: CP866 2",
          "\x8d\xa5\xe2"}},
        {"CODEPAGE 866 as well",
         "\x01"
         "CODEPAGE: 866\r\x8d\r",
         {"\x01"
          "CODEPAGE: 866",
          "\x8d"}},
    };
    for (const Case& c : cases) {
        write_file(packet_path,
                   kHeader + packed(1, 2, 3, 4, 0, "t", "f", "s", c.text) + kTerminator);
        ASSERT_EQ(packet_load(packet_path.c_str()), 0) << c.what;
        EXPECT_EQ(loaded_lines(packet_loaded()->first), c.lines) << c.what;
        packet_unload();
    }
}

TEST_F(PacketTest, KludgeLinesOfALoadedMessage) {
    struct Case {
        const char* what;
        std::string text;
        // origin point, destination point, via net, via node, origin zone,
        // destination zone, destination net, destination node
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        {"none", "hello\r", {0, 0, 0, 0, 0, 0, 250, 100}},
        {"points", "\001FMPT 4\r\001TOPT 9\r", {4, 9, 0, 0, 0, 0, 250, 100}},
        {"MSGID", "\001MSGID: 2:250/1 abcd\r", {0, 0, 0, 0, 2, 2, 250, 100}},
        {"INTL for the packed destination",
         "\001INTL 2:250/100 1:105/1\r",
         {0, 0, 0, 0, 1, 2, 250, 100}},
        {"INTL for another node: routed",
         "\001INTL 3:33/3 2:250/1\r\001MSGID: 7:7/7 x\r",
         {0, 0, 250, 100, 2, 3, 33, 3}},
        {"FLAGS and MSGTO change nothing",
         "\001FLAGS DIR\r\001MSGTO: 5:5/5\r",
         {0, 0, 0, 0, 0, 0, 250, 100}},
    };
    for (const Case& c : cases) {
        write_file(packet_path,
                   kHeader + packed(1, 100, 250, 250, 0, "t", "f", "s", c.text) + kTerminator);
        ASSERT_EQ(packet_load(packet_path.c_str()), 0) << c.what;
        const LoadedMessage* m = packet_loaded()->first;
        std::vector<int> got = {m->orig_point, m->dest_point, m->via_net,  m->via_node,
                                m->orig_zone,  m->dest_zone,  m->dest_net, m->dest_node};
        EXPECT_EQ(got, c.want) << c.what;
        packet_unload();
    }
}

TEST_F(PacketTest, UnloadWritesThePacketBackWithoutDeletedMessages) {
    write_file(packet_path, kHeader + kMsgA + kMsgB + kMsgC + kTerminator);
    ASSERT_EQ(packet_load(packet_path.c_str()), 0);
    packet_loaded()->first->next->deleted = 1;
    packet_loaded()->changed = 1;
    packet_unload();
    EXPECT_EQ(read_file(packet_path), kHeader + kMsgA + kMsgC + kTerminator);
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00FA0064.OUT"}) << "no temporary file left";

    // Unchanged: the file is not touched.
    ASSERT_EQ(packet_load(packet_path.c_str()), 0);
    packet_loaded()->first->deleted = 1;
    packet_unload();
    EXPECT_EQ(read_file(packet_path), kHeader + kMsgA + kMsgC + kTerminator);

    // Every message deleted: the packet is gone.
    ASSERT_EQ(packet_load(packet_path.c_str()), 0);
    for (LoadedMessage* m = packet_loaded()->first; m; m = m->next) m->deleted = 1;
    packet_loaded()->changed = 1;
    packet_unload();
    EXPECT_FALSE(file_exists(packet_path));
    EXPECT_TRUE(list_dir(out).empty());
}

TEST_F(PacketTest, PurgeKeepsMessagesAppendedSinceLoading) {
    write_file(packet_path, kHeader + kMsgA + kMsgB + kTerminator);
    ASSERT_EQ(packet_load(packet_path.c_str()), 0);
    write_file(packet_path, kHeader + kMsgA + kMsgB + kMsgC + kTerminator);  // the packer was here
    packet_loaded()->first->deleted = 1;
    packet_loaded()->changed = 1;
    packet_unload();
    EXPECT_EQ(read_file(packet_path), kHeader + kMsgB + kMsgC + kTerminator);
}

TEST_F(PacketTest, FailedPurgeLeavesThePacketAsItWas) {
    const std::string content = kHeader + kMsgA + kMsgB + kTerminator;
    write_file(packet_path, content);
    // A full disk while the copy is written.
    ASSERT_EQ(packet_load(packet_path.c_str()), 0);
    packet_loaded()->first->deleted = 1;
    fs_test_set_write_budget(70);
    EXPECT_EQ(packet_purge(), 1);
    fs_test_set_write_budget(-1);
    packet_unload();
    EXPECT_EQ(read_file(packet_path), content);
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00FA0064.OUT"});
}

}  // namespace
