// Directory search: DOS wildcards, attribute masks, packed times and the
// search slots.
#include "platform/dirsearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"
#include "support/test_support.h"

namespace {

// A moment of the local time (month 1 to 12), as the packed DOS words see it.
time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies on that date, so the
    // result is the wall-clock moment in either season.
    t.tm_isdst = -1;
    return mktime(&t);
}

TEST(DirWildMatch, DosWildcardsIgnoringCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "README", true},
        {"*.*", "00fa0064.out", true},
        {"*.*", ".", true},
        {"*", "..", true},
        {"*.MSG", "1.msg", true},
        {"*.MSG", "1.msg.bak", false},
        {"*.msg", "12.MSG", true},
        {"????????.?UT", "00fa0064.cut", true},
        {"????????.?UT", "00fa064.cut", false},
        {"????????.?UT", "00fa0064.ou", false},
        {"00FA0064.*", "00fa0064.flo", true},
        {"00FA0064.*", "00fa0065.flo", false},
        {"*LO", "00fa0064.hlo", true},
        {"*.bsy", "00FA0064.BSY", true},
        {"*.bsy", "bsy", false},
        {"*.bsy", ".bsy", true},
        {"*.PNT", "00fa0064.pnt.bak", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
        {"?", "", false},
        {"nodex.ndx", "NODEX.NDX", true},
        {"nodex.ndx", "nodex.nd", false},
        // UTF-8 names: "?" is one character, whatever its bytes; letters
        // beyond ASCII match as they are.
        {"caf?.txt", "caf\xc3\xa9.txt", true},
        {"??", "\xe2\x82\xac", false},
        {"*??", "\xe2\x82\xac", false},
        {"*?", "\xe2\x82\xac", true},
        {"\xd0\xbe*.ZIP", "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.zip", true},
        {"*\xd1\x91?.zip", "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.zip", true},
        {"\xd0\x9e*", "\xd0\xbe\xd1\x82", false},
        {"caf?.txt", "caf\xe9.txt", true},  // a byte that is not UTF-8: one character
    };
    // The streamed pattern and name show which pair failed, since one loop runs all the cases.
    for (const Case& c : cases) {
        EXPECT_EQ(dir_wild_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

// An outbound as a mailer and a tosser leave it, in mixed case.
class DirSearchTest : public ::testing::Test {
  protected:
    TempDir tmp;
    std::string out;
    // Each file holds its own name as its contents, so its size is the name's length; README is 6
    // bytes, as the entry test expects.
    void SetUp() override {
        out = tmp.file("Outbound");
        make_dir(out + "/00fa0064.pnt");
        make_dir(out + "/Sub");
        const char* files[] = {"00fa0064.out", "00FA0064.CUT", "00fa0064.flo",
                               "1.msg",        "2.MSG",        "README"};
        for (const char* f : files) write_file(out + "/" + f, f);
    }
    // Every test must end with no search slot held, whether it ran its searches to the end or
    // closed them.
    void TearDown() override { EXPECT_EQ(dir_open_searches(), 0); }

    // Every name the search yields, in order; checks the loop closes itself.
    std::vector<std::string> collect(const std::string& pattern, int attributes, int* first_rc) {
        std::vector<std::string> names;
        DirEntry e;
        // The first call's code is kept apart, so a caller can tell "no match" (DIR_NO_MORE_FILES)
        // from a bad path or a failed read; the names alone are empty in each of these cases.
        int rc = dir_first(pattern.c_str(), &e, attributes);
        *first_rc = rc;
        while (rc == 0) {
            names.emplace_back(e.name);
            rc = dir_next(&e);
        }
        // A search that runs off its end must reset the handle to -1 by itself, freeing its slot
        // without dir_close.
        EXPECT_EQ(e.handle, -1);
        return names;
    }
};

TEST_F(DirSearchTest, PatternsAndMasks) {
    using V = std::vector<std::string>;
    struct Case {
        const char* pattern;  // below the temporary directory
        int attributes;
        int rc;
        V names;
    };
    // Directories, "." and ".." included, appear only when DIR_ATTR_DIRECTORY is asked for. The
    // directory part is matched in any case ("OUTBOUND", "outbound"). A path through the regular
    // file README is path-not-found, not an empty result. Expected names are in byte order, so
    // "00FA0064.CUT" comes before "00fa0064.flo".
    const Case cases[] = {
        {"Outbound/*.*", 0, 0,
         V{"00FA0064.CUT", "00fa0064.flo", "00fa0064.out", "1.msg", "2.MSG", "README"}},
        {"OUTBOUND/*.MSG", 0, 0, V{"1.msg", "2.MSG"}},
        {"outbound/00FA0064.?UT", 0, 0, V{"00FA0064.CUT", "00fa0064.out"}},
        {"Outbound/00FA0064.*", 0, 0, V{"00FA0064.CUT", "00fa0064.flo", "00fa0064.out"}},
        {"Outbound/00FA0064.*", DIR_ATTR_DIRECTORY, 0,
         V{"00FA0064.CUT", "00fa0064.flo", "00fa0064.out", "00fa0064.pnt"}},
        {"Outbound/*", DIR_ATTR_DIRECTORY, 0,
         V{".", "..", "00FA0064.CUT", "00fa0064.flo", "00fa0064.out", "00fa0064.pnt", "1.msg",
           "2.MSG", "README", "Sub"}},
        {"Outbound/*.pnt", 0, DIR_NO_MORE_FILES, V{}},
        {"Outbound/*.BSY", DIR_ATTR_DIRECTORY, DIR_NO_MORE_FILES, V{}},
        {"Outbound/", 0, DIR_NO_MORE_FILES, V{}},
        {"Nowhere/*.*", 0, DIR_PATH_NOT_FOUND, V{}},
        {"Outbound/README/*.*", 0, DIR_PATH_NOT_FOUND, V{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        int rc = -1;
        EXPECT_EQ(collect(tmp.file(c.pattern), c.attributes, &rc), c.names);
        EXPECT_EQ(rc, c.rc);
        // The slot must be free after each case, including those whose first call failed.
        EXPECT_EQ(dir_open_searches(), 0);
    }
}

// Byte order, whether names differ early, late, only in length, or in bytes
// above 0x7F, which sort after every ASCII byte.
TEST_F(DirSearchTest, NamesComeInByteOrder) {
    // Byte order puts "B" (0x42) before "a" (0x61) and "abcdefgg1" before "abcdefgh", because g <
    // h at the eighth byte. A prefix such as "abcdefgh" comes before its extension "abcdefghi".
    const std::vector<std::string> sorted = {
        "B", "a", "ab", "abcdefgg1", "abcdefgh", "abcdefghi", "abcdefgi", "z", "\xc3\xa9.msg"};
    const std::string dir = tmp.file("order");
    make_dir(dir);
    // Files are created in reverse order, so a listing that followed creation order could not pass
    // by chance.
    for (auto n = sorted.rbegin(); n != sorted.rend(); ++n) write_file(dir + "/" + *n, "x");
    for (int attributes : {0, int{DIR_LISTING_ONLY}}) {
        int rc = -1;
        EXPECT_EQ(collect(dir + "/*", attributes, &rc), sorted);
    }
}

// A directory that cannot be read whole is not an empty one: the search
// says so with the reason, hands out nothing and leaves nothing open.
TEST_F(DirSearchTest, ListingThatFailsIsNoEmptyDirectory) {
    for (int attributes : {0, int{DIR_LISTING_ONLY}}) {
        SCOPED_TRACE(attributes);
        // The first listing call fails; the fixture's directory itself stays intact.
        fs_test_fail_nth(1, FS_OP_LIST);
        int rc = -1;
        EXPECT_EQ(collect(out + "/*.*", attributes, &rc), std::vector<std::string>{});
        // The failure is lifted before any check, so a failed expectation cannot leave later
        // listings failing.
        fs_test_fail_nth(0);
        EXPECT_EQ(rc, DIR_READ_FAULT);
        EXPECT_EQ(fs_reason(), "Input/output error");
        // The same directory read again right after gives its names, so the failed search left no
        // state behind.
        EXPECT_EQ(collect(out + "/*.MSG", attributes, &rc),
                  (std::vector<std::string>{"1.msg", "2.MSG"}));
    }
}

TEST_F(DirSearchTest, PatternWithoutDirectorySearchesTheWorkingDirectory) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(out.c_str()), 0);
    int rc = -1;
    std::vector<std::string> names = collect("*.msg", 0, &rc);
    // The old directory is restored before the names are compared, so a mismatch does not leave
    // the process in the temporary directory.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "2.MSG"}));
}

TEST_F(DirSearchTest, EntryCarriesAttributesSizeAndLocalTime) {
    // DOS keeps seconds in steps of two.
    time_t when = local_time(2023, 7, 14, 13, 45, 37);
    struct timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes((out + "/README").c_str(), tv), 0);
    // Mode 0444 gives DIR_ATTR_READONLY. Regular files carry DIR_ATTR_ARCHIVE whatever their mode,
    // as 1.msg shows further down.
    ASSERT_EQ(chmod((out + "/README").c_str(), 0444), 0);

    DirEntry e;
    ASSERT_EQ(dir_first((out + "/readme").c_str(), &e, 0), 0);
    EXPECT_STREQ(e.name, "README");
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(e.size, 6u);
    EXPECT_EQ(e.attributes, DIR_ATTR_ARCHIVE | DIR_ATTR_READONLY);
    // Day in bits 0 to 4, month from bit 5, years since 1980 from bit 9: 14 | 7<<5 | 43<<9.
    EXPECT_EQ(e.date, 14 | (7 << 5) | ((2023 - 1980) << 9));
    // Seconds/2 in bits 0 to 4, minutes from bit 5, hours from bit 11: 18 | 45<<5 | 13<<11.
    EXPECT_EQ(e.time, 18 | (45 << 5) | (13 << 11));
    // A name without wildcards has one match, so the next call ends the search and frees its slot.
    EXPECT_NE(dir_next(&e), 0);

    ASSERT_EQ(dir_first((out + "/SUB").c_str(), &e, DIR_ATTR_DIRECTORY), 0);
    EXPECT_STREQ(e.name, "Sub");
    EXPECT_EQ(e.attributes, DIR_ATTR_DIRECTORY);
    // These searches stop before their end, so they must be closed, or TearDown's count would stay
    // above zero.
    dir_close(&e);
    ASSERT_EQ(dir_first((out + "/1.MSG").c_str(), &e, 0), 0);
    EXPECT_EQ(e.attributes, DIR_ATTR_ARCHIVE);
    dir_close(&e);
}

// A listing-only search yields the same entries of the same kinds as one
// that looks at every file, without the sizes and times; links are still
// looked at, so one to a file counts as a file and a dangling one as other.
TEST_F(DirSearchTest, ListingOnlyGivesTheSameKinds) {
    // A FIFO and a dangling link have no file behind them and should be reported as
    // DIR_ATTR_OTHER. The link to 1.msg should count as a file.
    ASSERT_EQ(mkfifo((out + "/3.msg").c_str(), 0600), 0);
    ASSERT_EQ(symlink((out + "/1.msg").c_str(), (out + "/4.msg").c_str()), 0);
    ASSERT_EQ(symlink((out + "/gone").c_str(), (out + "/5.msg").c_str()), 0);
    using Entries = std::vector<std::pair<std::string, int>>;
    auto entries = [&](int attributes) {
        Entries found;
        DirEntry e;
        for (int rc = dir_first((out + "/*.*").c_str(), &e, attributes); rc == 0;
             rc = dir_next(&e)) {
            // The read-only bit is masked out so the comparison covers kind alone.
            found.emplace_back(e.name, e.attributes & ~DIR_ATTR_READONLY);
            const bool link = e.name[0] == '4' || e.name[0] == '5';
            // Links are still looked at when listing only, so only names that are not links must
            // carry a zero size and date.
            if ((attributes & DIR_LISTING_ONLY) && !link) {
                EXPECT_EQ(e.size, 0u) << e.name;
                EXPECT_EQ(e.date, 0) << e.name;
            }
        }
        return found;
    };
    // Masks without DIR_ATTR_OTHER may leave the FIFO and the dangling link out, but both search
    // modes must leave out the same entries.
    for (int attributes : {0, int{DIR_ATTR_DIRECTORY}, int{DIR_ATTR_OTHER}}) {
        SCOPED_TRACE(attributes);
        Entries looked = entries(attributes), listed = entries(attributes | DIR_LISTING_ONLY);
        EXPECT_EQ(listed, looked);
        EXPECT_EQ(std::count(looked.begin(), looked.end(),
                             std::pair<std::string, int>("4.msg", DIR_ATTR_ARCHIVE)),
                  1);
    }
    Entries all = entries(DIR_ATTR_OTHER | DIR_LISTING_ONLY);
    for (const char* other : {"3.msg", "5.msg"})
        EXPECT_EQ(
            std::count(all.begin(), all.end(), std::pair<std::string, int>(other, DIR_ATTR_OTHER)),
            1)
            << other;
}

TEST(DirPackTime, ClampsToTheDosRange) {
    uint16_t date = 0, time = 0;
    // Time 0 lies before 1980 and clamps to the first DOS moment: day 1, month 1, year field 0,
    // time 0.
    dir_pack_time(0, &date, &time);  // 1970 lies before the first DOS date
    EXPECT_EQ(date, 1 | (1 << 5));
    EXPECT_EQ(time, 0);
    // 59 seconds packs as 29, so the last second of a day is not rounded into the next day.
    dir_pack_time(local_time(1980, 1, 2, 23, 59, 59), &date, &time);
    EXPECT_EQ(date, 2 | (1 << 5));
    EXPECT_EQ(time, 29 | (59 << 5) | (23 << 11));
}

TEST_F(DirSearchTest, NestedSearchesKeepTheirOwnPlace) {
    DirEntry outer, inner;
    ASSERT_EQ(dir_first((out + "/*.MSG").c_str(), &outer, 0), 0);
    EXPECT_STREQ(outer.name, "1.msg");
    ASSERT_EQ(dir_first((out + "/00FA0064.*").c_str(), &inner, 0), 0);
    // Two open searches hold two distinct slots, so each keeps its own place.
    EXPECT_NE(inner.handle, outer.handle);
    EXPECT_EQ(dir_open_searches(), 2);
    dir_close(&inner);  // stopped early
    EXPECT_EQ(inner.handle, -1);
    // A closed entry yields nothing more instead of reusing a slot.
    EXPECT_NE(dir_next(&inner), 0);
    ASSERT_EQ(dir_next(&outer), 0);
    EXPECT_STREQ(outer.name, "2.MSG");
    EXPECT_EQ(dir_open_searches(), 1);
    // Running the outer search off its end frees the last slot, bringing the count to zero.
    EXPECT_NE(dir_next(&outer), 0);
    EXPECT_EQ(dir_open_searches(), 0);
    // A first call that finds nothing must hold no slot; 50 repeats make a leak show in the open
    // count that TearDown checks.
    for (int i = 0; i < 50; ++i) {
        DirEntry e;
        EXPECT_NE(dir_first((out + "/*.BSY").c_str(), &e, 0), 0);
    }
}

TEST_F(DirSearchTest, OverlongNamesAreSkippedNotCut) {
    const std::string fits(199, 'a');
    const std::string too_long(200, 'b');
    write_file(out + "/Sub/" + fits, "");
    write_file(out + "/Sub/" + too_long, "");
    int rc = -1;
    // The 200-byte name is left out whole rather than cut to 199 bytes, which would give a name
    // that does not exist.
    EXPECT_EQ(collect(out + "/Sub/*", 0, &rc), std::vector<std::string>{fits});
}

}  // namespace
