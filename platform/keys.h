// Key codes as a PC keyboard reports them (scan code * 256 + character).
// The console backends produce them; the screens compare against them.
#pragma once
#include <cstdint>

// clang-format off
enum : uint16_t {
    KEY_ESC = 0x011B, KEY_BACKSPACE = 0x0E08, KEY_TAB = 0x0F09, KEY_SHIFT_TAB = 0x0F00,
    KEY_ENTER = 0x1C0D, KEY_CTRL_ENTER = 0x1C0A, KEY_SPACE = 0x3920,
    KEY_HOME = 0x4700, KEY_UP = 0x4800, KEY_PGUP = 0x4900, KEY_LEFT = 0x4B00,
    KEY_RIGHT = 0x4D00, KEY_END = 0x4F00, KEY_DOWN = 0x5000, KEY_PGDN = 0x5100,
    KEY_INS = 0x5200, KEY_DEL = 0x5300,
    KEY_F1 = 0x3B00, KEY_F2 = 0x3C00, KEY_F10 = 0x4400,
    // A typed character that CP437 lacks (Cyrillic, say); con_key_char (or
    // kbd_char) tells which. No PC key has this scan code.
    KEY_UNICODE = 0xFE00,
};
// clang-format on
