// The base of the tests that drive the console: the headless console (bound
// once per test program), no window open, an empty screen, no key left over
// from another test and ui_error cleared; keys and text are scripted for the
// code under test. Header only, on the screen layer alone.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "platform/console.h"
#include "tui/screen.h"
#include "tui/window.h"

class HeadlessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool bound = false;
        if (!bound) {
            scr_select(CONSOLE_HEADLESS);
            scr_init();
            bound = true;
        }
        win_close_all();
        con_headless_clear();
        con_line_capture(true);
        scr_clear();
        ui_error = 0;
    }
    void TearDown() override {
        win_close_all();
        con_headless_clear();
        con_line_capture(false);
    }

    static void keys(std::initializer_list<uint16_t> codes) {
        for (uint16_t code : codes) con_headless_push_key(code);
    }
    static void type(const char* text) { con_headless_push_text(text); }
    static void repeat(uint16_t code, int times) {
        for (int i = 0; i < times; ++i) con_headless_push_key(code);
    }
};
