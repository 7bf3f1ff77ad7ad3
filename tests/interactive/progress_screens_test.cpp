// Poll Node, Progress, the progress screen and Directories under scripted
// keys: the progress file's bytes and name, the connects cap, renaming and
// removing from the progress screen (and the browser dropping the entry),
// point and zone directories, and the refusals of the AdeptXBBS layout.
#include <gtest/gtest.h>

#include <string>

#include "interactive/browser.h"
#include "interactive/screens.h"
#include "outbound/scan.h"
#include "platform/fs.h"
#include "tests/interactive/screen_fixture.h"

namespace {

// Fixture for the Progress, progress-screen, Poll Node and Directories tests: the static helpers
// queue scripted keys before a screen runs, and each screen call then consumes them in order, so a
// test lays out its keys first and checks pending() afterwards to prove every key was used.
class ProgressTest : public ScreenTest {
  protected:
    // Filled by progress_file; progress_screen works on it and can rewrite entry.path when it
    // renames the file.
    OutboundEntry entry{};

    // Address 2:250/100 (unlisted: "y" confirms).
    static void to_address(const char* address = "2:250/100@fidonet") {
        // The address prompt, then Enter, then "y" to accept an address the nodelist does not
        // hold.
        type(address);
        keys({KEY_ENTER});
        type("y");
    }
    // Points the entry at a KIND_PROGRESS file for 2:250/100 in the outbound; 00FA0064 is the net
    // and node in hexadecimal (0x00FA is 250, 0x0064 is 100).
    void progress_file(const std::string& name, const std::string& bytes) {
        entry.address = ftn_address(2, 250, 100, 0, "fidonet");
        snprintf(entry.path, sizeof entry.path, "%s/%s", outbound.c_str(), name.c_str());
        snprintf(entry.board_name, sizeof entry.board_name, "Board");
        entry.kind = KIND_PROGRESS;
        write_file(entry.path, bytes);
    }
};

// The attempts land in the file as a little-endian 16-bit word (300 is 0x012C, so "\x2C\x01"), and
// the connects become the last character of the name in hexadecimal: 2 gives "$$2", 20 gives
// "$$f", no higher than f; two empty fields give zero attempts and "$$0".
TEST_F(ProgressTest, ProgressFileHoldsAttemptsAndNamesConnects) {
    const struct {
        const char* attempts;
        const char* connects;
        const char* name;
        std::string bytes;
    } cases[] = {
        {"3", "2", "00FA0064.$$2", std::string("\x03\x00", 2)},
        {"300", "20", "00FA0064.$$f", std::string("\x2C\x01", 2)},
        {"", "", "00FA0064.$$0", std::string("\x00\x00", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        con_headless_clear();
        to_address();
        type(c.attempts);
        keys({KEY_ENTER});
        type(c.connects);
        keys({KEY_ENTER});
        // pending() at zero shows that Progress took both fields' keys and no more.
        create_progress(session);
        EXPECT_EQ(pending(), 0u);
        ASSERT_TRUE(file_exists(outbound + "/" + c.name));
        EXPECT_EQ(read_file(outbound + "/" + c.name), c.bytes);
    }
}

// No 00FA0064.PNT directory exists here, so the point's boss has nowhere to hold its progress
// file; the snapshot is taken while the notice waits for its Enter, and the outbound stays empty.
TEST_F(ProgressTest, RefusalsSaySo) {
    // A point whose boss has no point directory.
    to_address("2:250/100.5@fidonet");
    type("1");
    keys({KEY_ENTER});
    type("1");
    keys({KEY_ENTER});
    snapshot();
    keys({KEY_ENTER});
    create_progress(session);
    EXPECT_GE(shot_find(0, " Cannot open progress file for this node"), 0);
    EXPECT_TRUE(list_dir(outbound).empty());

    // With the AdeptXBBS layout on, both screens refuse at once, and a single Enter dismisses each
    // notice.
    config.adept = 1;
    const struct {
        void (*screen)(Session&);
        const char* says;
    } cases[] = {
        {create_progress, " Cannot create AdeptXBBS progress types"},
        {directories_menu, " This is a Binkley option only"},
    };
    for (const auto& c : cases) {
        con_headless_clear();
        snapshot();
        keys({KEY_ENTER});
        c.screen(session);
        EXPECT_GE(shot_find(0, c.says), 0) << c.says;
        EXPECT_EQ(pending(), 0u);
    }
}

// The first snapshot shows the counts read from the file (3 from the bytes, 2 from the name); C
// with 10 renames the file to "$$a" without touching its bytes, and the second snapshot, taken
// before N, already shows the new count.
TEST_F(ProgressTest, ScreenShowsCountsAndRenamesOnNewConnects) {
    progress_file("00FA0064.$$2", std::string("\x03\x00", 2));
    snapshot();
    keys({'C'});
    type("10");
    keys({KEY_ENTER});
    snapshot();
    keys({'N'});
    progress_screen(&entry);
    EXPECT_EQ(shot_find(0, " Board : 3 Attempts and 2 Connects."), 11);
    EXPECT_GE(shot_find(0, "Reset? ((A)ttempts/(C)onnects/(N)o) : "), 0);
    EXPECT_GE(shot_find(1, " Board : 3 Attempts and 10 Connects."), 0);
    EXPECT_EQ(std::string(entry.path), outbound + "/00FA0064.$$a");
    EXPECT_EQ(list_dir(outbound), std::vector<std::string>{"00FA0064.$$a"});
    EXPECT_EQ(read_file(entry.path), std::string("\x03\x00", 2));
    // Viewing it again reads the connects from the name, in either case.
    con_headless_clear();
    snapshot();
    keys({'n'});
    progress_screen(&entry);
    EXPECT_GE(shot_find(0, " Board : 3 Attempts and 10 Connects."), 0);
}

// Esc in the attempts field leaves the file as it was; Enter on the empty field resets to nothing,
// which removes the file.
TEST_F(ProgressTest, AttemptsFieldEscKeepsAndEmptyEnterRemoves) {
    progress_file("00FA0064.$$0", std::string("\x07\x00", 2));
    keys({'A', KEY_ESC, 'N'});
    progress_screen(&entry);
    EXPECT_EQ(read_file(entry.path), std::string("\x07\x00", 2));
    keys({'a', KEY_ENTER, KEY_ESC});
    progress_screen(&entry);
    EXPECT_FALSE(file_exists(entry.path));
}

// Esc in a value field changes nothing, whatever the file holds; values
// are shown whole and taken whole.
TEST_F(ProgressTest, ValueDialogsKeepTheFileOnEscAndTakeWholeValues) {
    // 10000 is 0x2710, written "\x10\x27"; "\x00\x80" is 0x8000, which the screen shows as the
    // signed value -32768.
    const std::string ten_thousand("\x10\x27", 2), lowest("\x00\x80", 2);
    const struct {
        const char* what;
        std::string bytes;
        std::vector<uint16_t> keys;  // after the reset letter
        const char* shows;
        const char* name_after;
        std::string bytes_after;
    } cases[] = {
        {"Esc on attempts 10000",
         ten_thousand,
         {KEY_ESC},
         " Board : 10000 Attempts and 3 Connects.",
         "00FA0064.$$3",
         ten_thousand},
        {"Esc on attempts -32768",
         lowest,
         {KEY_ESC},
         " Board : -32768 Attempts and 3 Connects.",
         "00FA0064.$$3",
         lowest},
        {"digits typed, then Esc",
         ten_thousand,
         {'4', '2', KEY_ESC},
         "10000 Attempts",
         "00FA0064.$$3",
         ten_thousand},
        {"12345 attempts",
         ten_thousand,
         {'1', '2', '3', '4', '5', KEY_ENTER},
         "10000 Attempts",
         "00FA0064.$$3",
         std::string("\x39\x30", 2)},
        {"40000 is refused",
         ten_thousand,
         {'4', '0', '0', '0', '0', KEY_ENTER, KEY_ENTER},
         "10000 Attempts",
         "00FA0064.$$3",
         ten_thousand},
    };
    // Each case starts from a single "$$3" file, so list_dir can check both that the name is kept
    // and that no second file appears.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : list_dir(outbound)) fs_remove((outbound + "/" + f).c_str());
        progress_file("00FA0064.$$3", c.bytes);
        con_headless_clear();
        snapshot();
        keys({'A'});
        // In "12345 attempts", 12345 is 0x3039 and is written "\x39\x30". 40000 is above the 32767
        // a signed word holds, so it is refused, and the second Enter is consumed too, since
        // pending() ends at zero.
        for (uint16_t k : c.keys) keys({k});
        keys({'N'});
        progress_screen(&entry);
        EXPECT_GE(shot_find(0, c.shows), 0) << shot_text(0, 11);
        EXPECT_EQ(pending(), 0u);
        EXPECT_EQ(list_dir(outbound), std::vector<std::string>{c.name_after});
        EXPECT_EQ(read_file(outbound + "/" + c.name_after), c.bytes_after);
    }
    // Esc on the connects: the name stays.
    con_headless_clear();
    // Typing 9 and then Esc in the connects field keeps the name "$$3".
    keys({'C', '9', KEY_ESC, 'N'});
    progress_screen(&entry);
    EXPECT_EQ(list_dir(outbound), std::vector<std::string>{"00FA0064.$$3"});
    // Esc in either field of Progress writes no file.
    for (int field = 0; field < 2; ++field) {
        con_headless_clear();
        fs_remove(entry.path);
        to_address();
        if (field == 1) {
            type("5");
            keys({KEY_ENTER});
        }
        type("7");
        keys({KEY_ESC});
        create_progress(session);
        EXPECT_TRUE(list_dir(outbound).empty()) << field;
        EXPECT_EQ(pending(), 0u);
    }
}

// The cases share the outbound and run in order: the first creates the poll, the second finds that
// poll's file and reports waiting mail, and the third is a point whose boss 2:250/101 has no point
// directory; the final listing shows that only one poll file was made.
TEST_F(ProgressTest, PollNodeSaysWhatHappened) {
    make_dir(outbound + "/00FA0064.PNT");
    const struct {
        const char* address;
        const char* says;
    } cases[] = {
        {"2:250/100@fidonet", " Poll made for 2:250/100@fidonet"},
        {"2:250/100@fidonet", " 2:250/100@fidonet: mail is waiting, the mailer will call"},
        {"2:250/101.3@fidonet", " No poll for 2:250/101.3@fidonet: no point directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        con_headless_clear();
        to_address(c.address);
        snapshot();
        keys({KEY_ENTER});
        poll_node(session);
        EXPECT_GE(shot_find(0, c.says), 0) << shot_text(0, 11);
        EXPECT_EQ(pending(), 0u);
    }
    EXPECT_EQ(list_dir(outbound), (std::vector<std::string>{"00FA0064.CLO", "00FA0064.PNT"}));
}

// The browser's Enter opens the progress screen for its only entry; the empty attempts field
// removes the file, and on return the browser has dropped the entry and shows no mail.
TEST_F(ProgressTest, ResettingToNothingDropsTheEntryFromTheBrowser) {
    progress_file("00FA0064.$$0", std::string("\x01\x00", 2));
    // Enter opens the progress screen; A, Enter on the empty field, N.
    keys({KEY_ENTER, 'A', KEY_ENTER, 'N'});
    snapshot();
    keys({KEY_ESC});
    outbound_browser(session);
    EXPECT_FALSE(file_exists(entry.path));
    EXPECT_GE(shot_find(0, "** No mail **"), 0);
}

// The poll is written as a crash flow file, "00FA0064.CLO", and nothing else is created.
TEST_F(ProgressTest, PollNodeCreatesACrashPoll) {
    to_address();
    poll_node(session);
    EXPECT_EQ(list_dir(outbound), std::vector<std::string>{"00FA0064.CLO"});
}

// Enter picks the menu's first item; for a point address nothing is created, and only the boss
// address 2:250/100 gets the 00FA0064.PNT directory.
TEST_F(ProgressTest, PointDirectoryOnlyForABossNode) {
    keys({KEY_ENTER});  // Create Point Directory
    to_address("2:250/100.5@fidonet");
    directories_menu(session);
    EXPECT_TRUE(list_dir(outbound).empty());
    keys({'P'});
    to_address();
    directories_menu(session);
    EXPECT_EQ(list_dir(outbound), std::vector<std::string>{"00FA0064.PNT"});
    EXPECT_TRUE(fs_is_dir((outbound + "/00FA0064.PNT").c_str()));
}

// Zone 21 is 0x15, so the directory is the outbound base with extension ".015"; the domain is
// typed in capitals here and matched against the configured "fidonet".
TEST_F(ProgressTest, ZoneDirectoryNamedInHexadecimal) {
    keys({'Z'});
    type("FIDONET");
    keys({KEY_ENTER});
    type("21");
    keys({KEY_ENTER});
    snapshot();
    keys({KEY_ENTER});
    directories_menu(session);
    EXPECT_GE(shot_find(0, " Directory Created!"), 0);
    EXPECT_TRUE(fs_is_dir((outbound + ".015").c_str()));
    // Again: it exists, and an unknown domain creates nothing.
    con_headless_clear();
    keys({'Z'});
    type("fidonet");
    keys({KEY_ENTER});
    type("21");
    keys({KEY_ENTER});
    snapshot();
    keys({KEY_ENTER, 'Z'});
    type("nonet");
    keys({KEY_ENTER});
    snapshot();
    keys({KEY_ENTER});
    directories_menu(session);
    directories_menu(session);
    EXPECT_GE(shot_find(0, " Unable to create Directory! outbound.015 exists"), 0);
    EXPECT_GE(shot_find(1, " No domain 'nonet' in the configuration"), 0);
    EXPECT_EQ(pending(), 0u);
}

}  // namespace
