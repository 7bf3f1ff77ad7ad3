// Flow-file lines: the marks of both layouts, and carrying out what a
// marked line asks for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "outbound/flowline.h"
#include "outbound_fixture.h"

namespace {

TEST_F(OutboundTest, FlowLineMarksInBothLayouts) {
    struct Case {
        bool adept;
        const char* line;
        char after_send;
        const char* file;  // what the line sends
    } cases[] = {
        {false, "/files/a.zip", 0, "/files/a.zip"},
        {false, "#/files/a.zip", FLOW_TRUNCATE, "/files/a.zip"},
        {false, "^/files/a.zip", FLOW_DELETE, "/files/a.zip"},
        {false, "~/files/a.zip", 0, ""},  // sent already: binkd marks it so
        {true, "~/files/a.zip", FLOW_TRUNCATE, "/files/a.zip"},
        {true, "#/files/a.zip", FLOW_TRUNCATE, "/files/a.zip"},
        {true, "^/files/a.zip", FLOW_DELETE, "/files/a.zip"},
        {false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        config.adept = c.adept;
        EXPECT_EQ(flow_line_after_send(c.line), c.after_send);
        EXPECT_EQ(flow_line_file(c.line), c.file);
    }
    config.adept = 0;
    EXPECT_EQ(flow_line_make(FLOW_TRUNCATE, "/f"), "#/f");
    EXPECT_EQ(flow_line_make(FLOW_DELETE, "/f"), "^/f");
    EXPECT_EQ(flow_line_make(' ', "/f"), "/f");
    use_adept();
    EXPECT_EQ(flow_line_make(FLOW_TRUNCATE, "/f"), "~/f");
}

// A truncated file stays the same file with its mode (as the mailer leaves
// it); a missing one is created empty; a delete that fails says why.
TEST_F(OutboundTest, FlowLineTruncatesInPlaceAndDeletes) {
    const std::string cut = dir.file("cut.zip"), gone = dir.file("gone.zip");
    const std::string drop = dir.file("drop.zip");
    write_file(cut, "truncate me");
    write_file(drop, "delete me");
    ASSERT_EQ(chmod(cut.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(cut.c_str(), &before), 0);

    EXPECT_EQ(flow_line_carry_out("#" + cut), 0);
    struct stat after {};
    ASSERT_EQ(stat(cut.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    EXPECT_EQ(flow_line_carry_out("#" + gone), 0);
    EXPECT_EQ(read_file(gone), "");

    EXPECT_EQ(flow_line_carry_out("^" + drop), 0);
    EXPECT_FALSE(file_exists(drop));
    EXPECT_EQ(flow_line_carry_out("^" + drop), ENOENT);

    write_file(drop, "kept");
    EXPECT_EQ(flow_line_carry_out("~" + drop), 0);  // sent already: nothing to do
    EXPECT_EQ(read_file(drop), "kept");
}

}  // namespace
