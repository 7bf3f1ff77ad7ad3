// Case-insensitive names and the file operations built on them.
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>

#include "platform/dir_index.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "support/test_support.h"

namespace {

// Changes the working directory for one test and restores it.
struct ScopedCwd {
    std::string old = fs_cwd();
    explicit ScopedCwd(const std::string& dir) { EXPECT_EQ(chdir(dir.c_str()), 0); }
    ~ScopedCwd() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

struct ResolveCase {
    const char* asked;
    const char* expect;  // null: not found
};

// A small mail system as a Linux mailer and tosser leave it.
class FsTest : public ::testing::Test {
  protected:
    TempDir tmp;
    void SetUp() override {
        make_dir(tmp.file("Fido/Outbound/00fa0064.pnt"));
        write_file(tmp.file("Fido/Outbound/00fa0064.pnt/00000001.out"), "pkt");
        write_file(tmp.file("Fido/Outbound/00fa0064.bsy"), "flag");
        write_file(tmp.file("Fido/nodex.ndx"), "idx");
        write_file(tmp.file("Fido/dup.txt"), "lower");
        write_file(tmp.file("Fido/DUP.TXT"), "upper");
        write_file(tmp.file("Fido/DATA"), "a file, not the directory");
        make_dir(tmp.file("Fido/data"));
        write_file(tmp.file("Fido/data/x"), "x");
        EXPECT_EQ(symlink("nowhere", tmp.file("Fido/dangling").c_str()), 0);
    }
    void TearDown() override { fs_test_set_write_budget(-1); }
};

TEST_F(FsTest, ResolvesEveryComponentIgnoringCase) {
    const ResolveCase cases[] = {
        {"Fido/Outbound/00fa0064.pnt/00000001.out", "Fido/Outbound/00fa0064.pnt/00000001.out"},
        {"FIDO/OUTBOUND/00FA0064.PNT/00000001.OUT", "Fido/Outbound/00fa0064.pnt/00000001.out"},
        {"fido/outbound/00FA0064.BSY", "Fido/Outbound/00fa0064.bsy"},
        {"Fido/Outbound/00FA0064.BSY", "Fido/Outbound/00fa0064.bsy"},
        {"Fido/Outbound/00FA0064.PNT/00000001.OUT", "Fido/Outbound/00fa0064.pnt/00000001.out"},
        {"Fido/Outbound/MISSING", nullptr},
        {"FIDO//OUTBOUND/", "Fido/Outbound"},
        {"Fido/Outbound/../NODEX.NDX", "Fido/Outbound/../nodex.ndx"},
        // Two spellings: the exact one, else the first in byte order.
        {"Fido/dup.txt", "Fido/dup.txt"},
        {"Fido/Dup.Txt", "Fido/DUP.TXT"},
        // A leading component must be a directory even if a file sorts first.
        {"Fido/Data/X", "Fido/data/x"},
        {"Fido/Outbound/00FA0064.OUT", nullptr},
        {"Fido/NODEX.NDX/X", nullptr},
        {"Fido/DANGLING", nullptr},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.asked);
        std::string out;
        bool found = fs_resolve(tmp.file(c.asked).c_str(), out);
        ASSERT_EQ(found, c.expect != nullptr);
        if (c.expect) {
            EXPECT_EQ(out, tmp.file(c.expect));
            EXPECT_TRUE(fs_exists(tmp.file(c.asked).c_str()));
        }
    }
    std::string out;
    EXPECT_FALSE(fs_resolve("", out));
}

TEST_F(FsTest, RelativePathsResolveFromTheWorkingDirectory) {
    ScopedCwd cwd(tmp.path);
    std::string out;
    ASSERT_TRUE(fs_resolve("FIDO/OUTBOUND/00FA0064.BSY", out));
    EXPECT_EQ(out, "Fido/Outbound/00fa0064.bsy");
    ASSERT_TRUE(fs_resolve("./fido/NODEX.NDX", out));
    EXPECT_EQ(out, "./Fido/nodex.ndx");
    EXPECT_TRUE(fs_is_dir("fido/OUTBOUND"));
    EXPECT_FALSE(fs_is_dir("fido/NODEX.NDX"));
}

TEST_F(FsTest, CreateNameReusesAnExistingSpelling) {
    const ResolveCase cases[] = {
        {"FIDO/OUTBOUND/00FA0064.BSY", "Fido/Outbound/00fa0064.bsy"},
        {"FIDO/OUTBOUND/00FA0064.OUT", "Fido/Outbound/00FA0064.OUT"},
        {"fido/NewDir/File.Txt", "Fido/NewDir/File.Txt"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(fs_create_name(tmp.file(c.asked).c_str()), tmp.file(c.expect));
    }
    EXPECT_EQ(fs_create_name("NEW.TXT"), "NEW.TXT");
}

TEST_F(FsTest, FopenFindsAndCreatesThroughTheResolver) {
    FILE* f = fs_fopen(tmp.file("FIDO/NODEX.NDX").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 3u);
    fclose(f);
    EXPECT_STREQ(buf, "idx");

    f = fs_fopen(tmp.file("FIDO/NODEX.NDX").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    fputs("+more", f);
    fclose(f);
    f = fs_fopen(tmp.file("fido/outbound/00FA0064.OUT").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(read_file(tmp.file("Fido/nodex.ndx")), "idx+more");
    EXPECT_TRUE(file_exists(tmp.file("Fido/Outbound/00FA0064.OUT")));

    // An exclusive create refuses an existing name in another case.
    errno = 0;
    EXPECT_EQ(fs_fopen(tmp.file("FIDO/NODEX.NDX").c_str(), "wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(fs_fopen(tmp.file("Fido/missing.txt").c_str(), "r"), nullptr);
    EXPECT_EQ(fs_fopen(tmp.file("Fido/missing.txt").c_str(), "r+"), nullptr);
}

// Opening for update finds any spelling, or creates the name as given
// inside the real directory, and says which it did.
// A write in place that the system takes in parts goes on until every byte
// is written; a failure part-way leaves the parts before it and says so.
TEST_F(FsTest, WriteAtGoesOnAfterShortWrites) {
    write_file(tmp.file("x.dat"), "0123456789");
    FILE* f = fopen(tmp.file("x.dat").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fs_test_set_write_chunk(2);
    EXPECT_EQ(fs_write_at(f, "abcd", 4, 3), 0);
    EXPECT_EQ(read_file(tmp.file("x.dat")), "012abcd789");

    fs_test_fail_nth(2, FS_OP_WRITE);  // the write of the rest
    EXPECT_EQ(fs_write_at(f, "WXYZ", 4, 0), -1);
    fs_test_fail_nth(0);
    fs_test_set_write_chunk(0);
    EXPECT_EQ(fs_reason(), "No space left on device");
    EXPECT_EQ(read_file(tmp.file("x.dat")), "WX2abcd789");
    fclose(f);
}

TEST_F(FsTest, FopenUpdateOpensOrCreatesAndSaysWhich) {
    bool created = true;
    FILE* f = fs_fopen_update(tmp.file("FIDO/NODEX.NDX").c_str(), created);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(created);
    EXPECT_EQ(fs_write_at(f, "IDX", 3, 0), 0);
    fclose(f);
    EXPECT_EQ(read_file(tmp.file("Fido/nodex.ndx")), "IDX");

    f = fs_fopen_update(tmp.file("fido/outbound/00FA0064.OUT").c_str(), created);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(created);
    fclose(f);
    EXPECT_TRUE(file_exists(tmp.file("Fido/Outbound/00FA0064.OUT")));
    EXPECT_TRUE(fs_exists(tmp.file("FIDO/OUTBOUND/00fa0064.out").c_str()))
        << "known to the resolver at once";

    EXPECT_EQ(fs_fopen_update(tmp.file("Fido/Nowhere/X.OUT").c_str(), created), nullptr);
    EXPECT_EQ(fs_reason(), "No such file or directory");
    fs_test_fail_nth(1, FS_OP_CREATE);
    EXPECT_EQ(fs_fopen_update(tmp.file("Fido/Outbound/NEW.OUT").c_str(), created), nullptr);
    fs_test_fail_nth(0);
    EXPECT_FALSE(file_exists(tmp.file("Fido/Outbound/NEW.OUT")));
}

// A plain file is read whole whether its size came from the listing, is
// not known (one read when it is small, more when it is not) or is looked
// up; opened through a held directory or by its path; and when the system
// hands out each read in small parts (a read cut short is no end).
TEST_F(FsTest, PlainFilesAreReadWhole) {
    // Sizes around the 16 KiB that one read takes when the size is not known.
    const std::string small = "small message", large(100000, 'x');
    const std::string below(16383, 'b'), at(16384, 'a'), above(16385, 'c');
    const std::pair<const char*, std::string> files[] = {
        {"small.msg", small}, {"large.msg", large}, {"empty.msg", std::string()},
        {"below.msg", below}, {"at.msg", at},       {"above.msg", above}};
    for (const auto& [name, bytes] : files) write_file(tmp.file("Fido/") + name, bytes);
    FsDir dir;
    ASSERT_TRUE(fs_dir_open(tmp.file("FIDO").c_str(), dir));
    for (size_t chunk : {size_t{0}, size_t{5}})
        for (const auto& [name, bytes] : files) {
            for (long listed : {long{FS_LISTED_PLAIN}, -1L, static_cast<long>(bytes.size())}) {
                SCOPED_TRACE(std::string(name) + " listed as " + std::to_string(listed) +
                             ", reads of " + std::to_string(chunk));
                fs_test_set_read_chunk(chunk);
                FsPlainFile file;
                ASSERT_TRUE(fs_open_plain_in(dir, name, true, file, listed))
                    << fs_plain_reason(file);
                std::string got(bytes.size() + 1, '?');
                got.resize(fread(got.data(), 1, got.size(), fs_plain_stream(file)));
                EXPECT_EQ(got, bytes);
                EXPECT_EQ(file.st.size, bytes.size());
                EXPECT_TRUE(file.writable);
                fs_close_plain(file);
                ASSERT_TRUE(fs_open_plain(tmp.file("Fido/" + std::string(name)).c_str(), false,
                                          file, listed));
                fs_test_set_read_chunk(0);
                EXPECT_EQ(file.st.size, bytes.size());
                fs_close_plain(file);
            }
        }
    FsPlainFile file;
    EXPECT_FALSE(fs_open_plain_in(dir, "gone.msg", true, file, FS_LISTED_PLAIN));
    EXPECT_EQ(fs_plain_reason(file), "No such file or directory");
    EXPECT_EQ(file.error, FsPlainError::gone);
    EXPECT_FALSE(fs_open_plain_in(dir, "dangling", true, file, FS_LISTED_PLAIN));
    EXPECT_EQ(fs_plain_reason(file), "symbolic link");
    EXPECT_EQ(file.error, FsPlainError::symbolic_link);
    EXPECT_FALSE(fs_open_plain_in(dir, "Outbound", false, file));
    EXPECT_EQ(fs_plain_reason(file), "not a regular file");
    EXPECT_EQ(file.error, FsPlainError::not_plain);
    ASSERT_TRUE(fs_open_plain_in(dir, "small.msg", false, file));
    EXPECT_EQ(file.error, FsPlainError::none);
    fs_close_plain(file);
}

TEST_F(FsTest, RenameReplacesACaseVariantOfTheTarget) {
    const std::string out = tmp.file("Fido/Outbound");
    write_file(out + "/00fa0064.out", "old packet");
    write_file(out + "/pkt.tmp", "new packet");
    ASSERT_EQ(fs_rename((out + "/PKT.TMP").c_str(), (out + "/00FA0064.OUT").c_str()), 0);
    EXPECT_EQ(read_file(out + "/00fa0064.out"), "new packet");
    EXPECT_EQ(list_dir(out),
              (std::vector<std::string>{"00fa0064.bsy", "00fa0064.out", "00fa0064.pnt"}));

    // Renaming a file to its own name in another case changes the spelling.
    ASSERT_EQ(fs_rename((out + "/00FA0064.out").c_str(), (out + "/00FA0064.OUT").c_str()), 0);
    EXPECT_EQ(list_dir(out),
              (std::vector<std::string>{"00FA0064.OUT", "00fa0064.bsy", "00fa0064.pnt"}));

    EXPECT_NE(fs_rename((out + "/missing").c_str(), (out + "/x").c_str()), 0);
}

TEST_F(FsTest, RemoveAndMkdirIgnoreCase) {
    EXPECT_EQ(fs_remove(tmp.file("FIDO/OUTBOUND/00FA0064.BSY").c_str()), 0);
    EXPECT_FALSE(file_exists(tmp.file("Fido/Outbound/00fa0064.bsy")));
    EXPECT_NE(fs_remove(tmp.file("Fido/Outbound/00fa0064.bsy").c_str()), 0);

    EXPECT_EQ(fs_mkdir(tmp.file("FIDO/OUTBOUND").c_str()), 0);
    EXPECT_EQ(list_dir(tmp.file("Fido")),
              (std::vector<std::string>{"DATA", "DUP.TXT", "Outbound", "dangling", "data",
                                        "dup.txt", "nodex.ndx"}));
    EXPECT_EQ(fs_mkdir(tmp.file("FIDO/OUTBOUND.00F").c_str()), 0);
    EXPECT_TRUE(fs_is_dir(tmp.file("Fido/OUTBOUND.00F").c_str()));
    EXPECT_NE(fs_mkdir(tmp.file("fido/Nodex.Ndx").c_str()), 0);  // a file of that name
    EXPECT_NE(fs_mkdir(tmp.file("none/deeper").c_str()), 0);
}

TEST_F(FsTest, ExclusiveCreateRefusesAnyExistingSpelling) {
    struct Case {
        const char* name;
        int expect;
        const char* on_disk;  // the file that must hold the content afterwards
        const char* content;
    };
    const Case cases[] = {
        {"Fido/Outbound/00FA0064.BSY", 1, "Fido/Outbound/00fa0064.bsy", "flag"},
        {"FIDO/OUTBOUND/00FA0065.BSY", 0, "Fido/Outbound/00FA0065.BSY", "pid 42"},
        {"FIDO/OUTBOUND/00FA0065.BSY", 1, "Fido/Outbound/00FA0065.BSY", "pid 42"},
        {"Fido/NoSuchDir/00FA0065.BSY", 2, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs_create_exclusive(tmp.file(c.name).c_str(), "pid 42"), c.expect);
        if (c.on_disk) {
            EXPECT_EQ(read_file(tmp.file(c.on_disk)), c.content);
        }
    }
}

TEST_F(FsTest, WriteBudgetSimulatesAFullDisk) {
    const std::string path = tmp.file("pkt");
    FILE* f = fs_fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fs_test_set_write_budget(10);
    EXPECT_EQ(fs_write("abcd", 1, 4, f), 4u);
    errno = 0;
    EXPECT_EQ(fs_write("EFGHIJKL", 4, 2, f), 1u);  // 6 bytes fit: one whole item
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(fs_write("x", 1, 1, f), 0u);
    fs_test_set_write_budget(-1);
    EXPECT_EQ(fs_write("yz", 1, 2, f), 2u);
    fclose(f);
    EXPECT_EQ(read_file(path), "abcdEFGHIJyz");
}

TEST_F(FsTest, SyncTruncateAndStat) {
    const std::string path = tmp.file("Fido/nodex.ndx");
    FILE* f = fs_fopen(tmp.file("FIDO/NODEX.NDX").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, 0, SEEK_END);
    EXPECT_EQ(fs_write("0123456789", 1, 10, f), 10u);
    EXPECT_EQ(fs_sync(f), 0);
    EXPECT_EQ(read_file(path), "idx0123456789");
    EXPECT_EQ(fs_truncate(f, 5), 0);
    fclose(f);
    EXPECT_EQ(read_file(path), "idx01");

    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    FsStat st{};
    ASSERT_TRUE(fs_stat(tmp.file("fido/NODEX.ndx").c_str(), st));
    EXPECT_FALSE(st.is_dir);
    EXPECT_EQ(st.size, 5u);
    EXPECT_TRUE(st.read_only);
    ASSERT_TRUE(fs_stat(tmp.file("FIDO").c_str(), st));
    EXPECT_TRUE(st.is_dir);
    EXPECT_FALSE(st.read_only);
    EXPECT_FALSE(fs_stat(tmp.file("nothing").c_str(), st));
}

TEST_F(FsTest, TempNamesAreUnusedInTheDirectory) {
    std::string first = fs_temp_name(tmp.file("FIDO").c_str(), "PL");
    ASSERT_EQ(first.rfind(tmp.file("Fido/PL"), 0), 0u) << first;
    EXPECT_FALSE(fs_exists(first.c_str()));
    write_file(first, "taken");
    std::string second = fs_temp_name(tmp.file("Fido").c_str(), "PL");
    EXPECT_NE(second, first);
    EXPECT_FALSE(fs_exists(second.c_str()));
}

long max_rss_kb() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A flow-file or request-list line can hold a path of any length: one of
// PATH_MAX bytes or more is refused at once by every call, with its reason;
// below that, a path of thousands of components is walked once, in time and
// memory that grow with its length only.
TEST_F(FsTest, OverlongPathsAreRefusedAtOnceAndLongOnesWalkedOnce) {
    const long rss_before = max_rss_kb();
    const auto start = std::chrono::steady_clock::now();
    for (size_t length : {size_t{PATH_MAX}, size_t{8 << 10}, size_t{32 << 10}}) {
        SCOPED_TRACE(length);
        std::string path = tmp.path + "/";
        while (path.size() < length) path += "a/";
        path.resize(length);
        std::string real;
        EXPECT_FALSE(fs_resolve(path.c_str(), real));
        EXPECT_EQ(fs_last_error(), ENAMETOOLONG);
        EXPECT_EQ(fs_create_name(path.c_str()), "");
        EXPECT_FALSE(fs_exists(path.c_str()));
        fs_set_error(0);
        EXPECT_EQ(fs_fopen(path.c_str(), "rb"), nullptr);
        EXPECT_EQ(fs_reason(), strerror(ENAMETOOLONG));
        fs_set_error(0);
        EXPECT_EQ(fs_fopen(path.c_str(), "ab"), nullptr);
        EXPECT_EQ(fs_last_error(), ENAMETOOLONG);
        bool created = false;
        fs_set_error(0);
        EXPECT_EQ(fs_fopen_update(path.c_str(), created), nullptr);
        EXPECT_EQ(fs_last_error(), ENAMETOOLONG);
        fs_set_error(0);
        EXPECT_EQ(fs_create_exclusive(path.c_str(), "1\n"), 2);
        EXPECT_EQ(fs_last_error(), ENAMETOOLONG);
        fs_set_error(0);
        EXPECT_NE(fs_append_text(path.c_str(), "line\n"), 0);
        EXPECT_EQ(fs_last_error(), ENAMETOOLONG);
    }
    // Just below the limit: the part that exists in its real case, the rest
    // (about 2000 components) as given.
    std::string rest;
    while (tmp.path.size() + 15 + rest.size() < PATH_MAX - 3) rest += "/b";
    EXPECT_EQ(fs_create_name((tmp.path + "/FIDO/OUTBOUND" + rest).c_str()),
              tmp.path + "/Fido/Outbound" + rest);
    // A deep tree that exists, asked for in another case at every level.
    std::string deep = tmp.path, asked = tmp.path;
    for (int i = 0; i < 300; ++i) {
        deep += "/Dd";
        asked += "/dD";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    std::string real;
    EXPECT_TRUE(fs_resolve(asked.c_str(), real));
    EXPECT_EQ(real, deep);

    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 2000);
    EXPECT_LT(max_rss_kb() - rss_before, 64 * 1024) << "kB more at the peak";
}

// Nothing that writes follows a symbolic link in the last component of a
// name: a link put into the outbound is refused (ELOOP) and stays a link,
// the file it points to is not touched, and a dangling one never creates
// its target.
TEST_F(FsTest, WritesNeverFollowALinkInTheLastComponent) {
    const std::string out = tmp.file("Fido/Outbound");
    const std::string victim = tmp.file("victim");
    const std::string target_of_dangling = tmp.file("made-through-a-link");
    write_file(victim, "precious\n");
    ASSERT_EQ(symlink(victim.c_str(), (out + "/00fa0065.flo").c_str()), 0);
    ASSERT_EQ(symlink(target_of_dangling.c_str(), (out + "/00fa0065.out").c_str()), 0);

    struct Case {
        const char* what;
        std::function<bool(const char*)> refused;
    };
    const Case cases[] = {
        {"fopen r+b", [](const char* p) { return fs_fopen(p, "r+b") == nullptr; }},
        {"fopen ab", [](const char* p) { return fs_fopen(p, "ab") == nullptr; }},
        {"fopen wb", [](const char* p) { return fs_fopen(p, "wb") == nullptr; }},
        {"fopen_update",
         [](const char* p) {
             bool created = false;
             return fs_fopen_update(p, created) == nullptr;
         }},
        {"append_text", [](const char* p) { return fs_append_text(p, "#/etc/passwd\n") != 0; }},
        {"replace", [](const char* p) { return fs_replace(p, [](FILE*) { return true; }) != 0; }},
        {"create_exclusive", [](const char* p) { return fs_create_exclusive(p, "1\n") == 1; }},
    };
    for (const char* name : {"00fa0065.flo", "00FA0065.FLO", "00fa0065.out"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " of " + name);
            fs_set_error(0);
            EXPECT_TRUE(c.refused((out + "/" + name).c_str()));
            // (A dangling link is no existing file to update, and an
            // exclusive create finds the name taken.)
            const bool dangling = std::string(name) == "00fa0065.out";
            if (std::string(c.what) != "create_exclusive" &&
                !(dangling && std::string(c.what) == "fopen r+b")) {
                EXPECT_EQ(fs_reason(), "symbolic link, not followed");
            }
        }
    }
    // A poll on a dangling link: nothing is created through it.
    EXPECT_NE(fs_touch((out + "/00fa0065.out").c_str()), 0);

    struct stat st;
    for (const char* link : {"00fa0065.flo", "00fa0065.out"}) {
        ASSERT_EQ(lstat((out + "/" + link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
        EXPECT_TRUE(fs_is_symlink((out + "/" + link).c_str())) << link;
    }
    EXPECT_TRUE(fs_is_symlink((out + "/00FA0065.OUT").c_str())) << "dangling, another case";
    EXPECT_FALSE(fs_is_symlink((out + "/00fa0064.bsy").c_str()));
    EXPECT_FALSE(fs_is_symlink((out + "/missing").c_str()));
    EXPECT_EQ(read_file(victim), "precious\n");
    EXPECT_FALSE(file_exists(target_of_dangling));
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"00fa0064.bsy", "00fa0064.pnt",
                                                       "00fa0065.flo", "00fa0065.out"}));

    // A log is the sysop's to place: it may be a link.
    ASSERT_EQ(symlink(victim.c_str(), tmp.file("pelto.log").c_str()), 0);
    FILE* log = fs_fopen_log(tmp.file("pelto.log").c_str());
    ASSERT_NE(log, nullptr);
    fputs("log line\n", log);
    fclose(log);
    EXPECT_EQ(read_file(victim), "precious\nlog line\n");
}

std::vector<std::string> g_notes;
void collect_note(const char* text) { g_notes.push_back(text); }

// Temporary names carry their process's id; the files of processes that
// have ended are swept, at the first temporary name made in a directory or
// when asked. Nothing else is touched.
TEST_F(FsTest, TempNamesCarryTheProcessAndEndedProcessesLeftoversAreSwept) {
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended), own = std::to_string(getpid());
    const std::string out = tmp.file("Fido/Outbound");
    const std::vector<std::string> kept = {
        ".pelto-" + own + "-0000ABCD.TMP",  // this process's own
        ".pelto-1-0000ABCD.TMP",            // a process that runs
        ".pelto-12345678.TMP",              // no process id to judge by
        ".pelto-" + dead + "-ABCD.TMP",     // not the form
        "00fa0064.bsy",
    };
    for (const std::string& name : kept) write_file(out + "/" + name, "x");
    write_file(out + "/.pelto-" + dead + "-0000abcd.TMP", "left");
    write_file(out + "/00fa0064.pnt/.pelto-" + dead + "-00000001.TMP", "left");

    g_notes.clear();
    fs_set_note_sink(collect_note);
    EXPECT_EQ(fs_sweep_temps(out.c_str()), 1);
    std::vector<std::string> left = list_dir(out);
    EXPECT_EQ(left.size(), kept.size() + 1);  // and the point directory
    for (const std::string& name : kept)
        EXPECT_NE(std::find(left.begin(), left.end(), name), left.end()) << name;
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_NE(g_notes[0].find(".pelto-" + dead + "-0000abcd.TMP left by process " + dead),
              std::string::npos)
        << g_notes[0];

    // The first temporary name in the point directory sweeps it.
    std::string name = fs_temp_name((out + "/00FA0064.PNT").c_str(), ".pelto-");
    fs_set_note_sink(nullptr);
    EXPECT_TRUE(
        std::regex_match(fs_basename(name), std::regex("\\.pelto-" + own + "-[0-9A-F]{8}\\.TMP")))
        << name;
    EXPECT_EQ(list_dir(out + "/00fa0064.pnt"), std::vector<std::string>{"00000001.out"});
    EXPECT_EQ(g_notes.size(), 2u);
}

// Every file and directory under `root` with its bytes ("" for a directory).
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        files[e.path().string()] = e.is_regular_file() ? read_file(e.path().string()) : "";
    return files;
}

// A directory that exists but cannot be listed (as a user who may not read
// it sees it, or a failing disk) hides whether a name is there in another
// case. The resolver says so, with the directory and the reason, instead of
// taking the name for missing: nothing is created beside the spelling it
// cannot see, and a search does not come back empty. A name spelled
// exactly is still found, as it needs no listing. With the listing, the
// same calls find the existing spellings.
TEST_F(FsTest, ADirectoryThatCannotBeListedIsNoEmptyOne) {
    const std::string outbound = tmp.file("Fido/Outbound"), fido = tmp.file("Fido");
    const std::string flag = outbound + "/00FA0064.BSY";  // on the disk in lower case
    struct Case {
        const char* what;
        std::function<std::string()> run;  // what the call gave
        std::string unlisted;              // when every listing fails
        std::string listed;                // when none does
        std::string dir;                   // the directory told, "" when the call succeeds
    };
    std::string real;
    DirEntry entry;
    const std::vector<Case> cases = {
        {"another spelling", [&] { return fs_resolve(flag.c_str(), real) ? real : "not found"; },
         "not found", outbound + "/00fa0064.bsy", outbound},
        {"the exact spelling",
         [&] {
             return fs_resolve((outbound + "/00fa0064.bsy").c_str(), real) ? real : "not found";
         },
         outbound + "/00fa0064.bsy", outbound + "/00fa0064.bsy", ""},
        {"the name to create", [&] { return fs_create_name(flag.c_str()); }, "",
         outbound + "/00fa0064.bsy", outbound},
        {"exists", [&] { return std::string(fs_exists(flag.c_str()) ? "yes" : "no"); }, "no", "yes",
         outbound},
        {"open for appending",
         [&] {
             FileHandle f(fs_fopen(flag.c_str(), "ab"));
             return std::string(f ? "opened" : "refused");
         },
         "refused", "opened", outbound},
        {"open for update or create",
         [&] {
             bool created = false;
             FileHandle f(fs_fopen_update(flag.c_str(), created));
             return std::string(!f ? "refused" : created ? "created" : "opened");
         },
         "refused", "opened", outbound},
        {"create exclusively",
         [&] { return std::to_string(fs_create_exclusive(flag.c_str(), "1")); }, "2", "1",
         outbound},
        {"make a directory",
         [&] { return std::to_string(fs_mkdir((outbound + "/00FA0064.PNT").c_str())); }, "-1", "0",
         outbound},
        {"replace a file",
         [&] {
             return std::to_string(fs_replace(tmp.file("Fido/NODEX.NDX").c_str(),
                                              [](FILE* f) { return fputs("new", f) >= 0; }));
         },
         "-1", "0", fido},
        {"search a directory reached through another spelling",
         [&] {
             const int rc = dir_first(tmp.file("Fido/OUTBOUND/*.bsy").c_str(), &entry, 0);
             dir_close(&entry);
             return std::to_string(rc);
         },
         std::to_string(DIR_READ_FAULT), "0", fido},
    };
    for (const int error : {EACCES, EIO}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + strerror(error));
            const auto before = tree(fido);
            dir_index_clear();
            fs_test_fail_nth(1, FS_OP_LIST, FS_FAIL_FROM_THEN_ON, error);
            fs_set_error(0);
            EXPECT_EQ(c.run(), c.unlisted);
            const std::string reason = fs_reason();
            fs_test_fail_nth(0);
            if (!c.dir.empty()) {
                EXPECT_EQ(reason, "cannot list directory " + c.dir + ": " + strerror(error));
            }
            EXPECT_EQ(tree(fido), before) << "changed beside a spelling it could not see";
            dir_index_clear();
            EXPECT_EQ(c.run(), c.listed);
        }
    }
    fs_test_fail_nth(0);
}

TEST(FsPaths, WorkingAndProgramDirectories) {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    EXPECT_EQ(fs_cwd(), buf);
    // The test binary sits in the directory fs_exe_dir names.
    std::string dir = fs_exe_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(file_exists(dir + "/tests_platform"));
}

}  // namespace
