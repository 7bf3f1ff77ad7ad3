// Directory watches: a change by this process or by another one is counted
// by the time the changing call (or the wait for the other process) returns;
// nothing is counted while nothing changes, nor for directories not watched.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

// A process that watched directories ends as any other: its exit handlers
// run once, and nothing of it stays behind (the watches are closed after
// it, by a process of its own that ends with it).
TEST(DirWatch, AProcessThatWatchedEndsOnceAndLeavesNothingBehind) {
    TempDir watched;
    static std::string g_ends;
    g_ends = watched.file("ends");
    // Whatever the child leaves behind comes to this process to be reaped.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atexit([] {
            int fd = open(g_ends.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            (void)!write(fd, "end\n", 4);
            close(fd);
        });
        bool watching = dir_names_watch(watched.path) >= 0 && dir_watch_add(watched.path.c_str());
        std::exit(watching ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Every other process of the child's ends too.
    int left = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        pid_t gone = waitpid(-1, nullptr, WNOHANG);
        if (gone < 0) break;  // none left
        left = gone == 0 ? 1 : 0;
        if (gone == 0) usleep(10000);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(left, 0) << "a process of the child is still there";
    EXPECT_EQ(read_file(g_ends), "end\n");
}

}  // namespace
