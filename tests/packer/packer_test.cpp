// The packing run: which messages leave, what each becomes in the outbound
// (packets, flow files, request lists) in both layouts, how it is marked
// and reported, and what happens when its packet cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/log.h"
#include "netmail/message.h"
#include "netmail/netmail_fixture.h"
#include "netmail/packet.h"
#include "packer/packer.h"
#include "platform/dir_index.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "support/ftn_files.h"
#include "support/test_support.h"

namespace {

// A packing run in this process as the program makes it: stops by signal
// deferred to the packer's safe points, the process ended with 128 + the
// signal after one.
[[noreturn]] void pack_as_pelto_does() {
    sys_defer_stop(true);
    pack_matrix(0);
    sys_defer_stop(false);
    _exit(0);
}

constexpr uint16_t F_ATT = MSG_FILE_ATTACHED, F_REQ = MSG_FILE_REQUEST;

class Packer : public LoggedNetmailTest {
  protected:
    // A message from our main address 2:250/1 to 2:250/100.
    static StoredMsg own(uint16_t attribute = 0, const std::string& text = "Hi\r") {
        StoredMsg m;
        m.attribute = attribute;
        m.text = text;
        return m;
    }
    // Number of messages in a packet file, by loading it.
    static int messages_in(const std::string& path) {
        int r = packet_load(path.c_str());
        int count = r == 0 ? packet_loaded()->count : 0;
        packet_unload();
        return count;
    }
    uint16_t attribute_of(const std::string& path) { return le16_at(read_file(path), 186); }
};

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
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(messages_in(ob("00FA0064.CUT")), 1);
    EXPECT_EQ(attribute_of(msg), MSG_CRASH | MSG_SENT);
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(messages_in(ob("00FA0064.CUT")), 1) << "the sent bit keeps it from leaving twice";
    log_close();
    std::string log = log_text();
    EXPECT_NE(log.find("# 02 Jan 09:05:07 PELTO Packed message for 2:250/100.0\n"),
              std::string::npos);
    EXPECT_NE(log.find("# 02 Jan 09:05:07 PELTO 1 Matrix messages packed\n"), std::string::npos);
    EXPECT_NE(log.find("# 02 Jan 09:05:07 PELTO 0 Matrix messages packed\n"), std::string::npos);
}

TEST_F(Packer, KillSentMessagesAreDeleted) {
    put_message("1.MSG", own(MSG_KILL_SENT));
    put_message("2.MSG", own(0));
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
        const char* file;  // flow file or request list
        std::string lines;
        bool packet;
    };
    const std::vector<Case> cases = {
        {"ArcMail sends its file only", "ARCMAIL", F_ATT, "", "C:\\OUT\\0000FFFF.MO1",
         "00FA0064.FLO", "C:\\OUT\\0000FFFF.MO1\n", false},
        {"trailing blank", "Ann", F_ATT, "", "A B ", "00FA0064.FLO", "A\nB\n", true},
        {"two blanks", "Ann", F_ATT, "", "A  B", "00FA0064.FLO", "A\n\nB\n", true},
        {"KFS and TFS", "Ann", F_ATT, "\001FLAGS KFS TFS\r", "A B", "00FA0064.FLO", "#A\n#B\n",
         true},
        {"KFS", "Ann", F_ATT, "\001FLAGS KFS\r", "A", "00FA0064.FLO", "^A\n", true},
        {"crash attach", "Ann", F_ATT | MSG_CRASH, "", "A", "00FA0064.CLO", "A\n", true},
        {"request", "Ann", F_REQ, "", "FILES.LST NEWFILES.ZIP", "00FA0064.REQ",
         "FILES.LST\r\nNEWFILES.ZIP\r\n", true},
        {"request with a trailing blank", "Ann", F_REQ, "", "A B ", "00FA0064.REQ",
         "A\r\nB\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        for (const std::string& f : list_dir(out)) fs_remove(ob(f).c_str());
        StoredMsg m = own(c.attribute, c.text + "Body\r");
        m.from = c.from;
        m.subject = c.subject;
        const std::string msg = put_message("1.MSG", m);
        ASSERT_EQ(pack_matrix(1), 0) << c.what;
        EXPECT_EQ(read_file(ob(c.file)), c.lines) << c.what;
        std::string packet = (c.attribute & MSG_CRASH) ? "00FA0064.CUT" : "00FA0064.OUT";
        EXPECT_EQ(file_exists(ob(packet)), c.packet) << c.what;
        EXPECT_TRUE(attribute_of(msg) & MSG_SENT) << c.what << ": counted and marked";
    }
}

// The same node numbers in two domains (both zone 2 here) are two
// destinations: each message goes to its own domain's outbound, however
// the messages alternate.
TEST_F(Packer, SameNumbersInTwoDomainsAreTwoDestinations) {
    const std::string third = dir.file("third");
    make_dir(third + ".002");  // a second domain's zones are all in directories of their own
    cfg_add_domain(&config, third.c_str(), "thirdnet", "thirdnl", 2);
    for (int i = 1; i <= 4; ++i)
        put_message(std::to_string(i) + ".MSG",
                    own(0, i % 2 ? "\001MSGID: 2:250/1@thirdnet 1\rHi\r"
                                 : "\001MSGID: 2:250/1@fidonet 1\rHi\r"));
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 2);
    EXPECT_EQ(messages_in(third + ".002/00FA0064.OUT"), 2);
}

TEST_F(Packer, PointsGoIntoTheirDirectoryOrTheirNodesPacket) {
    StoredMsg m = own(0, "\001TOPT 5\rHi\r");
    put_message("1.MSG", m);
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 1) << "no point directory: the node's packet";

    make_dir(ob("00fa0064.pnt"));
    put_message("1.MSG", m);
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(messages_in(ob("00fa0064.pnt/00000005.OUT")), 1);
    EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 1);
}

TEST_F(Packer, ExistingLowerCasePacketIsAppendedTo) {
    put_message("1.MSG", own());
    ASSERT_EQ(pack_matrix(1), 0);
    ASSERT_EQ(rename(ob("00FA0064.OUT").c_str(), ob("00fa0064.out").c_str()), 0);
    put_message("1.MSG", own());
    ASSERT_EQ(pack_matrix(1), 0);
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00fa0064.out"});
    EXPECT_EQ(messages_in(ob("00fa0064.out")), 2);
}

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
    const std::vector<Case> cases = {
        {"normal", 0, "Hi\r", {"N.2.250.100.0.fidonet", "P.2.250.100.0.fidonet"}},
        {"hold", MSG_HOLD, "Hi\r", {"H.2.250.100.0.fidonet", "P.2.250.100.0.fidonet"}},
        {"domain of the MSGID, cut at a slash",
         0,
         "\001MSGID: 2:250/1@ev/../../x 1\r",
         {"N.2.250.100.0.ev", "P.2.250.100.0.ev"}},
        {"point", MSG_CRASH, "\001TOPT 7\r", {"C.2.250.100.7.fidonet", "P.2.250.100.7.fidonet"}},
    };
    for (const Case& c : cases) {
        for (const std::string& f : list_dir(adept)) fs_remove(ad(f).c_str());
        put_message("1.MSG", own(c.attribute, c.text));
        ASSERT_EQ(pack_matrix(1), 0) << c.what;
        EXPECT_EQ(list_dir(adept), c.files) << c.what;
        EXPECT_EQ(read_file(ad(c.files[0])), "") << c.what;
        EXPECT_EQ(messages_in(ad(c.files[1])), 1) << c.what;
    }
    EXPECT_EQ(list_dir(dir.path),
              (std::vector<std::string>{"adept", "matrix", "outbound", "pelto.log"}));
}

// A full disk: the message whose packet cannot be written stays as it was,
// uncounted, the log names the message, the packet and the reason, and the
// run ends with 4. The next ordinary run (marker respected) packs it.
TEST_F(Packer, UnwrittenPacketLeavesTheMessageForTheNextRun) {
    const std::string msg = put_message("1.MSG", own(MSG_KILL_SENT | MSG_FILE_REQUEST));
    const std::string before = read_file(msg);
    fs_test_set_write_budget(20);
    EXPECT_EQ(pack_matrix(0), 4);
    fs_test_set_write_budget(-1);
    EXPECT_EQ(read_file(msg), before);
    EXPECT_TRUE(list_dir(out).empty()) << "no packet, no request list, no busy flag";
    EXPECT_EQ(pack_matrix(0), 0) << "the marker has not moved past the message";
    EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 1);
    EXPECT_EQ(read_file(ob("00FA0064.REQ")), "Hello\r\n");
    EXPECT_FALSE(file_exists(msg)) << "kill/sent: deleted once packed";
    log_close();
    std::string log = log_text();
    EXPECT_NE(log.find("PELTO Unable to pack " + msg + " for 2:250/100.0: cannot write packet " +
                       ob("00FA0064.OUT") + ": No space left on device\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("PELTO 0 Matrix messages packed\n"), std::string::npos);
    EXPECT_NE(log.find("PELTO 1 Matrix messages packed\n"), std::string::npos);
}

// A matrix mail area that cannot be listed is no empty area: the run says
// so and ends with 4, and the marker stays, so that the messages not seen
// are taken by the next run.
TEST_F(Packer, AreaThatCannotBeListedIsReportedAndKeepsTheMarker) {
    const std::string marker = matrix + "/PELTO.MRK";
    write_file(marker, "");
    set_mtime(marker, kTestNow - 200);
    const std::string msg = put_message("1.MSG", own());
    set_mtime(msg, kTestNow - 100);
    fs_test_fail_nth(1, FS_OP_LIST);  // the area's (the marker is looked up by name)
    EXPECT_EQ(pack_matrix(0), 4);
    fs_test_fail_nth(0);
    EXPECT_EQ(get_mtime(marker), kTestNow - 200);
    EXPECT_FALSE(attribute_of(msg) & MSG_SENT);
    EXPECT_TRUE(take_log().find("PELTO Unable to read the directory " + matrix +
                                ": Input/output error\n") != std::string::npos);
    EXPECT_EQ(pack_matrix(0), 0);
    EXPECT_TRUE(attribute_of(msg) & MSG_SENT);
    EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 1);
}

// A symbolic link in the outbound where a packet, flow file, request list
// or busy flag belongs is never written through, even when it points at a
// packet: the link and what it points to stay, the message waits (exit code
// 4) with the reason logged, and it leaves once the link is gone.
TEST_F(Packer, SymbolicLinksInTheOutboundAreNeverWrittenThrough) {
    // What the link points to: a whole packet somewhere outside the spool.
    put_message("1.MSG", own());
    ASSERT_EQ(pack_matrix(1), 0);
    const std::string victim = dir.file("elsewhere.pkt");
    ASSERT_EQ(rename(ob("00FA0064.OUT").c_str(), victim.c_str()), 0);
    const std::string packet_bytes = read_file(victim);
    struct Case {
        const char* what;
        const char* link;
        uint16_t attribute;
        const char* reason;
    };
    const Case cases[] = {
        {"packet", "00FA0064.OUT", 0, "cannot write packet "},
        {"packet in lower case", "00fa0064.out", 0, "cannot write packet "},
        {"flow file", "00FA0064.FLO", F_ATT, "cannot add "},
        {"request list", "00FA0064.REQ", F_REQ, "cannot add "},
        {"busy flag", "00fa0064.bsy", 0, "Busy flag "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : list_dir(out)) ASSERT_EQ(unlink(ob(f).c_str()), 0);
        take_log();
        ASSERT_EQ(symlink(victim.c_str(), ob(c.link).c_str()), 0);
        StoredMsg m = own(c.attribute);
        m.subject = "FILES";
        const std::string msg = put_message("2.MSG", m);
        EXPECT_EQ(pack_matrix(1), 4);
        EXPECT_EQ(read_file(victim), packet_bytes);
        struct stat st;
        ASSERT_EQ(lstat(ob(c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_FALSE(attribute_of(msg) & MSG_SENT) << "waits for the next run";
        const std::string log = take_log();
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find("symbolic link"), std::string::npos) << log;

        ASSERT_EQ(unlink(ob(c.link).c_str()), 0);
        EXPECT_EQ(pack_matrix(1), 0);
        EXPECT_TRUE(attribute_of(msg) & MSG_SENT);
    }
}

// Hostile or broken stored messages: each is logged with its file and the
// reason, left exactly as it was, and the message behind it still leaves.
TEST_F(Packer, HostileMessagesAreSetAsideAndTheRunGoesOn) {
    enum Kind { MESSAGE, SHORT, LINK, FIFO, READ_ONLY };
    struct Case {
        const char* what;
        Kind kind;
        uint16_t attribute;
        std::string subject, text;
        int dest_net;
        std::vector<std::string> outbound;  // top-level names afterwards
        std::string log;                    // in the line about 1.MSG
        int exit_code;
    };
    const std::vector<std::string> good_only = {"00FA0064.OUT"};
    const std::vector<Case> cases = {
        {"unknown domain", MESSAGE, 0, "Hi", "\001MSGID: 2:250/1@nowhere 1\r", 250, good_only,
         "Unable to find directory for zone 2@nowhere", 4},
        {"zone without outbound", MESSAGE, 0, "Hi", "\001INTL 3:250/100 2:250/1\r", 250, good_only,
         "Unable to open directory for zone 3", 4},
        {"TOPT 65535", MESSAGE, 0, "Hi", "\001TOPT 65535\r", 250, good_only,
         "TOPT 65535 out of range", 4},
        {"TOPT -1", MESSAGE, 0, "Hi", "\001TOPT -1\r", 250, good_only, "TOPT -1 out of range", 4},
        {"destination net 0xFFFF", MESSAGE, 0, "Hi", "", 0xFFFF, good_only,
         "destination net 65535 out of range", 4},
        {"wildcard in the domain", MESSAGE, 0, "Hi", "\001MSGID: 2:250/1@f*o 1\r", 250, good_only,
         "domain \"f*o\" not allowed in file names", 4},
        {"attach smuggling a line", MESSAGE, F_ATT, "a.zip\n^/etc/shadow", "", 250, good_only,
         "control character in the subject", 4},
        {"request smuggling lines", MESSAGE, F_REQ, "a.zip\r\nb.zip", "", 250, good_only,
         "control character in the subject", 4},
        {"shorter than a header", SHORT, 0, "", "", 250, good_only,
         "Skipping " + matrix + "/1.MSG: shorter than a message header (100 bytes)", 4},
        {"symbolic link", LINK, 0, "", "", 250, good_only,
         "Skipping " + matrix + "/1.MSG: symbolic link", 4},
        {"named pipe", FIFO, 0, "", "", 250, good_only,
         "Skipping " + matrix + "/1.MSG: not a regular file", 4},
        {"cannot be marked", READ_ONLY, 0, "Hi", "", 250, good_only,
         "cannot be marked sent (file not writable)", 4},
        {"attach for a point without its directory",
         MESSAGE,
         F_ATT,
         "A.ZIP",
         "\001TOPT 7\r",
         250,
         {"00FA0064.OUT", "00FA0064.PNT"},
         "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : list_dir(out)) std::filesystem::remove_all(ob(f));
        for (const std::string& f : list_dir(matrix)) std::filesystem::remove_all(matrix + "/" + f);
        take_log();
        const std::string bad = matrix + "/1.MSG";
        StoredMsg m = own(c.attribute, c.text + "Body\r");
        m.subject = c.subject;
        m.dest_net = c.dest_net;
        switch (c.kind) {
        case MESSAGE:
        case READ_ONLY: put_message("1.MSG", m); break;
        case SHORT: write_file(bad, std::string(100, 'x')); break;
        case LINK:
            write_file(dir.file("elsewhere"), stored_message_bytes(m));
            ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), bad.c_str()), 0);
            break;
        case FIFO: ASSERT_EQ(mkfifo(bad.c_str(), 0600), 0); break;
        }
        if (c.kind == READ_ONLY) fs_test_deny_write(bad.c_str());
        const std::string bad_before = c.kind == FIFO ? "" : read_file(bad);
        put_message("2.MSG", own());  // a good message behind it

        EXPECT_EQ(pack_matrix(1), c.exit_code);
        fs_test_deny_write("");

        EXPECT_EQ(list_dir(out), c.outbound);
        EXPECT_TRUE(attribute_of(matrix + "/2.MSG") & MSG_SENT) << "the message behind it left";
        if (c.exit_code == 0) {
            EXPECT_EQ(read_file(ob("00FA0064.PNT/00000007.FLO")), "A.ZIP\n");
            EXPECT_EQ(messages_in(ob("00FA0064.PNT/00000007.OUT")), 1);
            continue;
        }
        if (c.kind != FIFO) {
            EXPECT_EQ(read_file(bad), bad_before) << "never written to";
        }
        log_close();
        std::string log = log_text();
        size_t at = log.find(c.log);
        ASSERT_NE(at, std::string::npos) << log;
        size_t line = log.rfind('\n', at) + 1;
        if (c.kind == MESSAGE || c.kind == READ_ONLY) {
            EXPECT_EQ(log.compare(line + 24, 15 + bad.size(), "Unable to pack " + bad), 0) << log;
        }
        EXPECT_NE(log.find("1 Matrix messages packed"), std::string::npos) << log;
    }
}

// A run killed while it waits for a mailer (SIGTERM, or SIGKILL that no
// handler sees): the lines of the messages packed before are in the log,
// and the next ordinary run packs what is left; no message is lost or
// packed twice.
TEST_F(Packer, KilledRunLeavesTheRestForTheNextRun) {
    const int nodes[] = {100, 200, 300, 100, 400};
    const std::string mailer_flag = ob("00fa012c.bsy");  // 2:250/300
    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig);
        for (const std::string& f : list_dir(out)) fs_remove(ob(f).c_str());
        for (const std::string& f : list_dir(matrix)) fs_remove((matrix + "/" + f).c_str());
        for (size_t i = 0; i < std::size(nodes); ++i) {
            StoredMsg m = own();
            m.dest_node = nodes[i];
            put_message(std::to_string(i + 1) + ".MSG", m);
        }
        write_file(mailer_flag, std::to_string(getpid()) + "\n");
        log_flush();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) pack_as_pelto_does();
        for (int i = 0; i < 3000 && log_text().find("Waiting for busy flag") == std::string::npos;
             ++i)
            usleep(10000);
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (sig == SIGTERM) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
            EXPECT_EQ(list_dir(out),
                      (std::vector<std::string>{"00FA0064.OUT", "00FA00C8.OUT", "00fa012c.bsy"}))
                << "its own flags removed on the way out";
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
        }
        std::string log = log_text();
        size_t waiting = log.find("Waiting for busy flag " + mailer_flag);
        ASSERT_NE(waiting, std::string::npos) << log;
        EXPECT_LT(log.find("Packed message for 2:250/200.0"), waiting) << log;

        // The mailer is done; flags the killed run left are old by now. The
        // next run is a new process: it has no index of the outbound from
        // before the killed run wrote to it.
        remove(mailer_flag.c_str());
        dir_index_clear();
        for (const std::string& f : list_dir(out))
            if (f.size() > 4 && f.substr(f.size() - 4) == ".bsy") set_mtime(ob(f), kTestNow - 3600);
        EXPECT_EQ(pack_matrix(0), 0);
        EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 2);
        for (const char* packet : {"00FA00C8.OUT", "00FA012C.OUT", "00FA0190.OUT"})
            EXPECT_EQ(messages_in(ob(packet)), 1) << packet;
        for (size_t i = 0; i < std::size(nodes); ++i)
            EXPECT_TRUE(attribute_of(matrix + "/" + std::to_string(i + 1) + ".MSG") & MSG_SENT)
                << i;
    }
}

// A packet an earlier run left with bytes behind its terminator (its last
// append cut short by a crash, or a failed write): the run links in the
// whole messages found there or cuts off what is no message, says so in
// the log, and every message it packs is read after them.
TEST_F(Packer, PacketWithBytesBehindItsEndIsMendedBeforeTheRunAppends) {
    const std::string packet = ob("00FA0064.OUT");
    const std::string earlier = test_packet(2, 250, 100, 0, test_packed_message("Earlier"));
    struct Case {
        const char* what;
        std::string behind;
        std::vector<std::string> old_texts;  // read before the run's messages
        std::string log;
    };
    const std::vector<Case> cases = {
        {"an append cut short",
         test_packed_message("Cut short").substr(2) + std::string(2, '\0'),
         {"Earlier", "Cut short"},
         "Linked in 1 message found after the end of packet " + packet},
        {"garbage",
         "garbage",
         {"Earlier"},
         "Cut off 7 bytes after the end of packet " + packet + ": no whole message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : list_dir(out)) fs_remove(ob(f).c_str());
        for (const std::string& f : list_dir(matrix)) fs_remove((matrix + "/" + f).c_str());
        take_log();
        write_file(packet, earlier + c.behind);
        std::vector<std::string> want = c.old_texts, names;
        for (int i = 0; i < 4; ++i) {
            StoredMsg m = own(0, "Number " + std::to_string(i) + "\r");
            m.dest_node = i == 2 ? 200 : 100;  // the others wait and go in as one batch
            names.push_back(put_message(std::to_string(i + 1) + ".MSG", m));
            if (i != 2) want.push_back("Number " + std::to_string(i));
        }
        ASSERT_EQ(pack_matrix(1), 0);
        MailPacket read;
        ASSERT_TRUE(parse_packet(read_file(packet), read)) << "read whole, nothing after its end";
        std::vector<std::string> texts;
        for (const PackedMessage& m : read.messages)
            texts.push_back(m.text.substr(0, m.text.find('\r')));
        EXPECT_EQ(texts, want);
        for (const std::string& name : names) EXPECT_TRUE(attribute_of(name) & MSG_SENT) << name;
        log_close();
        EXPECT_NE(log_text().find("PELTO " + c.log + "\n"), std::string::npos) << log_text();
    }
}

// The texts' first lines of every message in every packet of `dir`, with
// how often each is there; a packet that does not read whole, with nothing
// after its terminator, fails the test.
std::map<std::string, int> packed_texts(const std::string& dir) {
    std::map<std::string, int> texts;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || name.substr(name.size() - 4) != ".OUT") continue;
        MailPacket packet;
        EXPECT_TRUE(parse_packet(read_file(entry.path().string()), packet)) << name;
        for (const PackedMessage& m : packet.messages) ++texts[m.text.substr(0, m.text.find('\r'))];
    }
    return texts;
}

long packet_bytes(const std::string& dir) {
    long total = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".OUT")
            total += static_cast<long>(entry.file_size(ec));
    }
    return total;
}

// A real packing run stopped by SIGTERM or SIGINT at several points, from
// its first messages to the middle of its batches: it finishes marking what
// is in its packets, stops promptly and ends with 128 + the signal. Read
// with the independent reader, every message is then either marked and in
// a packet exactly once, or untouched and in none; the packets read whole
// and no busy flag is left. The next ordinary run packs the rest, each
// message once.
TEST_F(Packer, StopBySignalMarksWhatIsPackedAndLeavesTheRest) {
    constexpr int kMessages = 2000;
    struct Case {
        int sig;
        long after_bytes;  // in the packets when the signal is sent
    };
    const Case cases[] = {{SIGTERM, 1}, {SIGINT, 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sig) + " after " + std::to_string(c.after_bytes) + " bytes");
        for (const std::string& f : list_dir(out)) fs_remove(ob(f).c_str());
        for (const std::string& f : list_dir(matrix)) fs_remove((matrix + "/" + f).c_str());
        std::vector<std::string> names, bytes;
        for (int i = 0; i < kMessages; ++i) {
            StoredMsg m = own(i % 7 == 0 ? MSG_KILL_SENT : 0, "Number " + std::to_string(i) + "\r");
            m.dest_node = 100 + 100 * (i % 3);
            names.push_back(put_message(std::to_string(i + 1) + ".MSG", m));
            bytes.push_back(read_file(names.back()));
        }
        take_log();
        log_flush();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) pack_as_pelto_does();
        const auto start = std::chrono::steady_clock::now();
        while (packet_bytes(out) < c.after_bytes &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            usleep(500);
        kill(child, c.sig);
        const auto sent = std::chrono::steady_clock::now();
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10))
            << "stops promptly";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig);

        std::map<std::string, int> texts = packed_texts(out);
        int packed = 0;
        for (int i = 0; i < kMessages; ++i) {
            const std::string text = "Number " + std::to_string(i);
            const bool present = file_exists(names[i]);
            const bool done = !present || (attribute_of(names[i]) & MSG_SENT);
            if (done) {
                ++packed;
                EXPECT_EQ(texts[text], 1) << text << " marked";
            } else {
                EXPECT_EQ(texts[text], 0) << text << " not marked";
                EXPECT_EQ(read_file(names[i]), bytes[i]) << text;
            }
        }
        EXPECT_GT(packed, 0);
        EXPECT_LT(packed, kMessages) << "the signal came after the run";
        for (const std::string& f : list_dir(out)) EXPECT_NE(f.substr(f.size() - 4), ".bsy") << f;
        EXPECT_NE(
            take_log().find(std::string("Stopped by ") + (c.sig == SIGINT ? "SIGINT" : "SIGTERM")),
            std::string::npos);

        EXPECT_EQ(pack_matrix(0), 0);
        texts = packed_texts(out);
        for (int i = 0; i < kMessages; ++i) {
            const std::string text = "Number " + std::to_string(i);
            EXPECT_EQ(texts[text], 1) << text;
            if (file_exists(names[i])) {
                EXPECT_TRUE(attribute_of(names[i]) & MSG_SENT) << text;
            } else {
                EXPECT_EQ(i % 7, 0) << text << " lost";
            }
        }
        if (HasFailure()) break;
    }
}

// Our own flag of a node stays from its first message to the end of the
// run: while the run waits for the mailer at another node, 2:250/100's
// flag (holding our process id) is still there; afterwards none is left.
struct OwnFlagWatch {
    static inline std::string mailer_flag, own_flag;
    static inline bool own_seen = false;
    static void sleeper(unsigned) {
        own_seen = read_file(own_flag) == std::to_string(getpid()) + "\n";
        remove(mailer_flag.c_str());
    }
};

TEST_F(Packer, HoldsEachNodesFlagUntilTheEndOfTheRun) {
    OwnFlagWatch::mailer_flag = ob("00fa012c.bsy");
    OwnFlagWatch::own_flag = ob("00fa0064.bsy");
    OwnFlagWatch::own_seen = false;
    write_file(OwnFlagWatch::mailer_flag, std::to_string(getppid()) + "\n");  // a live mailer
    sys_set_sleeper(OwnFlagWatch::sleeper);
    StoredMsg later = own();
    later.dest_node = 300;
    put_message("1.MSG", own());
    put_message("2.MSG", later);
    put_message("3.MSG", own());
    EXPECT_EQ(pack_matrix(1), 0);
    EXPECT_TRUE(OwnFlagWatch::own_seen);
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"00FA0064.OUT", "00FA012C.OUT"}));
    EXPECT_EQ(messages_in(ob("00FA0064.OUT")), 2);
}

// Plain netmail to nodes whose packets are open waits and goes into each
// packet in one append: every message still lands once, in the order of the
// scan, and the log says so in that order, also around a message that
// cannot wait (an attach) and a kill/sent message that is deleted.
TEST_F(Packer, WaitingMessagesKeepTheirOrderInPacketsAndLog) {
    const int nodes[] = {100, 200, 100, 100, 300, 200, 100, 200, 100, 300};
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        StoredMsg m = own(i == 6   ? MSG_KILL_SENT
                          : i == 7 ? F_ATT
                                   : 0,
                          "Number " + std::to_string(i) + "\r");
        if (i == 7) m.subject = "A.ZIP";
        m.dest_node = nodes[i];
        names.push_back(put_message(std::to_string(i + 10) + ".MSG", m));
    }
    ASSERT_EQ(pack_matrix(1), 0);
    for (int node : {100, 200, 300}) {
        char name[16];
        snprintf(name, sizeof name, "00FA%04X.OUT", node);
        MailPacket packet;
        ASSERT_TRUE(parse_packet(read_file(ob(name)), packet)) << name;
        std::vector<std::string> want, got;
        for (int i = 0; i < 10; ++i)
            if (nodes[i] == node) want.push_back("Number " + std::to_string(i));
        for (const PackedMessage& m : packet.messages)
            got.push_back(m.text.substr(0, m.text.find('\r')));
        EXPECT_EQ(got, want) << name;
    }
    EXPECT_EQ(read_file(ob("00FA00C8.FLO")), "A.ZIP\n");
    for (int i = 0; i < 10; ++i) {
        if (i == 6) {
            EXPECT_FALSE(file_exists(names[i])) << "kill/sent";
        } else {
            EXPECT_TRUE(attribute_of(names[i]) & MSG_SENT) << names[i];
        }
    }
    log_close();
    std::string log = log_text(), order;
    for (size_t at = 0; (at = log.find("Packed message for 2:250/", at)) != std::string::npos; ++at)
        order += log.substr(at + 25, 3) + " ";
    EXPECT_EQ(order, "100 200 100 100 300 200 100 200 100 300 ");
}

// A run keeps a few hundred packets open; more destinations close the
// least used ones, and a later message to one of those opens its packet
// again and appends to it. Messages that waited for a packet before it was
// closed, and those after, all land once, in the order of the scan.
TEST_F(Packer, PacketsClosedToMakeRoomAreAppendedToAgain) {
    // 2:250/100 twice (the second waits for its open packet), 300 other
    // nodes, then 2:250/100 twice more.
    std::vector<int> nodes = {100, 100};
    for (int n = 0; n < 300; ++n) nodes.push_back(1000 + n);
    nodes.insert(nodes.end(), {100, 100});
    std::vector<std::string> names;
    for (size_t i = 0; i < nodes.size(); ++i) {
        StoredMsg m = own(0, "Number " + std::to_string(i) + "\r");
        m.dest_node = nodes[i];
        char name[32];
        snprintf(name, sizeof name, "%04d.MSG", static_cast<int>(i) + 1);
        names.push_back(put_message(name, m));
    }
    ASSERT_EQ(pack_matrix(1), 0);
    MailPacket packet;
    ASSERT_TRUE(parse_packet(read_file(ob("00FA0064.OUT")), packet));
    std::vector<std::string> got;
    for (const PackedMessage& m : packet.messages)
        got.push_back(m.text.substr(0, m.text.find('\r')));
    EXPECT_EQ(got, (std::vector<std::string>{"Number 0", "Number 1", "Number 302", "Number 303"}));
    for (int n = 0; n < 300; ++n) {
        char name[16];
        snprintf(name, sizeof name, "00FA%04X.OUT", 1000 + n);
        ASSERT_TRUE(parse_packet(read_file(ob(name)), packet)) << name;
        ASSERT_EQ(packet.messages.size(), 1u) << name;
        EXPECT_EQ(packet.messages[0].text.substr(0, packet.messages[0].text.find('\r')),
                  "Number " + std::to_string(n + 2));
    }
    for (const std::string& name : names) EXPECT_TRUE(attribute_of(name) & MSG_SENT) << name;
}

struct Sleeps {
    static inline int count = 0;
    static void sleeper(unsigned) { ++count; }
};

// A busy flag left by a program that is gone, untouched for longer than a
// mailer leaves its own, is removed with a log line; a live one is waited
// for, but only up to the limit: then that node's mail waits for the next
// run, without a second wait, while other nodes' mail leaves.
TEST_F(Packer, StaleAndLongHeldBusyFlags) {
    sys_set_sleeper(Sleeps::sleeper);
    setenv("PELTO_BUSY_WAIT", "1", 1);
    const std::string flag = ob("00fa0064.bsy");
    struct Case {
        const char* what;
        std::string pid;
        time_t age;
        int sleeps, exit_code;
        const char* log;
    };
    // A process that runs, and not this one (whose id would make the flag
    // its own leftover).
    const std::string live = std::to_string(getppid()) + "\n";
    const std::vector<Case> cases = {
        {"dead and old: stale", "99999999\n", 20 * 60, 0, 0, "Removed stale busy flag "},
        {"empty and old: stale", "", 20 * 60, 0, 0, "Removed stale busy flag "},
        {"dead but fresh", "99999999\n", 60, 600, 4, "Gave up waiting for busy flag "},
        {"live and old", live, 60 * 60, 600, 4, "Gave up waiting for busy flag "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : list_dir(out)) fs_remove(ob(f).c_str());
        take_log();
        write_file(flag, c.pid);
        set_mtime(flag, kTestNow - c.age);
        Sleeps::count = 0;
        put_message("1.MSG", own());
        put_message("2.MSG", own());
        StoredMsg elsewhere = own();
        elsewhere.dest_node = 200;
        put_message("3.MSG", elsewhere);
        EXPECT_EQ(pack_matrix(1), c.exit_code);
        EXPECT_EQ(Sleeps::count, c.sleeps) << "one wait for the node, not one per message";
        EXPECT_EQ(messages_in(ob("00FA00C8.OUT")), 1);
        EXPECT_EQ(messages_in(ob("00FA0064.OUT")), c.exit_code ? 0 : 2);
        EXPECT_EQ(file_exists(flag), c.exit_code != 0) << "a flag not ours stays unless stale";
        log_close();
        std::string log = log_text();
        EXPECT_NE(log.find(c.log + flag), std::string::npos) << log;
        if (c.exit_code) {
            EXPECT_NE(log.find("Unable to pack " + matrix +
                               "/2.MSG for 2:250/100.0: its node's busy flag"),
                      std::string::npos)
                << log;
        }
        remove(flag.c_str());
    }
    unsetenv("PELTO_BUSY_WAIT");
}

}  // namespace
