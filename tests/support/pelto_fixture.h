// The base of the tests that run Pelto's code with its program-wide state:
// a fresh temporary directory, a default configuration made current, the
// headless console of HeadlessTest, and no simulated disk failure.
// TearDown puts all of it back, so tests never see each other's state.
// Header only: a test binary links just the layers its fixtures use.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/address.h"
#include "common/config.h"
#include "common/log.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "support/console_fixture.h"
#include "support/test_support.h"

class PeltoTest : public HeadlessTest {
  protected:
    TempDir dir;
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS] = {};

    void SetUp() override {
        HeadlessTest::SetUp();
        lift_failures();
        cfg_set_defaults(&config, colours);
        cfg_set_current(&config);
    }
    void TearDown() override {
        lift_failures();
        sys_set_clock(nullptr);
        sys_set_sleeper(nullptr);
        HeadlessTest::TearDown();
        cfg_set_current(nullptr);
        cfg_free(&config);
    }

    // Runs the code under test in UTC with `clock` as its time; TearDown
    // gives the system's clock back.
    static void use_clock(time_t (*clock)()) {
        sys_set_time_zone("UTC");
        sys_set_clock(clock);
    }

    // What the log file at `path` holds so far; the log then starts again
    // from an empty file.
    static std::string take_log(const std::string& path) {
        log_close();
        std::string text = read_file(path);
        std::remove(path.c_str());
        log_open();
        return text;
    }

  private:
    static void lift_failures() {
        fs_test_set_write_budget(-1);
        fs_test_fail_nth(0);
    }
};
