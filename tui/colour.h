// The colour chooser: a pick list of the 256 text attributes, each sample
// line drawn in the attribute it stands for.
#pragma once
#include <cstdint>

struct PickList;

// Shows the chooser with its top-left corner at the screen row and column,
// the bar on `current`. Returns the chosen attribute, `current` after Esc,
// or 255 with ui_error 2 when the list cannot be built.
uint8_t colour_pick(uint8_t current, int row, int column);
// The chooser's list before it runs (the bar on `current`), or null with
// ui_error 2. colour_pick builds it with this; the caller frees it.
PickList* colour_list(uint8_t current, int row, int column);
