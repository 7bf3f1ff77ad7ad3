// The request and attach list viewers: numbered lines with sizes and
// shortened paths, marking by number, rewriting without the marked lines
// (a last line without a line feed included), the questions for "^" and
// "#" lines, and a failed rewrite leaving the file as it was.
#include <gtest/gtest.h>

#include <string>

#include "interactive/screens.h"
#include "outbound/scan.h"
#include "platform/fs.h"
#include "tests/interactive/screen_fixture.h"

namespace {

enum { LIST_ROW = 12, LIST_COL = 12 };

// Each test sets the entry's path and kind through flow or request, or by hand in the adept test,
// before it opens a viewer; SetUp fills only the address and the two names.
class FileListTest : public ScreenTest {
  protected:
    OutboundEntry entry{};

    void SetUp() override {
        ScreenTest::SetUp();
        entry.address = ftn_address(2, 250, 100, 0, "fidonet");
        snprintf(entry.board_name, sizeof entry.board_name, "Board");
        snprintf(entry.sysop_name, sizeof entry.sysop_name, "Sysop");
    }
    void TearDown() override {
        // Lifts any write limit a test left set (-1, as AFailedRewriteLeavesTheFileAsItWas also
        // uses after its view), so that later tests write normally.
        fs_test_set_write_budget(-1);
        ScreenTest::TearDown();
    }
    // Always the same path, so a later call in a test's loop overwrites the file of the case
    // before it.
    void flow(const std::string& bytes, OutboundKind kind = KIND_NORMAL_FILES) {
        snprintf(entry.path, sizeof entry.path, "%s/00FA0064.FLO", outbound.c_str());
        entry.kind = kind;
        write_file(entry.path, bytes);
    }
    void request(const std::string& bytes) {
        snprintf(entry.path, sizeof entry.path, "%s/00FA0064.REQ", outbound.c_str());
        entry.kind = KIND_REQUEST;
        write_file(entry.path, bytes);
    }
    // Del, the number and Enter: turns the line's mark over.
    static void mark(const char* number) {
        keys({KEY_DEL});
        type(number);
        keys({KEY_ENTER});
    }
};

TEST_F(FileListTest, LinesShowNumberSizeAndShortenedPath) {
    std::string data = dir.file("data");
    make_dir(data);
    write_file(data + "/a.zip", std::string(1234, 'x'));
    // Longer than 40 characters, so it is shown shortened.
    std::string deep = "/data/files/archives/subdirectory/name.zip";  // 42 characters
    flow(data + "/a.zip\n#" + data + "/a.zip\n" + deep + "\n^/nowhere\n");
    // The snapshot holds the screen as it stands when the viewer reads the Esc queued after it.
    snapshot();
    keys({KEY_ESC});
    view_attaches(&entry);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    EXPECT_NE(shot_text(0, 5).find(" View File Attach "), std::string::npos);
    EXPECT_EQ(shot_find(0, "Node : 2:250/100.0@fidonet"), 6);
    EXPECT_NE(shot_text(0, 10).find("Total Bytes = 2468"), std::string::npos);
    const std::string rows[] = {
        " 1 :   1234    " + data + "/a.zip",
        " 2 :   1234    #" + data + "/a.zip",
        " 3 :           /.../files/archives/subdirectory/name.zip",
        " 4 :           ^/nowhere",
    };
    for (int i = 0; i < 4; ++i) {
        // Only the first 58 cells are compared, so that the temporary directory in rows 1 and 2
        // cannot carry the check past that width.
        std::string expected = rows[i].size() > 58 ? rows[i].substr(0, 58) : rows[i];
        EXPECT_EQ(shot_text(0, LIST_ROW + i, LIST_COL, static_cast<int>(expected.size())), expected)
            << i;
    }
    EXPECT_EQ(shot_attr(0, LIST_ROW, LIST_COL), colours[COL_FV_FILE_NAMES]);
}

// Names in flow files are Linux bytes: UTF-8 shows as its characters (and
// is shortened by them), any other byte as "\xNN".
TEST_F(FileListTest, NamesShowAsTheirUtf8AndOtherBytesEscaped) {
    // 40 two-byte letters: "/a/" + 40 + ".zip" is 47 characters (87 bytes), so the name is
    // shortened by characters to "..." + 33 letters + ".zip" = 40.
    std::string zhe40;
    for (int i = 0; i < 40; ++i) zhe40 += "\xd0\xb6";
    flow("/in/\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.zip\n/in/caf\xe9\x01.txt\n/a/" + zhe40 +
         ".zip\n");
    snapshot();
    keys({KEY_ESC});
    view_attaches(&entry);
    std::string zhe33;
    for (int i = 0; i < 33; ++i) zhe33 += "ж";
    const std::string rows[] = {
        " 1 :           /in/отчёт.zip ",
        " 2 :           /in/caf\\xE9\\x01.txt ",
        " 3 :           ..." + zhe33 + ".zip",
    };
    // Widths are counted in characters with utf8_length, one cell for each character, not one for
    // each byte.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shot_utf8(0, LIST_ROW + i, LIST_COL, static_cast<int>(utf8_length(rows[i]))),
                  rows[i])
            << i;
    EXPECT_EQ(shot_attr(0, LIST_ROW, LIST_COL + 20), colours[COL_FV_FILE_NAMES]);
}

TEST_F(FileListTest, ShorteningKeepsTheFirstDirectoryAndATail) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        // The tail starts after the first "/" at or after length - 40 + 3.
        {"/data/files/archives/subdirectory/name.zip", "/.../files/archives/subdirectory/name.zip"},
        {"/c/data/files/archives/subdirectory/name.zip",
         "/.../files/archives/subdirectory/name.zip"},
        {"/home/fido/outbound/files/archives/2026/name.zip", "/.../files/archives/2026/name.zip"},
        {"/short/name.zip", "/short/name.zip"},
        {"/a/" + std::string(50, 'b') + ".zip", "..." + std::string(33, 'b') + ".zip"},
    };
    // Case 1 has 42 characters: 42 - 40 + 3 = 5, and the "/" at index 5 starts the tail
    // "/files/.../name.zip" after "/...". In the last case (57 characters) no "/" lies at or after
    // index 20, so "..." and the last 37 characters (33 b's and ".zip") are shown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        request(c.text + "\r\n");
        // Clears the keys and snapshots of the previous case, so snapshot 0 always belongs to this
        // case.
        con_headless_clear();
        snapshot();
        keys({KEY_ESC});
        view_requests(&entry);
        std::string expected = " 1 :   " + c.shown + " ";
        EXPECT_EQ(shot_text(0, LIST_ROW, LIST_COL, static_cast<int>(expected.size())), expected);
    }
}

TEST_F(FileListTest, MarkingByNumberAndRewritingARequestList) {
    request("ONE.ZIP\r\nTWO.ZIP !secret\r\nTHREE.ZIP\r\nFOUR.ZIP\r\n");
    mark("2");
    mark("3");
    mark("2");
    mark("9");  // no such line
    snapshot();
    keys({KEY_ESC});
    view_requests(&entry);
    EXPECT_EQ(shot_text(0, LIST_ROW + 2, LIST_COL, 7), " 3 : * ");
    EXPECT_EQ(shot_attr(0, LIST_ROW + 2, LIST_COL + 5), colours[COL_FV_DELETED]);
    // The text after "!" is shown as stars, one for each of its six letters, while the file keeps
    // it as it was.
    EXPECT_EQ(shot_text(0, LIST_ROW + 1, LIST_COL, 23), " 2 :   TWO.ZIP !****** ");
    EXPECT_EQ(read_file(entry.path), "ONE.ZIP\r\nTWO.ZIP !secret\r\nFOUR.ZIP\r\n");
}

TEST_F(FileListTest, LeavingWithoutMarksLeavesTheFileUntouched) {
    std::string bytes = "/x/a.zip\n/x/b.zip";  // no line feed at the end
    flow(bytes);
    // Two marks cancel each other, so nothing is marked and the file is not rewritten; its last
    // line keeps its missing line feed.
    mark("1");
    mark("1");
    keys({KEY_ESC});
    view_attaches(&entry);
    EXPECT_EQ(read_file(entry.path), bytes);
}

TEST_F(FileListTest, RewriteKeepsALastLineWithoutLineFeed) {
    flow("/x/a.zip\n/x/b.zip\n/x/c.zip");
    mark("1");
    keys({KEY_ESC});
    view_attaches(&entry);
    // The rewritten last line gains a line feed.
    EXPECT_EQ(read_file(entry.path), "/x/b.zip\n/x/c.zip\n");
}

TEST_F(FileListTest, MarkedDeleteAndTruncateLinesAsk) {
    std::string data = dir.file("data");
    make_dir(data);
    const struct {
        uint16_t answer;
        bool acted;
    } cases[] = {{'Y', true}, {KEY_ENTER, true}, {'n', false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        write_file(data + "/gone.zip", "delete me");
        write_file(data + "/cut.zip", "truncate me");
        write_file(data + "/sent.zip", "sent already");
        remove((data + "/missing.zip").c_str());
        // "~": a line binkd has sent already; removed without a question.
        flow("^" + data + "/gone.zip\n#" + data + "/cut.zip\n#" + data + "/missing.zip\n~" + data +
                 "/sent.zip\n/x/keep\n",
             KIND_CRASH_FILES);
        con_headless_clear();
        mark("1");
        mark("2");
        mark("3");
        mark("4");
        keys({KEY_ESC});
        snapshot();
        // One answer for each of the three questions; the snapshot before the first one shows the
        // delete question.
        keys({c.answer});
        keys({c.answer, c.answer});
        view_attaches(&entry);
        // Every marked line leaves the list, whatever the answers were.
        EXPECT_EQ(read_file(entry.path), "/x/keep\n");
        EXPECT_GE(shot_find(0, "Delete file as well? (Y/n) : "), 0);
        EXPECT_GE(shot_find(0, data + "/gone.zip is marked for deletion."), 0);
        EXPECT_EQ(file_exists(data + "/gone.zip"), !c.acted);
        EXPECT_EQ(read_file(data + "/cut.zip"), c.acted ? "" : "truncate me");
        EXPECT_EQ(file_exists(data + "/missing.zip"), c.acted);  // truncated into being
        EXPECT_EQ(read_file(data + "/sent.zip"), "sent already");
        // Every queued key was read, so exactly three questions were asked.
        EXPECT_EQ(pending(), 0u);
    }
}

TEST_F(FileListTest, TildeAsksToTruncateInTheAdeptLayout) {
    std::string data = dir.file("data");
    make_dir(data);
    write_file(data + "/cut.zip", "truncate me");
    std::string adept = dir.file("adept");
    make_dir(adept);
    // The adept layout is switched on and the flow file is placed in its outbound directory.
    snprintf(config.adept_outbound, sizeof config.adept_outbound, "%s", adept.c_str());
    config.adept = 1;
    snprintf(entry.path, sizeof entry.path, "%s/N.2.250.100.0.fidonet", adept.c_str());
    entry.kind = KIND_NORMAL_FILES;
    write_file(entry.path, "~" + data + "/cut.zip\n/x/keep\n");
    mark("1");
    keys({KEY_ESC});
    snapshot();
    type("y");
    view_attaches(&entry);
    EXPECT_GE(shot_find(0, "Truncate file as well? (Y/n) : "), 0);
    EXPECT_EQ(read_file(data + "/cut.zip"), "");
    EXPECT_EQ(read_file(entry.path), "/x/keep\n");
}

// Lines are marked by number whatever their number; Esc in the number
// dialog marks nothing.
TEST_F(FileListTest, AnyLineOfALongListCanBeMarked) {
    std::string bytes, kept;
    for (int n = 1; n <= 1200; ++n) {
        std::string line = "/x/f" + std::to_string(n) + "\n";
        bytes += line;
        // kept is the expected file: all 1200 lines except the three marked ones.
        if (n != 7 && n != 123 && n != 1200) kept += line;
    }
    flow(bytes);
    mark("7");
    mark("123");
    mark("1200");
    // Del and "5" open the number dialog, and its Esc leaves it without marking.
    keys({KEY_DEL});
    type("5");
    keys({KEY_ESC});  // the dialog left: line 5 stays
    keys({KEY_END});
    snapshot();
    keys({KEY_ESC});
    view_attaches(&entry);
    EXPECT_EQ(read_file(entry.path), kept);
    // End shows the last lines, line 1200 marked with its star.
    EXPECT_EQ(shot_text(0, LIST_ROW + 7, LIST_COL, 9), "1200 : * ");
    EXPECT_EQ(pending(), 0u);
}

TEST_F(FileListTest, EveryLineMarkedRemovesTheFile) {
    request("A.ZIP\r\nB.ZIP\r\n");
    mark("1");
    mark("2");
    keys({KEY_ESC});
    view_requests(&entry);
    // With no line left, the file is removed rather than left empty.
    EXPECT_FALSE(file_exists(entry.path));
}

TEST_F(FileListTest, AFailedRewriteLeavesTheFileAsItWas) {
    std::string bytes = "/x/a.zip\n/x/b.zip\n";
    flow(bytes);
    mark("1");
    keys({KEY_ESC});
    snapshot();
    // Dismisses the message box that reports the failed rewrite; the snapshot before it shows that
    // box.
    keys({KEY_ENTER});
    // A budget of 3 bytes cannot take "/x/b.zip\n" (9 bytes), so the rewrite fails, here with
    // ENOSPC.
    fs_test_set_write_budget(3);
    view_attaches(&entry);
    fs_test_set_write_budget(-1);
    EXPECT_EQ(read_file(entry.path), bytes);
    int row = shot_find(0, "Can't rewrite 00FA0064.FLO: ");
    ASSERT_GE(row, 0);
    EXPECT_NE(shot_text(0, row).find("space"), std::string::npos);  // ENOSPC
    // The failed rewrite leaves nothing else behind in the outbound.
    EXPECT_EQ(list_dir(outbound), std::vector<std::string>{"00FA0064.FLO"});
}

TEST_F(FileListTest, EmptyOrMissingFilesSaySo) {
    const struct {
        bool attach;
        const char* bytes;
        const char* says;
    } cases[] = {
        {true, "", " No files in attach!"},
        {false, "\r\nA.ZIP\r\n", " No files in request list!"},
        {true, nullptr, " Can't open file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        if (c.attach)
            flow(c.bytes ? c.bytes : "");
        else
            request(c.bytes);
        // The file is first written empty and then removed, so opening it fails.
        if (!c.bytes) remove(entry.path);
        con_headless_clear();
        snapshot();
        // Dismisses the message the viewer shows.
        keys({KEY_ENTER});
        if (c.attach)
            view_attaches(&entry);
        else
            view_requests(&entry);
        EXPECT_GE(shot_find(0, c.says), 0);
        EXPECT_EQ(pending(), 0u);
    }
}

TEST_F(FileListTest, PagingMovesTheListByLines) {
    std::string bytes;
    for (int i = 1; i <= 20; ++i) bytes += "/f/" + std::to_string(i) + "\n";
    flow(bytes);
    const struct {
        std::vector<uint16_t> keys;
        const char* first;
    } cases[] = {
        {{KEY_DOWN}, " 2 : "},          {{KEY_DOWN, KEY_UP}, " 1 : "},
        {{KEY_PGDN}, " 8 : "},          {{KEY_END}, "13 : "},
        {{KEY_END, KEY_PGDN}, "13 : "}, {{KEY_END, KEY_HOME}, " 1 : "},
        {{KEY_END, KEY_PGUP}, " 6 : "}, {{KEY_UP}, " 1 : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        con_headless_clear();
        for (uint16_t k : c.keys) keys({k});
        snapshot();
        // 'q' leaves the viewer; nothing is marked, so the file stays as written.
        keys({'q'});
        view_attaches(&entry);
        EXPECT_EQ(shot_text(0, LIST_ROW, LIST_COL, 5), c.first);
    }
}

}  // namespace
