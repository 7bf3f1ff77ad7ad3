// A failed write, flush, rename or create at every point of the operations
// that change mail on disk: packing, merging, readdressing and purging
// packets. After each failure every message is where it was or where it
// went, exactly once and whole, and the failure is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/log.h"
#include "netmail/message.h"
#include "netmail/netmail_fixture.h"
#include "netmail/packet.h"
#include "outbound/operations.h"
#include "packer/packer.h"
#include "platform/fs.h"
#include "support/failure_sweep.h"
#include "support/ftn_files.h"
#include "support/test_support.h"

namespace {

namespace stdfs = std::filesystem;

constexpr uint16_t F_ATT = MSG_FILE_ATTACHED, F_REQ = MSG_FILE_REQUEST;

// Every file under `root` whose name ends in `suffix` (case ignored).
std::map<std::string, std::string> files_ending(const std::string& root,
                                                const std::string& suffix) {
    std::map<std::string, std::string> found;
    for (const auto& [path, bytes] : sweep_files(root)) {
        std::string name = stdfs::path(path).filename().string();
        if (name.size() < suffix.size()) continue;
        bool match = true;
        for (size_t i = 0; i < suffix.size(); ++i)
            match = match &&
                    toupper(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) ==
                        toupper(static_cast<unsigned char>(suffix[i]));
        if (match) found[path] = bytes;
    }
    return found;
}

// Messages in every packet of the outbound whose text holds `token`; a
// packet that does not parse whole fails the test.
int packed_count(const std::string& outbound, const std::string& token) {
    int n = 0;
    for (const auto& [name, bytes] : files_ending(outbound, "")) {
        if (!sweep_is_packet(name)) continue;
        MailPacket packet;
        EXPECT_TRUE(parse_packet(bytes, packet)) << name << " is not a whole packet";
        for (const PackedMessage& m : packet.messages) n += sweep_contains(m.text, token) ? 1 : 0;
    }
    return n;
}

// Lines equal to `line` in every file of the outbound ending in `suffix`;
// a file that ends inside a line fails the test.
int line_count(const std::string& outbound, const std::string& suffix, const std::string& line,
               const std::string& end) {
    int n = 0;
    for (const auto& [name, text] : files_ending(outbound, suffix)) {
        if (sweep_is_packet(name)) continue;
        EXPECT_TRUE(text.empty() || text.ends_with(end)) << name << " ends inside a line";
        for (size_t at = 0; (at = text.find(line + end, at)) != std::string::npos;
             at += line.size())
            n += at == 0 || text[at - 1] == '\n' ? 1 : 0;
    }
    return n;
}

// A stored message of a sweep and the token its text holds.
struct Stored {
    std::string name, token;
    StoredMsg msg;
    std::vector<std::string> lines;  // flow or request lines it adds
    std::string bytes;
};

// True when the message left: marked sent, or deleted when kill/sent, and
// then in a packet under `outbound` exactly once. Otherwise it is in the
// area as it was, in no packet, and `log` says why.
bool left(const Stored& s, const std::string& matrix, const std::string& outbound,
          const std::string& log) {
    const std::string path = matrix + "/" + s.name;
    const bool present = file_exists(path);
    const bool sent = present && (le16_at(read_file(path), 186) & MSG_SENT);
    const bool done = sent || !present;
    EXPECT_TRUE(present || (s.msg.attribute & MSG_KILL_SENT)) << s.name << " lost";
    if (!done) {
        EXPECT_EQ(read_file(path), s.bytes) << s.name << " changed";
        EXPECT_TRUE(sweep_contains(log, "PELTO Unable to pack " + path + " for ") ||
                    sweep_contains(log, "PELTO Unable to mark " + path + " sent: "))
            << log;
    }
    EXPECT_EQ(packed_count(outbound, s.token), done ? 1 : 0) << s.name;
    return done;
}

// Message number `i` of an area, to `node`, its text "Body i".
Stored numbered(int i, int node, uint16_t attribute = 0) {
    Stored s;
    s.name = std::to_string(i + 1) + ".MSG";
    s.token = "Body " + std::to_string(i);
    s.msg.dest_node = node;
    s.msg.attribute = attribute;
    s.msg.text = s.token + "\r";
    s.bytes = stored_message_bytes(s.msg);
    return s;
}

// The numbers of the numbered messages in a packet, in the packet's order.
std::string numbers_in(const MailPacket& packet) {
    std::string numbers;
    for (const PackedMessage& m : packet.messages) numbers += m.text.substr(5, 1);
    return numbers;
}

class PackSweep : public LoggedNetmailTest {
  protected:
    // A fresh area holding `area` and an empty outbound.
    void lay_out(const std::vector<Stored>& area) {
        sweep_reset_dir(matrix);
        sweep_reset_dir(out);
        for (const Stored& s : area) write_file(matrix + "/" + s.name, s.bytes);
        take_log();
    }
    // Sweeps a packing run over an area of `total` messages. `check` says
    // how many left; a clean run packs all of them, and an ordinary run
    // after a failed one packs the rest.
    static void sweep_packing(const std::function<void()>& prepare,
                              const std::function<void()>& run,
                              const std::function<int(bool rerun)>& check, int total) {
        failure_sweep({.prepare = prepare,
                       .run = run,
                       .check =
                           [&](const SweepPoint& p) {
                               int packed = check(false);
                               if (!p.failed) {
                                   EXPECT_EQ(packed, total);
                               }
                           },
                       .rerun =
                           [&](const SweepPoint&) {
                               run();
                               EXPECT_EQ(check(true), total) << "left for good";
                           }});
    }
};

struct PackCase {
    const char* what;
    uint16_t attribute;
    std::string subject;
    std::string kludges;
    std::vector<std::string> lines;  // flow or request lines the message adds
    const char* list;                // their file's ending
    const char* line_end;
    bool adept = false;
};

// Packing a message of each kind beside a plain one for another node, into a
// node's packet
// that already holds a message: each message is either unsent in the area,
// untouched, with nothing of it in the outbound, or packed exactly once with
// all its lines and marked (or deleted for kill/sent). A message left is
// logged with its file and the reason and the run ends with 4; the next
// ordinary run packs it.
TEST_F(PackSweep, PackingAMessage) {
    const std::vector<PackCase> cases = {
        {"plain netmail", 0, "Hello", "", {}, "LO", "\n"},
        {"file attach", F_ATT, "ONE.ZIP TWO.ZIP", "", {"ONE.ZIP", "TWO.ZIP"}, "LO", "\n"},
        {"kill/sent attach", F_ATT | MSG_KILL_SENT, "ONE.ZIP", "", {"ONE.ZIP"}, "LO", "\n"},
        {"file request", F_REQ, "FILES NEWFILES", "", {"FILES", "NEWFILES"}, ".REQ", "\r\n"},
        {"attach to a point", F_ATT, "ONE.ZIP", "\001TOPT 5\r", {"ONE.ZIP"}, "LO", "\n"},
        {"AdeptXBBS netmail", 0, "Hello", "", {}, "", "\n", true},
        {"AdeptXBBS file attach",
         F_ATT,
         "ONE.ZIP TWO.ZIP",
         "",
         {"ONE.ZIP", "TWO.ZIP"},
         "",
         "\n",
         true},
    };
    // The packet the node has before the run: one message of an earlier run.
    StoredMsg earlier;
    earlier.text = "Earlier mail\r";
    std::string old_packets[2];
    for (int adept_layout = 0; adept_layout < 2; ++adept_layout) {
        config.adept = adept_layout;
        put_message("9.MSG", earlier);
        ASSERT_EQ(pack_matrix(1), 0);
        old_packets[adept_layout] =
            read_file(adept_layout ? ad("P.2.250.100.0.fidonet") : ob("00FA0064.OUT"));
        ASSERT_GT(old_packets[adept_layout].size(), 60u);
        sweep_reset_dir(matrix);
    }

    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.what);
        config.adept = c.adept ? 1 : 0;
        const std::string root = c.adept ? adept : out;
        const std::string node_packet = c.adept ? ad("P.2.250.100.0.fidonet") : ob("00FA0064.OUT");
        const std::string& old_packet = old_packets[c.adept ? 1 : 0];
        std::vector<Stored> area(2);
        area[0].name = "1.MSG";
        area[0].token = "Body of one";
        area[0].msg.attribute = c.attribute;
        area[0].msg.subject = c.subject;
        area[0].msg.text = c.kludges + "Body of one\r";
        area[0].lines = c.lines;
        area[1].name = "2.MSG";
        area[1].token = "Body of two";
        area[1].msg.text = "Body of two\r";
        area[1].msg.dest_node = 200;  // another node: a packet made by the run
        for (Stored& s : area) s.bytes = stored_message_bytes(s.msg);
        int rc = -1;
        std::string log;

        auto prepare = [&] {
            sweep_reset_dir(matrix);
            sweep_reset_dir(root);
            write_file(node_packet, old_packet);
            if (c.adept) write_file(ad("N.2.250.100.0.fidonet"), "");  // the earlier run's flag
            for (const Stored& s : area) write_file(matrix + "/" + s.name, s.bytes);
            take_log();
        };
        auto run = [&] { rc = pack_matrix(0); };
        // Returns how many messages of the area are packed.
        auto check = [&](bool) {
            log = take_log();
            int packed = 0;
            EXPECT_EQ(packed_count(root, "Earlier mail"), 1) << "the packet's old message";
            const std::string now = read_file(node_packet);
            EXPECT_EQ(now.substr(0, old_packet.size() - 2),
                      old_packet.substr(0, old_packet.size() - 2))
                << "the packet's old bytes";
            for (const Stored& s : area) {
                const bool done = left(s, matrix, root, log);
                for (const std::string& line : s.lines)
                    EXPECT_EQ(line_count(root, c.list, line, c.line_end), done ? 1 : 0)
                        << s.name << ": " << line;
                packed += done ? 1 : 0;
            }
            if (c.adept) {
                // The mailer sends an AdeptXBBS packet only with a flow file beside it.
                for (const std::string& name : list_dir(adept)) {
                    if (!name.starts_with("P.")) continue;
                    EXPECT_TRUE(file_exists(ad("N" + name.substr(1)))) << name << " waits unseen";
                }
            }
            // A marker newer than the run's start would hide messages
            // written during the run from every later run.
            const std::string marker = matrix + "/PELTO.MRK";
            EXPECT_TRUE(!file_exists(marker) || get_mtime(marker) <= kTestNow)
                << "marker left in the future";
            const bool all = packed == static_cast<int>(area.size());
            EXPECT_EQ(rc, all ? 0 : 4) << log;
            if (!all) {
                EXPECT_TRUE(sweep_contains(log, "No space left on device") ||
                            sweep_contains(log, "Input/output error"))
                    << log;
            }
            return packed;
        };
        sweep_packing(prepare, run, check, static_cast<int>(area.size()));
    }
}

// Plain netmail to nodes whose packets are open waits and is written one
// append per packet, then marked in the order of the scan. A failure in
// any of those appends, marks and deletions, or in taking a message whose
// mark failed back out of the middle of its packet, leaves every message
// packed exactly once and marked (or deleted), or untouched and nowhere in
// the outbound; the packets stay whole and in the order of the scan.
TEST_F(PackSweep, PackingMessagesThatWait) {
    std::vector<Stored> area;
    const int nodes[] = {100, 200, 100, 100, 200, 100};
    for (int i = 0; i < 6; ++i) area.push_back(numbered(i, nodes[i], i == 3 ? MSG_KILL_SENT : 0));
    int rc = -1;
    auto run = [&] { rc = pack_matrix(0); };
    // A rerun adds what the failed run left behind what it packed; within a
    // run the packets follow the scan.
    auto check = [&](bool rerun) {
        const std::string log = take_log();
        int packed = 0;
        for (const Stored& s : area) packed += left(s, matrix, out, log) ? 1 : 0;
        for (const auto& [name, bytes] : files_ending(out, ".OUT")) {
            MailPacket packet;
            if (rerun || !parse_packet(bytes, packet)) continue;  // packed_count has said so
            const std::string order = numbers_in(packet);
            EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << name << ": " << order;
        }
        const bool all = packed == static_cast<int>(area.size());
        EXPECT_EQ(rc, all ? 0 : 4) << log;
        return packed;
    };
    sweep_packing([&] { lay_out(area); }, run, check, static_cast<int>(area.size()));
}

// The system takes the first byte of every write in place alone, so a
// failure can stop a write part-way, a mark included; two writes in a row
// fail, at every point, so that the mark's second try fails too. A message
// whose mark stopped after its first byte must not count as unmarked while
// its sent bit is in the file (its copy cut back, the message lost), nor as
// marked while it is not. Each message is packed once and marked, or
// untouched and nowhere, and the next ordinary run packs the rest.
TEST_F(PackSweep, PackingWithShortWrites) {
    std::vector<Stored> area;
    const int nodes[] = {100, 200, 100};
    for (int i = 0; i < 3; ++i) area.push_back(numbered(i, nodes[i], i == 2 ? MSG_KILL_SENT : 0));
    long count = 0;
    auto run = [&](long fail) {
        fs_test_set_write_chunk(1);
        fs_test_fail_nth(fail, FS_OP_WRITE, fail + 1);
        const int rc = pack_matrix(0);
        count = fs_test_operations();
        fs_test_fail_nth(0);
        fs_test_set_write_chunk(0);
        return rc;
    };
    auto packed = [&] {
        const std::string log = take_log();
        int n = 0;
        for (const Stored& s : area) n += left(s, matrix, out, log) ? 1 : 0;
        return n;
    };
    lay_out(area);
    ASSERT_EQ(run(LONG_MAX - 1), 0);
    ASSERT_EQ(packed(), 3);
    const long writes = count;
    ASSERT_GT(writes, 6);
    for (long n = 1; n <= writes && !HasFailure(); ++n) {
        SCOPED_TRACE("failing writes " + std::to_string(n) + " and " + std::to_string(n + 1));
        lay_out(area);
        const int rc = run(n);
        const int done = packed();
        EXPECT_EQ(rc, done == 3 ? 0 : 4);
        EXPECT_EQ(run(0), 0);
        EXPECT_EQ(packed(), 3) << "left for good";
    }
}

// Two failed writes in one run, at every pair of points, for a batch of
// messages to one node: after a message whose mark failed is taken out of
// the middle of the packet and the later ones are written again in its
// place, a second failure must still take out the right bytes. Only a
// take-back that itself failed (and says so in the log) may leave a
// message in the packet unmarked.
TEST_F(PackSweep, TwoFailuresAmongTheWritesOfABatch) {
    std::vector<Stored> area;
    for (int i = 0; i < 5; ++i) area.push_back(numbered(i, 100));
    lay_out(area);
    fs_test_fail_nth(LONG_MAX, FS_OP_WRITE);
    ASSERT_EQ(pack_matrix(0), 0);
    const long count = fs_test_operations();
    fs_test_fail_nth(0);
    // A take-back adds writes of its own: the second point may lie past a
    // clean run's count.
    for (long first = 1; first <= count && !HasFailure(); ++first) {
        for (long second = first + 1; second <= count + 4 && !HasFailure(); ++second) {
            SCOPED_TRACE("failing writes " + std::to_string(first) + " and " +
                         std::to_string(second));
            lay_out(area);
            fs_test_fail_nth(first, FS_OP_WRITE, second);
            pack_matrix(0);
            fs_test_fail_nth(0);
            const std::string log = take_log();
            for (const Stored& s : area) {
                if (!sweep_contains(log, "Unable to take back " + matrix + "/" + s.name))
                    left(s, matrix, out, log);
            }
            MailPacket packet;
            ASSERT_TRUE(parse_packet(read_file(ob("00FA0064.OUT")), packet)) << log;
            const std::string order = numbers_in(packet);
            EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << order;
        }
    }
}

// Messages whose text holds `token` in the packets under `outbound` as
// their readers see them: up to the first terminator, whatever follows it.
int readable_count(const std::string& outbound, const std::string& token) {
    int n = 0;
    for (const auto& [name, bytes] : files_ending(outbound, "")) {
        if (!sweep_is_packet(name)) continue;
        MailPacket packet;
        parse_packet(bytes, packet);  // keeps the messages read before it stops
        for (const PackedMessage& m : packet.messages) n += sweep_contains(m.text, token) ? 1 : 0;
    }
    return n;
}

// A node's packet that a crash left with an append cut short behind its
// terminator, and a run that fails at any one write, flush, create, rename
// or cut, those of mending the packet included. As its readers see the
// packets, every message the run marked is there exactly once and every
// other is untouched and nowhere; the message cut short is read at most
// once. The next run mends what is left, so that message is read once, and
// packs the rest.
TEST_F(PackSweep, PackingIntoAPacketACrashLeftDamaged) {
    std::vector<Stored> area;
    const int nodes[] = {100, 100, 200, 100, 100};
    for (int i = 0; i < 5; ++i) area.push_back(numbered(i, nodes[i], i == 3 ? MSG_KILL_SENT : 0));
    const std::string packet = ob("00FA0064.OUT");
    const std::string damaged = test_packet(2, 250, 100, 0, test_packed_message("Earlier mail")) +
                                test_packed_message("Cut short").substr(2) + std::string(2, '\0');
    int rc = -1;
    auto prepare = [&] {
        lay_out(area);
        write_file(packet, damaged);
    };
    auto run = [&] { rc = pack_matrix(0); };
    failure_sweep(
        {.prepare = prepare,
         .run = run,
         .check =
             [&](const SweepPoint& p) {
                 const std::string log = take_log();
                 EXPECT_EQ(readable_count(out, "Earlier mail"), 1);
                 EXPECT_LE(readable_count(out, "Cut short"), 1);
                 int packed = 0;
                 for (const Stored& s : area) {
                     const std::string path = matrix + "/" + s.name;
                     const bool present = file_exists(path);
                     const bool done = !present || (le16_at(read_file(path), 186) & MSG_SENT);
                     EXPECT_TRUE(present || (s.msg.attribute & MSG_KILL_SENT)) << s.name << " lost";
                     if (!done) {
                         EXPECT_EQ(read_file(path), s.bytes) << s.name << " changed";
                     }
                     EXPECT_EQ(readable_count(out, s.token), done ? 1 : 0) << s.name;
                     packed += done ? 1 : 0;
                 }
                 EXPECT_EQ(rc, packed == static_cast<int>(area.size()) ? 0 : 4) << log;
                 if (!p.failed) {
                     EXPECT_EQ(packed, static_cast<int>(area.size()));
                     EXPECT_TRUE(sweep_contains(
                         log, "Linked in 1 message found after the end of packet " + packet))
                         << log;
                 }
             },
         .rerun =
             [&](const SweepPoint&) {
                 run();
                 const std::string log = take_log();
                 EXPECT_EQ(rc, 0) << log;
                 EXPECT_EQ(packed_count(out, "Earlier mail"), 1);
                 EXPECT_EQ(packed_count(out, "Cut short"), 1);
                 for (const Stored& s : area) EXPECT_TRUE(left(s, matrix, out, log)) << s.name;
             },
         .kinds = FS_OP_ANY | FS_OP_TRUNCATE});
}

// Every pair of failed writes and cuts in a run that packs batches into
// an existing packet and a new one: a failure whose take-back fails too
// leaves bytes past the packet's end. Those are taken back before the
// packet is written again, or when it is closed, so as readers see the
// packets every message is packed once and marked, or untouched and
// nowhere; only a take-back that failed at every try (and says so in the
// log) may leave a message read but unmarked, to be packed again. The next
// run packs the rest, and every packet reads whole.
TEST_F(PackSweep, PairsOfFailedWritesAndCutsThenAnotherRun) {
    std::vector<Stored> area;
    const int nodes[] = {100, 200, 100, 100, 100};
    for (int i = 0; i < 5; ++i) area.push_back(numbered(i, nodes[i]));
    const std::string earlier = test_packet(2, 250, 100, 0, test_packed_message("Earlier mail"));
    const unsigned kinds = FS_OP_WRITE | FS_OP_TRUNCATE;
    auto prepare = [&] {
        lay_out(area);
        write_file(ob("00FA0064.OUT"), earlier);
    };
    prepare();
    fs_test_fail_nth(LONG_MAX, kinds);
    ASSERT_EQ(pack_matrix(0), 0);
    const long count = fs_test_operations();
    fs_test_fail_nth(0);
    for (long first = 1; first <= count && !HasFailure(); ++first) {
        for (long second = first + 1; second <= count + 4 && !HasFailure(); ++second) {
            SCOPED_TRACE("failing " + std::to_string(first) + " and " + std::to_string(second));
            prepare();
            fs_test_fail_nth(first, kinds, second);
            pack_matrix(0);
            fs_test_fail_nth(0);
            const std::string log = take_log();
            std::vector<bool> doubtful;
            for (const Stored& s : area) {
                doubtful.push_back(
                    sweep_contains(log, "Unable to take back " + matrix + "/" + s.name));
                const std::string path = matrix + "/" + s.name;
                const bool done = le16_at(read_file(path), 186) & MSG_SENT;
                if (done) {
                    EXPECT_EQ(readable_count(out, s.token), 1) << s.name << " marked";
                } else if (!doubtful.back()) {
                    EXPECT_EQ(readable_count(out, s.token), 0) << s.name << " not marked";
                    EXPECT_EQ(read_file(path), s.bytes) << s.name;
                }
            }
            EXPECT_EQ(readable_count(out, "Earlier mail"), 1);
            ASSERT_EQ(pack_matrix(0), 0) << take_log();
            const std::string rerun = take_log();
            EXPECT_EQ(packed_count(out, "Earlier mail"), 1);
            for (size_t i = 0; i < area.size(); ++i) {
                EXPECT_TRUE(le16_at(read_file(matrix + "/" + area[i].name), 186) & MSG_SENT)
                    << area[i].name;
                const int n = packed_count(out, area[i].token);
                if (doubtful[i]) {
                    EXPECT_GE(n, 1) << area[i].name;
                } else {
                    EXPECT_EQ(n, 1) << area[i].name;
                }
            }
        }
    }
}

// Copies of `token` in the bytes of every packet under `outbound`, behind
// its terminator too: what a later run would link in.
int copies_in_bytes(const std::string& outbound, const std::string& token) {
    int n = 0;
    for (const auto& [name, bytes] : files_ending(outbound, ""))
        for (size_t at = 0; sweep_is_packet(name) && (at = bytes.find(token, at)) != bytes.npos;
             ++at)
            ++n;
    return n;
}

// The disk breaks for good at one write or cut after another, so that a
// failed append cannot be taken back either: the packer's first message to
// a node, an AdeptXBBS message (each appended alone) and a batch of waiting
// messages. A message is marked only where readers reach it once; one left
// unmarked has no copy anywhere in the packets, behind a terminator
// included, unless the log says "Unable to take back" it from its packet
// with the reason, for the next run links such a copy in. That run packs
// the rest: every message once, only a logged one possibly twice.
TEST_F(PackSweep, TakeBackThatFailsIsLogged) {
    struct Case {
        const char* what;
        bool adept;
        std::string packet;  // the node's packet before the run
    };
    const std::string earlier = test_packet(2, 250, 100, 0, test_packed_message("Earlier mail"));
    const std::vector<Case> cases = {
        {"BinkleyTerm: first messages and batches", false, ob("00FA0064.OUT")},
        {"AdeptXBBS: every message alone", true, ad("P.2.250.100.0.fidonet")},
    };
    std::vector<Stored> area;
    const int nodes[] = {100, 200, 100, 100, 200, 100};
    for (int i = 0; i < 6; ++i) area.push_back(numbered(i, nodes[i], i == 3 ? MSG_KILL_SENT : 0));
    const unsigned kinds = FS_OP_WRITE | FS_OP_TRUNCATE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config.adept = c.adept ? 1 : 0;
        const std::string root = c.adept ? adept : out;
        auto prepare = [&] {
            lay_out(area);
            sweep_reset_dir(root);
            write_file(c.packet, earlier);
        };
        prepare();
        fs_test_fail_nth(LONG_MAX, kinds);
        ASSERT_EQ(pack_matrix(0), 0);
        const long count = fs_test_operations();
        fs_test_fail_nth(0);
        int logged_runs = 0;
        for (long n = 1; n <= count && !HasFailure(); ++n) {
            SCOPED_TRACE("the disk fails from operation " + std::to_string(n) + " of " +
                         std::to_string(count));
            prepare();
            fs_test_fail_nth(n, kinds, FS_FAIL_FROM_THEN_ON);
            const int rc = pack_matrix(0);
            fs_test_fail_nth(0);
            const std::string log = take_log();
            std::vector<bool> logged;
            bool all = true;
            for (const Stored& s : area) {
                const std::string path = matrix + "/" + s.name;
                logged.push_back(sweep_contains(log, "Unable to take back " + path + " from "));
                const bool present = file_exists(path);
                const bool done = !present || (le16_at(read_file(path), 186) & MSG_SENT);
                all = all && done;
                if (done) {
                    EXPECT_EQ(readable_count(root, s.token), 1) << s.name << " marked";
                    EXPECT_FALSE(logged.back()) << s.name << " marked\n" << log;
                } else {
                    EXPECT_EQ(read_file(path), s.bytes) << s.name;
                    if (!logged.back()) {
                        EXPECT_EQ(copies_in_bytes(root, s.token), 0)
                            << s.name << " left in a packet without a word\n"
                            << log;
                    }
                }
            }
            EXPECT_EQ(rc, all ? 0 : 4) << log;
            if (std::count(logged.begin(), logged.end(), true) > 0) {
                ++logged_runs;
                EXPECT_TRUE(sweep_contains(log, ": No space left on device") ||
                            sweep_contains(log, ": Input/output error"))
                    << log;
            }
            EXPECT_EQ(readable_count(root, "Earlier mail"), 1);
            ASSERT_EQ(pack_matrix(0), 0) << take_log();
            take_log();
            EXPECT_EQ(packed_count(root, "Earlier mail"), 1);
            for (size_t i = 0; i < area.size(); ++i) {
                const std::string path = matrix + "/" + area[i].name;
                EXPECT_TRUE(!file_exists(path) || (le16_at(read_file(path), 186) & MSG_SENT))
                    << area[i].name;
                const int copies = packed_count(root, area[i].token);
                if (logged[i]) {
                    EXPECT_GE(copies, 1) << area[i].name;
                } else {
                    EXPECT_EQ(copies, 1) << area[i].name;
                }
            }
        }
        EXPECT_GT(logged_runs, 0) << "no point left a failed write in a packet";
    }
}

// Every file under `root` with its bytes, by path relative to the root.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (auto& [path, bytes] : sweep_files(root))
        files[stdfs::relative(path, root).string()] = bytes;
    return files;
}

bool simulated_reason(const std::string& reason) {
    return reason == "No space left on device" || reason == "Input/output error";
}

struct FileOpCase {
    const char* what;
    std::map<std::string, std::string> files;  // the outbound before
    std::function<int()> op;
    int done;                                   // the operation's result when it did its job
    const char* log;                            // what its own log line begins with, or null
    unsigned kinds = FS_OP_ANY | FS_OP_REMOVE;  // the operations failed in turn
};

// The operations that move or rewrite one outbound file: after a failure
// (a removal included: a source left beside its copy would be sent twice)
// the outbound is exactly as it was and the result and reason say so; after
// success it is exactly as after a clean run. A second run finishes the job.
TEST_F(PackSweep, MergeReaddressFlowMergeAndPurge) {
    // Two real packets for two nodes, two messages each.
    for (int i = 0; i < 4; ++i) {
        StoredMsg m;
        m.dest_node = i < 2 ? 100 : 200;
        m.text = "Message " + std::to_string(i) + "\r";
        put_message(std::to_string(i + 1) + ".MSG", m);
    }
    ASSERT_EQ(pack_matrix(1), 0);
    const std::string to100 = read_file(ob("00FA0064.OUT")), to200 = read_file(ob("00FA00C8.OUT"));
    ASSERT_FALSE(to100.empty());
    ASSERT_FALSE(to200.empty());
    sweep_reset_dir(matrix);
    auto path = [&](const char* name) { return ob(name); };
    // Marks the messages numbered in `deleted` (from 0) in the loaded packet
    // and writes it back.
    auto purge = [&](const char* name, std::vector<int> deleted) {
        if (packet_load(path(name).c_str()) != 0) return -1;
        int i = 0;
        for (LoadedMessage* m = packet_loaded()->first; m; m = m->next, ++i)
            if (std::find(deleted.begin(), deleted.end(), i) != deleted.end()) m->deleted = 1;
        int rc = packet_purge();
        packet_loaded()->changed = 0;
        packet_unload();
        return rc;
    };
    const FtnAddress hub = addr("2:250/300");
    const std::vector<FileOpCase> cases = {
        {"packet_merge into an existing packet",
         {{"00FA0064.OUT", to100}, {"00FA00C8.OUT", to200}},
         [&] { return packet_merge(path("00FA0064.OUT").c_str(), path("00FA00C8.OUT").c_str()); },
         0,
         nullptr},
        {"packet_readdress to a new packet",
         {{"00FA0064.OUT", to100}},
         [&] {
             return packet_readdress(path("00FA0064.OUT").c_str(), path("00FA012C.OUT").c_str(),
                                     &hub);
         },
         0,
         nullptr},
        {"flow_merge into an existing flow file",
         {{"00FA0064.FLO", "ONE.ZIP\n^TWO.ZIP\n"}, {"00FA0064.CLO", "#OLD.ZIP\n"}},
         [&] { return flow_merge(path("00FA0064.FLO").c_str(), path("00FA0064.CLO").c_str()); },
         0,
         "Unable to "},
        {"flow_merge into a new flow file",
         {{"00FA0064.FLO", "ONE.ZIP\n^TWO.ZIP\n"}},
         [&] { return flow_merge(path("00FA0064.FLO").c_str(), path("00FA0064.HLO").c_str()); },
         0,
         "Unable to "},
        {"packet_purge of one message",
         {{"00FA0064.OUT", to100}},
         [&] { return purge("00FA0064.OUT", {0}); },
         0,
         nullptr},
        // An emptied packet whose file cannot be removed is a harmless
        // empty packet: the removal is not failed here.
        {"packet_purge of every message",
         {{"00FA0064.OUT", to100}},
         [&] {
             return purge("00FA0064.OUT", {0, 1});
         },
         0,
         nullptr,
         FS_OP_ANY},
    };
    for (const FileOpCase& c : cases) {
        SCOPED_TRACE(c.what);
        int rc = -1;
        std::string reason, log;
        std::map<std::string, std::string> after;
        auto prepare = [&] {
            sweep_reset_dir(out);
            for (const auto& [name, bytes] : c.files) write_file(ob(name), bytes);
            take_log();
        };
        auto run = [&] {
            fs_set_error(0);
            rc = c.op();
            reason = fs_reason();
        };
        auto check = [&](const SweepPoint& p) {
            log = take_log();
            const auto now = snapshot(out);
            if (p.n == 0) {
                ASSERT_EQ(rc, c.done);
                after = now;
                ASSERT_NE(after, c.files) << "the clean run changes nothing";
                return;
            }
            if (rc == c.done) {
                EXPECT_EQ(now, after) << "reported done, but not as a clean run leaves it";
            } else {
                EXPECT_EQ(now, c.files) << "failed, but the outbound changed";
                EXPECT_TRUE(simulated_reason(reason)) << reason;
                if (c.log) {
                    EXPECT_TRUE(sweep_contains(log, c.log) && sweep_contains(log, reason)) << log;
                }
            }
            if (!p.failed) {
                EXPECT_EQ(rc, c.done);
            }
        };
        failure_sweep({.prepare = prepare,
                       .run = run,
                       .check = check,
                       .rerun =
                           [&](const SweepPoint&) {
                               if (rc == c.done) return;
                               run();
                               EXPECT_EQ(rc, c.done);
                               EXPECT_EQ(snapshot(out), after);
                           },
                       .kinds = c.kinds});
    }
}

}  // namespace
