// Directory watches: a change by this process or by another one is counted
// by the time the changing call (or the wait for the other process) returns;
// nothing is counted while nothing changes, nor for directories not watched.
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/dir_watch.h"
#include "support/test_support.h"

namespace {

TEST(DirWatch, EveryChangeInAWatchedDirectoryIsCountedAtOnce) {
    TempDir watched, other;
    write_file(watched.file("NODEX.dat"), "old");
    ASSERT_TRUE(dir_watch_add(watched.path.c_str()));
    uint64_t before = dir_watch_changes();
    EXPECT_EQ(dir_watch_changes(), before) << "nothing changed";

    write_file(other.file("x"), "elsewhere");
    EXPECT_EQ(dir_watch_changes(), before) << "a directory not watched";

    const struct {
        const char* what;
        std::vector<std::string> args;
    } changes[] = {
        {"rewritten in place", {"-c", "printf new > NODEX.dat"}},
        {"touched", {"-c", "touch -d '2001-01-01' NODEX.dat"}},
        {"replaced by a rename", {"-c", "printf x > t && mv t NODEX.dat"}},
        {"removed", {"-c", "rm NODEX.dat"}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        uint64_t at = dir_watch_changes();
        ProcessResult r = run_program("/bin/sh", c.args, watched.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_GT(dir_watch_changes(), at);
    }

    // This process's own change, seen before the next call returns.
    uint64_t at = dir_watch_changes();
    ASSERT_EQ(std::rename(other.file("x").c_str(), watched.file("x").c_str()), 0);
    EXPECT_GT(dir_watch_changes(), at);
}

TEST(DirWatch, ADirectoryThatIsGoneCannotBeWatchedAndARemovedOneIsWatchedAgain) {
    EXPECT_FALSE(dir_watch_add("/nonexistent/pelto-watch"));
    std::string path;
    {
        TempDir d;
        path = d.path;
        ASSERT_TRUE(dir_watch_add(path.c_str()));
        dir_watch_changes();
    }
    // Removed: counted, and the watch is gone with it.
    uint64_t at = dir_watch_changes();
    EXPECT_GT(at, 0u);
    make_dir(path);
    ASSERT_TRUE(dir_watch_add(path.c_str()));
    write_file(path + "/new", "x");
    EXPECT_GT(dir_watch_changes(), at) << "the new directory is watched again";
    std::remove((path + "/new").c_str());
    std::remove(path.c_str());
}

}  // namespace
