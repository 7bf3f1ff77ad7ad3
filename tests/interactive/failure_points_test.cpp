// A full disk or a failed rename at every point of each change the
// interactive screens make: the browser's flavour changes and redirects,
// the list viewers' rewrites, message entry and the node editor's
// write-back. After each failure every file is as it was or as the change
// leaves it (never half-written, lost or doubled), and a file left as it
// was is reported in a message box naming it and the reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interactive/browser.h"
#include "interactive/screens.h"
#include "nodelist/v7.h"
#include "nodelist/v7build.h"
#include "outbound/scan.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/sys.h"
#include "support/failure_sweep.h"
#include "support/ftn_files.h"
#include "tests/interactive/screen_fixture.h"
#include "tui/screen.h"

namespace {

// Every regular file under `root` (path relative to it) with its bytes;
// directories named in `skip` (relative) are left out. Compared whole
// before and after a change, so a stray temporary file or busy flag shows.
using DiskState = std::map<std::string, std::string>;

// Walks the tree recursively. A skip entry must equal the relative path exactly, and
// disable_recursion_pending keeps the walk out of a skipped directory's contents. Directories
// themselves are never recorded, so a leftover empty directory does not change the state; any
// other non-regular entry is recorded with a marker text.
DiskState disk_state(const std::string& root, const std::vector<std::string>& skip = {}) {
    namespace fs = std::filesystem;
    DiskState state;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        bool skipped = false;
        for (const std::string& s : skip) skipped = skipped || rel == s;
        if (skipped) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            state[rel] = read_file(it->path().string());
        else if (!it->is_directory())
            state[rel] = "(not a regular file)";
    }
    return state;
}

// The names in which two states differ, for a readable failure message.
std::string state_difference(const DiskState& a, const DiskState& b) {
    std::string out;
    for (const auto& [name, bytes] : a) {
        auto other = b.find(name);
        if (other == b.end())
            out += " -" + name;
        else if (other->second != bytes)
            out += " ~" + name;
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) out += " +" + name;
    return out;
}

// The rows of the screen each time a key was read: every message box the
// user had to acknowledge is among them.
struct ShownRows {
    // Collects across every key read since start(): each read appends all SCR_ROWS rows, so a box
    // shown and then closed stays findable.
    static inline std::vector<std::string> rows;
    static void take() {
        for (int r = 0; r < SCR_ROWS; ++r) rows.push_back(scr_text(r));
    }
    // Must run after con_headless_clear in each prepare so that rows from an earlier sweep point
    // cannot satisfy a check.
    static void start() {
        rows.clear();
        con_headless_on_key(take);
    }
    // Whether one row held all of `parts`.
    static bool any(const std::vector<std::string>& parts) {
        for (const std::string& row : rows) {
            bool all = true;
            for (const std::string& p : parts) all = all && row.find(p) != std::string::npos;
            if (all) return true;
        }
        return false;
    }
    // A box naming `name` with the reason a simulated failure gives.
    static bool reported(const std::string& name) {
        return any({name, "No space left on device"}) || any({name, "Input/output error"});
    }
};

// Key codes used below to drive the node editor.
enum : uint16_t { ALT_E = 0x1200, ALT_S = 0x1F00 };

// A type 2 packet from 2:250/1 to 2:250/node holding one message.
std::string packet_to(int node, const std::string& text) {
    std::string b(58, '\0');
    auto put16 = [&b](size_t at, int value) {
        b[at] = static_cast<char>(value & 0xFF);
        b[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
    put16(0, 1);
    put16(2, node);
    put16(18, 2);
    put16(20, 250);
    put16(22, 250);
    put16(34, 2);
    put16(36, 2);
    put16(46, 2);
    put16(48, 2);
    std::string m(34, '\0');
    m[0] = 2;
    m.replace(14, 19, "01 Jan 26  00:00:00");
    b += m + std::string("Sysop\0Demo\0Subject\0", 19) + text + std::string(1, '\0');
    return b + std::string(2, '\0');
}

// A failed parse gives a one-element marker instead of an empty list, so a comparison fails with a
// readable value.
std::vector<std::string> message_texts(const std::string& bytes) {
    MailPacket p;
    std::vector<std::string> out;
    if (!parse_packet(bytes, p)) return {"(not a packet)"};
    for (const PackedMessage& m : p.messages) out.push_back(m.text);
    return out;
}

time_t test_clock() { return 820573507; }  // 2 January 1996 09:05:07 UTC

class FailurePointTest : public ScreenTest {
  protected:
    std::string scratch;  // $TMPDIR of message entry's private file
    std::string work;     // working directory: where an unsent message is kept
    std::string files;    // files named by flow files
    char old_cwd[1024] = "";

    // A fixed clock and UTC keep packet dates, and so the disk bytes, the same on every sweep run.
    // TMPDIR points at the scratch directory so its emptiness can be checked after message entry.
    // The working directory is `work`, where an unsent message is expected.
    void SetUp() override {
        ScreenTest::SetUp();
        sys_set_time_zone("UTC");
        sys_set_clock(test_clock);
        scratch = dir.file("tmp");
        work = dir.file("work");
        files = dir.file("files");
        make_dir(scratch);
        make_dir(work);
        make_dir(files);
        setenv("TMPDIR", scratch.c_str(), 1);
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(work.c_str()), 0);
    }
    // The browser is closed only when it was opened, since some tests never use it.
    void TearDown() override {
        fs_test_fail_nth(0);
        if (browser.list || browser.last >= 0) browser_close(browser);
        EXPECT_EQ(chdir(old_cwd), 0);
        unsetenv("TMPDIR");
        sys_set_clock(nullptr);
        ScreenTest::TearDown();
    }
    std::string ob(const std::string& name) const { return outbound + "/" + name; }
    // The outbound holding exactly `content` (names under the outbound).
    void outbound_holds(const DiskState& content) {
        std::filesystem::remove_all(outbound);
        make_dir(outbound);
        for (const auto& [name, bytes] : content) write_file(ob(name), bytes);
    }
    // The whole sample system as it is on the disk.
    DiskState disk() const { return disk_state(dir.path); }
};

// Outbound states before the change and what the change makes of them.
struct OutboundCase {
    const char* what;
    DiskState files;    // the outbound before
    const char* entry;  // the file the browser acts on
    char flavour;       // the flavour key
    const char* to;     // the address of a redirect ("" for a flavour change)
};

class BrowserFailureTest : public FailurePointTest {
  protected:
    // Opens the browser with the bar on `name`.
    void open_at(const std::string& name) {
        browser_open(browser, session);
        while (browser.current < browser.last &&
               std::string(browser.index[browser.current]->path) != ob(name))
            browser_key(browser, KEY_DOWN);
        ASSERT_EQ(std::string(browser.index[browser.current]->path), ob(name));
    }
    // Sweeps the change of `c` (the key that starts it: 'c' or 'n').
    void sweep(const OutboundCase& c, uint16_t start, const char* refusal) {
        SCOPED_TRACE(c.what);
        DiskState before, after;
        std::string entry_after;
        long count = failure_sweep(
            {.prepare =
                 [&] {
                     if (browser.list || browser.last >= 0) browser_close(browser);
                     outbound_holds(c.files);
                     open_at(c.entry);
                     con_headless_clear();
                     ShownRows::start();
                     keys({key_for_char(static_cast<uint8_t>(c.flavour))});
                     if (*c.to) {
                         type(c.to);
                         keys({KEY_ENTER});
                     }
                     before = disk();
                 },
             .run = [&] { browser_key(browser, start); },
             .check =
                 [&](const SweepPoint& p) {
                     DiskState now = disk();
                     if (p.n == 0) {
                         after = now;
                         ASSERT_NE(after, before) << "the change did nothing";
                         // For a flavour change the reference also records the entry's new path,
                         // which a later point that completes must match.
                         if (!*c.to) entry_after = browser.index[browser.current]->path;
                     }
                     EXPECT_EQ(con_headless_pending(), 0u);
                     if (now == before) {
                         EXPECT_TRUE(p.failed);
                         EXPECT_TRUE(ShownRows::reported(c.entry)) << "no box names " << c.entry;
                     } else {
                         EXPECT_EQ(now, after) << state_difference(after, now);
                         EXPECT_FALSE(ShownRows::any({refusal}));
                     }
                     // A flavour change keeps the list true to the disk.
                     if (!*c.to) {
                         const OutboundEntry* e = browser.index[browser.current];
                         EXPECT_TRUE(file_exists(e->path)) << e->path;
                         EXPECT_EQ(std::string(e->path), now == before ? ob(c.entry) : entry_after);
                     }
                 }});
        // More than one point means at least one failure point was swept besides the reference.
        EXPECT_GT(count, 1);
    }
};

// Covers a rename with no file of the new flavour present, a merge of two packets and a merge of
// two flow files, all started with 'c'.
TEST_F(BrowserFailureTest, FlavourChangesRenameOrMergeWholeOrNotAtAll) {
    const OutboundCase cases[] = {
        {"packet renamed", {{"00FA0005.OUT", packet_to(5, "normal")}}, "00FA0005.OUT", 'H', ""},
        {"packet merged",
         {{"00FA0005.OUT", packet_to(5, "normal")}, {"00FA0005.CUT", packet_to(5, "crash")}},
         "00FA0005.OUT",
         'C',
         ""},
        {"flow file merged",
         {{"00FA0006.FLO", "/files/a\n^/files/b\n"}, {"00FA0006.HLO", "/files/c\n"}},
         "00FA0006.FLO",
         'H',
         ""},
    };
    for (const OutboundCase& c : cases) sweep(c, key_for_char('c'), "Flavour not changed");
}

// Redirects are started with 'n'. The cases merge into the target's existing packet or flow file,
// or readdress a packet whose target has none.
TEST_F(BrowserFailureTest, RedirectsMoveWholeOrNotAtAll) {
    const OutboundCase cases[] = {
        {"packet merged into the target's",
         {{"00FA0005.OUT", packet_to(5, "to five")}, {"00FA0006.OUT", packet_to(6, "to six")}},
         "00FA0005.OUT",
         'N',
         "2:250/6"},
        {"packet readdressed",
         {{"00FA0008.HUT", packet_to(8, "to eight")}},
         "00FA0008.HUT",
         'C',
         "2:250/9"},
        {"flow file merged",
         {{"00FA0005.FLO", "/files/a\n"}, {"00FA0006.HLO", "/files/b\n"}},
         "00FA0005.FLO",
         'H',
         "2:250/6"},
    };
    for (const OutboundCase& c : cases) sweep(c, key_for_char('n'), "Not moved");
}

// The reference merge puts the crash packet's message first and the moved one after it, each
// exactly once.
TEST_F(BrowserFailureTest, MessagesOfAMergedPacketAreNeitherLostNorDoubled) {
    // What the state comparison takes for granted: the clean merge holds
    // each message once.
    outbound_holds(
        {{"00FA0005.OUT", packet_to(5, "normal")}, {"00FA0005.CUT", packet_to(5, "crash")}});
    open_at("00FA0005.OUT");
    keys({key_for_char('C')});
    browser_key(browser, key_for_char('c'));
    EXPECT_FALSE(file_exists(ob("00FA0005.OUT")));
    EXPECT_EQ(message_texts(read_file(ob("00FA0005.CUT"))),
              (std::vector<std::string>{"crash", "normal"}));
}

class ListViewerFailureTest : public FailurePointTest {};

// Each prepare marks line c.mark for deletion, then Enter and Esc, then the answers. For the
// request list, marking 2 drops "NODELIST !secret" and leaves "FILES\r\nLAST\r\n". For the flow
// file it drops the '#' line, and "y" truncates cut.txt to empty.
TEST_F(ListViewerFailureTest, RewritesReplaceTheListWholeOrLeaveIt) {
    const struct {
        const char* what;
        const char* name;
        OutboundKind kind;
        std::string bytes;
        const char* mark;
        std::string answers;    // to the questions after the rewrite
        std::string truncated;  // a file the answers truncate, or ""
    } cases[] = {
        {"request list", "00FA0064.REQ", KIND_REQUEST, "FILES\r\nNODELIST !secret\r\nLAST", "2", "",
         ""},
        {"flow file, truncation asked", "00FA0064.FLO", KIND_NORMAL_FILES,
         "/files/keep.txt\n#" + files + "/cut.txt\n^/files/gone.txt", "2", "y", "cut.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OutboundEntry entry{};
        entry.address = ftn_address(2, 250, 100, 0, "fidonet");
        entry.kind = c.kind;
        snprintf(entry.path, sizeof entry.path, "%s", ob(c.name).c_str());
        DiskState before, after;
        long count = failure_sweep(
            {.prepare =
                 [&] {
                     outbound_holds({{c.name, c.bytes}});
                     write_file(files + "/cut.txt", "attached bytes");
                     con_headless_clear();
                     ShownRows::start();
                     keys({KEY_DEL});
                     type(c.mark);
                     keys({KEY_ENTER, KEY_ESC});
                     type(c.answers.c_str());
                     before = disk();
                 },
             .run = [&] { c.kind == KIND_REQUEST ? view_requests(&entry) : view_attaches(&entry); },
             .check =
                 [&](const SweepPoint& p) {
                     DiskState now = disk();
                     if (p.n == 0) {
                         after = now;
                         ASSERT_NE(after, before);
                     }
                     EXPECT_EQ(con_headless_pending(), 0u);
                     // DiskState keys are relative to dir.path, so the outbound's files sit under
                     // "outbound/".
                     std::string list = "outbound/" + std::string(c.name);
                     std::string cut = "files/" + c.truncated;
                     // The list and the truncated file each as they were or as the
                     // change leaves them; the truncation follows the rewrite.
                     bool list_kept = now[list] == before[list];
                     if (list_kept) {
                         EXPECT_TRUE(p.failed);
                         EXPECT_TRUE(ShownRows::reported(c.name)) << "no box names " << c.name;
                     } else {
                         EXPECT_EQ(now[list], after[list]);
                     }
                     // With the list and the truncated file removed from both states, every other
                     // file must match the reference, so a leftover temporary file fails here.
                     DiskState rest_now = now, rest_after = after;
                     rest_now.erase(list);
                     rest_after.erase(list);
                     if (!c.truncated.empty()) {
                         // Truncation comes after the rewrite: a rewritten list with cut.txt
                         // untouched must come from a failure that a box reports.
                         bool cut_kept = now[cut] == before[cut];
                         if (cut_kept && !list_kept) {
                             EXPECT_TRUE(p.failed);
                             EXPECT_TRUE(ShownRows::reported(c.truncated))
                                 << "no box names " << c.truncated;
                         }
                         rest_now.erase(cut);
                         rest_after.erase(cut);
                     }
                     EXPECT_EQ(rest_now, rest_after) << state_difference(rest_after, rest_now);
                 }});
        // More than two points: the reference plus at least two failure points, for the rewrite
        // and for the truncation.
        EXPECT_GT(count, 2);
        EXPECT_EQ(
            after["outbound/" + std::string(c.name)],
            c.kind == KIND_REQUEST ? "FILES\r\nLAST\r\n" : "/files/keep.txt\n^/files/gone.txt\n");
        if (!c.truncated.empty()) {
            EXPECT_EQ(after["files/" + c.truncated], "");
        }
    }
}

class MessageEntryFailureTest : public FailurePointTest {
  protected:
    // Answers in order: the address, 'y' for the unlisted node, the addressee, the subject, the
    // flavour key, the text, then Esc and 'Y' to save.
    static void script(char flavour) {
        type("2:250/100@fidonet");
        keys({KEY_ENTER});
        type("y");  // the nodelist does not know it: sure
        type("Bob");
        keys({KEY_ENTER});
        type("Greetings");
        keys({KEY_ENTER});
        type(std::string(1, flavour).c_str());
        type("Precious words");
        keys({KEY_ESC});
        type("Y");  // save
    }
};

TEST_F(MessageEntryFailureTest, TheMessageIsInThePacketOrKeptInANamedFile) {
    const struct {
        const char* what;
        DiskState outbound;
        bool adept;
        const char* packet;  // under the sample system
        const char* flow;    // the AdeptXBBS flow file announcing it, or ""
    } cases[] = {
        {"new packet", {}, false, "outbound/00FA0064.OUT", ""},
        {"packet with mail",
         {{"00FA0064.OUT", packet_to(100, "waiting")}},
         false,
         "outbound/00FA0064.OUT",
         ""},
        {"AdeptXBBS packet and flow file",
         {},
         true,
         "adept/P.2.250.100.0.fidonet",
         "adept/H.2.250.100.0.fidonet"},
    };
    std::string adept = dir.file("adept");
    // The AdeptXBBS outbound is set once; each case only switches config.adept, which is cleared
    // after the loop.
    snprintf(config.adept_outbound, sizeof config.adept_outbound, "%s", adept.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        config.adept = c.adept;
        std::string packet_name = fs_basename(c.packet);
        DiskState before, after;
        long count = failure_sweep(
            {.prepare =
                 [&] {
                     outbound_holds(c.outbound);
                     std::filesystem::remove_all(adept);
                     make_dir(adept);
                     for (const std::string& name : list_dir(work))
                         remove((work + "/" + name).c_str());
                     con_headless_clear();
                     ShownRows::start();
                     script(c.adept ? 'H' : 'N');
                     // `work` is left out of the states because the kept message is checked there
                     // separately.
                     before = disk_state(dir.path, {"work"});
                 },
             .run = [&] { message_entry(session); },
             .check =
                 [&](const SweepPoint& p) {
                     DiskState now = disk_state(dir.path, {"work"});
                     std::vector<std::string> kept = list_dir(work);
                     // The private scratch file must be gone at every point, whether or not the
                     // write failed.
                     EXPECT_TRUE(list_dir(scratch).empty());
                     EXPECT_EQ(con_headless_pending(), 0u);
                     if (p.n == 0) {
                         after = now;
                         // In the reference the packet holds any waiting message plus the new one,
                         // last. Its line ends are "\r", while the kept file checked below has
                         // "\n".
                         std::vector<std::string> texts = message_texts(now[c.packet]);
                         ASSERT_EQ(texts.size(), c.outbound.size() + 1);
                         EXPECT_NE(texts.back().find("Precious words\r"), std::string::npos);
                         if (*c.flow) {
                             EXPECT_EQ(now[c.flow], "");
                         }
                     }
                     // The reference state without the flow file: the message was packed but not
                     // announced.
                     DiskState unannounced = after;
                     unannounced.erase(c.flow);
                     if (now == before) {
                         // Not packed: kept, and the operator told why and where.
                         EXPECT_TRUE(p.failed);
                         ASSERT_EQ(kept.size(), 1u);
                         EXPECT_NE(read_file(work + "/" + kept[0]).find("Precious words\n"),
                                   std::string::npos);
                         EXPECT_TRUE(ShownRows::reported(packet_name) ||
                                     ShownRows::reported("scratch file"));
                         EXPECT_TRUE(ShownRows::any({"Message kept in ", kept[0]}));
                     } else if (*c.flow && now == unannounced) {
                         // Packed, but the flow file that announces it is missing:
                         // said so, and nothing kept twice.
                         EXPECT_TRUE(p.failed);
                         EXPECT_TRUE(kept.empty());
                         EXPECT_TRUE(ShownRows::reported(fs_basename(c.flow)));
                     } else {
                         EXPECT_EQ(now, after) << state_difference(after, now);
                         EXPECT_TRUE(kept.empty());
                         EXPECT_FALSE(ShownRows::any({"Can't"}));
                     }
                 }});
        // More than three points: the reference plus at least three failure points.
        EXPECT_GT(count, 3);
    }
    config.adept = 0;
}

class NodeEditorFailureTest : public FailurePointTest {
  protected:
    std::string base;

    void SetUp() override {
        FailurePointTest::SetUp();
        base = nodelist + "/NODEX";
    }
    // Compiles a small nodelist with three nodes in net 100 into `base`, replacing the one the
    // fixture provides.
    void compile() {
        V7Builder b;
        v7build_text(&b,
                     "Zone,2,Zone_Two,Europe,Zone_Coord,-Unpublished-,300,CM\r\n"
                     "Host,100,Net_100,City,Host_100,49-100,9600,CM\r\n"
                     ",1,Sys_One,Place,Op_One,49-1,9600,ISDN\r\n"
                     ",2,Sys_Two,Place,Op_Two,49-2,9600\r\n"
                     ",3,Sys_Three,Place,Op_Three,49-3,9600\r\n",
                     "test");
        ASSERT_EQ(v7build_write(&b, base.c_str(), nullptr), 0);
    }
    // Looks up 2:100/node in the compiled nodelist and gives "(not found)" when v7_lookup does not
    // return 1, so a broken index fails with a readable value.
    static std::string phone_of(int node) {
        FtnAddress a = ftn_address(2, 100, node, 0, "fidonet");
        char phone[V7_PHONE_SIZE] = "";
        if (v7_lookup(&a, nullptr, nullptr, nullptr, nullptr, nullptr, phone) != 1)
            return "(not found)";
        return phone;
    }
};

TEST_F(NodeEditorFailureTest, TheRecordIsWrittenBackWholeWithItsIndexOrNotAtAll) {
    const struct {
        const char* what;
        // "49-9" has the same length as the old "49-2"; "49-30-999" is longer.
        const char* phone;
    } cases[] = {
        {"same size: in place", "49-9"},
        {"longer: moved to the end, index re-pointed", "49-30-999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiskState before, after;
        long count =
            failure_sweep({.prepare =
                               [&] {
                                   std::filesystem::remove_all(nodelist);
                                   make_dir(nodelist);
                                   compile();
                                   last_address_init(session);
                                   // The editor works on this address, so node 2 is the record
                                   // whose phone the keys change.
                                   session.last_address = ftn_address(2, 100, 2, 0, "fidonet");
                                   con_headless_clear();
                                   ShownRows::start();
                                   keys({ALT_E});
                                   type(c.phone);
                                   keys({ALT_S});
                                   before = disk();
                               },
                           .run = [&] { node_editor(session); },
                           .check =
                               [&](const SweepPoint& p) {
                                   DiskState now = disk();
                                   if (p.n == 0) after = now;
                                   EXPECT_EQ(con_headless_pending(), 0u);
                                   // The data file and its index agree: every node is
                                   // found with its phone, the edited one with the old or
                                   // the new.
                                   EXPECT_EQ(phone_of(1), "49-1");
                                   EXPECT_EQ(phone_of(3), "49-3");
                                   if (now == before) {
                                       EXPECT_TRUE(p.failed);
                                       EXPECT_EQ(phone_of(2), "49-2");
                                       EXPECT_TRUE(ShownRows::reported("NODEX"))
                                           << "no box names the nodelist";
                                   } else {
                                       EXPECT_EQ(now, after) << state_difference(after, now);
                                       EXPECT_EQ(phone_of(2), c.phone);
                                       EXPECT_FALSE(ShownRows::any({"Can't write"}));
                                   }
                               }});
        // At least the reference point must run; EXPECT_NE then checks that the edit changed the
        // disk at all.
        EXPECT_GE(count, 1);
        EXPECT_NE(after, before);
    }
}

}  // namespace
