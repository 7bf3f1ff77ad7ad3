/*
 * Runs route_run on small route files under a clock the fixture sets, and checks which SCHEDULE
 * sections apply by day and time, how GLOBAL sections run until the first timed section that
 * applies, and how the result differs: 4 when a timed section ran and 1 when only global sections
 * did, with the "No Schedule found" warning. It also covers the route file's form and what happens
 * when the file is missing or its directory cannot be listed. Each case reads back the outbound,
 * the log lines or the RouteOutcome.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/dir_index.h"
#include "platform/file.h"
#include "route_fixture.h"

namespace {

// The cases show the end time is exclusive: at FRI 17:00 and at SUN 23:59 the section no longer
// applies. A start later than its end, as in 22:00 to 6:00, never applies. Day names match in any
// case and may be joined with '|'.
TEST_F(RouteTest, TimedSectionsByDayAndTime) {
    enum { MON, TUE, WED, THU, FRI, SAT, SUN };
    struct Case {
        const char* schedule;
        int day, hour, minute;
        bool applies;
    } cases[] = {
        {"WKD 8:00 17:00", MON, 7, 59, false},
        {"WKD 8:00 17:00", MON, 8, 0, true},
        {"WKD 8:00 17:00", WED, 12, 30, true},
        {"WKD 8:00 17:00", FRI, 16, 59, true},
        {"WKD 8:00 17:00", FRI, 17, 0, false},
        {"WKD 8:00 17:00", SAT, 12, 0, false},
        {"WKD 8:00 17:00", SUN, 12, 0, false},
        {"WEN 0:00 23:59", SAT, 0, 0, true},
        {"WEN 0:00 23:59", SUN, 23, 58, true},
        {"WEN 0:00 23:59", SUN, 23, 59, false},
        {"WEN 0:00 23:59", MON, 12, 0, false},
        {"ALL 22:00 6:00", MON, 23, 0, false},  // across midnight: never
        {"ALL 22:00 6:00", TUE, 3, 0, false},
        {"ALL 2:30 2:31", THU, 2, 30, true},
        {"MON|wed|Fri 0:00 23:59", WED, 9, 0, true},
        {"MON|wed|Fri 0:00 23:59", THU, 9, 0, false},
        {"SUN 1:00", MON, 12, 0, false},  // days do not apply: times never read
        {"TUE|SUN", WED, 12, 0, false},
    };
    // Each case creates at most one flow file, and it is removed at the end of the loop, so every
    // case starts from an empty outbound.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.schedule << " day " << c.day << " " << c.hour << ":" << c.minute);
        // For example FRI 16:59 sets now to the base plus 4*86400 + 16*3600 + 59*60 seconds.
        set_time(c.day, c.hour, c.minute);
        // A timed section that applies makes route_run return 4. Otherwise only the empty global
        // part ran, giving 1.
        EXPECT_EQ(run(std::string("SCHEDULE ") + c.schedule + "\nPOLL Crash 2:250/100\n"),
                  c.applies ? 4 : 1);
        EXPECT_EQ(file_exists(ob("00FA0064.CLO")), c.applies);
        unlink(ob("00FA0064.CLO").c_str());
    }
}

// SetUp's clock is Monday 12:00, so SUN is skipped and 2:250/101 is not polled. The ALL section
// applies, so 2:250/102 is polled and the run stops there. The GLOBAL after it, with 2:250/103,
// never runs. The listing shows 100 and 102 as hex 64 and 66.
TEST_F(RouteTest, GlobalSectionsRunUntilTheFirstTimedSectionThatApplies) {
    std::string text =
        "; the whole file\n"
        "\n"
        "global\n"
        "   ; indented comment\n"
        "POLL Crash 2:250/100\n"
        "SCHEDULE SUN 0:00 23:59\n"  // Monday: skipped
        "POLL Crash 2:250/101\n"
        "schedule ALL 0:00 23:59\n"
        "\tPOLL   Crash\t2:250/102  \n"
        "GLOBAL\n"
        "POLL Crash 2:250/103\n";
    // Lowercase keywords, comment lines, a blank line, tabs and trailing blanks are all accepted.
    EXPECT_EQ(run(text), 4);
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"00FA0064.CLO", "00FA0066.CLO"}));
}

TEST_F(RouteTest, GlobalOnlyEndsWithTheWarning) {
    // The last line has no line end. Its SAT section does not apply on Monday, so only the global
    // Crash poll is done.
    EXPECT_EQ(run("GLOBAL\nPOLL Crash 2:250/100\nSCHEDULE SAT 0:00 23:59\nPOLL Hold 2:250/100"), 1);
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00FA0064.CLO"});
    // The log is closed before it is read back, and the expected lines end with the ": Pelto
    // ended" line.
    log_close();
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "# Processing route file " + dir.file("route.cfg"),
                               "# Polling type CRASH :",
                               "# Warning - No Schedule found",
                               "#     2:250/100.0",
                               ": Pelto ended",
                           }));
}

TEST_F(RouteTest, LastLineWithoutLineEndAndLongestLine) {
    // 126 characters and the line end: the most a line may hold.
    std::string longest = ";" + std::string(125, 'x') + "\n";
    // The longest line is a comment, and the POLL after it still runs even though it has no line
    // end.
    EXPECT_EQ(run("GLOBAL\n" + longest + "POLL Crash 2:250/100"), 1);
    EXPECT_TRUE(file_exists(ob("00FA0064.CLO")));
}

TEST_F(RouteTest, MissingRouteFileIsNoError) {
    // A route file that does not exist gives result 1, not a failed outcome, and leaves nothing
    // but the end line in the log.
    RouteOutcome outcome = route_run(dir.file("none.cfg").c_str());
    EXPECT_FALSE(outcome.failed());
    EXPECT_EQ(outcome.result, 1);
    log_close();
    EXPECT_EQ(log_lines(), std::vector<std::string>{": Pelto ended"});
}

// A route file whose directory cannot be listed may be there all the same:
// an error with the file and the reason, never a run reported as done.
TEST_F(RouteTest, RouteFileThatCannotBeLookedUpIsAnError) {
    const std::string path = dir.file("route.cfg");
    // The index is cleared first so that the lookup goes to a directory listing, which the
    // injected EIO makes fail from the first listing on.
    dir_index_clear();
    fs_test_fail_nth(1, FS_OP_LIST, FS_FAIL_FROM_THEN_ON, EIO);
    RouteOutcome outcome = route_run(path.c_str());
    // The failure injection is turned off before any check, so later tests list directories
    // normally.
    fs_test_fail_nth(0);
    EXPECT_EQ(outcome.exit_code, 2);
    // The text starts with the route file's path and then carries strerror(EIO) as its reason.
    EXPECT_EQ(outcome.log_text.rfind("Unable to read route file " + path + ": ", 0), 0u)
        << outcome.log_text;
    EXPECT_NE(outcome.log_text.find(strerror(EIO)), std::string::npos) << outcome.log_text;
}

}  // namespace
