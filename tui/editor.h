// The text editor: a full-window editor with word wrap for message bodies.
// Lines have no length limit; a long line is shown over several rows,
// broken at the last blank that fits, and stays one line in the text. The
// text is Unicode, one character a cell: a typed character that one cell
// cannot show (a control, a combining mark, a double-width ideograph) is
// refused with the bell, never dropped unnoticed. Which bytes the text
// becomes is the caller's choice.
#pragma once
#include <cstdint>
#include <functional>

#include "tui/window.h"

struct EditLine {
    char32_t* text;  // owned, NUL-terminated, no line end
    int32_t length;
    int32_t capacity;  // buffer size: 256 for a new line, grown by 256
    EditLine* next;
    EditLine* previous;
};

// The caller's own limit on the text: a typed character one cell shows is
// taken only when the filter takes it, else refused with the bell. The text
// it would join is edit_live_text().
using EditFilter = std::function<bool(char32_t ch)>;

// Opens the window, edits until Esc or F10 and returns the
// text (at least one line, owned by the caller), or null when the window
// cannot be opened or memory runs out at the start. The window stays open.
// With `text` (a list edit_text returned) editing goes on with it: the
// editor owns it meanwhile and returns it again (also when the window cannot
// be opened). `ended_by` (may be null) receives the key that ended the
// editing: KEY_ESC, or KEY_F10 (the caller's "save now"). `filter` may be
// empty.
EditLine* edit_text(const WindowLayout& window, EditLine* text = nullptr,
                    uint16_t* ended_by = nullptr, const EditFilter& filter = {});
void edit_free(EditLine* first);
// The text of the editor running now, null when none runs: for the
// cleanup that keeps it when the program is stopped while it edits.
const EditLine* edit_live_text();
