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

// The screen image: 2000 cells of (character, attribute), the character a
// CP437 byte. A cell can show a character CP437 lacks: the glyph plane holds
// it (one Unicode character a cell, 0 where the cell shows its byte) and the
// byte holds the stand-in SCR_STAND_IN, so code that reads bytes sees a
// plain '?' there.
uint8_t* scr_image();
uint32_t* scr_glyphs();
enum { SCR_STAND_IN = '?' };
// The (byte, glyph) pair of a cell that shows `ch`.
void scr_cell_of(char32_t ch, uint8_t* byte, uint32_t* glyph);

// Binds the library to the console backend chosen with scr_select (or, if
// none was chosen, the terminal when there is one, else the line console).
// 0 when the console cannot be had: con_refusal_message says why, and the
// program ends (exit code 1).
// Starts with a blank image (not yet shown) and the cursor state at rest.
int scr_init();
void scr_select(int console_mode);  // a ConsoleMode; before scr_init
void scr_clear();
void scr_show(int offset, int length);  // make a byte range visible
void scr_set_cursor(int row, int col);  // hardware cursor position

uint16_t kbd_getkey();
// The character of the last key: for KEY_UNICODE the one CP437 lacks, for a
// CP437 character key its Unicode, else 0.
char32_t kbd_char();
void kbd_bell();  // a typed key was refused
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
// The character a cell shows, as Unicode, and a row of them as UTF-8.
char32_t scr_unicode(int row, int col);
std::string scr_utf8(int row, int col = 0, int width = SCR_COLS);
