// Fixture of the widget tests: the headless console with an empty screen
// and no window, scripted keys, and reading back the screen image.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/console.h"
#include "tui/screen.h"
#include "tui/window.h"

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool bound = false;
        if (!bound) {
            scr_select(CONSOLE_HEADLESS);
            scr_init();
            bound = true;
        }
        win_close_all();
        con_headless_clear();
        scr_clear();
        ui_error = 0;
    }
    void TearDown() override
    {
        win_close_all();
        con_headless_clear();
    }

    static void keys(std::initializer_list<uint16_t> codes)
    {
        for (uint16_t code : codes)
            con_headless_push_key(code);
    }
    static void type(const char* text) { con_headless_push_text(text); }
    static void repeat(uint16_t code, int times)
    {
        for (int i = 0; i < times; i++)
            con_headless_push_key(code);
    }
    // Attributes of `width` cells as one byte each, to compare runs at once.
    static std::string attrs(int row, int col, int width)
    {
        std::string out;
        for (int c = col; c < col + width; c++)
            out += static_cast<char>(scr_attr(row, c));
        return out;
    }
    static std::string run_of(int count, uint8_t attribute)
    {
        return std::string(count, static_cast<char>(attribute));
    }
};
