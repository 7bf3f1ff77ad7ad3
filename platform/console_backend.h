// The operations every console backend provides; console.cpp dispatches to
// the one chosen with con_open. Internal to the platform layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct ConsoleBackend {
    void (*activate)();
    void (*show)(const uint8_t* image, const uint32_t* glyphs, int offset, int length);
    void (*set_cursor)(int row, int col);
    void (*cursor_visible)(bool visible);
    uint16_t (*getkey)(char32_t* ch);  // *ch: the character of KEY_UNICODE
    void (*text)(const char* text, size_t length);
    void (*text_utf8)(const char* text, size_t length);  // already safe to print
    void (*bell)();
    void (*restore)();
    uint16_t (*pollkey)();  // a key already typed, or 0 at once
};

extern const ConsoleBackend con_terminal_backend;
extern const ConsoleBackend con_line_backend;
extern const ConsoleBackend con_headless_backend;

// 0 when the terminal can be used, else an errno-style reason: ENOENT for
// a terminal type without a description, ENOTTY for one that cannot place
// the cursor.
int con_terminal_probe();
// Notes why the terminal is refused, in words, for con_refusal_message;
// `no_terminal` when standard input or output is no terminal at all.
void con_note_refusal(const std::string& why, bool no_terminal);
// The terminal could not enter full-screen mode (the refusal noted): runs
// the program's handler (con_set_unusable_handler).
void con_terminal_unusable();
// The words for a terminal type that the probe or curses refused.
std::string con_terminal_type_refusal(int reason);
void con_headless_reset();
void con_line_reset();
