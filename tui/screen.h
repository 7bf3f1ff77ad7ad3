// The 80x25 screen image, the keyboard and the hardware cursor: the bottom
// of the text user interface. Draws into a 4000-byte cell image and hands
// changed ranges to whichever console backend runs (platform/console.h).
#pragma once
#include <cstdint>
#include <string>

enum { SCR_COLS = 80, SCR_ROWS = 25, SCR_BYTES = 4000 };

// Key codes (scan code * 256 + character).
enum : uint16_t {
    KEY_ESC = 0x011B, KEY_BACKSPACE = 0x0E08, KEY_TAB = 0x0F09,
    KEY_ENTER = 0x1C0D, KEY_CTRL_ENTER = 0x1C0A, KEY_SPACE = 0x3920,
    KEY_HOME = 0x4700, KEY_UP = 0x4800, KEY_PGUP = 0x4900, KEY_LEFT = 0x4B00,
    KEY_RIGHT = 0x4D00, KEY_END = 0x4F00, KEY_DOWN = 0x5000, KEY_PGDN = 0x5100,
    KEY_INS = 0x5200, KEY_DEL = 0x5300,
    KEY_F1 = 0x3B00, KEY_F2 = 0x3C00, KEY_F10 = 0x4400,
};

// Last error of the library (codes 0-9, see the window and widget headers).
extern int ui_error;

// The screen image: 2000 cells of (character, attribute).
uint8_t* scr_image();

// Binds the library to the console backend chosen with scr_select (or, if
// none was chosen, the terminal when there is one, else the line console).
// When the console cannot be had, prints the error and exits with code 1.
// Starts with a blank image (not yet shown) and the cursor state at rest.
int scr_init();
void scr_select(int console_mode);        // a ConsoleMode; before scr_init
void scr_clear();
void scr_show(int offset, int length);    // make a byte range visible
void scr_set_cursor(int row, int col);    // hardware cursor position

uint16_t kbd_getkey();

void cur_hide_begin();
void cur_hide_end();
void cur_hide();
void cur_show();

// Test helpers: the screen image as text and attributes.
std::string scr_text(int row, int col = 0, int width = SCR_COLS);
uint8_t scr_char(int row, int col);
uint8_t scr_attr(int row, int col);
