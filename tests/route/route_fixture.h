// The route tests' setting: the outbound fixture plus an open batch log and
// screen, a clock the test sets, and the log read back without its stamps.
#pragma once
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "outbound/outbound_fixture.h"
#include "route/route.h"

class RouteTest : public OutboundTest {
  protected:
    static inline time_t now = 0;
    static time_t clock() { return now; }

    void SetUp() override {
        OutboundTest::SetUp();
        set_time(0, 12, 0);
        use_clock(clock);
        strcpy(config.log_file, dir.file("pelto.log").c_str());
        log_open();
    }
    void TearDown() override {
        log_close();
        OutboundTest::TearDown();
    }
    // Monday 3 March 2025 plus `day` days (0 Monday ... 6 Sunday).
    static void set_time(int day, int hour, int minute) {
        now = 1740960000 + day * 86400 + hour * 3600 + minute * 60;
    }
    // Runs `text` as the route file; route_run's result. An error would end
    // the batch run, so it fails the test: the cases that expect one take
    // run_outcome.
    int run(const std::string& text) {
        RouteOutcome outcome = run_outcome(text);
        EXPECT_FALSE(outcome.failed()) << outcome.log_text;
        return outcome.result;
    }
    RouteOutcome run_outcome(const std::string& text) {
        write_file(dir.file("route.cfg"), text);
        return route_run(dir.file("route.cfg").c_str());
    }
    // The log lines after the start line, each as its marker, a blank and
    // the text ("# Polling type CRASH :").
    std::vector<std::string> log_lines() {
        std::vector<std::string> lines;
        std::istringstream in(read_file(dir.file("pelto.log")));
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() > 24 && line.compare(17, 6, " PELTO") == 0)
                line = line.substr(0, 2) + line.substr(24);
            if (line.find("started") == std::string::npos && !line.empty()) lines.push_back(line);
        }
        return lines;
    }
};
