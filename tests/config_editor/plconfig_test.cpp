// plconfig run headless with scripted keys: what it writes (byte for byte),
// when it writes nothing, and what it says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config_editor/editor.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "support/pelto_fixture.h"
#include "support/test_support.h"
#include "tests/config_editor/config_image.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// Each test queues keys, runs the editor on pelto.cfg inside the fixture's temporary directory,
// then checks the exit code, what was printed and the file's bytes.
class Plconfig : public PeltoTest {
  protected:
    std::string cfg = dir.file("pelto.cfg");
    std::string out;  // what the run printed

    // Runs the editor on the scripted keys; an empty queue answers Esc, which
    // leaves every form and finally the main menu without saving.
    int run() {
        // Stdout is captured so tests can compare messages such as "Config saved" exactly,
        // including when nothing at all is printed.
        testing::internal::CaptureStdout();
        int code = plconfig_run(cfg.c_str());
        out = testing::internal::GetCapturedStdout();
        return code;
    }
    // Lays down the file the editor will read, from an image built independently of the writer.
    void start_from(const ConfigImage& image) { write_file(cfg, image.bytes()); }
    std::string written() const { return read_file(cfg); }
};

// Equal bytes, or where they first differ (whole files make unreadable reports).
testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    // at stops at the shorter length when one string is a prefix of the other; that side's hex
    // dump is then empty.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Up to 16 bytes from the first difference; for example "abc" against "abd" gives at 2,
    // written [63 ] expected [64 ].
    auto around = [at](const std::string& s) {
        std::string hex;
        // Room for two hex digits, a space and the terminator.
        char buf[4];
        for (size_t i = at; i < s.size() && i < at + 16; ++i) {
            snprintf(buf, sizeof buf, "%02X ", static_cast<uint8_t>(s[i]));
            hex += buf;
        }
        return hex;
    };
    return testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size()
           << ", first difference at byte " << at << ": written [" << around(actual)
           << "] expected [" << around(expected) << "]";
}

TEST_F(Plconfig, NewConfigurationFromNothing) {
    type("g");
    // Each \r ends one field: matrix, nodelist, the empty AdeptXBBS outbound, log file, then sysop
    // name.
    type("/var/spool/ftn/netmail/\r/var/lib/ftn/Nodelist\r\rpelto.log\rjOHN smith\r");
    // Ctrl+Enter accepts the form, so the next letter is read by the main menu.
    keys({KEY_CTRL_ENTER});
    type("d");
    // Typed in the row's order zone, name, base, outbound, which differs from the order the file
    // stores them in.
    type("2\rFidoNet\rnodex\r/var/spool/ftn/outbound");
    keys({KEY_CTRL_ENTER});
    type("a");
    type("2:250/100@fidonet\r2:250/100.1@fidonet");
    keys({KEY_CTRL_ENTER});
    type("s");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out, "Config saved\n");

    ConfigImage expected;
    expected.matrix = "/var/spool/ftn/netmail";   // the trailing separator removed
    expected.nodelist = "/var/lib/ftn/Nodelist";  // paths keep the case typed
    expected.log = "pelto.log";
    // Typed as jOHN smith, stored with each word capitalised.
    expected.sysop = "John Smith";
    expected.domains = {{"/var/spool/ftn/outbound", "FidoNet", "nodex", 2}};
    expected.lists[IMAGE_SYSTEM] = {{2, 250, 100, 0, "fidonet"}, {2, 250, 100, 1, "fidonet"}};
    EXPECT_TRUE(same_bytes(written(), expected.bytes()));
}

// A file appears only once an editor was opened, even one left with Esc; Exit, or Save/Exit
// straight from the menu, writes nothing.
TEST_F(Plconfig, NothingIsWrittenUnlessAnEditorWasOpened) {
    struct Case {
        const char* name;
        const char* keys;
        bool written;
    };
    const Case cases[] = {
        {"Exit at once", "e", false},
        {"Esc at once", "\x1b", false},
        {"Save/Exit without an editor", "s", false},
        {"an editor, then Exit",
         "g\x1b"
         "e",
         false},
        {"an editor left with Esc, then Save/Exit",
         "g\x1b"
         "s",
         true},
        {"logging accepted, then Save/Exit",
         "l\n"
         "s",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file, so a write shows up as the file existing.
        fs_remove(cfg.c_str());
        con_headless_clear();
        // Esc and Ctrl+Enter are keys rather than characters, so \x1b and \n in the case text
        // stand for them.
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '\x1b')
                keys({KEY_ESC});
            else if (*k == '\n')
                keys({KEY_CTRL_ENTER});
            else
                type(std::string(1, *k).c_str());
        }
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(file_exists(cfg), c.written);
        EXPECT_EQ(out, c.written ? "Config saved\n" : "");
        if (c.written) {
            // Opening an editor and saving with no file to start from writes the defaults that
            // ConfigImage() lays out.
            EXPECT_TRUE(same_bytes(written(), ConfigImage().bytes()));
        }
    }
}

TEST_F(Plconfig, SaveWithoutChangesLeavesAnExistingFileAlone) {
    // Reserved bytes that a rewrite would turn into zeros.
    ConfigImage image;
    image.reserved_fill = 0x5A;
    start_from(image);
    type("s");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(same_bytes(written(), image.bytes()));

    type("cr ");  // Reset colours, then Exit: not saved either
    keys({KEY_ESC});
    type("e");
    // The file still equals the image byte for byte, so neither run rewrote it.
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(same_bytes(written(), image.bytes()));
}

TEST_F(Plconfig, GeneralFormSwitchesAndSortOrder) {
    struct Case {
        const char* name;
        int field;  // 5 AdeptXBBS, 6 arcmail, 7 empty netmail, 8 sort order
        const char* typed;
        char sort_before;
        void (*expect)(ConfigImage&);
    };
    const Case cases[] = {
        {"x leaves the sort order", 8, "x", 'N', [](ConfigImage& e) { e.sort = 'N'; }},
        {"t sets T", 8, "t", 'N', [](ConfigImage& e) { e.sort = 'T'; }},
        {"n sets N", 8, "n", 'T', [](ConfigImage& e) { e.sort = 'N'; }},
        {"an unset sort order stays unset", 8, "", 0, [](ConfigImage& e) { e.sort = 0; }},
        {"y switches AdeptXBBS on", 5, "y", 'N', [](ConfigImage& e) { e.adept = 1; }},
        {"y packs arcmail", 6, "y", 'N', [](ConfigImage& e) { e.pack_arcmail = 1; }},
        {"n stops packing empty netmail", 7, "n", 'N', [](ConfigImage& e) { e.pack_empty = 0; }},
        // The first key empties the field even when the template refuses it.
        {"a refused letter leaves the switch off", 7, "q", 'N',
         [](ConfigImage& e) { e.pack_empty = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigImage image;
        // The sort byte before the edit, so each key's effect on it is visible; 0 tests an unset
        // order.
        image.sort = static_cast<uint8_t>(c.sort_before);
        start_from(image);
        con_headless_clear();
        type("g");
        // The General form opens on field 0, so the count of Down presses picks the field.
        repeat(KEY_DOWN, c.field);
        type(c.typed);
        keys({KEY_CTRL_ENTER});
        type("s");
        EXPECT_EQ(run(), 0);
        // Each case states only the byte it changes; everything else must equal the starting
        // image.
        c.expect(image);
        EXPECT_TRUE(same_bytes(written(), image.bytes()));
    }
}

// Changes to the first field and to the sort order are both undone by Esc, so the Save/Exit that
// follows writes the starting image back.
TEST_F(Plconfig, EscInTheGeneralFormRestoresEveryField) {
    ConfigImage image;
    image.matrix = "/srv/netmail";
    image.sort = 'T';
    start_from(image);
    type("g");
    type("/elsewhere");
    repeat(KEY_DOWN, 8);
    type("n");
    keys({KEY_ESC});
    type("s");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(same_bytes(written(), image.bytes()));
}

// Nothing is typed: the form is opened and left with Esc and Save/Exit applies the rule. A lone
// root stays as it is, and a trailing space keeps the separator before it.
TEST_F(Plconfig, TrailingSeparatorsOfTheTwoDirectoriesAreRemoved) {
    struct Case {
        const char* stored;
        const char* saved;
    };
    const Case cases[] = {
        {"C:\\MAIL\\", "C:\\MAIL"},
        {"C:\\", "C:"},
        {"/srv/ftn/netmail/", "/srv/ftn/netmail"},
        {"/srv/my mail/", "/srv/my mail"},
        {"/srv/mail/ ", "/srv/mail "},
        {"/", "/"},
        {"", ""},
        {"/srv/mail", "/srv/mail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ConfigImage image;
        image.matrix = c.stored;
        image.nodelist = c.stored;
        image.adept_outbound = c.stored;  // not a directory the rule covers
        start_from(image);
        con_headless_clear();
        type("g");
        keys({KEY_ESC});
        type("s");
        EXPECT_EQ(run(), 0);
        // Only the two covered directories change; adept_outbound keeps its separator.
        image.matrix = c.saved;
        image.nodelist = c.saved;
        EXPECT_TRUE(same_bytes(written(), image.bytes()));
    }
}

TEST_F(Plconfig, LongValuesSurviveTheFormsUnlessChanged) {
    ConfigImage image;
    image.matrix = "/" + std::string(100, 'm');  // wider than its 48-column field
    image.log = "/" + std::string(60, 'l');
    image.sysop = std::string(39, 'S');  // the field shows 38
    image.domains = {{"/" + std::string(80, 'o'), "fidonet", "NODEX", 1234}};
    image.lists[IMAGE_SYSTEM] = {{2, 250, 100, 0, "averyveryverylongdomainname"}};
    start_from(image);
    // Every form is opened and accepted untouched, so any value wider than its field must come
    // back whole.
    type("g");
    keys({KEY_CTRL_ENTER});
    type("d");
    keys({KEY_CTRL_ENTER});
    type("a");
    keys({KEY_CTRL_ENTER});
    type("s");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(same_bytes(written(), image.bytes()));

    // A changed field takes what was typed.
    con_headless_clear();
    // A second run on the same file shows that an edited field is saved as typed, not as the old
    // long value.
    type("g");
    repeat(KEY_DOWN, 3);
    type("short.log");
    keys({KEY_CTRL_ENTER});
    type("s");
    EXPECT_EQ(run(), 0);
    image.log = "short.log";
    EXPECT_TRUE(same_bytes(written(), image.bytes()));
}

// Entry i gets out<i>, dom<i>, BASE<i> and zone i, so i = 3 gives {"out3", "dom3", "BASE3", 3} and
// no two entries are alike.
ConfigImage with_domains(int count) {
    ConfigImage image;
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        image.domains.push_back({"out" + n, "dom" + n, "BASE" + n, i});
    }
    return image;
}

TEST_F(Plconfig, ThirteenDomainsArePagedAndKeptInOrder) {
    ConfigImage image = with_domains(13);
    start_from(image);
    type("d");
    // With 13 domains page 2 holds only the thirteenth, so the cursor starts on its zone and 99
    // replaces 13.
    keys({KEY_PGDN});
    type("99");  // the zone of the one entry on page 2
    keys({KEY_CTRL_ENTER});
    type("s");
    EXPECT_EQ(run(), 0);
    image.domains[12].zone = 99;
    EXPECT_TRUE(same_bytes(written(), image.bytes()));
}

TEST_F(Plconfig, PagingWrapsNeitherWay) {
    ConfigImage image = with_domains(13);
    start_from(image);
    type("d");
    // PgUp on page 1 stays there, so 7 replaces domain 1's zone.
    keys({KEY_PGUP});  // page 1 again
    type("7");
    keys({KEY_PGDN});
    // One press and twelve more would reach page 14 but stop at 10; eight back from 10 land on
    // page 2, where 8 replaces domain 13's zone.
    repeat(KEY_PGDN, 12);  // stays on page 10
    repeat(KEY_PGUP, 8);   // page 2
    type("8");
    keys({KEY_CTRL_ENTER});
    type("s");
    EXPECT_EQ(run(), 0);
    image.domains[0].zone = 7;
    image.domains[12].zone = 8;
    EXPECT_TRUE(same_bytes(written(), image.bytes()));
}

TEST_F(Plconfig, ClearingAZoneRemovesItsDomain) {
    ConfigImage image = with_domains(3);
    // A two-digit zone, so the two Backspaces empty the field entirely.
    image.domains[1].zone = 21;
    start_from(image);
    type("d");
    keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN});  // row 2's zone
    keys({KEY_BACKSPACE, KEY_BACKSPACE});
    keys({KEY_CTRL_ENTER});
    type("s");
    EXPECT_EQ(run(), 0);
    // The emptied row is left out of the file and the other domains keep their order.
    image.domains.erase(image.domains.begin() + 1);
    EXPECT_TRUE(same_bytes(written(), image.bytes()));
}

TEST_F(Plconfig, EscOnALaterPageKeepsDomainPagesButDropsAddressPages) {
    ConfigImage image = with_domains(2);
    image.lists[IMAGE_SYSTEM] = {{2, 250, 100, 0, "fidonet"}};
    start_from(image);
    type("d");
    // One Down moves from row 1's zone to its name.
    keys({KEY_DOWN});
    type("renamed");  // row 1's domain name on page 1
    // Esc on page 2 of the domains still keeps page 1's rename.
    keys({KEY_PGDN, KEY_ESC});
    type("a");
    type("2:250/5");  // replaces page 1's first address
    // The same keys on the address pages discard the new first address, so the saved list is the
    // original.
    keys({KEY_PGDN, KEY_ESC});
    type("s");
    EXPECT_EQ(run(), 0);
    image.domains[0].name = "renamed";
    EXPECT_TRUE(same_bytes(written(), image.bytes()));
}

TEST_F(Plconfig, AddressListsRefuseDuplicatesAndKeepTheirOrder) {
    struct Case {
        const char* name;
        const char* menu_keys;
        int list;
        std::vector<ImageAddress> saved;
    };
    const Case cases[] = {
        {"system addresses in the order entered",
         "a",
         IMAGE_SYSTEM,
         {{2, 250, 100, 0, "fidonet"}, {1, 105, 42, 0, ""}}},
        {"forward netmail to, sorted",
         "ft",
         IMAGE_NETMAIL_TO,
         {{1, 105, 42, 0, ""}, {2, 250, 100, 0, "fidonet"}}},
        {"forward netmail from, sorted",
         "ff",
         IMAGE_NETMAIL_FROM,
         {{1, 105, 42, 0, ""}, {2, 250, 100, 0, "fidonet"}}},
        {"forward files to, sorted",
         "it",
         IMAGE_FILES_TO,
         {{1, 105, 42, 0, ""}, {2, 250, 100, 0, "fidonet"}}},
        {"forward files from, sorted",
         "if",
         IMAGE_FILES_FROM,
         {{1, 105, 42, 0, ""}, {2, 250, 100, 0, "fidonet"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs_remove(cfg.c_str());
        con_headless_clear();
        type(c.menu_keys);
        // A duplicate, a text that is no address (refused with the reason
        // when it is entered: a key for the notice, then the row is typed
        // again), and the same node again.
        type("2:250/100@fidonet\r1:105/42\r250/100\r");
        // The screen showing the notice is kept for the check at the end.
        con_headless_push_snapshot();
        // The space answers the notice; the retyped 2:250/100, here without its domain, and
        // 1:105/42 are already listed, and the saved lists hold only the two distinct addresses.
        type(" 2:250/100\r1:105/42");
        keys({KEY_CTRL_ENTER});
        // Forwarding lists sit under a submenu reached with two keys, so one more Esc is needed
        // before s reaches the main menu.
        if (c.list != IMAGE_SYSTEM) keys({KEY_ESC});  // out of the submenu
        type("s");
        EXPECT_EQ(run(), 0);
        ConfigImage expected;
        // In the forwarding lists 1:105/42 is saved before 2:250/100 whatever the typing order;
        // only the system list keeps the order entered.
        expected.lists[c.list] = c.saved;
        EXPECT_TRUE(same_bytes(written(), expected.bytes()));
        std::string shown = con_headless_snapshot(0);
        std::string notice;
        // Snapshots hold a character byte then an attribute byte per cell, 80 cells to a row; this
        // reads row 11, columns 7 to 72.
        for (int col = 7; col < 73; ++col)
            notice += shown[static_cast<size_t>((11 * 80 + col) * 2)];
        EXPECT_NE(notice.find("250/100: not an address"), std::string::npos) << notice;
    }
}

TEST_F(Plconfig, EntriesBeyondTheLastPageAreKept) {
    // 125 domains and 305 addresses in each of two lists go past the last page, and the entries
    // there must survive a save.
    ConfigImage image = with_domains(125);
    for (int i = 1; i <= 305; ++i) {
        image.lists[IMAGE_SYSTEM].push_back({2, 250, i, 0, "fidonet"});
        image.lists[IMAGE_FILES_FROM].push_back({2, 251, i, 0, ""});
    }
    start_from(image);
    type("d");
    keys({KEY_CTRL_ENTER});
    type("a");
    keys({KEY_CTRL_ENTER});
    type("if");
    // Replaces 2:251/1, the first entry of files-from; 2:250/1 sorts before every 2:251 address,
    // so it stays first.
    type("2:250/1");  // first address of the sorted list: joins the others in order
    keys({KEY_CTRL_ENTER, KEY_ESC});
    type("s");
    EXPECT_EQ(run(), 0);
    image.lists[IMAGE_FILES_FROM].erase(image.lists[IMAGE_FILES_FROM].begin());
    image.lists[IMAGE_FILES_FROM].insert(image.lists[IMAGE_FILES_FROM].begin(), {2, 250, 1, 0, ""});
    EXPECT_TRUE(same_bytes(written(), image.bytes()));
}

TEST_F(Plconfig, LoggingFormRebuildsTheSwitches) {
    struct Case {
        const char* name;
        const char* typed;  // into the first field (Change)
        uint16_t end_key;
        uint16_t saved;
    };
    // Accepting unchanged and leaving with Esc both save 0x81FE, so the switches are rebuilt from
    // the fields whichever way the form closes; switching Change off takes 0x0002 away from that.
    const Case cases[] = {
        {"accepted as shown", "", KEY_CTRL_ENTER, 0x81FE},
        {"left with Esc", "n", KEY_ESC, 0x81FE},
        {"Change switched off", "n", KEY_CTRL_ENTER, 0x81FC},
        {"Change switched off, saved with F10", "n", KEY_F10, 0x81FC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigImage image;
        image.switches = 0xFFFF;  // bits no field shows are set too
        start_from(image);
        con_headless_clear();
        type("l");
        type(c.typed);
        keys({c.end_key});
        type("s");
        EXPECT_EQ(run(), 0);
        image.switches = c.saved;
        EXPECT_TRUE(same_bytes(written(), image.bytes()));
    }
}

TEST_F(Plconfig, ColourItemsEditTheirOwnSlot) {
    struct Case {
        const char* name;
        std::vector<uint16_t> path;  // from the Colours menu to the item's chooser
        int slot;
    };
    // Turns a letter into the key value the menus read.
    auto k = [](char c) { return key_for_char(static_cast<uint8_t>(c)); };
    const Case cases[] = {
        {"b in Main Screen is Background", {k('m'), k('b')}, 0},
        {"Message Reader reached with the cursor keys",
         {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, k('b')},
         25},
        {"Selection Bar sits after the file viewers", {k('o'), k('s')}, 40},
        {"Node Lookup's Board Names", {k('n'), k('n')}, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs_remove(cfg.c_str());
        con_headless_clear();
        type("c");
        for (uint16_t key : c.path) keys({key});
        // Down then Enter takes the attribute after the current one, so the slot's value goes up
        // by one; the two Esc presses return to the main menu for s.
        keys({KEY_DOWN, KEY_ENTER, KEY_ESC, KEY_ESC});  // one attribute further
        type("s");
        EXPECT_EQ(run(), 0);
        ConfigImage expected;
        expected.colours[c.slot] = static_cast<uint8_t>(expected.colours[c.slot] + 1);
        EXPECT_TRUE(same_bytes(written(), expected.bytes()));
    }
}

TEST_F(Plconfig, ResetRestoresTheDefaultColours) {
    ConfigImage image;
    // Slots 0 to 44 hold the colours ConfigImage sets; all are overwritten so Reset has something
    // to restore.
    for (int i = 0; i < 45; ++i) image.colours[i] = 0x55;
    image.colours[50] = 0x66;  // reserved bytes are not colours
    start_from(image);
    type("cr");
    // Reset is chosen with r and Space; after Esc, s saves.
    keys({KEY_SPACE, KEY_ESC});
    type("s");
    EXPECT_EQ(run(), 0);
    ConfigImage expected;
    expected.colours[50] = 0x66;
    EXPECT_TRUE(same_bytes(written(), expected.bytes()));
}

TEST_F(Plconfig, AFileOfAnotherVersionIsNotTouched) {
    std::string foreign = ConfigImage().bytes();
    // Only the second header byte differs from a file the editor accepts.
    foreign[1] = 13;
    write_file(cfg, foreign);
    type("gs");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(out, "\n\n ERROR : Unable to understand the configuration file\n");
    EXPECT_TRUE(same_bytes(written(), foreign));
    EXPECT_EQ(con_headless_pending(), 2u);  // the editor never ran
}

TEST_F(Plconfig, AFileItCannotReadWhollyIsReportedAndNeverReplaced) {
    const std::string whole = ConfigImage().bytes();
    struct Case {
        const char* name;
        std::string bytes;  // the file, or empty for a directory in its place
        const char* reason;
    };
    // A whole new file is 2 header bytes, 52 colour bytes and a 1280-byte main record, 1334 bytes,
    // then the empty domain list's 0; so 20 bytes stop in the colours, 600 in the main record, and
    // 1335 just past the domains.
    const Case cases[] = {
        {"empty", "", "empty file"},
        {"cut in the colour record", whole.substr(0, 20), "cut short in the colour record"},
        {"cut in the main record", whole.substr(0, 600), "cut short in the main record"},
        {"cut after the domains", whole.substr(0, 1335),
         "cut short in the list of system addresses"},
        {"a directory", "(dir)", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        con_headless_clear();
        // remove_all clears either a file or the directory a previous case left at the path.
        std::filesystem::remove_all(cfg);
        if (c.bytes == "(dir)")
            make_dir(cfg);
        else
            write_file(cfg, c.bytes);
        type("gs");
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(out, "\n\n ERROR : Unable to read " + cfg + ": " + c.reason + "\n");
        EXPECT_EQ(con_headless_pending(), 2u);  // the editor never ran
        // A directory cannot be read back as bytes; the files must be left exactly as written.
        if (c.bytes != "(dir)") {
            EXPECT_TRUE(same_bytes(written(), c.bytes));
        }
    }
    std::filesystem::remove_all(cfg);
}

// Whether the screen kept at snapshot `index` shows `text` on one row.
bool snapshot_shows(size_t index, const std::string& text) {
    std::string image = con_headless_snapshot(index);
    // Each row is 160 bytes, character then attribute for 80 columns; only the characters are
    // compared.
    for (size_t row = 0; row * 160 < image.size(); ++row) {
        std::string line;
        for (size_t col = 0; col < 80; ++col) line += image[(row * 80 + col) * 2];
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// Another plconfig or mkconfig writes the file while this one edits it.
std::string g_other_bytes;
std::string g_other_path;
// Writes beside the file and renames over it, as a program saving a whole file would, then clears
// the path so later keys do nothing.
void other_program_saves() {
    if (g_other_path.empty()) return;
    write_file(g_other_path + ".new", g_other_bytes);
    std::rename((g_other_path + ".new").c_str(), g_other_path.c_str());
    g_other_path.clear();
}

TEST_F(Plconfig, ASaveAsksBeforeReplacingAFileChangedSinceItWasRead) {
    ConfigImage image, other;
    image.sysop = "Mine";
    other.sysop = "Theirs";
    struct Case {
        const char* name;
        bool existed;        // the file was there when plconfig started
        const char* answer;  // to the question, then what follows
        bool overwritten;
    };
    const Case cases[] = {
        {"changed, answered y", true, "y", true},
        {"changed, answered n, then Exit", true, "ne", false},
        {"created meanwhile, answered n, then Exit", false, "ne", false},
        {"created meanwhile, answered y", false, "y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        con_headless_clear();
        std::remove(cfg.c_str());
        if (c.existed) start_from(image);
        g_other_bytes = other.bytes();
        g_other_path = cfg;
        // The other program saves after plconfig has read the file and before Save/Exit.
        con_headless_on_key(other_program_saves);  // at the first key of the menu
        type("l");
        keys({KEY_CTRL_ENTER});
        type("s");
        // The question is on screen before the answer is typed.
        con_headless_push_snapshot();
        type(c.answer);
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(snapshot_shows(0, "was changed by another program since plconfig read it."));
        EXPECT_TRUE(snapshot_shows(0, "Overwrite pelto.cfg? (y/N)"));
        if (c.overwritten) {
            EXPECT_EQ(out, "Config saved\n");
            // The main record starts at byte 54 and the sysop name sits 388 bytes into it; a file
            // absent at start gives an empty name, so four zero bytes.
            EXPECT_EQ(written().substr(54 + 388, 4), c.existed ? "Mine" : std::string(4, '\0'));
        } else {
            EXPECT_EQ(out, "");
            // Declining leaves the other program's bytes in place.
            EXPECT_TRUE(same_bytes(written(), other.bytes()));
        }
    }
    // Unchanged since it was read: no question.
    con_headless_clear();
    start_from(image);
    type("l");
    keys({KEY_CTRL_ENTER});
    type("s");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out, "Config saved\n");
    // No keys remain queued: without the question the run used every key.
    EXPECT_EQ(con_headless_pending(), 0u);
}

TEST_F(Plconfig, ASymbolicLinkKeepsPointingAtTheSavedFile) {
    make_dir(dir.file("shared"));
    const std::string target = dir.file("shared/pelto.cfg");
    ConfigImage image;
    write_file(target, image.bytes());
    // A relative link, resolved from the fixture directory.
    std::filesystem::create_symlink("shared/pelto.cfg", cfg);
    type("l");
    keys({KEY_CTRL_ENTER});
    type("s");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out, "Config saved\n");
    EXPECT_TRUE(std::filesystem::is_symlink(cfg));
    // Only the target sits in the shared directory, so no temporary was left beside it.
    EXPECT_EQ(list_dir(dir.file("shared")), std::vector<std::string>{"pelto.cfg"});
    EXPECT_TRUE(same_bytes(read_file(target), image.bytes()));  // rewritten, same content

    // A link whose file is not there yet: the file is created where it points.
    std::remove(target.c_str());
    // The link now dangles; saving must create the file at the link's target rather than replace
    // the link.
    con_headless_clear();
    type("l");
    keys({KEY_CTRL_ENTER});
    type("s");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(cfg));
    EXPECT_TRUE(same_bytes(read_file(target), image.bytes()));
}

TEST_F(Plconfig, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    ConfigImage image;
    image.sysop = "Old Name";
    start_from(image);
    type("g");
    repeat(KEY_DOWN, 4);
    type("new name");
    keys({KEY_CTRL_ENTER});
    type("s");
    // 100 bytes is fewer than the 1335 or more the file needs, so the write runs out partway
    // through.
    fs_test_set_write_budget(100);  // the disk fills up during the save
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(out, "Unable to save " + cfg + ": No space left on device\n");
    EXPECT_TRUE(same_bytes(written(), image.bytes()));
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"pelto.cfg"});  // no temporary left
}

TEST_F(Plconfig, ScreenHasHeadingShadedBackgroundAndHelpLine) {
    ConfigEditor editor{};
    cfged_open_screen(editor);
    // 22 spaces, the 34-character title and 22 spaces fill the 78 columns between the frame's
    // edges.
    EXPECT_EQ(scr_text(1), std::string("\xB3") + std::string(22, ' ') +
                               "Pelto V3.01P - Configuration Setup" + std::string(22, ' ') +
                               "\xB3");
    EXPECT_EQ(scr_char(0, 0), 0xDA);  // single frame
    for (int row : {0, 1, 3}) EXPECT_EQ(scr_attr(row, 40), 47) << row;
    // Rows 4 to 22 are the shaded background.
    for (int row = 4; row < 23; ++row) {
        EXPECT_EQ(scr_text(row), std::string(80, '\xB2')) << row;
        EXPECT_EQ(scr_attr(row, 79), 3) << row;
    }
    EXPECT_EQ(scr_text(23), std::string(80, '\xC4'));
    EXPECT_EQ(scr_attr(23, 0), 15);
    EXPECT_EQ(scr_text(24), " Help Test" + std::string(70, ' '));

    // A later text replaces the whole line, even when shorter, and even
    // while another window covers the rest of the screen.
    win_open({.at = {5, 10, 5, 40}, .attribute = 31, .border = {2, 30}});
    show_help(editor, " Domains");
    // The shorter text is padded to 80 columns, fully replacing the longer earlier one.
    EXPECT_EQ(scr_text(24), " Domains" + std::string(72, ' '));
    // The padded part takes attribute 7.
    EXPECT_EQ(scr_attr(24, 70), 7);
    win_close_all();
}

// F10 saves a form as Ctrl+Enter does, and the forms say so: Ctrl+Enter
// reaches few terminals as such.
TEST_F(Plconfig, F10SavesTheFormsAndTheirFramesSaySo) {
    ConfigImage image;
    image.lists[IMAGE_SYSTEM] = {{2, 250, 1, 0, "fidonet"}};
    start_from(image);
    type("g");
    repeat(KEY_DOWN, 3);
    type("short.log");
    con_headless_push_snapshot();
    keys({KEY_F10});
    type("d");
    con_headless_push_snapshot();
    keys({KEY_F10});
    type("s");
    EXPECT_EQ(run(), 0);
    image.log = "short.log";
    EXPECT_TRUE(same_bytes(written(), image.bytes()));
    ASSERT_EQ(con_headless_snapshots(), 2u);
    // Takes every other byte of the whole snapshot, which gives its characters.
    auto shows = [](size_t shot, const std::string& text) {
        std::string image = con_headless_snapshot(shot);
        std::string chars;
        for (size_t i = 0; i < image.size(); i += 2) chars += image[i];
        return chars.find(text) != std::string::npos;
    };
    // The General form's frame offers Esc Discard; the Domains frame names only the save keys.
    EXPECT_TRUE(shows(0, "\xB5 ^Enter/F10 Save, Esc Discard \xC6"));
    EXPECT_TRUE(shows(1, "\xB5 ^Enter/F10 Save \xC6"));
}

}  // namespace
