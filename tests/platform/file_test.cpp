// Replace and append: at every point where the disk can fail, the file is
// either wholly old or wholly new, no temporary file is left behind, and the
// reason of the failure is kept.
#include "platform/file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/fs.h"
#include "support/test_support.h"

namespace {

// Lifts the simulated failure however the test ends.
struct FailureGuard {
    ~FailureGuard() { fs_test_fail_nth(0); }
};

bool write_text(FILE* f, const std::string& text) {
    return fs_write(text.data(), 1, text.size(), f) == text.size();
}

// Runs `operation` with its first, second, ... file operation failing until
// it runs through (that last run succeeds); `check` sees each failed run.
// Returns how many points there were, so a caller knows every one was tried.
template <typename Operation, typename Check>
long fail_every_point(Operation operation, Check check) {
    FailureGuard guard;
    for (long n = 1; n < 100; ++n) {
        fs_test_fail_nth(n);
        int rc = operation();
        long counted = fs_test_operations();
        fs_test_fail_nth(0);
        if (counted < n) {
            EXPECT_EQ(rc, 0) << "no failure injected at point " << n;
            return n - 1;
        }
        EXPECT_NE(rc, 0) << "failure at point " << n << " reported as success";
        check(n);
    }
    ADD_FAILURE() << "operation never completed";
    return 0;
}

TEST(FileReplace, WritesTheNewVersionOrLeavesTheOldOneAtEveryFailurePoint) {
    TempDir tmp;
    const std::string target = tmp.file("pelto.cfg");
    write_file(target, "old contents");
    auto replace = [&] {
        return fs_replace(target.c_str(), [](FILE* f) {
            return write_text(f, "new ") && fs_flush(f) == 0 && write_text(f, "contents");
        });
    };
    long points = fail_every_point(replace, [&](long n) {
        EXPECT_EQ(read_file(target), "old contents") << "point " << n;
        EXPECT_EQ(list_dir(tmp.path), std::vector<std::string>{"pelto.cfg"}) << "point " << n;
        EXPECT_FALSE(fs_reason().empty());
    });
    // create, two writes, the writer's flush, the sync's flush, the rename
    EXPECT_EQ(points, 6);
    EXPECT_EQ(read_file(target), "new contents");
    EXPECT_EQ(list_dir(tmp.path), std::vector<std::string>{"pelto.cfg"});
}

TEST(FileReplace, CreatesAMissingTargetAndKeepsTheWritersFailure) {
    TempDir tmp;
    const std::string target = tmp.file("NEW.DAT");
    EXPECT_EQ(fs_replace(target.c_str(), [](FILE*) { return false; }), -1);
    EXPECT_TRUE(list_dir(tmp.path).empty());
    ASSERT_EQ(fs_replace(target.c_str(), [](FILE* f) { return write_text(f, "x"); }), 0);
    EXPECT_EQ(read_file(target), "x");
}

TEST(FileAppend, CutsBackToTheOldLengthAtEveryFailurePoint) {
    TempDir tmp;
    const std::string flow = tmp.file("00FA0064.FLO");
    write_file(flow, "^/files/a\n");
    auto append = [&] {
        return fs_append(flow.c_str(), FS_APPEND_SYNC, [](FILE* f, long old_length) {
            return old_length == 10 && write_text(f, "#/files/") && write_text(f, "b\n");
        });
    };
    long points = fail_every_point(append, [&](long n) {
        EXPECT_EQ(read_file(flow), "^/files/a\n") << "point " << n;
        EXPECT_EQ(fs_reason(), "No space left on device") << "point " << n;
    });
    EXPECT_EQ(points, 4);  // two writes, the flush, the sync's flush
    EXPECT_EQ(read_file(flow), "^/files/a\n#/files/b\n");
}

TEST(FileAppend, AFileItCreatedGoesAgainOnFailureAndAMissingOneIsNotCreatedUnasked) {
    TempDir tmp;
    const std::string req = tmp.file("00FA0064.REQ");
    {
        FailureGuard guard;
        fs_test_fail_nth(2);  // the create passes, the write fails
        EXPECT_NE(fs_append_text(req.c_str(), "FILES\r\n"), 0);
    }
    EXPECT_TRUE(list_dir(tmp.path).empty());
    EXPECT_EQ(fs_append(req.c_str(), 0, [](FILE*, long) { return true; }), -1);
    EXPECT_TRUE(list_dir(tmp.path).empty());
    ASSERT_EQ(fs_append_text(req.c_str(), "FILES\r\n"), 0);
    ASSERT_EQ(fs_append_text(tmp.file("00fa0064.req").c_str(), "NEWS\r\n"), 0);
    EXPECT_EQ(read_file(req), "FILES\r\nNEWS\r\n") << "the existing name is found in any case";
}

// A close that fails after the bytes were written (EIO on a network file
// system) is a failed append like any other: the file is as it was, or
// gone when the append created it, so a later run adds the line once.
TEST(FileAppend, FailedCloseTakesTheBytesOffAgain) {
    TempDir tmp;
    const std::string flow = tmp.file("00FA0064.FLO");
    const std::string req = tmp.file("00FA0064.REQ");
    write_file(flow, "^/files/a\n");
    {
        FailureGuard guard;
        fs_test_fail_nth(1, FS_OP_CLOSE);
        EXPECT_EQ(fs_append_text(flow.c_str(), "#/files/b\n"), -1);
        EXPECT_EQ(fs_reason(), "Input/output error");
        fs_test_fail_nth(1, FS_OP_CLOSE);
        EXPECT_EQ(fs_append_text(req.c_str(), "FILES\r\n"), -1);
    }
    EXPECT_EQ(read_file(flow), "^/files/a\n");
    EXPECT_FALSE(file_exists(req));
    ASSERT_EQ(fs_append_text(flow.c_str(), "#/files/b\n"), 0);
    EXPECT_EQ(read_file(flow), "^/files/a\n#/files/b\n");
}

TEST(FileTouch, CreatesOnlyWhatIsMissing) {
    TempDir tmp;
    write_file(tmp.file("00fa0064.clo"), "^/f\n");
    EXPECT_EQ(fs_touch(tmp.file("00FA0064.CLO").c_str()), 0);
    EXPECT_EQ(read_file(tmp.file("00fa0064.clo")), "^/f\n");
    EXPECT_EQ(fs_touch(tmp.file("00FA0064.HLO").c_str()), 0);
    EXPECT_EQ(list_dir(tmp.path), (std::vector<std::string>{"00FA0064.HLO", "00fa0064.clo"}));
    EXPECT_NE(fs_touch(tmp.file("missing/00FA0064.HLO").c_str()), 0);
    EXPECT_EQ(fs_reason(), "No such file or directory");
}

TEST(FileReadLine, SplitsAtLineFeedsOfAnyLengthAndTellsAnUnendedLastLine) {
    TempDir tmp;
    std::string long_line(5000, 'x');
    write_file(tmp.file("lines"), "one\r\n\n" + long_line + "\nlast");
    FileHandle f(fs_fopen(tmp.file("lines").c_str(), "rb"));
    ASSERT_TRUE(f);
    struct Line {
        std::string text;
        bool ended;
    };
    const Line expected[] = {{"one\r", true}, {"", true}, {long_line, true}, {"last", false}};
    std::string line = "stale";
    for (const Line& e : expected) {
        bool ended = !e.ended;
        ASSERT_TRUE(fs_read_line(f.get(), line, &ended)) << e.text.substr(0, 10);
        EXPECT_EQ(line, e.text);
        EXPECT_EQ(ended, e.ended) << e.text.substr(0, 10);
    }
    EXPECT_FALSE(fs_read_line(f.get(), line));
    EXPECT_EQ(line, "");
}

TEST(FilePaths, JoinParentAndBasename) {
    struct Case {
        const char* path;
        const char* parent;
        const char* base;
    } cases[] = {
        {"out/00FA0064.OUT", "out", "00FA0064.OUT"},
        {"/var/fido/out.002/x", "/var/fido/out.002", "x"},
        {"/x", "/", "x"},
        {"x", ".", "x"},
        {"dir/", "dir", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs_parent(c.path), c.parent) << c.path;
        EXPECT_EQ(fs_basename(c.path), c.base) << c.path;
    }
    EXPECT_EQ(fs_join("out", "a"), "out/a");
    EXPECT_EQ(fs_join("out/", "a"), "out/a");
    EXPECT_EQ(fs_join("", "a"), "a");
    EXPECT_EQ(fs_dir_path("/fido/out//"), "/fido/out");
    EXPECT_EQ(fs_dir_path("/"), "/");
}

// A rewrite (a flow file edited in the list viewer, a packet purged,
// pelto.cfg saved) leaves the file as the mailer's user can use it: its
// owner, group and permissions as before.
TEST(FileReplace, KeepsTheOwnerGroupAndPermissionsOfTheFileItReplaces) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    struct Case {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    const Case cases[] = {{65534, 65534, 0660}, {0, 65534, 0640}, {65534, 0, 0604}, {0, 0, 0600}};
    TempDir tmp;
    const std::string target = tmp.file("00FA0064.FLO");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid) + " " +
                     std::to_string(c.mode));
        write_file(target, "old\n");
        ASSERT_EQ(chown(target.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        ASSERT_EQ(fs_replace(target.c_str(), [](FILE* f) { return write_text(f, "new\n"); }), 0);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(read_file(target), "new\n");
    }
    EXPECT_EQ(list_dir(tmp.path), std::vector<std::string>{"00FA0064.FLO"});
}

int g_note_fd = -1;
void note_to_pipe(const char* text) {
    if (write(g_note_fd, text, strlen(text)) < 0) _exit(99);
}

// An operator who is not root may not give the file away: the group and the
// permissions are kept, and the owner that is not is told.
TEST(FileReplace, SaysSoWhenTheOwnerCannotBeKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set the scene";
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    const std::string spool = tmp.file("outbound");
    make_dir(spool);
    ASSERT_EQ(chown(spool.c_str(), 65534, 100), 0);
    const std::string target = spool + "/00fa0064.flo";
    write_file(target, "old\n");
    ASSERT_EQ(chown(target.c_str(), 1, 100), 0);  // the mailer's user, the operators' group
    ASSERT_EQ(chmod(target.c_str(), 0664), 0);
    int notes[2];
    ASSERT_EQ(pipe(notes), 0);
    pid_t pid = fork();
    if (pid == 0) {
        const gid_t groups[] = {100};
        if (setgroups(1, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(98);
        close(notes[0]);
        g_note_fd = notes[1];
        fs_set_note_sink(note_to_pipe);
        _exit(fs_replace(target.c_str(), [](FILE* f) { return write_text(f, "new\n"); }) == 0 ? 0
                                                                                              : 1);
    }
    close(notes[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    char buffer[512] = {};
    ssize_t n = read(notes[0], buffer, sizeof buffer - 1);
    close(notes[0]);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 100u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(read_file(target), "new\n");
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer), target + ": owner 1 not kept: Operation not permitted");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerCatchesFaults = true;  // its handler stood there before ours
#else
constexpr bool kSanitizerCatchesFaults = false;
#endif

// The temporary file of a replacement goes on every way out: an error
// exit, the stop signals and the fatal ones; the target stays as it was.
TEST(FileReplace, TheTemporaryFileGoesOnEveryWayOut) {
    struct Case {
        const char* what;
        int sig;     // 0: exit(3)
        bool fatal;  // the process dies of the signal
    };
    const Case cases[] = {
        {"exit", 0, false},        {"SIGTERM", SIGTERM, false}, {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false}, {"SIGABRT", SIGABRT, true},  {"SIGSEGV", SIGSEGV, true},
        {"SIGBUS", SIGBUS, true},
    };
    TempDir tmp;
    const std::string target = tmp.file("pelto.cfg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(target, "old");
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            fs_replace(target.c_str(), [&](FILE* f) {
                write_text(f, "half of the new");
                fs_flush(f);
                if (c.sig == 0) exit(3);
                raise(c.sig);
                return true;
            });
            _exit(97);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (c.sig == 0 || !c.fatal) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.sig == 0 ? 3 : 128 + c.sig);
        } else if (kSanitizerCatchesFaults && c.sig != SIGABRT) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.sig);
        }
        EXPECT_EQ(list_dir(tmp.path), std::vector<std::string>{"pelto.cfg"});
        EXPECT_EQ(read_file(target), "old");
    }
}

// A temporary file whose removal fails (here the old versions kept under a
// second name while the new ones are renamed into place) does not stay:
// the replacement is done, and the file goes on the way out.
TEST(FileReplace, ATemporaryFileThatCannotBeRemovedGoesOnTheWayOut) {
    TempDir tmp;
    const std::string data = tmp.file("NODEX.dat"), index = tmp.file("NODEX.NDX");
    write_file(data, "old data");
    write_file(index, "old index");
    pid_t pid = fork();
    if (pid == 0) {
        fs_test_fail_nth(1, FS_OP_REMOVE, 2);  // the first backup's removal and its second try
        int rc = fs_replace_all({{data, [](FILE* f) { return write_text(f, "new data"); }},
                                 {index, [](FILE* f) { return write_text(f, "new index"); }}});
        fs_test_fail_nth(0);
        const bool left = list_dir(tmp.path).size() == 3;
        exit(rc == 0 && left ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "replaced, and the backup left until the way out";
    EXPECT_EQ(list_dir(tmp.path), (std::vector<std::string>{"NODEX.NDX", "NODEX.dat"}));
    EXPECT_EQ(read_file(data), "new data");
    EXPECT_EQ(read_file(index), "new index");
}

TEST(Ascii, FoldsOnlyLatinLetters) {
    EXPECT_TRUE(ascii_iequal("FidoNet", "fidonet"));
    EXPECT_FALSE(ascii_iequal("fido", "fidonet"));
    EXPECT_FALSE(ascii_iequal("\x8E", "\x84")) << "CP437 letters above 127 stay as they are";
    EXPECT_FALSE(ascii_iequal("[", "{"));
    EXPECT_EQ(ascii_uppered("crash@fidonet"), "CRASH@FIDONET");
    EXPECT_EQ(ascii_lowered("00FA0064.BSY"), "00fa0064.bsy");
}

}  // namespace
