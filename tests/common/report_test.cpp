// The reporter a program installs receives all that the run shows: the
// frame, sections, the route log's lines, progress (left out when the
// output is plain) and waits; nothing is drawn past it.
#include <gtest/gtest.h>

#include <string>

#include "common/log.h"
#include "common/report.h"
#include "common/routelog.h"
#include "support/pelto_fixture.h"

namespace {

std::string g_calls;  // what the recording reporter was asked, in order

void record(const char* what, const char* text) { g_calls += std::string(what) + text + "|"; }
const Reporter kRecorder = {[](const char* t) { record("open:", t); },
                            [] { record("close", ""); },
                            [](const char* t) { record("section:", t); },
                            [](const char* t) { record("text:", t); },
                            [](const char* t) { record("progress:", t); },
                            [](const char* t) { record("wait:", t); },
                            [] { record("waited", ""); }};

class ReportTest : public PeltoTest {
  protected:
    void SetUp() override {
        PeltoTest::SetUp();
        g_calls.clear();
        routelog_reset();
    }
    void TearDown() override {
        report_install(nullptr);
        routelog_reset();
        PeltoTest::TearDown();
    }
};

TEST_F(ReportTest, TheRunReportsThroughTheInstalledReporterOnly) {
    report_install(&kRecorder);
    log_open();
    show_section("Packing Matrix Mail");
    report_progress("     Net 2:250/0");
    report_wait_begin(" Waiting for 2:250/100...  ");
    report_wait_end();
    routelog_begin("Polling type HOLD :");
    routelog_failure("Unable to poll 2:250/100 : No space left on device");
    log_close();
    EXPECT_EQ(g_calls,
              "open:Pelto V3.01P|section:Packing Matrix Mail|progress:     Net 2:250/0|"
              "wait: Waiting for 2:250/100...  |waited|"
              "text:\n      Unable to poll 2:250/100 : No space left on device\n      |close|");
    // Nothing reached the screen: the recorder drew nothing.
    EXPECT_EQ(scr_text(1), std::string(80, ' '));
    EXPECT_FALSE(report_plain());
}

TEST_F(ReportTest, PlainOutputLeavesProgressLinesOut) {
    report_install(&kRecorder, true);
    EXPECT_TRUE(report_plain());
    report_progress("     Writing Index");
    report_text("     5 nets and 1 node with points indexed\n");
    EXPECT_EQ(g_calls, "text:     5 nets and 1 node with points indexed\n|");
    // Installing nothing gives the batch screen back, with its progress.
    report_install(nullptr);
    EXPECT_FALSE(report_plain());
}

}  // namespace
