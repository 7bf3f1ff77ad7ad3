// The operations every console backend provides; console.cpp dispatches to
// the one chosen with con_open. Internal to the platform layer.
#pragma once
#include <cstddef>
#include <cstdint>

struct ConsoleBackend {
    void (*activate)();
    void (*show)(const uint8_t* image, int offset, int length);
    void (*set_cursor)(int row, int col);
    void (*cursor_visible)(bool visible);
    uint16_t (*getkey)();
    void (*text)(const char* text, size_t length);
    void (*restore)();
    uint16_t (*pollkey)();   // a key already typed, or 0 at once
};

extern const ConsoleBackend con_terminal_backend;
extern const ConsoleBackend con_line_backend;
extern const ConsoleBackend con_headless_backend;

// 0 when the terminal can be used, else an errno-style reason.
int con_terminal_probe();
void con_headless_reset();
void con_line_reset();
