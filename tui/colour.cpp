// The colour chooser, built on the pick lists.
#include "tui/colour.h"

#include "tui/pick.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// Every line shows its own colours; the bar is marked by arrows instead.
void draw_sample(PickList* list, const char* /*text*/, int row, int bar, int32_t value) {
    win_puts_at(list->layout.line_column, row, value & 0xFF,
                bar ? " > This is a sample string <" : "   This is a sample string  ");
}

}  // namespace

PickList* colour_list(uint8_t current, int row, int column) {
    const WindowLayout window{.at = {row, row + 10, column, column + 35},
                              .attribute = 31,
                              .border = {2, 30},
                              .shadow = {2, 8},
                              .title = "\265 Choose Colour \306"};
    PickList* list =
        pick_create({.window = window, .bar_attribute = 113, .line_width = 35, .line_column = 2});
    if (!list) {
        ui_error = 2;
        return nullptr;
    }
    pick_set_drawer(list, draw_sample);
    // Background by background, foreground by foreground: each line's value is its attribute.
    for (int attribute = 0; attribute < 256; attribute++) {
        if (!pick_add(list, " This is a sample string", attribute, attribute == current)) {
            pick_free(list);
            ui_error = 2;
            return nullptr;
        }
    }
    return list;
}

uint8_t colour_pick(uint8_t current, int row, int column) {
    PickList* list = colour_list(current, row, column);
    if (!list) return 255;
    uint8_t result = current;
    if (pick_run(list) == KEY_ENTER) result = static_cast<uint8_t>(pick_chosen(list));
    pick_free(list);
    return result;
}
