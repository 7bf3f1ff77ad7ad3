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
std::deque<uint16_t> g_keys;
int g_row = 0;
int g_col = 0;
bool g_visible = true;
// Screens taken at the points the test marked in the key queue.
std::vector<std::string> g_snapshots;
constexpr uint16_t kSnapshotMark = 0xFFFF;   // no keyboard gives this code
void (*g_on_key)() = nullptr;

void blank_screen() {
    for (int i = 0; i < 4000; i += 2) {
        g_screen[i] = ' ';
        g_screen[i + 1] = 0x07;
    }
}

void headless_activate() {}

void headless_show(const uint8_t* image, int offset, int length) {
    std::memcpy(g_screen + offset, image + offset, static_cast<size_t>(length));
}

void headless_set_cursor(int row, int col) {
    g_row = row;
    g_col = col;
}

void headless_cursor_visible(bool visible) {
    g_visible = visible;
}

uint16_t headless_getkey() {
    while (!g_keys.empty() && g_keys.front() == kSnapshotMark) {
        g_snapshots.emplace_back(reinterpret_cast<const char*>(g_screen), sizeof g_screen);
        g_keys.pop_front();
    }
    if (g_on_key)
        g_on_key();
    if (g_keys.empty())
        return 0x011B;
    uint16_t key = g_keys.front();
    g_keys.pop_front();
    return key;
}

// Only a scripted key: an empty queue means nothing was typed.
uint16_t headless_pollkey() {
    while (!g_keys.empty() && g_keys.front() == kSnapshotMark) {
        g_snapshots.emplace_back(reinterpret_cast<const char*>(g_screen), sizeof g_screen);
        g_keys.pop_front();
    }
    if (g_keys.empty())
        return 0;
    return headless_getkey();
}

void headless_text(const char*, size_t) {}

void headless_restore() {}

}  // namespace

const ConsoleBackend con_headless_backend = {
    headless_activate, headless_show,   headless_set_cursor, headless_cursor_visible,
    headless_getkey,   headless_text,   headless_restore,    headless_pollkey,
};

void con_headless_reset() {
    con_headless_clear();
}

void con_headless_push_key(uint16_t key) {
    g_keys.push_back(key);
}

void con_headless_push_text(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        g_keys.push_back(key_for_char(*p));
}

void con_headless_push_snapshot() {
    g_keys.push_back(kSnapshotMark);
}

std::string con_headless_snapshot(size_t index) {
    return index < g_snapshots.size() ? g_snapshots[index] : std::string();
}

size_t con_headless_snapshots() {
    return g_snapshots.size();
}

size_t con_headless_pending() {
    return g_keys.size();
}

void con_headless_clear() {
    g_keys.clear();
    g_snapshots.clear();
    blank_screen();
    g_row = 0;
    g_col = 0;
    g_visible = true;
    g_on_key = nullptr;
}

void con_headless_on_key(void (*hook)()) {
    g_on_key = hook;
}

int con_headless_cursor_row() {
    return g_row;
}

int con_headless_cursor_col() {
    return g_col;
}

bool con_headless_cursor_visible() {
    return g_visible;
}

const uint8_t* con_headless_screen() {
    return g_screen;
}
