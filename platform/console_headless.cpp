// Headless console for tests: keeps what was shown, answers scripted keys
// and records the cursor. An empty key queue answers Esc, so a screen that
// asks for more keys than the test scripted ends instead of hanging.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_backend.h"

namespace {

uint8_t g_screen[4000];
uint32_t g_glyphs[2000];
// A scripted key; `ch` is the character of a KEY_UNICODE.
struct Key {
    uint16_t code;
    char32_t ch;
};
std::deque<Key> g_keys;
int g_bells = 0;
int g_row = 0;
int g_col = 0;
bool g_visible = true;
// Screens taken at the points the test marked in the key queue.
std::vector<std::string> g_snapshots;
std::vector<std::u32string> g_snapshot_chars;
constexpr uint16_t kSnapshotMark = 0xFFFF;  // no keyboard gives this code
void (*g_on_key)() = nullptr;

void blank_screen() {
    for (int i = 0; i < 4000; i += 2) {
        g_screen[i] = ' ';
        g_screen[i + 1] = 0x07;
    }
    std::memset(g_glyphs, 0, sizeof g_glyphs);
}

char32_t shown_char(int cell) {
    return g_glyphs[cell] ? g_glyphs[cell] : cp437_to_unicode(g_screen[cell * 2]);
}

void headless_activate() {}

void headless_show(const uint8_t* image, const uint32_t* glyphs, int offset, int length) {
    std::memcpy(g_screen + offset, image + offset, static_cast<size_t>(length));
    for (int cell = offset / 2; cell <= (offset + length - 1) / 2; ++cell)
        g_glyphs[cell] = glyphs[cell];
}

void headless_set_cursor(int row, int col) {
    g_row = row;
    g_col = col;
}

void headless_cursor_visible(bool visible) { g_visible = visible; }

// Keeps the screen for every snapshot mark at the front of the queue.
void take_snapshots() {
    while (!g_keys.empty() && g_keys.front().code == kSnapshotMark) {
        g_snapshots.emplace_back(reinterpret_cast<const char*>(g_screen), sizeof g_screen);
        std::u32string chars;
        for (int cell = 0; cell < 2000; ++cell) chars += shown_char(cell);
        g_snapshot_chars.push_back(chars);
        g_keys.pop_front();
    }
}

uint16_t headless_getkey(char32_t* ch) {
    take_snapshots();
    if (g_on_key) g_on_key();
    if (g_keys.empty()) return 0x011B;
    Key key = g_keys.front();
    g_keys.pop_front();
    *ch = key.ch;
    return key.code;
}

// Only a scripted key: an empty queue means nothing was typed.
uint16_t headless_pollkey() {
    take_snapshots();
    if (g_keys.empty()) return 0;
    char32_t ch = 0;
    return headless_getkey(&ch);
}

void headless_text(const char*, size_t) {}

void headless_bell() { ++g_bells; }

void headless_restore() {}

}  // namespace

const ConsoleBackend con_headless_backend = {
    headless_activate, headless_show,    headless_set_cursor, headless_cursor_visible,
    headless_getkey,   headless_text,    headless_text,       headless_bell,
    headless_restore,  headless_pollkey,
};

void con_headless_reset() { con_headless_clear(); }

void con_headless_push_key(uint16_t key) { g_keys.push_back({key, 0}); }

void con_headless_push_text(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        g_keys.push_back({key_for_char(*p), 0});
}

void con_headless_push_utf8(const char* text) {
    // Decoded as the terminal's key reader decodes it.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t length = std::strlen(text);
    while (length > 0) {
        size_t used = 0;
        char32_t ch = 0;
        uint16_t key = key_decode_final(p, length, &used, &ch);
        if (key) g_keys.push_back({key, ch});
        p += used;
        length -= used;
    }
}

void con_headless_push_snapshot() { g_keys.push_back({kSnapshotMark, 0}); }

std::string con_headless_snapshot(size_t index) {
    return index < g_snapshots.size() ? g_snapshots[index] : std::string();
}

std::u32string con_headless_snapshot_chars(size_t index) {
    return index < g_snapshot_chars.size() ? g_snapshot_chars[index] : std::u32string();
}

size_t con_headless_snapshots() { return g_snapshots.size(); }

size_t con_headless_pending() { return g_keys.size(); }

void con_headless_clear() {
    g_keys.clear();
    g_snapshots.clear();
    g_snapshot_chars.clear();
    g_bells = 0;
    blank_screen();
    g_row = 0;
    g_col = 0;
    g_visible = true;
    g_on_key = nullptr;
}

void con_headless_on_key(void (*hook)()) { g_on_key = hook; }

int con_headless_cursor_row() { return g_row; }

int con_headless_cursor_col() { return g_col; }

bool con_headless_cursor_visible() { return g_visible; }

const uint8_t* con_headless_screen() { return g_screen; }

char32_t con_headless_char(int row, int col) {
    if (row < 0 || row >= 25 || col < 0 || col >= 80) return 0;
    return shown_char(row * 80 + col);
}

int con_headless_bells() { return g_bells; }
