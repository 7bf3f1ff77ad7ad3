// The outcomes route_run hands back: an error in the file or an outbound
// directory that cannot be named comes back with its line, texts and exit
// code, and the run goes no further; ending the process is pelto's part
// (tests/route/process_test.cpp).
#include <gtest/gtest.h>

#include "bad_route_files.h"
#include "route_fixture.h"

namespace {

const std::string kMessage(
    "\x02\x00"
    "message",
    9);

class RouteOutcomeTest : public RouteTest {
  protected:
    std::string take_log() { return PeltoTest::take_log(dir.file("pelto.log")); }
};

TEST_F(RouteOutcomeTest, EveryRouteFileErrorComesBackWithItsLineAndTexts) {
    for (const BadRouteFile& c : bad_route_files()) {
        SCOPED_TRACE(c.route);
        RouteOutcome outcome = run_outcome(c.route);
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.line, c.line);
        EXPECT_EQ(outcome.log_text, c.log_text);
        EXPECT_EQ(outcome.screen_text, c.screen_text);
        EXPECT_EQ(list_dir(out), std::vector<std::string>{});
        // The error lines are the program's to write, once.
        std::string log = take_log();
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        routelog_reset();
    }
}

TEST_F(RouteOutcomeTest, AnOutboundDirectoryThatCannotBeNamedEndsTheRunWithExitCode1) {
    struct Case {
        const char* route;
        const char* screen_text;
        std::vector<std::string> after;  // the outbound, which held a packet for 2:250/100
    } cases[] = {
        // The addresses before it are done; nothing after it is.
        {"GLOBAL\nPOLL Crash 2:250/1 1:105/42 2:250/2\nPOLL Crash 2:250/3\n",
         "Unable to open directory for zone 1",
         {"00FA0001.CLO", "00FA0064.OUT"}},
        {"GLOBAL\nFILE-ATTACH Hold /f 2:250/1@nowhere\n",
         "Unable to find directory for zone 2@nowhere",
         {"00FA0064.OUT"}},
        {"GLOBAL\nROUTE-VIA Crash 1:1/1 2:250/*\n",
         "Unable to open directory for zone 1",
         {"00FA0064.OUT"}},
        {"GLOBAL\nROUTE-FILES Hold 2:250/1 99:*@othernet\n",
         "Unable to find directory for zone 99@othernet",
         {"00FA0064.OUT"}},
        {"GLOBAL\nCHANGE Normal Crash 2:250/100 3:*\n",
         "Unable to open directory for zone 3",
         {"00FA0064.CUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        write_file(ob("00FA0064.OUT"), test_packet(2, 250, 100, 0, kMessage));
        RouteOutcome outcome = run_outcome(c.route);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.line, 2);
        EXPECT_EQ(outcome.log_text, "Unable to open outbound directory");
        EXPECT_EQ(outcome.screen_text, c.screen_text);
        EXPECT_EQ(list_dir(out), c.after);
        // Not also a command that failed.
        EXPECT_EQ(routelog_failures(), 0);
        std::string log = take_log();
        EXPECT_EQ(log.find("Unable to"), std::string::npos) << log;
        routelog_reset();
        for (const std::string& name : list_dir(out)) std::remove(ob(name).c_str());
    }
}

TEST_F(RouteOutcomeTest, NoNameNeededNoError) {
    // A via address without anything to route through it is never named.
    EXPECT_EQ(run("GLOBAL\nROUTE-VIA Crash 1:1/1\nROUTE-FILES Crash 1:1/1\n"), 1);
    // The AdeptXBBS outbound is one directory for every zone.
    use_adept();
    EXPECT_EQ(run("GLOBAL\nPOLL Crash 1:105/42\n"), 1);
    EXPECT_EQ(list_dir(adept).size(), 1u);
}

TEST_F(RouteOutcomeTest, CommandKeywordsInAnyCase) {
    EXPECT_EQ(run("GLOBAL\npoll Crash 2:250/100\nFile-Attach Hold /f 2:250/101\n"
                  "change hold normal 2:250/101\n"),
              1);
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"00FA0064.CLO", "00FA0065.FLO"}));
}

}  // namespace
