#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "common/log.h"
#include "outbound/busy.h"
#include "outbound_fixture.h"
#include "platform/fs.h"

namespace {

std::string own_pid() { return std::to_string(getpid()) + "\n"; }

TEST_F(OutboundTest, BusyWaitReturnsOnceTheMailerRemovesItsFlag) {
    FtnAddress node = addr("2:250/100");
    EXPECT_EQ(busy_wait(&node), 1);
    EXPECT_EQ(FakeSleep::calls, 0);

    write_file(ob("00fa0064.bsy"), "4711\n");   // binkd's form: lower case
    Window* before = win_current();
    bool window_shown = false;
    FakeSleep::action = [&](int calls) {
        // The one inner row of the message window (columns 11-68).
        std::string row = scr_text(11, 11, 58);
        window_shown = window_shown || row == " Waiting for 2:250/100...  " + std::string(31, ' ');
        if (calls == 30) unlink(ob("00fa0064.bsy").c_str());   // three seconds
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(busy_wait(&node), 1);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(FakeSleep::calls, 30);
    EXPECT_TRUE(window_shown);
    EXPECT_EQ(win_current(), before);
    EXPECT_EQ(printed, "Waiting\n");
}

TEST_F(OutboundTest, BusyWaitCannotFormANameForAMissingZone) {
    outbound_set_interactive();
    FtnAddress node = addr("3:1/1");
    EXPECT_EQ(busy_wait(&node), 0);
}

TEST_F(OutboundTest, HeldFlagIsTheMailersFormAndNests) {
    make_dir(ob("00FA0064.PNT"));
    FtnAddress node = addr("2:250/100");
    FtnAddress point = addr("2:250/100.7");
    ASSERT_EQ(busy_hold(&node), 1);
    EXPECT_EQ(read_file(ob("00fa0064.bsy")), own_pid());
    // Our own flag never makes us wait, neither here nor in busy_wait.
    ASSERT_EQ(busy_hold_file(ob("00FA0064.CUT").c_str()), 1);
    EXPECT_EQ(busy_wait(&node), 1);
    ASSERT_EQ(busy_hold(&point), 1);
    EXPECT_EQ(read_file(ob("00FA0064.PNT/00000007.bsy")), own_pid());
    EXPECT_EQ(FakeSleep::calls, 0);

    busy_release();   // the point
    EXPECT_FALSE(file_exists(ob("00FA0064.PNT/00000007.bsy")));
    busy_release();
    EXPECT_TRUE(file_exists(ob("00fa0064.bsy")));
    busy_release();
    EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
}

TEST_F(OutboundTest, HoldWaitsForAnotherProgramsFlagAndNeverRemovesIt) {
    FtnAddress node = addr("2:250/100");
    write_file(ob("00FA0064.BSY"), "4711\n");   // another program, another case
    FakeSleep::action = [&](int calls) {
        if (calls == 5) unlink(ob("00FA0064.BSY").c_str());
    };
    ASSERT_EQ(busy_hold(&node), 1);
    EXPECT_EQ(FakeSleep::calls, 5);
    EXPECT_EQ(read_file(ob("00fa0064.bsy")), own_pid());
    // The flag was taken over by someone else meanwhile: it stays.
    write_file(ob("00fa0064.bsy"), "4712\n");
    busy_release();
    EXPECT_EQ(read_file(ob("00fa0064.bsy")), "4712\n");
}

TEST_F(OutboundTest, HeldFlagsGoOnEveryWayOut) {
    FtnAddress node = addr("2:250/100");
    EXPECT_EXIT(
        {
            busy_hold(&node);
            fatal_error("test", "test", 3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
    EXPECT_EXIT(
        {
            busy_hold(&node);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
    EXPECT_EXIT(
        {
            busy_hold(&node);
            raise(SIGTERM);
            sleep(5);
        },
        testing::ExitedWithCode(128 + SIGTERM), "");
    EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
}

TEST_F(OutboundTest, AdeptLayoutHasNoFlags) {
    use_adept();
    FtnAddress node = addr("2:250/100");
    write_file(ad("2.250.100.0.bsy"), "");
    EXPECT_EQ(busy_wait(&node), 1);
    EXPECT_EQ(busy_hold(&node), 1);
    busy_release();
    EXPECT_EQ(list_dir(adept), std::vector<std::string>{"2.250.100.0.bsy"});
    EXPECT_EQ(FakeSleep::calls, 0);
}

}  // namespace
