// Console backends behind the 80x25 screen image: a full-screen terminal
// (ncursesw), a line console for batch runs and pipes, and a headless one
// for tests. The screen and window code never knows which one runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum ConsoleMode { CONSOLE_NONE, CONSOLE_TERMINAL, CONSOLE_LINE, CONSOLE_HEADLESS };

// Selects the backend. CONSOLE_TERMINAL fails (returns false) when standard
// input or output is not a terminal. The terminal enters full-screen mode
// lazily, at con_activate, so text printed during start-up stays readable.
bool con_open(ConsoleMode mode);
ConsoleMode con_mode();
bool con_stdout_is_terminal();

void con_activate();                     // enter full-screen mode (terminal only)
void con_show(const uint8_t* image, int offset, int length);   // image: 4000 bytes
void con_set_cursor(int row, int col);
void con_cursor_visible(bool visible);
uint16_t con_getkey();                   // blocking; key code scan*256+char
// Plain text from the windows' control-character writer; the line console
// prints it on standard output, the others ignore it.
void con_text(const char* text, size_t length);
// Leaves full-screen mode and restores the terminal; safe to call repeatedly
// and from a signal handler path.
void con_restore();

// Headless backend: scripted keys. An empty queue answers Esc so a test
// that expects more input than it scripted ends instead of hanging.
void con_headless_push_key(uint16_t key);
void con_headless_push_text(const char* text);   // one key per character
size_t con_headless_pending();
void con_headless_clear();
int con_headless_cursor_row();
int con_headless_cursor_col();
bool con_headless_cursor_visible();
std::string con_line_output();           // text the line console printed (tests)

// Terminal input decoding: turns the bytes a terminal sends for one key
// into its key code. Returns 0 when `length` bytes are not yet a complete
// key; `used` receives the bytes consumed.
uint16_t key_decode(const unsigned char* bytes, size_t length, size_t* used);

// CP437 to UTF-8 (terminal output) and back (terminal input, 0 if none).
const char* cp437_to_utf8(uint8_t ch);
uint8_t cp437_from_unicode(uint32_t code_point);
