// The private scratch file and the replace operation: the scratch file
// never shows in the temporary directory; a replacement is complete or
// absent, keeps the old file's permissions, and finds the old name in any case.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/test_support.h"

namespace {

TEST(FsScratch, IsPrivateAndLeavesNothingBehind) {
    TempDir dir;
    setenv("TMPDIR", dir.path.c_str(), 1);
    FILE* f = fs_private_temp();
    unsetenv("TMPDIR");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(list_dir(dir.path).empty());   // no name anybody could open
    ASSERT_GE(fputs("staged text", f), 0);
    rewind(f);
    char buffer[32] = {};
    ASSERT_NE(fgets(buffer, sizeof buffer, f), nullptr);
    EXPECT_STREQ(buffer, "staged text");
    struct stat st{};
    ASSERT_EQ(fstat(fileno(f), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    fclose(f);
    EXPECT_TRUE(list_dir(dir.path).empty());
}

TEST(FsReplace, WholeOrNotAtAll) {
    TempDir dir;
    std::string path = dir.file("00FA0064.FLO");
    write_file(path, "old\n");
    chmod(path.c_str(), 0640);
    // Any case finds the existing name.
    EXPECT_EQ(fs_replace(dir.file("00fa0064.flo").c_str(), "new\n", 4), 0);
    EXPECT_EQ(read_file(path), "new\n");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"00FA0064.FLO"});

    fs_test_set_write_budget(2);
    std::string bigger(5000, 'x');
    int error = fs_replace(path.c_str(), bigger.data(), bigger.size());
    fs_test_set_write_budget(-1);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(read_file(path), "new\n");
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"00FA0064.FLO"});

    // A missing file is created.
    EXPECT_EQ(fs_replace(dir.file("NEW.REQ").c_str(), "A\r\n", 3), 0);
    EXPECT_EQ(read_file(dir.file("NEW.REQ")), "A\r\n");
}

}  // namespace
