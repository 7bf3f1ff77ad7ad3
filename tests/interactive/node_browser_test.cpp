// The nodelist browser and the node editor on nodelists compiled with the
// plv7 library and net indexes compiled as plnode does: the zone window's
// size, the caps and order of the lists, the points list, picks and Esc,
// and the editor's flags, undo and write-back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interactive/node_browser.h"
#include "interactive/screens.h"
#include "nodelist/netindex.h"
#include "nodelist/v7.h"
#include "nodelist/v7build.h"
#include "tests/interactive/screen_fixture.h"
#include "tui/form.h"

namespace {

enum : uint16_t { ALT_E = 0x1200, ALT_S = 0x1F00, ALT_C = 0x2E00, ALT_3 = 0x7A00, ALT_8 = 0x7F00 };

const char kNet100[] =
    "Zone,2,Zone_Two,Europe,Zone_Coord,-Unpublished-,300,CM\r\n"
    "Host,100,Net_100,City,Host_100,49-100,9600,CM\r\n"
    ",1,Sys_One,Place,Op_One,49-1,9600,ISDN\r\n"
    ",3,Sys_Three,Place,Op_Three,49-3,9600,V34\r\n"
    ",2,Sys_Two,Place,Op_Two,49-2,9600\r\n"
    "Boss,2:100/1\r\n"
    "Point,1,Point_One,Attic,Point_Op_One,49-1-1,9600\r\n"
    ",2,Point_Two,Cellar,Point_Op_Two,49-1-2,9600\r\n";

class NodeBrowserTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        node_browser_forget_zones(session);
    }
    // Compiles the nodelist and, unless told not to, its net index.
    void nodelist_of(const std::string& text, bool with_index = true) {
        V7Builder b;
        v7build_text(&b, text, "test");
        std::string base = nodelist + "/NODEX";
        ASSERT_EQ(v7build_write(&b, base.c_str(), nullptr), 0);
        if (with_index) {
            ASSERT_EQ(netindex_compile(base.c_str(), "fidonet", 1), 1);
        }
    }
    static std::string zones_text(int count) {
        std::string s;
        for (int z = 1; z <= count; ++z) {
            std::string n = std::to_string(z);
            s += "Zone," + n + ",Zone_" + n + ",Place,Coord_" + n + ",-Unpublished-,300\r\n";
        }
        return s;
    }
};

TEST_F(NodeBrowserTest, ZoneWindowHoldsExactlyItsZonesUpToTen) {
    const struct {
        int zones;
        int title_row;
        int bottom_row;
    } cases[] = {
        {4, 9, 14},   // four lines in a frame, centred
        {11, 5, 14},  // more than ten: a fixed window that scrolls
        {1, 11, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zones);
        node_browser_forget_zones(session);
        alist_destroy(zone_list);
        zone_list = alist_create();
        for (int z = 1; z <= c.zones; ++z) add_zone(z);
        nodelist_of(zones_text(c.zones));
        con_headless_clear();
        snapshot();
        keys({KEY_ESC});
        EXPECT_EQ(choose_zone(session), 0);
        ASSERT_EQ(con_headless_snapshots(), 1u);
        EXPECT_EQ(shot_find(0, "Select Zone/Domain"), c.title_row);
        EXPECT_EQ(shot_text(0, c.bottom_row, 2, 1), "\xC0");  // the frame's lower-left corner
        EXPECT_EQ(shot_text(0, c.title_row + 1, 3, 30).substr(0, 13), " 1     fidone");
    }
}

TEST_F(NodeBrowserTest, ZonesWithoutARecordAreNotListedButKeepTheirPlace) {
    add_zone(3);
    add_zone(9);  // not in the nodelist
    nodelist_of(zones_text(3));
    // Zone 2 first (the fixture's), then zone 3; Down and Enter pick zone 3.
    keys({KEY_DOWN, KEY_ENTER});
    ASSERT_EQ(choose_zone(session), 1);
    EXPECT_EQ(session.last_address.zone, 3);
    EXPECT_STREQ(session.last_address.domain, "fidonet");
    EXPECT_EQ(session.last_address.net, 0);
}

TEST_F(NodeBrowserTest, NodesAreListedInNodeOrderWithTheNetFirst) {
    nodelist_of(kNet100);
    // Zone 2, then the nets (zone record 2, net 100): Down, Enter on 100.
    keys({KEY_ENTER, KEY_DOWN, KEY_ENTER});
    snapshot();
    keys({KEY_ESC});
    browse_nodelist(session);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    int title = shot_find(0, "Nodes for Net 100 Zone 2 fidonet");
    ASSERT_EQ(title, 4);
    const char* expected[] = {" 0     Host 100", " 1     Op One", " 2     Op Two",
                              " 3     Op Three"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(shot_text(0, 5 + i, 5, static_cast<int>(strlen(expected[i]))), expected[i]) << i;
    EXPECT_EQ(shot_text(0, 9, 5, 16), std::string(16, ' '));  // the points are no nodes
    EXPECT_EQ(session.address_picked, 0);
    EXPECT_EQ(session.last_address.net, 100);  // the net chosen before Esc stays
}

TEST_F(NodeBrowserTest, NodeWithoutPointsIsPickedAtOnce) {
    nodelist_of(kNet100);
    keys({KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    browse_nodelist(session);
    EXPECT_EQ(session.address_picked, 1);
    EXPECT_EQ(session.last_address.zone, 2);
    EXPECT_EQ(session.last_address.net, 100);
    EXPECT_EQ(session.last_address.node, 2);
    EXPECT_EQ(session.last_address.point, 0);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(NodeBrowserTest, PointsListStartsWithTheNodeItself) {
    nodelist_of(kNet100);
    keys({KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER});
    snapshot();
    keys({KEY_DOWN, KEY_DOWN, KEY_ENTER});
    browse_nodelist(session);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    EXPECT_EQ(shot_find(0, "Points of 100/1 in Zone 2 fidonet"), 4);
    EXPECT_EQ(shot_text(0, 5, 5, 13), " 0     Op One");
    EXPECT_EQ(shot_text(0, 6, 5, 19), " 1     Point Op One");
    EXPECT_EQ(shot_text(0, 7, 5, 19), " 2     Point Op Two");
    EXPECT_EQ(session.address_picked, 1);
    EXPECT_EQ(session.last_address.node, 1);
    EXPECT_EQ(session.last_address.point, 2);
}

TEST_F(NodeBrowserTest, EscInThePointsListLeavesNoPick) {
    nodelist_of(kNet100);
    keys({KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_ESC});
    browse_nodelist(session);
    EXPECT_EQ(session.address_picked, 0);
    EXPECT_EQ(session.last_address.node, 1);
    EXPECT_EQ(session.last_address.point, 0);
}

TEST_F(NodeBrowserTest, LongListsAreListedWholeAndTakeHomeAndEnd) {
    // Zone 2 with 251 nets; net 100 with 300 nodes; node 100/7 with 250 points.
    std::string text = "Zone,2,Zone_Two,Europe,Zone_Coord,-Unpublished-,300\r\n";
    text += "Host,100,Net,City,Host,49-1,9600\r\n";
    for (int node = 1; node <= 300; ++node)
        text += "," + std::to_string(node) + ",Node,City,Op,49-1,9600\r\n";
    text += "Boss,2:100/7\r\n";
    for (int point = 1; point <= 250; ++point)
        text += "Point," + std::to_string(point) + ",Point,City,Op,49-1,9600\r\n";
    for (int net = 101; net <= 350; ++net)
        text += "Host," + std::to_string(net) + ",Net,City,Host,49-1,9600\r\n";
    nodelist_of(text);
    const struct {
        std::vector<uint16_t> keys;
        int net, node, point;
    } cases[] = {
        // End on the nets: the last of 251 (and the zone record).
        {{KEY_ENTER, KEY_END, KEY_ENTER, KEY_END, KEY_ENTER}, 350, 0, 0},
        // Home after End: the first line again (the zone record, net 2).
        {{KEY_ENTER, KEY_END, KEY_HOME, KEY_DOWN, KEY_ENTER, KEY_END, KEY_ENTER}, 100, 300, 0},
        {{KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_HOME}, 100, 0, 0},
    };
    for (const auto& c : cases) {
        con_headless_clear();
        for (uint16_t k : c.keys) keys({k});
        keys({KEY_ENTER});
        browse_nodelist(session);
        EXPECT_EQ(session.last_address.net, c.net);
        EXPECT_EQ(session.last_address.node, c.node);
        EXPECT_EQ(session.address_picked, 1);
    }
    // The points of 100/7: the node itself, then all 250.
    con_headless_clear();
    keys({KEY_ENTER, KEY_DOWN, KEY_ENTER});
    for (int i = 0; i < 7; ++i) keys({KEY_DOWN});
    keys({KEY_ENTER, KEY_END, KEY_ENTER});
    browse_nodelist(session);
    EXPECT_EQ(session.last_address.node, 7);
    EXPECT_EQ(session.last_address.point, 250);
}

TEST_F(NodeBrowserTest, NoNetIndexTellsTheOperatorToRunPlnode) {
    nodelist_of(kNet100, false);
    keys({KEY_ENTER});
    snapshot();
    keys({KEY_ENTER});
    browse_nodelist(session);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    int row = shot_find(0, "run plnode");
    ASSERT_GE(row, 0);
    EXPECT_NE(shot_text(0, row).find("NODEX.plt"), std::string::npos);
    EXPECT_EQ(session.address_picked, 0);
}

TEST_F(NodeBrowserTest, BehindF2OfAFormTheBrowserEndsTheForm) {
    nodelist_of(kNet100);
    char value[20] = "keep";
    Form form;
    form_begin(form, 7, 0x70);
    form_hotkey(form, KEY_F2, [&form] { browse_nodelist(session, &form); });
    form_field(form, 1, 1, 0, 1, value, "*******************");
    // F2, Esc on the zones: the form goes on; F2 again, pick 2:100/2.
    keys({KEY_F2, KEY_ESC});
    keys({KEY_F2, KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(form_run(form), 0);
    EXPECT_EQ(session.address_picked, 1);
    EXPECT_EQ(session.last_address.node, 2);
    EXPECT_EQ(pending(), 0u);
}

class NodeEditorTest : public NodeBrowserTest {
  protected:
    void SetUp() override {
        NodeBrowserTest::SetUp();
        nodelist_of(kNet100);
        last_address_init(session);
        session.last_address = ftn_address(2, 100, 1, 0, "fidonet");
    }
    static V7Record record_of(int node, char* phone = nullptr) {
        FtnAddress a = ftn_address(2, 100, node, 0, "fidonet");
        V7Record r{};
        char p[V7_PHONE_SIZE];
        EXPECT_EQ(v7_lookup(&a, &r, nullptr, nullptr, nullptr, nullptr, phone ? phone : p), 1);
        return r;
    }
};

TEST_F(NodeEditorTest, ShowsTheSystemWithItsFlags) {
    snapshot();
    keys({KEY_ESC});
    node_editor(session);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    // The main window's inner rows start at screen row 5, values at column 18.
    EXPECT_EQ(shot_find(0, "\265 2:100/1.0@fidonet \306"), 4);
    EXPECT_NE(shot_text(0, 4).find("\265 View \306"), std::string::npos);
    EXPECT_EQ(shot_text(0, 8, 1, 24), "  Board Name   : Sys One");
    EXPECT_EQ(shot_text(0, 12, 18, 4), "49-1");
    EXPECT_EQ(shot_text(0, 15, 18, 6), "9600  ");
    EXPECT_EQ(shot_text(0, 16, 18, 10), std::string(10, ' '));  // no node flag
    EXPECT_EQ(shot_text(0, 17, 18, 8), "X-------");             // ISDN is bit 7
    EXPECT_EQ(shot_attr(0, 17, 18), 0x0F);
}

TEST_F(NodeEditorTest, ModemBitsAndTheCmFlagToggleAndAltSWritesThemBack) {
    // Alt-3 twice: bit 0x04 as it was; Alt-8: 0x80 off; Alt-C: CM on.
    keys({ALT_E, ALT_3, ALT_3, ALT_8, ALT_C});
    snapshot();
    type("49-30-999");
    keys({ALT_S});
    snapshot();
    keys({KEY_ESC});
    node_editor(session);
    ASSERT_EQ(con_headless_snapshots(), 2u);
    EXPECT_NE(shot_text(0, 4).find("\265 Edit \306"), std::string::npos);
    EXPECT_EQ(shot_text(0, 16, 18, 15), "Continuous Mail");
    EXPECT_EQ(shot_text(0, 17, 18, 8), "--------");
    EXPECT_NE(shot_text(1, 4).find("\265 View \306"), std::string::npos);
    EXPECT_EQ(shot_find(1, "\265 2:100/1.0@fidonet \306"), 4);
    EXPECT_EQ(shot_text(1, 12, 18, 10), "49-30-999 ");  // shown again as written
    char phone[V7_PHONE_SIZE] = "";
    V7Record r = record_of(1, phone);
    EXPECT_EQ(r.modem_type, 0x00);
    EXPECT_EQ(r.node_flags & V7_FLAG_CM, V7_FLAG_CM);
    EXPECT_STREQ(phone, "49-30-999");
    // The other records are untouched and still found.
    char other[V7_PHONE_SIZE] = "";
    record_of(3, other);
    EXPECT_STREQ(other, "49-3");
}

// plv7 compiles a new nodelist while the editor has a record open: the
// systems of net 100 now come with longer names, so every record after the
// zone's has moved.
int g_keys_read = 0;
std::string g_nodelist_base;
void new_nodelist_during_the_edit() {
    if (++g_keys_read != 2) return;  // the first key of the edit form
    V7Builder b;
    v7build_text(&b,
                 std::string(kNet100).replace(std::string(kNet100).find("Net_100"), 7,
                                              "Net_100_Of_The_Harbour_Town"),
                 "test");
    ASSERT_EQ(v7build_write(&b, g_nodelist_base.c_str(), nullptr), 0);
}

TEST_F(NodeEditorTest, ANodelistReplacedDuringTheEditIsNotWrittenOver) {
    g_keys_read = 0;
    g_nodelist_base = nodelist + "/NODEX";
    con_headless_on_key(new_nodelist_during_the_edit);
    keys({ALT_E});
    type("49-30-999");
    keys({ALT_S});
    snapshot();
    keys({KEY_ENTER, KEY_ESC});
    node_editor(session);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    EXPECT_NE(shot_find(0, " Not saved: the record in NODEX.dat changed since it was read "), -1);
    // The new files are as plv7 wrote them, and every record reads whole.
    V7Builder b;
    v7build_text(&b,
                 std::string(kNet100).replace(std::string(kNet100).find("Net_100"), 7,
                                              "Net_100_Of_The_Harbour_Town"),
                 "test");
    std::string expected = nodelist + "/EXPECTED";
    ASSERT_EQ(v7build_write(&b, expected.c_str(), nullptr), 0);
    EXPECT_EQ(read_file(nodelist + "/NODEX.dat"), read_file(expected + ".dat"));
    EXPECT_EQ(read_file(nodelist + "/NODEX.NDX"), read_file(expected + ".NDX"));
    char phone[V7_PHONE_SIZE] = "";
    record_of(1, phone);
    EXPECT_STREQ(phone, "49-1");
    EXPECT_EQ(netindex_compile((nodelist + "/NODEX").c_str(), "fidonet", 1), 1);
}

TEST_F(NodeEditorTest, EscInEditModeRestoresFlagsAndWritesNothing) {
    std::string before = read_file(nodelist + "/NODEX.dat");
    keys({ALT_E, ALT_C, ALT_8});
    type("123");
    keys({KEY_ESC});
    snapshot();
    keys({KEY_ESC});
    node_editor(session);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    EXPECT_EQ(shot_text(0, 16, 18, 10), std::string(10, ' '));
    EXPECT_EQ(shot_text(0, 17, 18, 8), "X-------");
    EXPECT_EQ(shot_text(0, 12, 18, 6), "49-1  ");
    EXPECT_EQ(read_file(nodelist + "/NODEX.dat"), before);
}

TEST_F(NodeEditorTest, PhoneIsCutAtItsFirstBlank) {
    keys({ALT_E});
    type("49 30 1234");
    keys({KEY_ENTER, KEY_ENTER, KEY_ESC});
    node_editor(session);
    char phone[V7_PHONE_SIZE] = "";
    record_of(1, phone);
    EXPECT_STREQ(phone, "49");
}

TEST_F(NodeEditorTest, UnknownSystemCannotBeEdited) {
    session.last_address = ftn_address(2, 100, 77, 0, "fidonet");
    std::string before = read_file(nodelist + "/NODEX.dat");
    keys({ALT_E});
    type("555");
    keys({ALT_S});
    snapshot();
    keys({KEY_ESC});
    node_editor(session);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    EXPECT_EQ(shot_text(0, 8, 18, 7), "Unknown");
    EXPECT_NE(shot_text(0, 4).find("\265 View \306"), std::string::npos);
    EXPECT_EQ(read_file(nodelist + "/NODEX.dat"), before);
}

// Alt-E and Alt-S say why nothing happens: a system the nodelist does not
// hold, or no nodelist at all.
TEST_F(NodeEditorTest, AltEAndAltSSayWhyNothingHappens) {
    session.last_address = ftn_address(2, 100, 77, 0, "fidonet");
    keys({ALT_E});
    snapshot();
    keys({KEY_ENTER, KEY_ESC});
    node_editor(session);
    EXPECT_GE(shot_find(0, " 2:100/77@fidonet is not in the nodelist: nothing to edit "), 0);
    for (const char* ext : {".NDX", ".dat"}) fs_remove((nodelist + "/NODEX" + ext).c_str());
    const struct {
        uint16_t key;
        const char* says;
    } cases[] = {
        {ALT_E, " Nothing to edit: no nodelist: NODEX.NDX: No such file or directory "},
        {ALT_S, " no nodelist: NODEX.NDX: No such file or directory "},
    };
    for (const auto& c : cases) {
        con_headless_clear();
        keys({c.key});
        snapshot();
        keys({KEY_ENTER, KEY_ESC});
        node_editor(session);
        EXPECT_GE(shot_find(0, c.says), 0) << shot_text(0, 11);
        EXPECT_EQ(pending(), 0u);
    }
}

// Fields from the nodelist are drawn as characters: a backspace or a
// carriage return in them never moves the cursor over other rows.
TEST_F(NodeEditorTest, ControlBytesInNodelistFieldsAreDrawnNotActedOn) {
    nodelist_of(
        "Zone,2,Zone_Two,Europe,Zone_Coord,-Unpublished-,300\r\n"
        "Host,100,Net_100,City,Host_100,55-100,9600\r\n"
        ",1,Sys_One,Place,Op_One,49-1,9600\r\n");
    // The phone is stored as it stands: put a backspace and a line end in.
    std::string dat = read_file(nodelist + "/NODEX.dat");
    size_t at = dat.find("49-1");
    ASSERT_NE(at, std::string::npos);
    dat.replace(at, 4, "4\b\n1");
    write_file(nodelist + "/NODEX.dat", dat);
    snapshot();
    keys({KEY_ESC});
    node_editor(session);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    EXPECT_EQ(shot_text(0, 12, 18, 5), "4\b\n1 ");
    EXPECT_EQ(shot_text(0, 13, 1, 16), "  Password     :");  // not overwritten
}

TEST_F(NodeEditorTest, AltSInViewModeShowsThePickedSystem) {
    keys({ALT_S, KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    snapshot();
    keys({KEY_ESC});
    node_editor(session);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    EXPECT_EQ(shot_find(0, "\265 2:100/3.0@fidonet \306"), 4);
    EXPECT_EQ(shot_text(0, 8, 18, 9), "Sys Three");
}

}  // namespace

// Typed text finds a line of each list by its number or by the start of
// its system or sysop name; no plain character is a key of these lists.
TEST_F(NodeBrowserTest, TypedNumbersAndNamesFindTheLines) {
    nodelist_of(kNet100);
    const struct {
        const char* net;
        const char* node;
        const char* point;  // null: the node has no points
        int picked_node, picked_point;
    } cases[] = {
        {"100", "sys t", nullptr, 2, 0},  // the first system name that starts so
        {"10", "3", nullptr, 3, 0},
        {"1", "op o", "point op t", 1, 2},  // a sysop name, then a point's sysop
        {"100", "host", nullptr, 0, 0},     // the net's own record is node 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.net) + " " + c.node);
        con_headless_clear();
        keys({KEY_ENTER});  // the one zone
        type(c.net);
        keys({KEY_ENTER});
        type(c.node);
        if (c.picked_node == 0) snapshot();
        keys({KEY_ENTER});
        if (c.point) {
            type(c.point);
            keys({KEY_ENTER});
        }
        browse_nodelist(session);
        EXPECT_EQ(pending(), 0u);
        EXPECT_EQ(session.address_picked, 1);
        EXPECT_EQ(session.last_address.net, 100);
        EXPECT_EQ(session.last_address.node, c.picked_node);
        EXPECT_EQ(session.last_address.point, c.picked_point);
        if (c.picked_node == 0) {
            ASSERT_EQ(con_headless_snapshots(), 1u);
            EXPECT_EQ(shot_text(0, 24, 0, 24), " Find: host   Backspace ");
        }
    }
}
