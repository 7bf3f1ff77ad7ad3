// The title bar, work area and waiting box of a one-shot run.
#include "tui/batch_screen.h"

#include "tui/window.h"

namespace {

// Bright white on cyan in a double frame, the work area bright white on
// black, the waiting box white on red with a yellow frame and a shadow.
constexpr int kTitleAttribute = 0x30;
constexpr int kTitleFrame = 0x3F;
constexpr int kWorkAttribute = 0x0F;
constexpr int kWaitAttribute = 0x4F;
constexpr int kWaitFrame = 0x4E;

}  // namespace

void batch_screen_open(const char* title) {
    win_open({.at = {0, 3, 0, 80}, .attribute = kTitleAttribute, .border = {1, kTitleFrame}});
    win_puts_centred(title);
    win_open({.at = {3, 24, 0, 80}, .attribute = kWorkAttribute, .border = {0, kWorkAttribute}});
}

void batch_screen_close() {
    win_close();
    win_close();
}

void batch_screen_section(const char* title) {
    win_clear();
    win_puts("\n");
    win_puts_centred(title);
    win_puts("\n");
}

void batch_screen_text(const char* text) { win_puts(text); }

void batch_screen_wait_begin(const char* text) {
    win_open({.at = {10, 13, 10, 70},
              .attribute = kWaitAttribute,
              .border = {3, kWaitFrame},
              .shadow = {2, 0}});
    // The window has one inner row: a line end would scroll the text out of
    // sight.
    win_puts(text);
}

void batch_screen_wait_end() { win_close(); }
