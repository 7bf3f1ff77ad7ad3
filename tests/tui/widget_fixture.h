// Fixture of the widget tests: the headless console of HeadlessTest with an
// empty screen and no window, and reading back the screen's attributes.
#pragma once
#include <cstdint>
#include <string>

#include "support/console_fixture.h"

class WidgetTest : public HeadlessTest {
  protected:
    // Attributes of `width` cells as one byte each, to compare runs at once.
    static std::string attrs(int row, int col, int width) {
        std::string out;
        for (int c = col; c < col + width; c++) out += static_cast<char>(scr_attr(row, c));
        return out;
    }
    static std::string run_of(int count, uint8_t attribute) {
        return std::string(count, static_cast<char>(attribute));
    }
};
