// Request Files and File Attach under scripted keys: request names with a
// password kept and others cut, the crash poll; the selection list's marks,
// counters and bar, select all, truncate and delete marks, entering a
// directory (which commits the selections), ".." at the root, long names,
// a directory of more than 250 entries, and the flow-file lines written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "interactive/screens.h"
#include "platform/fs.h"
#include "tests/interactive/screen_fixture.h"

namespace {

enum : uint16_t { ALT_T = 0x1400, ALT_D = 0x2000, ALT_A = 0x1E00 };

class FileAttachTest : public ScreenTest {
  protected:
    std::string files;

    void SetUp() override {
        ScreenTest::SetUp();
        files = dir.file("files");
        make_dir(files);
        write_file(files + "/A.ZIP", std::string(100, 'a'));
        write_file(files + "/B.ZIP", std::string(20, 'b'));
        write_file(files + "/C.TXT", std::string(3, 'c'));
        make_dir(files + "/OLD");
        write_file(files + "/OLD/D.ZIP", "d");
    }
    // Address 2:250/100 (unlisted: "y" confirms), Normal, then the mask.
    static void to_mask(const std::string& mask, char flavour = 'N') {
        type("2:250/100@fidonet");
        keys({KEY_ENTER});
        type("y");
        type(std::string(1, flavour).c_str());
        type(mask.c_str());
        keys({KEY_ENTER});
    }
    std::string flow(const char* name = "00FA0064.FLO") { return read_file(outbound + "/" + name); }
};

TEST_F(FileAttachTest, RequestNamesKeepAPasswordAndAreCutAtOtherBlanks) {
    type("2:250/100@fidonet");
    keys({KEY_ENTER});
    type("y");
    type("NEWFILES !secret");
    keys({KEY_ENTER});
    type("A.ZIP B.ZIP");
    keys({KEY_ENTER});
    keys({KEY_ENTER});  // an empty name ends the requests
    request_files(session);
    EXPECT_EQ(read_file(outbound + "/00FA0064.REQ"), "NEWFILES !secret\r\nA.ZIP\r\n");
    EXPECT_TRUE(file_exists(outbound + "/00FA0064.CLO"));  // the crash poll
    EXPECT_EQ(pending(), 0u);
}

TEST_F(FileAttachTest, NoRequestNoPoll) {
    type("2:250/100@fidonet");
    keys({KEY_ENTER});
    type("y");
    keys({KEY_ESC});
    request_files(session);
    EXPECT_TRUE(list_dir(outbound).empty());
}

TEST_F(FileAttachTest, TheFirstMaskIsTheWorkingDirectory) {
    type("2:250/100@fidonet");
    keys({KEY_ENTER});
    type("y");
    type("N");
    snapshot();
    keys({KEY_ESC});
    attach_files(session);
    EXPECT_EQ(std::string(session.last_attach_mask), fs_cwd() + "/*");
    EXPECT_EQ(shot_text(0, 13, 17, static_cast<int>(fs_cwd().size()) + 2), fs_cwd() + "/*");
}

TEST_F(FileAttachTest, MarksCountersAndBarMovement) {
    to_mask(files + "/*");
    // Lines: ".", "..", "OLD", "A.ZIP", "B.ZIP", "C.TXT".
    keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});  // select A, bar to B
    keys({ALT_T});                                    // B selected with T, bar to C
    snapshot();
    keys({KEY_UP, ALT_D});              // B: T becomes D, counted once
    keys({KEY_UP, KEY_UP, KEY_ENTER});  // A again: deselected
    snapshot();
    keys({KEY_CTRL_ENTER});
    attach_files(session);
    ASSERT_EQ(con_headless_snapshots(), 2u);
    // The list starts at screen row 5, column 3; the bar is on C.TXT.
    EXPECT_EQ(shot_text(0, 8, 3, 38), "   \x10 A.ZIP                      100 \x11 ");
    EXPECT_EQ(shot_text(0, 9, 3, 38), " T \x10 B.ZIP                       20 \x11 ");
    EXPECT_EQ(shot_attr(0, 10, 3), colours[COL_INPUT_LINE]);
    EXPECT_EQ(shot_text(0, 7, 45, 29), "Total Bytes    : 123         ");
    EXPECT_EQ(shot_text(0, 8, 45, 20), "Total Files    : 6  ");
    EXPECT_EQ(shot_text(0, 10, 45, 21), "Selected Bytes : 120 ");
    EXPECT_EQ(shot_text(0, 11, 45, 19), "Selected Files : 2 ");
    EXPECT_EQ(shot_text(1, 8, 3, 38), "     A.ZIP                      100   ");
    EXPECT_EQ(shot_text(1, 9, 3, 38), " D \x10 B.ZIP                       20 \x11 ");
    EXPECT_EQ(shot_text(1, 10, 45, 21), "Selected Bytes : 20  ");
    EXPECT_EQ(shot_text(1, 11, 45, 19), "Selected Files : 1 ");
    EXPECT_EQ(flow(), "^" + files + "/B.ZIP\n");
}

TEST_F(FileAttachTest, SelectAllTakesEveryFileAndNoDirectory) {
    to_mask(files + "/*");
    keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, ALT_A});
    snapshot();
    keys({KEY_F10});
    attach_files(session);
    EXPECT_EQ(shot_attr(0, 9, 3), colours[COL_INPUT_LINE]);  // the bar stays on B.ZIP
    EXPECT_EQ(shot_text(0, 11, 45, 19), "Selected Files : 3 ");
    EXPECT_EQ(flow(), files + "/A.ZIP\n" + files + "/B.ZIP\n" + files + "/C.TXT\n");
}

// "evil<LF>^victim.dat" would add a delete-after-send line of its own to
// the flow file: such names are shown escaped and refused, one by one and
// by select all; Home and End reach the first and last lines.
TEST_F(FileAttachTest, NamesWithControlCharactersAreShownEscapedAndRefused) {
    std::string evil = dir.file("evil");
    make_dir(evil);
    write_file(evil + "/evil\n^victim.dat", "x");
    write_file(evil + "/ok.dat", "ok");
    write_file(evil + "/tab\tname", "t");
    to_mask(evil + "/*");
    // Lines: ".", "..", "evil\n^victim.dat", "ok.dat", "tab\tname".
    keys({KEY_END, KEY_UP, KEY_UP});
    snapshot();
    keys({KEY_ENTER});  // refused, with the reason
    snapshot();
    keys({KEY_ENTER});        // the notice's key
    keys({KEY_HOME, ALT_A});  // select all: ok.dat only
    snapshot();
    keys({KEY_ENTER});  // the notice's key
    keys({KEY_CTRL_ENTER});
    attach_files(session);
    EXPECT_EQ(pending(), 0u);
    ASSERT_EQ(con_headless_snapshots(), 3u);
    EXPECT_EQ(shot_text(0, 7, 3, 23), "     evil\\n^victim.dat ");
    EXPECT_EQ(shot_attr(0, 7, 3), colours[COL_INPUT_LINE]);  // End, Up, Up: the bar on it
    EXPECT_GE(shot_find(1, "evil\\n^victim.dat: a name with a control character cannot be sent"),
              0);
    EXPECT_GE(shot_find(2, "2 name(s) with control characters not selected"), 0);
    EXPECT_EQ(flow(), evil + "/ok.dat\n");
}

TEST_F(FileAttachTest, RequestFilesSaysWhetherTheMailerWillCall) {
    const char* says[] = {" 1 requested: poll made ",
                          " 1 requested: mail is waiting, the mailer will call "};
    for (const char* text : says) {
        SCOPED_TRACE(text);
        con_headless_clear();
        type("2:250/100@fidonet");
        keys({KEY_ENTER});
        type("y");
        type("A.ZIP");
        keys({KEY_ENTER, KEY_ENTER});
        snapshot();
        keys({KEY_ENTER});
        request_files(session);
        EXPECT_GE(shot_find(0, text), 0) << shot_text(0, 11);
        EXPECT_EQ(pending(), 0u);
    }
}

TEST_F(FileAttachTest, EscDropsTheSelectionsOfTheDirectoryShown) {
    to_mask(files + "/*.ZIP");
    keys({KEY_ENTER, KEY_ESC});
    attach_files(session);
    EXPECT_FALSE(file_exists(outbound + "/00FA0064.FLO"));
}

TEST_F(FileAttachTest, EnteringADirectoryCommitsAndTheMaskIsKept) {
    make_dir(files + "/SUB.ZIP");
    write_file(files + "/SUB.ZIP/E.ZIP", "e");
    to_mask(files + "/*.ZIP", 'C');
    // Lines: "SUB.ZIP", "A.ZIP", "B.ZIP". Truncate A, then enter SUB.ZIP.
    keys({KEY_DOWN, ALT_T, KEY_UP, KEY_UP, KEY_ENTER});
    snapshot();
    keys({KEY_ENTER, KEY_CTRL_ENTER});
    attach_files(session);
    EXPECT_EQ(flow("00FA0064.CLO"), "#" + files + "/A.ZIP\n" + files + "/SUB.ZIP/E.ZIP\n");
    EXPECT_EQ(std::string(session.last_attach_mask), files + "/SUB.ZIP/*.ZIP");
    EXPECT_GE(shot_find(0, "[ " + files + "/SUB.ZIP/*.ZIP for 2:250/100.0 ]"), 0);
}

TEST_F(FileAttachTest, DotDotAtTheRootStaysThere) {
    to_mask("/.*");
    keys({KEY_DOWN, KEY_ENTER});  // ".."
    snapshot();
    keys({KEY_ESC});
    attach_files(session);
    EXPECT_STREQ(session.last_attach_mask, "/.*");
    EXPECT_GE(shot_find(0, "[ /.* for 2:250/100.0 ]"), 0);
}

TEST_F(FileAttachTest, AdeptLayoutMarksTruncationWithTilde) {
    std::string adept = dir.file("adept");
    make_dir(adept);
    config.adept = 1;
    snprintf(config.adept_outbound, sizeof config.adept_outbound, "%s", adept.c_str());
    to_mask(files + "/A.ZIP", 'H');
    keys({ALT_T, KEY_CTRL_ENTER});
    attach_files(session);
    EXPECT_EQ(read_file(adept + "/H.2.250.100.0.fidonet"), "~" + files + "/A.ZIP\n");
}

TEST_F(FileAttachTest, LongNamesWidenTheLineAndAreAttachedWhole) {
    std::string name = "a file name of forty characters long.zip";
    ASSERT_EQ(name.size(), 40u);
    std::string longer(120, 'x');
    write_file(files + "/OLD/" + name, "12345");
    write_file(files + "/OLD/" + longer, "1");
    to_mask(files + "/OLD/*");
    // Lines: ".", "..", "D.ZIP", the forty, the long one.
    keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_ENTER});
    snapshot();
    keys({KEY_CTRL_ENTER});
    attach_files(session);
    // 48 name columns (the most the screen gives): a 74-column line.
    std::string line = shot_text(0, 8, 3, 74);
    EXPECT_EQ(line, "   \x10 " + name + std::string(8, ' ') + "      " + "           5 \x11 ");
    std::string shown = shot_text(0, 9, 8, 48);
    EXPECT_EQ(shown, std::string(22, 'x') + "..." + std::string(23, 'x'));
    EXPECT_EQ(flow(), files + "/OLD/" + name + "\n" + files + "/OLD/" + longer + "\n");
    EXPECT_GE(shot_find(0, " 7 bytes in 5, selected 6 bytes in 2 files "), 0);
}

// Linux names are bytes: valid UTF-8 shows as its characters, any other
// byte as "\xNN"; the flow file gets the bytes as they are.
TEST_F(FileAttachTest, NamesShowAsTheirUtf8AndOtherBytesEscaped) {
    const std::string folder = "\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0";      // папка
    const std::string report = "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.zip";  // отчёт.zip
    const std::string latin1 = "caf\xe9.txt";
    std::string sub = files + "/" + folder;
    make_dir(sub);
    write_file(sub + "/" + report, "12345");
    write_file(sub + "/" + latin1, "1");
    to_mask(files + "/*");
    // Lines: ".", "..", "OLD", "папка", then the files: enter папка.
    keys({KEY_DOWN, KEY_DOWN, KEY_DOWN});
    snapshot();
    keys({KEY_ENTER});
    // Lines: ".", "..", the Latin-1 name, отчёт.zip (byte order): both.
    keys({KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_ENTER});
    snapshot();
    keys({KEY_CTRL_ENTER});
    attach_files(session);
    ASSERT_EQ(con_headless_snapshots(), 2u);
    // Lines of 38 columns: marks, the name in 12, the size in 12 after 6.
    auto line = [](const std::string& name, int pad, const char* size) {
        return "   ► " + name + std::string(static_cast<size_t>(pad), ' ') + "      " +
               std::string(11, ' ') + size + " ◄ ";
    };
    EXPECT_EQ(shot_utf8(0, 8, 3, 26), "              папка       ");
    EXPECT_EQ(shot_utf8(1, 7, 3, 38), line("caf\\xE9.txt", 1, "1"));
    EXPECT_EQ(shot_utf8(1, 8, 3, 38), line("отчёт.zip", 3, "5"));
    EXPECT_GE(shot_find_utf8(1, "/папка/* for 2:250/100.0 ]"), 0);
    EXPECT_EQ(flow(), sub + "/" + latin1 + "\n" + sub + "/" + report + "\n");
}

// A mask is typed in UTF-8 and "?" is one character of a Cyrillic name;
// the directory, found ignoring case, goes into the flow file as it is on
// disk, and so does the name.
TEST_F(FileAttachTest, AMaskTypedInUtf8FindsUtf8Names) {
    const std::string folder = "\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0";      // папка
    const std::string report = "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.zip";  // отчёт.zip
    std::string sub = files + "/Docs/" + folder;
    make_dir(files + "/Docs");
    make_dir(sub);
    write_file(sub + "/" + report, "12345");
    write_file(sub + "/\xd0\xbe\xd1\x82\xd0\xba\xd0\xb0\xd0\xb7.zip", "1");  // отказ.zip
    write_file(sub + "/caf\xe9.zip", "1");
    // ?тч*.ZIP: only отчёт.zip.
    const std::string mask = files + "/docs/" + folder + "/?\xd1\x82\xd1\x87*.ZIP";
    ASSERT_LE(utf8_length(mask), 58u) << mask;
    type("2:250/100@fidonet");
    keys({KEY_ENTER});
    type("y");
    type("N");
    con_headless_push_utf8(mask.c_str());
    snapshot();
    keys({KEY_ENTER});
    snapshot();
    keys({KEY_ENTER, KEY_CTRL_ENTER});
    attach_files(session);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(shot_utf8(0, 13, 17, static_cast<int>(utf8_length(mask))), mask);
    EXPECT_EQ(shot_text(1, 8, 45, 20), "Total Files    : 1  ");
    EXPECT_EQ(flow(), sub + "/" + report + "\n");
    EXPECT_EQ(std::string(session.last_attach_mask), mask);
}

// A working directory whose name is not UTF-8 cannot be shown in the mask
// field and given back as it was: the first mask is "*", which means it.
TEST_F(FileAttachTest, AWorkingDirectoryThatIsNotUtf8GivesTheMaskStar) {
    char old_cwd[512];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    std::string latin1 = dir.file("caf\xe9");
    make_dir(latin1);
    write_file(latin1 + "/A.ZIP", "a");
    ASSERT_EQ(chdir(latin1.c_str()), 0);
    type("2:250/100@fidonet");
    keys({KEY_ENTER});
    type("y");
    type("N");
    keys({KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_CTRL_ENTER});
    attach_files(session);
    ASSERT_EQ(chdir(old_cwd), 0);
    EXPECT_STREQ(session.last_attach_mask, "*");
    EXPECT_EQ(flow(), latin1 + "/A.ZIP\n");
}

TEST_F(FileAttachTest, ADirectoryOfMoreThan250EntriesIsListedWhole) {
    std::string many = dir.file("many");
    make_dir(many);
    for (int i = 0; i < 300; ++i) write_file(many + "/F" + std::to_string(1000 + i), "x");
    to_mask(many + "/F*");
    snapshot();
    keys({ALT_A, KEY_CTRL_ENTER});
    attach_files(session);
    EXPECT_EQ(shot_text(0, 8, 45, 20), "Total Files    : 300");
    std::string lines = flow();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 300);
    EXPECT_NE(lines.find(many + "/F1299\n"), std::string::npos);
}

}  // namespace

// Letters and digits typed in the selection list find a name (no plain
// character is a key there); the Alt keys and Enter stay what they were.
TEST_F(FileAttachTest, TypedNamesFindTheLines) {
    write_file(files + "/b2.zip", "22");
    to_mask(files + "/*");
    // Lines: ".", "..", "OLD", "A.ZIP", "B.ZIP", "C.TXT", "b2.zip".
    type("c");
    keys({KEY_ENTER});  // C.TXT selected
    type("b2");
    snapshot();
    keys({ALT_T});  // b2.zip selected with T
    type("o");
    keys({KEY_ENTER});  // into OLD: the selections so far are written
    type("d.z");
    keys({KEY_ENTER, KEY_CTRL_ENTER});
    attach_files(session);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(flow(), files + "/C.TXT\n#" + files + "/b2.zip\n" + files + "/OLD/D.ZIP\n");
    ASSERT_EQ(con_headless_snapshots(), 1u);
    EXPECT_EQ(shot_text(0, 24, 0, 36), " Find: b2   Backspace Edit  Esc Back");
    EXPECT_EQ(shot_attr(0, 11, 3), colours[COL_INPUT_LINE]);  // the bar on b2.zip
}
