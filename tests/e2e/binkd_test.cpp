// binkd sends what Pelto put into the outbound: packets of every flavour,
// attached files with their after-sending actions, request lists; and
// Pelto waits for binkd's busy flag.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <thread>

#include "e2e/e2e_fixture.h"

namespace {

// "^AVia Pelto V3.01P 2:250/100.0@fidonet, Dec 16 1995 at 09:05" and a CR:
// letters and digits where the pattern has 'A' and '9'.
bool is_via_line(const std::string& line) {
    const std::string prefix = "\x01Via Pelto V3.01P 2:250/100.0@fidonet, ";
    const std::string stamp = "Aaa 99 9999 at 99:99\r";
    if (line.size() != prefix.size() + stamp.size() || line.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = 0; i < stamp.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[prefix.size() + i]);
        bool ok = stamp[i] == '9'   ? isdigit(c)
                  : stamp[i] == 'A' ? isupper(c)
                  : stamp[i] == 'a' ? islower(c)
                                    : c == static_cast<unsigned char>(stamp[i]);
        if (!ok) return false;
    }
    return true;
}

// The packet's messages by subject.
std::map<std::string, PackedMessage> by_subject(const MailPacket& p) {
    std::map<std::string, PackedMessage> out;
    for (const PackedMessage& m : p.messages) out[m.subject] = m;
    return out;
}

// Every packet of A's outbound holds exactly the stored messages meant for
// it, each with its header fields, its text and Pelto's Via line after it.
void expect_packets(const std::map<std::string, std::string>& outbound,
                    const std::map<std::string, std::vector<StoredMessage>>& expected) {
    for (const auto& [ext, messages] : expected) {
        SCOPED_TRACE("00FA00C8." + ext);
        auto it = outbound.find("00FA00C8." + ext);
        ASSERT_NE(it, outbound.end());
        MailPacket packet;
        ASSERT_TRUE(parse_packet(it->second, packet));
        EXPECT_EQ(packet.packet_type, 2);
        EXPECT_EQ(packet.product_low, 0xC6);
        EXPECT_EQ(packet.capability, 1);
        EXPECT_EQ(std::vector<int>({packet.orig_zone, packet.orig_net, packet.orig_node}),
                  std::vector<int>({2, 250, 100}));
        EXPECT_EQ(std::vector<int>({packet.dest_zone, packet.dest_net, packet.dest_node}),
                  std::vector<int>({2, 250, 200}));
        auto packed = by_subject(packet);
        ASSERT_EQ(packed.size(), messages.size());
        for (const StoredMessage& m : messages) {
            SCOPED_TRACE(m.subject);
            ASSERT_EQ(packed.count(m.subject), 1u);
            const PackedMessage& p = packed[m.subject];
            EXPECT_EQ(p.from, m.from);
            EXPECT_EQ(p.to, m.to);
            EXPECT_EQ(p.date, m.date);
            EXPECT_EQ(std::vector<int>({p.orig_net, p.orig_node, p.dest_net, p.dest_node}),
                      std::vector<int>({m.orig_net, m.orig_node, m.dest_net, m.dest_node}));
            EXPECT_EQ(p.attribute, m.attribute & 0x7011);
            ASSERT_EQ(p.text.compare(0, m.text.size(), m.text), 0) << p.text;
            EXPECT_TRUE(is_via_line(p.text.substr(m.text.size()))) << p.text.substr(m.text.size());
        }
    }
}

bool ends_with_ci(const std::string& name, const std::string& ext) {
    if (name.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (tolower(static_cast<unsigned char>(name[name.size() - ext.size() + i])) != ext[i])
            return false;
    return true;
}

// The names that end in `ext` (lower case), case ignored.
std::vector<std::string> with_ext(const std::vector<std::string>& names, const std::string& ext) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (ends_with_ci(n, ext)) out.push_back(n);
    return out;
}

// Packets of any flavour: *.?ut, case ignored.
std::vector<std::string> packets(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (n.size() > 4 && ends_with_ci(n, "ut") && n[n.size() - 4] == '.') out.push_back(n);
    return out;
}

// The flag files binkd logged as created ("created /path/00fa00c8.bsy").
std::vector<std::string> flags_created(const std::string& log) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = log.find("] created ", pos)) != std::string::npos) {
        pos += 10;
        size_t end = log.find_first_of(" \r\n", pos);
        std::string path =
            log.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (ends_with_ci(path, ".bsy") || ends_with_ci(path, ".csy")) out.push_back(path);
    }
    return out;
}

}  // namespace

TEST_F(PeerTest, BinkdSendsEverythingPeltoQueuedAndActsOnTheFlowFileLines) {
    REQUIRE_PEER(binkd_program());
    std::vector<SampleMail> mail = sample_mail();
    write_messages(mail);
    write_attached_files();
    std::map<std::string, std::string> matrix = snapshot(a_netmail);
    std::map<std::string, std::string> files = snapshot(a_files);

    // Packing: one packet per flavour, a flow file per attach flavour, and
    // the request list.
    ProcessResult r = pelto({"matrix"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::map<std::string, std::vector<StoredMessage>> expected;
    for (const SampleMail& m : mail) {
        StoredMessage s;
        ASSERT_TRUE(parse_stored_message(matrix.at(m.file), s));
        expected[m.packet_ext].push_back(s);
    }
    auto packed = snapshot(a.outbound);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : packed) names.push_back(name);
    EXPECT_EQ(names, std::vector<std::string>({"00FA00C8.CLO", "00FA00C8.CUT", "00FA00C8.DUT",
                                               "00FA00C8.FLO", "00FA00C8.HLO", "00FA00C8.HUT",
                                               "00FA00C8.OUT", "00FA00C8.REQ"}));
    expect_packets(packed, expected);
    EXPECT_EQ(packed["00FA00C8.CLO"], "^" + file_path("kfs.bin") + "\n");
    EXPECT_EQ(packed["00FA00C8.HLO"], "#" + file_path("tfs.bin") + "\n");
    EXPECT_EQ(packed["00FA00C8.FLO"], file_path("plain.bin") + "\n");
    EXPECT_EQ(packed["00FA00C8.REQ"], "FILES.LST\r\nNEWFILES.ZIP\r\n");

    // The route file polls B, attaches a file to it and turns its Direct
    // mail into Crash mail.
    write_file(a.dir + "/route.cfg", "GLOBAL\nPOLL Crash 2:250/200\nFILE-ATTACH Normal " +
                                         file_path("route.bin") +
                                         " 2:250/200\nCHANGE Direct Crash 2:250/200\n");
    r = pelto({"schedule"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string log = read_file(a.dir + "/pelto.log");
    EXPECT_NE(log.find("Polling type CRASH :"), std::string::npos) << log;
    EXPECT_NE(log.find("Changing DIRECT to CRASH for :"), std::string::npos) << log;
    auto queued = snapshot(a.outbound);
    EXPECT_EQ(queued.count("00FA00C8.DUT"), 0u);
    expected["CUT"].insert(expected["CUT"].end(), expected["DUT"].begin(), expected["DUT"].end());
    expected.erase("DUT");
    expect_packets(queued, expected);
    EXPECT_EQ(queued["00FA00C8.FLO"],
              file_path("plain.bin") + "\n" + file_path("route.bin") + "\n");
    EXPECT_EQ(queued.size(), 7u);

    // One session A -> B.
    ASSERT_TRUE(binkd_session()) << read_file(a.log());

    // B holds every packet byte for byte (binkd gives packets and request
    // lists names of its own), every attached file and the request list.
    std::vector<std::string> inbound = list_dir(b.inbound);
    std::multiset<std::string> received, sent;
    for (const std::string& n : with_ext(inbound, ".pkt"))
        received.insert(read_file(b.inbound + "/" + n));
    for (const char* ext : {"CUT", "HUT", "OUT"})
        sent.insert(queued["00FA00C8." + std::string(ext)]);
    EXPECT_EQ(received.size(), 3u);
    EXPECT_TRUE(received == sent) << "packets at B differ from those Pelto queued";
    std::vector<std::string> requests = with_ext(inbound, ".req");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(read_file(b.inbound + "/" + requests[0]), queued["00FA00C8.REQ"]);
    for (const char* name : {"kfs.bin", "tfs.bin", "plain.bin", "route.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(b.inbound + "/" + name), files.at(name));
    }
    EXPECT_EQ(inbound.size(), 8u);

    // At A: "^" deleted, "#" truncated, plain lines left; the outbound is
    // empty (packets, flow files, request list and binkd's flags gone).
    EXPECT_FALSE(file_exists(file_path("kfs.bin")));
    ASSERT_TRUE(file_exists(file_path("tfs.bin")));
    EXPECT_EQ(read_file(file_path("tfs.bin")), "");
    EXPECT_EQ(read_file(file_path("plain.bin")), files.at("plain.bin"));
    EXPECT_EQ(read_file(file_path("route.bin")), files.at("route.bin"));
    EXPECT_EQ(list_dir(a.outbound), std::vector<std::string>());
}

// binkd marks a node busy with a flag named after the node's base name in
// lower case ("00fa00c8.bsy"); "00fa00c8.csy" only while it calls. While
// such a flag stands in A's outbound, `pelto pack` waits and writes no
// packet; once binkd's flag is gone it packs.
TEST_F(PeerTest, PackWaitsWhileBinkdsBusyFlagForTheNodeExists) {
    REQUIRE_PEER(binkd_program());
    std::vector<SampleMail> mail = sample_mail();
    write_messages({mail[0]});
    ASSERT_EQ(pelto({"matrix"}).exit_code, 0);
    ASSERT_TRUE(binkd_session()) << read_file(a.log());

    // The flags binkd itself made for B during the session.
    std::vector<std::string> flags = flags_created(read_file(a.log()));
    std::vector<std::string> busy = with_ext(flags, ".bsy");
    ASSERT_EQ(busy.size(), 1u) << read_file(a.log());
    EXPECT_EQ(busy[0], a.outbound + "/00fa00c8.bsy");
    EXPECT_EQ(with_ext(flags, ".csy"), std::vector<std::string>({a.outbound + "/00fa00c8.csy"}));

    // binkd's flag again, as binkd writes it (its process id and a line end).
    write_messages({mail[3]});
    write_file(busy[0], std::to_string(getpid()) + "\n");
    Child packer;
    ChildGuard stop(packer);
    ASSERT_TRUE(child_start(packer, program_path("pelto"), {"pack"}, a.dir, a.dir + "/pelto.out",
                            a.dir + "/pelto.err"));
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(child_running(packer))
            << "pelto ended while the flag stood: " << read_file(packer.out_path);
        ASSERT_EQ(packets(list_dir(a.outbound)), std::vector<std::string>())
            << "pelto wrote a packet while binkd's flag stood";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(unlink(busy[0].c_str()), 0);
    ASSERT_TRUE(child_wait(packer, 20000)) << "pelto still waits after the flag went";
    EXPECT_EQ(packer.exit_code, 0);
    EXPECT_NE(read_file(packer.out_path).find("Waiting"), std::string::npos)
        << read_file(packer.out_path);
    MailPacket packet;
    ASSERT_TRUE(parse_packet(read_file(outbound_file("00FA00C8.OUT")), packet));
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].subject, "Normal from a point");
    // Pelto's own flag, held while it wrote, is gone too.
    EXPECT_EQ(list_dir(a.outbound), std::vector<std::string>({"00FA00C8.OUT"}));
}
