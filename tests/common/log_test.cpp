#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/config.h"
#include "common/log.h"
#include "common/report.h"
#include "platform/console.h"
#include "support/pelto_fixture.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

time_t fixed_clock() { return 1741183629; }  // 2025-03-05 14:07:09 UTC

class LogFile : public PeltoTest {
  protected:
    void SetUp() override {
        PeltoTest::SetUp();
        use_clock(fixed_clock);
        strcpy(config.log_file, dir.file("pelto.log").c_str());
    }
    std::string log() { return read_file(dir.file("pelto.log")); }
};

time_t g_now = 0;
time_t moving_clock() { return g_now; }

// Each line has the stamp of its own second, also when the clock moves
// between lines, and a line of any length is written whole.
TEST_F(LogFile, LinesOfARunWithMarkersAndStamps) {
    g_now = fixed_clock();
    use_clock(moving_clock);
    log_open();
    ASSERT_TRUE(log_is_open());
    log_line("Packed message for 2:250/200");
    g_now += 1;
    const std::string long_line = "Unable to pack " + std::string(400, 'x') + ".msg";
    log_line(long_line.c_str());
    g_now += 60;
    log_close();
    EXPECT_FALSE(log_is_open());
    log_line("after close: not written");
    EXPECT_EQ(log(),
              "\n"
              "+ 05 Mar 14:07:09 PELTO Pelto V3.01P started\n"
              "# 05 Mar 14:07:09 PELTO Packed message for 2:250/200\n"
              "# 05 Mar 14:07:10 PELTO " +
                  long_line +
                  "\n"
                  ": 05 Mar 14:08:10 PELTO Pelto ended\n");
}

TEST_F(LogFile, BatchScreenAndSections) {
    log_open();
    // Title bar on rows 0-2, single frame in 0x3F, the title centred in 0x30.
    EXPECT_EQ(scr_char(0, 0), 218);
    EXPECT_EQ(scr_attr(0, 0), 0x3F);
    EXPECT_EQ(scr_text(1, 1, 78), std::string(33, ' ') + "Pelto V3.01P" + std::string(33, ' '));
    EXPECT_EQ(scr_attr(1, 40), 0x30);
    show_section("Packing Matrix Mail");
    EXPECT_EQ(scr_text(3), std::string(80, ' '));
    EXPECT_EQ(scr_text(4, 30, 19), "Packing Matrix Mail");
    EXPECT_EQ(scr_attr(4, 30), 0x0F);
    win_puts("next");
    EXPECT_EQ(scr_text(5, 0, 4), "next");
    log_close();
    EXPECT_EQ(scr_attr(1, 40), 7);  // the screen as it was before
}

// The batch reporter's text goes into the work area on a console that
// shows the screen; the line console prints what the window's writer would
// print (after a pending title line, nothing without a window) without
// keeping an image of it.
TEST_F(LogFile, WorkAreaTextOnEitherConsole) {
    log_open();
    show_section("Packing Matrix Mail");
    report_text("Packed message for 2:250/1.0\n");
    EXPECT_EQ(scr_text(5, 0, 28), "Packed message for 2:250/1.0");
    log_close();

    const int saved = dup(STDOUT_FILENO);
    FILE* quiet = fopen("/dev/null", "w");
    ASSERT_TRUE(quiet);
    fflush(stdout);
    dup2(fileno(quiet), STDOUT_FILENO);
    const std::string texts[] = {"Unable to pack 1.msg\n", std::string(1100, 'x') + "\n", "",
                                 "\x10 end\n"};
    std::string printed[2];
    for (int way = 0; way < 2; ++way) {
        scr_select(CONSOLE_LINE);
        scr_init();
        report_text("before the windows: not printed");
        log_open();
        show_section("Packing Matrix Mail");
        for (const std::string& text : texts) {
            if (way == 0)
                win_puts(text.c_str());
            else
                report_text(text.c_str());
        }
        printed[way] = con_line_output();
        log_close();
    }
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    fclose(quiet);
    scr_select(CONSOLE_HEADLESS);
    scr_init();
    EXPECT_EQ(printed[1], printed[0]);
    EXPECT_EQ(printed[1], "Pelto V3.01P\nPacking Matrix Mail\nUnable to pack 1.msg\n" +
                              std::string(1100, 'x') + "\n\xe2\x96\xba end\n");
}

TEST_F(LogFile, FatalErrorWritesItsLinesAndExits) {
    log_open();
    log_line("before");
    EXPECT_EXIT(fatal_error("Route file error", "Bad line in route file\n", 2),
                ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(log(),
              "\n"
              "+ 05 Mar 14:07:09 PELTO Pelto V3.01P started\n"
              "# 05 Mar 14:07:09 PELTO before\n"
              "! 05 Mar 14:07:09 PELTO ERROR - Route file error\n"
              ": 05 Mar 14:07:09 PELTO Pelto ended\n");
    log_close();
}

TEST_F(LogFile, FatalErrorWithoutALog) {
    config.log_file[0] = '\0';
    log_open();
    EXPECT_FALSE(log_is_open());
    EXPECT_EXIT(fatal_error("x", "y", 1), ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(file_exists(dir.file("pelto.log")));
    log_close();
}

}  // namespace
