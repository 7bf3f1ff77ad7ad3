// The private scratch file: created exclusively for this process only, and
// never visible by name in the temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "support/test_support.h"

namespace {

TEST(FsScratch, IsPrivateAndLeavesNothingBehind) {
    TempDir dir;
    setenv("TMPDIR", dir.path.c_str(), 1);
    FILE* f = fs_private_temp();
    unsetenv("TMPDIR");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(list_dir(dir.path).empty());  // no name anybody could open
    ASSERT_GE(fputs("staged text", f), 0);
    rewind(f);
    char buffer[32] = {};
    ASSERT_NE(fgets(buffer, sizeof buffer, f), nullptr);
    EXPECT_STREQ(buffer, "staged text");
    struct stat st {};
    ASSERT_EQ(fstat(fileno(f), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    fclose(f);
    EXPECT_TRUE(list_dir(dir.path).empty());
}

}  // namespace
