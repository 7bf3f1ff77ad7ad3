// The resolver's directory index: a name that is not there costs no listing
// once the directory is indexed, and every change, ours or another
// program's, is seen by the next lookup: kept by a watch, and by the
// directory's time stamp where no watch can see every change.
#include "platform/dir_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "support/test_support.h"

namespace {

// The parameter: whether the index is kept by a watch or by the time stamp.
class DirIndexTest : public ::testing::TestWithParam<bool> {
  protected:
    TempDir tmp;
    std::string out;
    void SetUp() override {
        dir_index_test_watches(GetParam() ? DirIndexWatches::always : DirIndexWatches::never);
        out = tmp.file("outbound");
        make_dir(out);
        write_file(out + "/00FA0001.OUT", "a");
    }
    void TearDown() override { dir_index_test_watches(DirIndexWatches::changed_lately); }
    std::string real(const std::string& name) {
        std::string found;
        return fs_resolve((out + "/" + name).c_str(), found) ? found.substr(out.size() + 1) : "";
    }
};

// Each step changes the outbound, by our own operations or behind our back
// as a mailer would, right after a lookup has indexed the directory; the
// lookup that follows must see the change.
TEST_P(DirIndexTest, EveryChangeIsSeenByTheNextLookup) {
    struct Step {
        const char* what;
        std::function<void(const std::string&)> change;
        const char* asked;
        const char* found;  // "" when not there
    };
    const std::vector<Step> steps = {
        {"another program creates a lower-case packet",
         [](const std::string& d) { write_file(d + "/00fa0064.out", "m"); }, "00FA0064.OUT",
         "00fa0064.out"},
        {"we create a packet",
         [](const std::string& d) { fclose(fs_fopen((d + "/00FA00C8.CUT").c_str(), "wb")); },
         "00fa00c8.cut", "00FA00C8.CUT"},
        {"we remove it", [](const std::string& d) { fs_remove((d + "/00fa00c8.cut").c_str()); },
         "00FA00C8.CUT", ""},
        {"another program renames a packet into upper case",
         [](const std::string& d) {
             rename((d + "/00fa0064.out").c_str(), (d + "/00FA0064.OUT").c_str());
         },
         "00fa0064.out", "00FA0064.OUT"},
        {"we rename it to another flavour",
         [](const std::string& d) {
             fs_rename((d + "/00FA0064.OUT").c_str(), (d + "/00FA0064.HUT").c_str());
         },
         "00fa0064.hut", "00FA0064.HUT"},
        {"another program removes a packet",
         [](const std::string& d) { unlink((d + "/00FA0001.OUT").c_str()); }, "00fa0001.out", ""},
        {"we make a point directory",
         [](const std::string& d) { fs_mkdir((d + "/00FA0064.PNT").c_str()); }, "00fa0064.pnt",
         "00FA0064.PNT"},
        {"we create a flag exclusively",
         [](const std::string& d) { fs_create_exclusive((d + "/00fa0002.bsy").c_str(), "1\n"); },
         "00FA0002.BSY", "00fa0002.bsy"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(real("nothing.here"), "");  // indexes the directory
        s.change(out);
        EXPECT_EQ(real(s.asked), s.found);
        EXPECT_EQ(real(s.asked), s.found) << "and again, from the index";
    }
}

TEST_P(DirIndexTest, LookupListsEverySpellingInByteOrder) {
    write_file(out + "/00fa0001.out", "b");
    std::vector<std::string> found;
    ASSERT_TRUE(dir_index_lookup(out, "00Fa0001.oUt", found));
    EXPECT_EQ(found, (std::vector<std::string>{"00FA0001.OUT", "00fa0001.out"}));
    EXPECT_FALSE(dir_index_lookup(out + "/missing", "x", found));
}

// A mailer renames and removes packets while we look names up: each change
// is seen by the first lookup after it, whenever it falls.
TEST_P(DirIndexTest, AMailerChangingTheDirectoryMidRunIsSeenAtOnce) {
    constexpr int kFiles = 300;
    auto name = [](int i, const char* ext) {
        char n[16];
        snprintf(n, sizeof n, "0000%04X.%s", i, ext);
        return std::string(n);
    };
    for (int i = 0; i < kFiles; ++i) write_file(out + "/" + name(i, "OUT"), "p");
    EXPECT_EQ(real(name(0, "out")), name(0, "OUT"));
    std::atomic<int> done{-1};
    std::thread mailer([&] {
        for (int i = 0; i < kFiles; ++i) {
            // Sent: the odd ones go, the even ones are renamed in lower case.
            if (i % 2) {
                unlink((out + "/" + name(i, "OUT")).c_str());
            } else {
                rename((out + "/" + name(i, "OUT")).c_str(), (out + "/" + name(i, "out")).c_str());
            }
            done.store(i, std::memory_order_release);
        }
    });
    int checked = -1;
    while (checked < kFiles - 1) {
        int now = done.load(std::memory_order_acquire);
        // Lookups in between, of names the mailer is busy with.
        real(name((now + 1) % kFiles, "out"));
        for (int i = checked + 1; i <= now; ++i)
            ASSERT_EQ(real(name(i, "OUT")), i % 2 ? "" : name(i, "out")) << "file " << i;
        checked = now;
    }
    mailer.join();
}

// Our own creations and removals of many names, several spellings of one
// name side by side, carried in place: after each round the index gives
// every name's spellings exactly as a listing of the directory does.
TEST_P(DirIndexTest, ManyChangesInPlaceMatchTheDirectory) {
    auto name = [](int i, bool lower) {
        char n[16];
        snprintf(n, sizeof n, lower ? "%08x.out" : "%08X.OUT", 0xFA0000 + i);
        return std::string(n);
    };
    auto check = [&](int round) {
        std::vector<std::string> listed = list_dir(out), found;
        for (int i = 0; i < 400; ++i) {
            std::vector<std::string> expected;
            for (const std::string& l : listed)
                if (l == name(i, false) || l == name(i, true)) expected.push_back(l);
            ASSERT_TRUE(dir_index_lookup(out, name(i, i % 2), found));
            ASSERT_EQ(found, expected) << "round " << round << ", name " << i;
        }
    };
    // Another program's files: some in lower case, some in both cases.
    for (int i = 0; i < 400; i += 3) write_file(out + "/" + name(i, true), "m");
    for (int i = 0; i < 400; i += 15) write_file(out + "/" + name(i, false), "m");
    check(0);
    for (int i = 0; i < 400; ++i) fs_create_exclusive((out + "/" + name(i, false)).c_str(), "1");
    check(1);
    for (int i = 0; i < 400; i += 2) fs_remove((out + "/" + name(i, false)).c_str());
    check(2);
    for (int i = 0; i < 400; i += 4) fs_create_exclusive((out + "/" + name(i, false)).c_str(), "1");
    check(3);
}

// A directory search that keeps its listing as the index: the names
// looked up after it, in any case, are answered without a second listing,
// and a change another program makes after it is seen by the next lookup.
// A search cut short keeps nothing.
TEST_P(DirIndexTest, ASearchsListingServesTheLookupsAfterIt) {
    write_file(out + "/00fa0002.out", "b");
    const struct timespec long_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, out.c_str(), long_ago, 0), 0);  // its stamp to be trusted
    dir_index_clear();
    DirEntry e;
    ASSERT_EQ(dir_first((out + "/*.OUT").c_str(), &e, DIR_KEEP_INDEX), 0);
    dir_close(&e);
    fs_test_fail_nth(1, FS_OP_LIST, FS_FAIL_FROM_THEN_ON);  // no listing from here on
    std::vector<std::string> found;
    ASSERT_TRUE(dir_index_lookup(out, "00FA0002.OUT", found));
    EXPECT_EQ(found, std::vector<std::string>{"00fa0002.out"});
    ASSERT_TRUE(dir_index_lookup(out, "00FA0003.OUT", found));
    EXPECT_TRUE(found.empty());
    fs_test_fail_nth(0);
    write_file(out + "/00fa0003.out", "c");  // another program
    EXPECT_EQ(real("00FA0003.OUT"), "00fa0003.out");
    if (GetParam()) {
        // Kept by the watch set before the listing: a change the time stamp
        // does not show (put back as it was) is seen too.
        dir_index_clear();
        ASSERT_EQ(utimensat(AT_FDCWD, out.c_str(), long_ago, 0), 0);
        ASSERT_EQ(dir_first((out + "/*.OUT").c_str(), &e, DIR_KEEP_INDEX), 0);
        dir_close(&e);
        write_file(out + "/00fa0004.out", "d");
        ASSERT_EQ(utimensat(AT_FDCWD, out.c_str(), long_ago, 0), 0);
        EXPECT_EQ(real("00FA0004.OUT"), "00fa0004.out");
    }

    dir_index_clear();
    fs_test_fail_nth(1, FS_OP_LIST);
    EXPECT_EQ(dir_first((out + "/*.OUT").c_str(), &e, DIR_KEEP_INDEX), DIR_READ_FAULT);
    fs_test_fail_nth(1, FS_OP_LIST);
    EXPECT_FALSE(dir_index_lookup(out, "00FA0002.OUT", found)) << "listed again, and failed";
    fs_test_fail_nth(0);
}

// Names this process creates in a directory whose index was just read:
// the index is carried over each creation (no listing after the first),
// a name another program made behind a stamp put back is opened as it
// stands, not failed, and of two spellings the one asked for is used.
TEST_P(DirIndexTest, NamesWeCreateKeepTheIndexAndMeetOtherPrograms) {
    const struct timespec long_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, out.c_str(), long_ago, 0), 0);  // its stamp to be trusted
    dir_index_clear();
    EXPECT_EQ(real("00fa0001.out"), "00FA0001.OUT");  // the one listing
    fs_test_fail_nth(1, FS_OP_LIST, FS_FAIL_FROM_THEN_ON);
    bool created = false;
    for (const char* name : {"00FA0002.OUT", "00FA0003.OUT"}) {
        FILE* f = fs_fopen_update((out + "/" + name).c_str(), created);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_TRUE(created);
        fclose(f);
    }
    EXPECT_EQ(fs_create_exclusive((out + "/00fa0002.bsy").c_str(), "1\n"), 0);
    EXPECT_EQ(real("00fa0003.out"), "00FA0003.OUT");
    EXPECT_EQ(real("00FA0002.BSY"), "00fa0002.bsy");
    fs_test_fail_nth(0);

    // Another program's packet, the directory's stamp put back: the index
    // does not know it, the open finds it and keeps its bytes.
    ASSERT_EQ(utimensat(AT_FDCWD, out.c_str(), long_ago, 0), 0);
    EXPECT_EQ(real("00FA0004.OUT"), "");
    write_file(out + "/00FA0004.OUT", "theirs");
    ASSERT_EQ(utimensat(AT_FDCWD, out.c_str(), long_ago, 0), 0);
    FILE* f = fs_fopen_update((out + "/00FA0004.OUT").c_str(), created);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(created);
    fclose(f);
    EXPECT_EQ(read_file(out + "/00FA0004.OUT"), "theirs");
    EXPECT_EQ(fs_create_exclusive((out + "/00FA0004.OUT").c_str(), "x"), 1);

    write_file(out + "/00fa0005.out", "lower");
    write_file(out + "/00FA0005.OUT", "upper");
    f = fs_fopen_update((out + "/00fa0005.out").c_str(), created);
    ASSERT_NE(f, nullptr);
    char got[8] = {};
    EXPECT_EQ(fread(got, 1, 5, f), 5u);
    fclose(f);
    EXPECT_STREQ(got, "lower");
    EXPECT_FALSE(created);
}

TEST_P(DirIndexTest, ADirectoryReplacedUnderItsPathIsReadAgain) {
    EXPECT_EQ(real("00fa0001.out"), "00FA0001.OUT");
    ASSERT_EQ(rename(out.c_str(), (out + ".old").c_str()), 0);
    make_dir(out);
    write_file(out + "/00fa0002.out", "b");
    EXPECT_EQ(real("00fa0001.out"), "");
    EXPECT_EQ(real("00FA0002.OUT"), "00fa0002.out");
    // Removed and made again.
    unlink((out + "/00fa0002.out").c_str());
    ASSERT_EQ(rmdir(out.c_str()), 0);
    std::vector<std::string> found;
    EXPECT_FALSE(dir_index_lookup(out, "00fa0002.out", found));
    make_dir(out);
    write_file(out + "/00FA0003.OUT", "c");
    EXPECT_EQ(real("00fa0002.out"), "");
    EXPECT_EQ(real("00fa0003.out"), "00FA0003.OUT");
}

INSTANTIATE_TEST_SUITE_P(KeptBy, DirIndexTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Watch" : "TimeStamp"; });

// With a watch, a name another program makes in the very tick of a change
// of ours is seen too, however recently the directory changed.
TEST(DirIndexWatch, AnotherProgramsNameInTheTickOfOurChangeIsSeen) {
    dir_index_test_watches(DirIndexWatches::always);
    TempDir tmp;
    const std::string out = tmp.file("out");
    make_dir(out);
    std::string found;
    for (int i = 0; i < 50; ++i) {
        char ours[32], theirs[32];
        snprintf(ours, sizeof ours, "/0000%04X.OUT", i);
        snprintf(theirs, sizeof theirs, "/0000%04x.bsy", i);
        ASSERT_FALSE(fs_resolve((out + theirs).c_str(), found));  // indexes it
        FILE* f = fs_fopen((out + ours).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
        int fd = open((out + theirs).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        close(fd);
        std::string upper = theirs;
        for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        ASSERT_TRUE(fs_resolve((out + upper).c_str(), found)) << theirs;
        EXPECT_EQ(found, out + theirs);
    }
    dir_index_test_watches(DirIndexWatches::changed_lately);
}

// A directory kept by a watch beside one kept by its time stamp: lookups in
// the second leave the watch's events queued, and the first still sees
// another program's names at its next lookup, as the second sees its own.
TEST(DirIndexWatch, EventsWaitWhileAnotherDirectoryIsLookedUp) {
    dir_index_test_watches(DirIndexWatches::changed_lately);
    TempDir tmp;
    const std::string watched = tmp.file("watched"), settled = tmp.file("settled");
    make_dir(watched);
    make_dir(settled);
    const struct timespec long_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, settled.c_str(), long_ago, 0), 0);
    std::vector<std::string> found;
    ASSERT_TRUE(dir_index_lookup(settled, "00fa0001.out", found));
    ASSERT_TRUE(dir_index_lookup(watched, "00fa0001.out", found));
    for (const std::string& dir : {watched, settled}) {
        int fd = open((dir + "/00fa0001.out").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    ASSERT_TRUE(dir_index_lookup(settled, "00FA0001.OUT", found));
    EXPECT_EQ(found, std::vector<std::string>{"00fa0001.out"});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(dir_index_lookup(settled, "00fa0002.out", found));
    ASSERT_TRUE(dir_index_lookup(watched, "00FA0001.OUT", found));
    EXPECT_EQ(found, std::vector<std::string>{"00fa0001.out"});
}

// More changes between two lookups than the kernel queues: the index is
// read again rather than trusted.
TEST(DirIndexWatch, ChangesBeyondTheKernelsQueueReadTheDirectoryAgain) {
    long queued = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued <= 0 || queued > 100000) GTEST_SKIP() << "queue of " << queued << " events";
    dir_index_test_watches(DirIndexWatches::always);
    TempDir tmp;
    const std::string out = tmp.file("out");
    make_dir(out);
    write_file(out + "/00FA0001.OUT", "a");
    std::vector<std::string> found;
    ASSERT_TRUE(dir_index_lookup(out, "00fa0001.out", found));
    for (long i = 0; i <= queued; ++i) {
        char name[32];
        snprintf(name, sizeof name, "/%08lx.tmp", i);
        int fd = open((out + name).c_str(), O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    unlink((out + "/00FA0001.OUT").c_str());
    ASSERT_TRUE(dir_index_lookup(out, "00fa0001.out", found));
    EXPECT_TRUE(found.empty());
    char last[32];
    snprintf(last, sizeof last, "%08lX.TMP", queued);
    ASSERT_TRUE(dir_index_lookup(out, last, found));
    ASSERT_EQ(found.size(), 1u);
    dir_index_test_watches(DirIndexWatches::changed_lately);
}

}  // namespace
