// The outbound browser under scripted keys: drawing, paging, deletion with
// its questions and the truncate-and-delete check, flavour changes and
// redirects, checked on the screen and on the disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interactive/browser.h"
#include "outbound/busy.h"
#include "support/ftn_files.h"
#include "tests/interactive/interactive_fixture.h"

namespace {

// A type 2 packet from 2:250/1 to the address holding one message.
std::string packet_to(int zone, int net, int node, int point, const std::string& text) {
    std::string m(34, '\0');
    m[0] = 2;
    m.replace(14, 19, "01 Jan 26  00:00:00");
    m += std::string("Sysop\0Demo\0Subject\0", 19) + text + std::string(1, '\0');
    return test_packet(zone, net, node, point, m);
}

std::vector<std::string> message_texts(const std::string& path) {
    MailPacket p;
    std::vector<std::string> out;
    if (!parse_packet(read_file(path), p)) return {"(not a packet)"};
    for (const PackedMessage& m : p.messages) out.push_back(m.text);
    return out;
}

std::string hex_name(int net, int node, const char* ext) {
    char name[16];
    snprintf(name, sizeof name, "%04X%04X.%s", net, node, ext);
    return name;
}

class BrowserTest : public InteractiveTest {
  protected:
    void TearDown() override {
        if (browser.list || browser.last >= 0) browser_close(browser);
        InteractiveTest::TearDown();
    }
    // Normal packets for 2:250/1 to 2:250/n.
    void packets(int n) {
        for (int node = 1; node <= n; ++node)
            write_file(ob(hex_name(250, node, "OUT")), packet_to(2, 250, node, 0, "m"));
    }
    // Opens the browser and feeds it the keys; the keys of the dialogs it
    // opens are queued after each.
    void open() {
        win_open({.at = {0, 25, 0, 80}, .attribute = 7});
        browser_open(browser, session);
    }
    static void press(uint16_t key) { EXPECT_TRUE(browser_key(browser, key)); }
    // The node shown on a list row (screen row 7 + r), or -1 for a blank row.
    static int node_on_row(int r) {
        std::string t = scr_text(7 + r, 1, 20);
        size_t slash = t.find('/');
        if (slash == std::string::npos) return -1;
        return atoi(t.c_str() + slash + 1);
    }
    static bool highlighted(int r) { return scr_attr(7 + r, 2) == 113; }
    // The bar at position `current` on `row`, showing `node` (by default the
    // node of that position before any deletion).
    void expect_bar(int current, int row, int node = -2) {
        EXPECT_EQ(browser.current, current);
        EXPECT_EQ(browser.row, row);
        EXPECT_TRUE(highlighted(row)) << row;
        EXPECT_EQ(node_on_row(row), node == -2 ? current + 1 : node);
        for (int r = 0; r < BROWSER_ROWS; ++r)
            if (r != row) {
                EXPECT_FALSE(highlighted(r)) << r;
            }
    }
};

TEST_F(BrowserTest, EmptyOutboundShowsNoMailAndIgnoresAllButLeaving) {
    open();
    const std::string heading =
        " Dest Node          Dest Board Name                         Flavour    Type";
    EXPECT_EQ(scr_text(5, 1, static_cast<int>(heading.size()) + 1), heading + " ");
    EXPECT_EQ(scr_text(12, 26, 13), "** No mail **");
    EXPECT_EQ(scr_attr(12, 26), colour(COL_OB_COLUMN_HEADINGS));
    for (uint16_t key : {uint16_t{KEY_DOWN}, uint16_t{KEY_DEL}, uint16_t{KEY_ENTER}, key_of('c'),
                         key_of('n'), uint16_t{KEY_END}})
        press(key);
    EXPECT_EQ(con_headless_pending(), 0u);
    EXPECT_EQ(scr_text(12, 26, 13), "** No mail **");
    EXPECT_FALSE(browser_key(browser, key_of('x')));
    EXPECT_FALSE(browser_key(browser, key_of('X')));
    EXPECT_FALSE(browser_key(browser, KEY_ESC));
}

TEST_F(BrowserTest, EntriesShowAddressBoardNameAndKindInTheirColours) {
    write_file(ob("00FA0005.CUT"), packet_to(2, 250, 5, 0, "a"));
    write_file(ob("03E70001.HLO"), "");
    make_dir(ob("00FA0064.PNT"));
    write_file(ob("00FA0064.PNT/0000000A.REQ"), "FILES\r\n");
    open();
    EXPECT_EQ(scr_text(7, 1, 78),
              " 2:250/5.0          System 250 5                            "
              "Crash      Mail   ");
    EXPECT_EQ(scr_text(8, 1, 78),
              " 2:250/100.10       Point Ten                                   "
              "Request       ");
    EXPECT_EQ(scr_text(9, 1, 78),
              " 2:999/1.0          Unknown                                 "
              "Hold       Files  ");
    // The bar on the first entry; the others in the entry colours.
    for (int col : {1, 30, 70}) EXPECT_EQ(scr_attr(7, col), colour(COL_OB_SELECTION_BAR)) << col;
    EXPECT_EQ(scr_attr(8, 2), colour(COL_OB_ADDRESSES));
    EXPECT_EQ(scr_attr(8, 25), colour(COL_OB_BOARD_NAMES));
    EXPECT_EQ(scr_attr(8, 65), colour(COL_OB_POINT_DIR));
    EXPECT_EQ(scr_attr(9, 65), colour(COL_OB_HOLD));
    press(KEY_DOWN);
    EXPECT_EQ(scr_attr(7, 65), colour(COL_OB_CRASH));
    EXPECT_EQ(scr_attr(8, 65), colour(COL_OB_SELECTION_BAR));
}

TEST_F(BrowserTest, PagingOverTwentyEntries) {
    packets(20);
    open();
    expect_bar(0, 0);
    press(KEY_PGDN);  // to the bottom row of the page
    expect_bar(14, 14);
    press(KEY_PGDN);  // the next page: 15 to 19, the bar on the last
    expect_bar(19, 4);
    EXPECT_EQ(node_on_row(0), 16);
    EXPECT_EQ(node_on_row(5), -1);
    press(KEY_DOWN);  // nothing below the last
    expect_bar(19, 4);
    press(KEY_PGUP);
    expect_bar(15, 0);
    press(KEY_PGUP);
    expect_bar(0, 0);
    EXPECT_EQ(node_on_row(14), 15);
    press(KEY_END);
    expect_bar(19, 14);
    EXPECT_EQ(node_on_row(0), 6);
    press(KEY_UP);
    expect_bar(18, 13);
    press(KEY_HOME);
    expect_bar(0, 0);
    press(KEY_UP);  // nothing above the first
    expect_bar(0, 0);
    for (int i = 0; i < 15; ++i) press(KEY_DOWN);  // scrolls at the bottom
    expect_bar(15, 14);
    EXPECT_EQ(node_on_row(0), 2);
    for (int i = 0; i < 15; ++i) press(KEY_UP);  // and at the top
    expect_bar(0, 0);
    EXPECT_EQ(node_on_row(14), 15);
    press(KEY_END);
    press(KEY_HOME);
    press(KEY_PGDN);
    press(KEY_END);  // the last is on this page (row 14 shows 15): to it
    expect_bar(19, 14);
}

TEST_F(BrowserTest, AnOutboundOfMoreThan512FilesIsBrowsedWhole) {
    packets(600);
    open();
    EXPECT_EQ(browser.last, 599);
    press(KEY_END);
    expect_bar(599, 14);
    keys({key_of('Y')});
    press(KEY_DEL);
    EXPECT_FALSE(file_exists(ob(hex_name(250, 600, "OUT"))));
    expect_bar(598, 14);
}

TEST_F(BrowserTest, DeletingTheLastOfSixteenOnTheBottomRowScrollsThePageDown) {
    packets(16);
    open();
    press(KEY_END);  // page 1 to 15, the bar on row 14
    expect_bar(15, 14);
    EXPECT_EQ(node_on_row(0), 2);
    keys({key_of('y')});
    press(KEY_DEL);
    EXPECT_FALSE(file_exists(ob(hex_name(250, 16, "OUT"))));
    expect_bar(14, 14);
    EXPECT_EQ(node_on_row(0), 1);
    EXPECT_EQ(browser.last, 14);
}

TEST_F(BrowserTest, DeletingClosesUpTheList) {
    packets(17);
    open();
    press(KEY_DOWN);
    press(KEY_DOWN);  // on 2:250/3, row 2
    keys({key_of('Y')});
    press(KEY_DEL);
    expect_bar(2, 2, 4);
    EXPECT_EQ(node_on_row(1), 2);
    EXPECT_EQ(node_on_row(3), 5);
    EXPECT_EQ(node_on_row(14), 16);  // the next entry came up to the bottom row
    for (int i = 0; i <= browser.last; ++i) EXPECT_EQ(browser.index[i]->index, i);
    EXPECT_EQ(browser.last, 15);
}

TEST_F(BrowserTest, DeletingTheLastOfAPageFromTheFirstMovesTheBarUp) {
    packets(3);
    open();
    press(KEY_END);
    keys({key_of('Y')});
    press(KEY_DEL);
    expect_bar(1, 1);
    EXPECT_EQ(scr_text(9, 1, 78), std::string(78, ' '));
    keys({key_of('Y')});
    press(KEY_DEL);
    keys({key_of('Y')});
    press(KEY_DEL);
    EXPECT_EQ(browser.last, -1);
    EXPECT_EQ(scr_text(12, 26, 13), "** No mail **");
    EXPECT_TRUE(list_dir(out).empty());
}

TEST_F(BrowserTest, DeletionAsksFirstWithTheBarOnNo) {
    const struct {
        std::vector<uint16_t> answer;
        bool deleted;
    } cases[] = {
        {{KEY_ENTER}, false},          {{key_of('n')}, false}, {{KEY_ESC}, false},
        {{KEY_LEFT, KEY_ENTER}, true}, {{key_of('y')}, true},  {{key_of('Y')}, true},
    };
    for (const auto& c : cases) {
        packets(1);
        open();
        Screens::record();
        for (uint16_t k : c.answer) con_headless_push_key(k);
        press(KEY_DEL);
        EXPECT_EQ(con_headless_pending(), 0u);
        EXPECT_EQ(file_exists(ob("00FA0001.OUT")), !c.deleted) << c.answer[0];
        EXPECT_EQ(browser.last, c.deleted ? -1 : 0);
        ASSERT_FALSE(Screens::seen.empty());
        EXPECT_EQ(Screens::text(0, 7, 4, 28), " Deleting entry for 250/1.0 ");
        EXPECT_EQ(Screens::text(0, 12, 26, 28), " Really Delete? :  Yes   No ");
        EXPECT_EQ(Screens::attr(0, 12, 50), 0x71);  // the bar on " No "
        EXPECT_EQ(Screens::attr(0, 12, 44), 0x4F);
        browser_close(browser);
        win_close_all();
        remove(ob("00FA0001.OUT").c_str());
    }
}

// The truncate-and-delete check of a flow file that is deleted.
class MarkedFilesTest : public BrowserTest {
  protected:
    std::string files;
    void SetUp() override {
        BrowserTest::SetUp();
        files = dir.file("files");
        make_dir(files);
        write_file(files + "/keep.txt", "sent as it is");
        write_file(files + "/trunc.txt", "cut me");
        write_file(files + "/del.txt", "remove me");
        write_file(files + "/plain.txt", "not marked");
        write_file(files + "/tilde.txt", "after a tilde");
    }
    std::string flow_lines() const {
        return files + "/keep.txt\n#" + files + "/trunc.txt\n^" + files + "/del.txt\n" + files +
               "/plain.txt\n#" + files + "/gone.txt\n~" + files + "/tilde.txt\n";
    }
};

// "~" truncates in the AdeptXBBS layout only; in a BinkleyTerm outbound it
// marks a line binkd has sent already, whose file stays as it is.
TEST_F(MarkedFilesTest, TildeTruncatesInTheAdeptLayoutOnly) {
    const struct {
        bool adept;
        const char* tilde_after;
    } cases[] = {{false, "after a tilde"}, {true, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adept);
        write_file(files + "/tilde.txt", "after a tilde");
        std::string flow = ob("00FA0005.FLO");
        if (c.adept) {
            std::string adept = dir.file("adept");
            make_dir(adept);
            snprintf(config.adept_outbound, sizeof config.adept_outbound, "%s", adept.c_str());
            config.adept = 1;
            flow = adept + "/N.2.250.5.0.fidonet";
        }
        // Only the "~" line: in the BinkleyTerm layout nothing is asked.
        write_file(flow, "~" + files + "/tilde.txt\n");
        open();
        keys({key_of('y'), key_of('y')});
        press(KEY_DEL);
        EXPECT_FALSE(file_exists(flow));
        EXPECT_EQ(read_file(files + "/tilde.txt"), c.tilde_after);
        EXPECT_EQ(con_headless_pending(), c.adept ? 0u : 1u);
        con_headless_clear();
        browser_close(browser);
        win_close();
    }
}

TEST_F(MarkedFilesTest, YesTruncatesAndDeletesTheMarkedFiles) {
    // A marked name longer than any fixed line buffer is taken whole.
    std::string deep = files;
    for (int i = 0; i < 6; ++i) {
        deep += "/" + std::string(40, 'a' + i);
        make_dir(deep);
    }
    write_file(deep + "/long.txt", "long");
    write_file(ob("00FA0005.FLO"), flow_lines() + "#" + deep + "/long.txt\n");
    open();
    Screens::record();
    keys({key_of('y'), key_of('y')});
    press(KEY_DEL);
    EXPECT_FALSE(file_exists(ob("00FA0005.FLO")));
    EXPECT_EQ(read_file(files + "/keep.txt"), "sent as it is");
    EXPECT_EQ(read_file(files + "/plain.txt"), "not marked");
    EXPECT_EQ(read_file(files + "/trunc.txt"), "");
    EXPECT_TRUE(file_exists(files + "/trunc.txt"));
    EXPECT_FALSE(file_exists(files + "/del.txt"));
    // A file named on a truncate line exists afterwards even if it was gone.
    EXPECT_TRUE(file_exists(files + "/gone.txt"));
    EXPECT_EQ(read_file(files + "/gone.txt"), "");
    EXPECT_EQ(read_file(files + "/tilde.txt"), "after a tilde");  // sent already (binkd)
    EXPECT_EQ(read_file(deep + "/long.txt"), "");
    ASSERT_EQ(Screens::seen.size(), 2u);
    EXPECT_EQ(Screens::text(1, 11, 18, 45), " File(s) marked Truncate and/or Delete found ");
    EXPECT_EQ(Screens::text(1, 12, 18, 31), "     Truncate and/or Delete? : ");
    EXPECT_EQ(Screens::attr(1, 12, 56), 0x71);  // the bar on " No "
}

TEST_F(MarkedFilesTest, NoOrAnIgnoreFlowFileLeavesTheFilesAlone) {
    write_file(ob("00FA0005.FLO"), flow_lines());
    write_file(ob("00FA0006.NLO"), flow_lines());
    open();
    keys({key_of('y'), KEY_ENTER});  // delete: yes; marked files: no
    press(KEY_DEL);
    EXPECT_FALSE(file_exists(ob("00FA0005.FLO")));
    // The ignore flow file never asks about marked files.
    Screens::record();
    keys({key_of('y')});
    press(KEY_DEL);
    EXPECT_EQ(Screens::seen.size(), 1u);
    EXPECT_FALSE(file_exists(ob("00FA0006.NLO")));
    EXPECT_EQ(read_file(files + "/trunc.txt"), "cut me");
    EXPECT_TRUE(file_exists(files + "/del.txt"));
    EXPECT_FALSE(file_exists(files + "/gone.txt"));
}

TEST_F(MarkedFilesTest, AFileTheViewerRemovedGoesWithoutAQuestion) {
    write_file(ob("00FA0005.FLO"), flow_lines());
    write_file(ob("00FA0006.OUT"), packet_to(2, 250, 6, 0, "m"));
    open();
    // Another program removed the flow file while the viewer was open.
    remove(ob("00FA0005.FLO").c_str());
    keys({KEY_SPACE});  // whatever the viewer asks
    press(KEY_ENTER);
    EXPECT_EQ(browser.last, 0);
    expect_bar(0, 0, 6);
    EXPECT_TRUE(file_exists(files + "/del.txt"));
}

class FlavourTest : public BrowserTest {};

TEST_F(FlavourTest, ChangingToCrashMergesIntoTheCrashPacket) {
    write_file(ob("00FA0005.CUT"), packet_to(2, 250, 5, 0, "crash one"));
    write_file(ob("00FA0005.OUT"), packet_to(2, 250, 5, 0, "normal one"));
    open();
    // Among the files of one node the one found last comes first: the
    // normal packet, under the bar.
    ASSERT_EQ(browser.index[0]->kind, KIND_NORMAL_MAIL);
    keys({key_of('C')});
    press(key_of('c'));
    EXPECT_FALSE(file_exists(ob("00FA0005.OUT")));
    EXPECT_EQ(message_texts(ob("00FA0005.CUT")),
              (std::vector<std::string>{"crash one", "normal one"}));
    // Two entries with the crash packet's name until the next scan.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(browser.index[i]->kind, KIND_CRASH_MAIL);
        EXPECT_EQ(std::string(browser.index[i]->path), ob("00FA0005.CUT"));
        EXPECT_EQ(scr_text(7 + i, 61, 15), "Crash      Mail");
    }
    EXPECT_TRUE(highlighted(0));
}

TEST_F(FlavourTest, EveryFlavourRenamesAndShowsItsKind) {
    const struct {
        char key;
        const char* flow_ext;
        int flow_kind;
        const char* mail_ext;
        int mail_kind;
        const char* text;
    } cases[] = {
        {'H', "HLO", 128, "HUT", 64, "Hold       Files"},
        {'D', "DLO", 512, "DUT", 256, "Direct     Files"},
        {'I', "NLO", 8192, "NUT", 4096, "Ignore     Files"},
        {'N', "FLO", 32, "OUT", 16, "Normal     Files"},
        {'C', "CLO", 8, "CUT", 4, "Crash      Files"},
    };
    write_file(ob("00FA0005.FLO"), "file\n");
    write_file(ob("00FA0006.OUT"), packet_to(2, 250, 6, 0, "m"));
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        keys({key_of(c.key)});
        press(key_of('c'));
        EXPECT_TRUE(file_exists(ob(std::string("00FA0005.") + c.flow_ext)));
        EXPECT_EQ(browser.index[0]->kind, c.flow_kind);
        EXPECT_EQ(scr_text(7, 61, 16), c.text);
        press(KEY_DOWN);
        keys({key_of(c.key)});
        press(key_of('c'));
        EXPECT_TRUE(file_exists(ob(std::string("00FA0006.") + c.mail_ext)));
        EXPECT_EQ(browser.index[1]->kind, c.mail_kind);
        press(KEY_UP);
    }
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"00FA0005.CLO", "00FA0006.CUT"}));
}

TEST_F(FlavourTest, RequestsProgressFilesAndRefusalsStayAsTheyAre) {
    write_file(ob("00FA0005.REQ"), "FILES\r\n");
    write_file(ob("00FA0006.$$1"), "progress");
    write_file(ob("00FA0007.OUT"), packet_to(2, 250, 7, 0, "m"));
    write_file(ob("00FA0007.HUT"), "damaged: no packet");
    open();
    Screens::record();
    keys({KEY_SPACE});
    press(key_of('c'));
    press(KEY_DOWN);
    keys({KEY_SPACE});
    press(key_of('C'));
    press(KEY_DOWN);  // the normal packet; the hold one cannot take a merge
    keys({key_of('h'), KEY_SPACE});
    press(key_of('c'));
    ASSERT_EQ(Screens::seen.size(), 4u);
    EXPECT_TRUE(Screens::shows(0, " Can't change Request flavour"));
    EXPECT_TRUE(Screens::shows(1, " Can't change Progress flavour"));
    EXPECT_TRUE(Screens::shows(3, " Flavour not changed: 00FA0007.OUT: Bad message "));
    EXPECT_FALSE(Screens::shows(3, "Unable to")) << "the route log's line is not the browser's";
    EXPECT_TRUE(file_exists(ob("00FA0007.OUT")));
    EXPECT_EQ(browser.index[2]->kind, KIND_NORMAL_MAIL);
    EXPECT_EQ(scr_text(9, 61, 15), "Normal     Mail");
    EXPECT_EQ(read_file(ob("00FA0007.HUT")), "damaged: no packet");
}

class RedirectTest : public BrowserTest {};

TEST_F(RedirectTest, APacketJoinsAnExistingPacketOrIsReaddressed) {
    write_file(ob("00FA0005.OUT"), packet_to(2, 250, 5, 0, "to five"));
    write_file(ob("00FA0006.OUT"), packet_to(2, 250, 6, 0, "to six"));
    write_file(ob("00FA0008.HUT"), packet_to(2, 250, 8, 0, "to eight"));
    open();
    Screens::record();
    keys({key_of('N')});
    type("2:250/6");
    keys({KEY_ENTER});
    press(key_of('n'));
    EXPECT_TRUE(Screens::shows(1, " Redirect packet to where? "));
    EXPECT_FALSE(file_exists(ob("00FA0005.OUT")));
    EXPECT_EQ(message_texts(ob("00FA0006.OUT")), (std::vector<std::string>{"to six", "to five"}));
    // Rescanned: two entries, the bar at the top.
    EXPECT_EQ(browser.last, 1);
    expect_bar(0, 0, 6);
    // The hold packet to a node without a packet: readdressed there as Crash.
    press(KEY_DOWN);
    keys({key_of('C')});
    type("2:250/9");
    keys({KEY_ENTER});
    press(key_of('N'));
    EXPECT_FALSE(file_exists(ob("00FA0008.HUT")));
    MailPacket p;
    ASSERT_TRUE(parse_packet(read_file(ob("00FA0009.CUT")), p));
    EXPECT_EQ(p.dest_node, 9);
    EXPECT_EQ(message_texts(ob("00FA0009.CUT")), std::vector<std::string>{"to eight"});
}

TEST_F(RedirectTest, FlowFilesMergeIntoTheTargetFlowFile) {
    write_file(ob("00FA0005.FLO"), "/files/a\n");
    write_file(ob("00FA0006.HLO"), "/files/b\n");
    open();
    keys({key_of('H')});
    type("2:250/6");
    keys({KEY_ENTER});
    press(key_of('n'));
    EXPECT_FALSE(file_exists(ob("00FA0005.FLO")));
    EXPECT_EQ(read_file(ob("00FA0006.HLO")), "/files/b\n/files/a\n");
}

TEST_F(RedirectTest, RefusalsAndCancelsLeaveTheOutboundAlone) {
    write_file(ob("00FA0005.OUT"), packet_to(2, 250, 5, 0, "to five"));
    write_file(ob("00FA0005.REQ"), "FILES\r\n");
    open();
    ASSERT_EQ(browser.index[1]->kind, KIND_NORMAL_MAIL);
    // "N" on a request does nothing.
    press(key_of('n'));
    EXPECT_EQ(con_headless_pending(), 0u);
    press(KEY_DOWN);
    // Esc in the flavour chooser, then in the address entry.
    keys({KEY_ESC});
    press(key_of('n'));
    keys({key_of('N'), KEY_ESC});
    press(key_of('n'));
    expect_bar(1, 1, 5);
    // A waiting file request keeps the packet with its node, and says so.
    Screens::record();
    keys({key_of('N')});
    type("2:250/6");
    keys({KEY_ENTER, KEY_SPACE});
    press(key_of('n'));
    EXPECT_TRUE(file_exists(ob("00FA0005.OUT")));
    EXPECT_FALSE(file_exists(ob("00FA0006.OUT")));
    ASSERT_FALSE(Screens::seen.empty());
    EXPECT_TRUE(Screens::shows(Screens::seen.size() - 1,
                               " Not moved: a file request waits for 2:250/5.0 "));
    // A point without a point directory cannot be named.
    press(KEY_DOWN);
    Screens::record();
    keys({key_of('N')});
    type("2:250/6.3");
    keys({KEY_ENTER, KEY_SPACE});
    press(key_of('n'));
    EXPECT_TRUE(Screens::shows(Screens::seen.size() - 1, " Unable to change Binkley directory"));
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"00FA0005.OUT", "00FA0005.REQ"}));
}

}  // namespace

namespace {

class AdeptBrowserTest : public BrowserTest {
  protected:
    std::string adept;
    void SetUp() override {
        BrowserTest::SetUp();
        adept = dir.file("adept");
        make_dir(adept);
        snprintf(config.adept_outbound, sizeof config.adept_outbound, "%s", adept.c_str());
        config.adept = 1;
        build_zone_list();
    }
};

TEST_F(AdeptBrowserTest, IgnoreGivesTheNormalLetterAndPacketMailKeepsItsType) {
    write_file(adept + "/c.2.250.5.0.fidonet", "file\n");
    write_file(adept + "/p.2.250.6.0.fidonet", packet_to(2, 250, 6, 0, "m"));
    open();
    keys({key_of('I')});
    press(key_of('c'));
    EXPECT_EQ(list_dir(adept),
              (std::vector<std::string>{"N.2.250.5.0.fidonet", "p.2.250.6.0.fidonet"}));
    EXPECT_EQ(scr_text(7, 61, 16), "Ignore     Files");  // until the next scan
    press(KEY_DOWN);
    Screens::record();
    keys({KEY_SPACE});
    press(key_of('c'));
    ASSERT_EQ(Screens::seen.size(), 1u);
    EXPECT_TRUE(Screens::shows(0, " Can't change AdeptXBBS mail types"));
    // Packet mail is redirected without a flavour question, as packet mail.
    type("2:250/7");
    keys({KEY_ENTER});
    press(key_of('n'));
    EXPECT_FALSE(file_exists(adept + "/p.2.250.6.0.fidonet"));
    EXPECT_EQ(message_texts(adept + "/P.2.250.7.0.fidonet"), std::vector<std::string>{"m"});
}

}  // namespace

namespace {

TEST_F(BrowserTest, AFileThatCannotBeDeletedStaysListedAndIsReported) {
    packets(2);
    open();
    // Something else took the name since the scan: a directory with a file
    // in it, which no remove takes away.
    remove(ob("00FA0001.OUT").c_str());
    make_dir(ob("00FA0001.OUT"));
    write_file(ob("00FA0001.OUT/inside"), "x");
    Screens::record();
    // The first Del says the name changed since the scan; the second tries.
    keys({key_of('y'), KEY_SPACE});
    press(KEY_DEL);
    keys({key_of('y'), KEY_SPACE});
    press(KEY_DEL);
    EXPECT_TRUE(file_exists(ob("00FA0001.OUT/inside")));
    EXPECT_EQ(browser.last, 1);
    expect_bar(0, 0);
    ASSERT_EQ(Screens::seen.size(), 4u);
    EXPECT_TRUE(Screens::shows(1, " Not deleted: 00FA0001.OUT changed since it was listed "));
    EXPECT_TRUE(Screens::shows(3, " Can't delete 00FA0001.OUT: Directory not empty "));
}

// A packet that gained a message since the list was read is not deleted
// unseen; a node whose flag the mailer holds is not touched at all.
TEST_F(BrowserTest, DeleteLeavesAChangedOrBusyFileAndSaysWhy) {
    packets(2);
    open();
    const std::string path = ob("00FA0001.OUT");
    std::string grown = read_file(path);
    grown.resize(grown.size() - 2);
    grown += packet_to(2, 250, 1, 0, "appended").substr(58);  // the packer appends a message
    write_file(path, grown);
    Screens::record();
    keys({key_of('y'), KEY_SPACE});
    press(KEY_DEL);
    EXPECT_EQ(read_file(path), grown);
    EXPECT_EQ(browser.last, 1);
    ASSERT_EQ(Screens::seen.size(), 2u);
    EXPECT_TRUE(Screens::shows(1, " Not deleted: 00FA0001.OUT changed since it was listed "));

    // The mailer is sending to 2:250/2 now.
    write_file(ob("00fa0002.bsy"), "1\n");
    busy_set_wait_limit(0);
    press(KEY_DOWN);
    Screens::record();
    keys({key_of('y'), KEY_SPACE});
    press(KEY_DEL);
    busy_set_wait_limit(-1);
    EXPECT_TRUE(file_exists(ob("00FA0002.OUT")));
    ASSERT_EQ(Screens::seen.size(), 2u);
    EXPECT_TRUE(Screens::shows(1, " Not deleted: 00FA0002.OUT is busy "));
    EXPECT_EQ(read_file(ob("00fa0002.bsy")), "1\n");

    // Told, the operator deletes the grown packet with a second Del; the
    // flag taken meanwhile is gone again.
    press(KEY_UP);
    keys({key_of('y')});
    press(KEY_DEL);
    EXPECT_FALSE(file_exists(path));
    EXPECT_FALSE(file_exists(ob("00fa0001.bsy")));
    EXPECT_EQ(browser.last, 0);
}

}  // namespace

// An address typed in the browser moves the bar to the first entry whose
// address starts so, and the status line shows what was typed. The keys
// of the browser are letters, so digits, ":", "/" and "." never take one.
TEST_F(BrowserTest, TypedAddressesMoveTheBar) {
    packets(20);
    write_file(ob(hex_name(251, 5, "OUT")), packet_to(2, 251, 5, 0, "m"));
    const std::string keys_line =
        " Del Delete  C Flavour  N Redirect  Enter View  0-9 Go to node  Esc Back";
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;
        const char* bar;     // the address under the bar afterwards
        std::string status;  // the status line afterwards
    };
    auto typed = [](const char* text) {
        std::vector<uint16_t> out;
        for (const char* p = text; *p; ++p) out.push_back(key_of(*p));
        return out;
    };
    auto plus = [](std::vector<uint16_t> a, std::initializer_list<uint16_t> b) {
        a.insert(a.end(), b);
        return a;
    };
    const std::string edit = "   Backspace Edit  Esc Back";
    const Case cases[] = {
        {"a whole address", typed("2:250/12"), "2:250/12.0", " Go to node: 2:250/12" + edit},
        {"the first that starts so", typed("2:250/1"), "2:250/1.0", " Go to node: 2:250/1" + edit},
        {"net/node without the zone", typed("250/7"), "2:250/7.0", " Go to node: 250/7" + edit},
        {"another net, off the page", typed("2:251"), "2:251/5.0", " Go to node: 2:251" + edit},
        {"with the point", typed("2:250/19.0"), "2:250/19.0", " Go to node: 2:250/19.0" + edit},
        {"Backspace edits the text", plus(typed("2:250/20"), {KEY_BACKSPACE}), "2:250/2.0",
         " Go to node: 2:250/2" + edit},
        {"nothing found leaves the bar", typed("2:9"), "2:250/1.0",
         " Go to node: 2:9   (not found)" + edit},
        {"a key of the list ends the text", plus(typed("2:250/3"), {KEY_DOWN}), "2:250/4.0",
         keys_line},
        {"and the next digit starts anew", plus(plus(typed("2:250/3"), {KEY_DOWN}), {key_of('5')}),
         "2:250/4.0", " Go to node: 5   (not found)" + edit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        EXPECT_EQ(row(24), keys_line + std::string(80 - keys_line.size(), ' '));
        for (uint16_t key : c.keys) press(key);
        std::string bar = scr_text(7 + browser.row, 2, 19);
        EXPECT_EQ(bar.substr(0, bar.find(' ')), c.bar);
        EXPECT_TRUE(highlighted(browser.row));
        EXPECT_EQ(row(24), c.status + std::string(80 - c.status.size(), ' '));
        browser_close(browser);
        win_close();
    }
}
