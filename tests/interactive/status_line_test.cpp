// The status line of each list screen: its keys on the bottom row, in the
// Status Line colour, over the whole width while the screen runs, and the
// main screen's line back once it is left.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "interactive/browser.h"
#include "interactive/screens.h"
#include "nodelist/netindex.h"
#include "nodelist/v7build.h"
#include "outbound/scan.h"
#include "support/ftn_files.h"
#include "tests/interactive/screen_fixture.h"

namespace {

const std::string kMainLine = std::string(34, ' ') + "ESC to Exit" + std::string(35, ' ');

class StatusLineTest : public ScreenTest {
  protected:
    OutboundEntry entry{};

    void SetUp() override {
        ScreenTest::SetUp();
        // Draws the main screen's line on row 24 in attribute 0x2F before each test, so every case
        // can check that the screen it runs puts exactly this row back when it is left.
        win_puts_at(0, 24, 0x2F, kMainLine.c_str());  // the main screen's line
        entry.address = ftn_address(2, 250, 100, 0, "fidonet");
        snprintf(entry.board_name, sizeof entry.board_name, "Board");
        snprintf(entry.sysop_name, sizeof entry.sysop_name, "Sysop");
    }
    // Writes `bytes` to `name` in the outbound and points `entry` at that file with `kind`. The
    // viewer cases therefore each read a file set up just before they run.
    void outbound_file(const char* name, OutboundKind kind, const std::string& bytes) {
        snprintf(entry.path, sizeof entry.path, "%s/%s", outbound.c_str(), name);
        entry.kind = kind;
        write_file(entry.path, bytes);
    }
    // Builds a 34-byte header whose first byte is 2, with the 19-character date written over bytes
    // 14 to 32, so byte 33 stays NUL after it. Four NUL-terminated strings follow. The explicit
    // length 25 keeps the embedded NULs: 6 + 5 + 8 + 6 bytes.
    std::string packet() {
        std::string m(34, '\0');
        m[0] = 2;
        m.replace(14, 19, "01 Jan 26  00:00:00");
        m += std::string("Sysop\0Demo\0Subject\0Text\r\0", 25);
        return test_packet(2, 250, 100, 0, m);
    }
};

TEST_F(StatusLineTest, EveryListNamesItsKeys) {
    // One file, A.ZIP, in its own directory. The attach list then names a file that exists, and
    // the wildcard in the attach selection matches something.
    std::string files = dir.file("files");
    make_dir(files);
    write_file(files + "/A.ZIP", "a");
    V7Builder b;
    // A one-line nodelist compiled under NODEX, so the nodelist browser has an entry to show.
    v7build_text(&b, "Zone,2,Zone_Two,Europe,Zone_Coord,-Unpublished-,300\r\n", "test");
    std::string base = nodelist + "/NODEX";
    ASSERT_EQ(v7build_write(&b, base.c_str(), nullptr), 0);
    ASSERT_EQ(netindex_compile(base.c_str(), "fidonet", 1), 1);  // it reports on the screen
    // The index compile writes onto the screen, so the main line is drawn again and every case
    // starts from it.
    win_puts_at(0, 24, 0x2F, kMainLine.c_str());
    struct Case {
        const char* screen;
        std::function<void()> run;  // scripts the keys up to the list, runs the screen
        std::string keys;
    };
    // The cases run in this order and share one outbound. The second case removes the packet the
    // first one wrote, and the packet viewer writes the same name again.
    const Case cases[] = {
        {"outbound browser",
         [&] {
             write_file(outbound + "/00FA0064.OUT", packet());
             // The snapshot is scripted before Esc, so the single capture checked below shows the
             // list with its status line, not the screen after it was left.
             snapshot();
             keys({KEY_ESC});
             outbound_browser(session);
         },
         " Del Delete  C Flavour  N Redirect  Enter View  0-9 Go to node  Esc Back"},
        {"empty outbound browser",
         [&] {
             // With the packet gone the browser lists nothing, and its status line offers Esc
             // alone.
             remove((outbound + "/00FA0064.OUT").c_str());
             snapshot();
             keys({KEY_ESC});
             outbound_browser(session);
         },
         " Esc Back"},
        {"packet viewer",
         [&] {
             outbound_file("00FA0064.OUT", KIND_NORMAL_MAIL, packet());
             snapshot();
             keys({KEY_ESC});
             packet_viewer(&entry);
         },
         " \x1B\x1A Message  \x18\x19 PgUp PgDn Home End Scroll  Del Delete/Keep  Esc Back"},
        {"attach list viewer",
         [&] {
             outbound_file("00FA0064.FLO", KIND_NORMAL_FILES, files + "/A.ZIP\n");
             snapshot();
             keys({KEY_ESC});
             view_attaches(&entry);
         },
         " \x18\x19 PgUp PgDn Home End Scroll  Del Mark or unmark a line by number  Esc Back"},
        {"request list viewer",
         [&] {
             outbound_file("00FA0064.REQ", KIND_REQUEST, "NEWFILES\r\n");
             snapshot();
             keys({KEY_ESC});
             view_requests(&entry);
         },
         " \x18\x19 PgUp PgDn Home End Scroll  Del Mark or unmark a line by number  Esc Back"},
        {"attach selection",
         [&] {
             // The prompts before the selection list are answered in order: the address, Enter,
             // "y", "N", then the wildcard over the files directory followed by Enter.
             type("2:250/100@fidonet");
             keys({KEY_ENTER});
             type("y");
             type("N");
             type((files + "/*").c_str());
             keys({KEY_ENTER});
             snapshot();
             keys({KEY_ESC});
             attach_files(session);
         },
         " Enter Mark  Alt-T/D Trunc/Del  Alt-A All  ^Enter/F10 Save  a-z Find  Esc Back"},
        {"nodelist browser",
         [&] {
             snapshot();
             keys({KEY_ESC});
             browse_nodelist(session);
         },
         " \x18\x19 PgUp PgDn Home End Move  Enter Choose  0-9 a-z Find  Esc Back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // Resets the headless console, so the count of one snapshot below covers only this case.
        con_headless_clear();
        // Each screen must leave the same window current as it found.
        Window* before = win_current();
        c.run();
        EXPECT_EQ(win_current(), before);
        ASSERT_EQ(con_headless_snapshots(), 1u);
        // Keeps the padding count `80 - c.keys.size()` from wrapping around as an unsigned value.
        ASSERT_LE(c.keys.size(), 80u);
        // The key text must fill the row to 80 columns with blanks; a trailing space missing or
        // extra fails here.
        EXPECT_EQ(shot_text(0, 24), c.keys + std::string(80 - c.keys.size(), ' '));
        // Every column, blanks included, must carry the Status Line colour. The loop stops at the
        // first wrong column so only one failure is reported.
        for (int col = 0; col < 80; ++col)
            if (shot_attr(0, 24, col) != colours[COL_STATUS_LINE]) {
                ADD_FAILURE() << "column " << col << " in " << int{shot_attr(0, 24, col)};
                break;
            }
        // Once the screen returns, row 24 must hold the main line again, in text and in attribute
        // (sampled at column 40).
        EXPECT_EQ(screen_row(24), kMainLine);
        EXPECT_EQ(scr_attr(24, 40), 0x2F);
        // Every scripted key must have been read, which shows the screen waited for Esc and took
        // it.
        EXPECT_EQ(pending(), 0u);
    }
}

}  // namespace
