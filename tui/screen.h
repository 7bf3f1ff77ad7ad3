// The 80x25 screen image, the keyboard and the hardware cursor: the bottom
// of the text user interface. Draws into a 4000-byte cell image and hands
// changed ranges to whichever console backend runs (platform/console.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/keys.h"  // key codes: the console produces them

enum { SCR_COLS = 80, SCR_ROWS = 25, SCR_BYTES = 4000 };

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
// A key typed already (taken from the keyboard), or 0 at once.
uint16_t kbd_poll();

void cur_hide_begin();
void cur_hide_end();
void cur_hide();
void cur_show();

// Test helpers: the screen image as text and attributes.
std::string scr_text(int row, int col = 0, int width = SCR_COLS);
uint8_t scr_char(int row, int col);
uint8_t scr_attr(int row, int col);
