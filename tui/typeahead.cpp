// Type-ahead text of the lists: gathering, pausing and matching.
#include "tui/typeahead.h"

#include "platform/ascii.h"
#include "platform/keys.h"

char typeahead_char(uint16_t key) {
    uint8_t ch = static_cast<uint8_t>(key & 0xFF);
    // 0 and 0xE0 mark the extended keys of a PC keyboard.
    if (ch < 0x20 || ch == 0x7F || ch == 0xE0) return 0;
    return static_cast<char>(ch);
}

bool typeahead_key(TypeAhead* typed, uint16_t key, uint64_t now_ms, bool (*takes)(char ch)) {
    if (now_ms - typed->last_ms > TYPEAHEAD_PAUSE_MS) typed->text.clear();
    char ch = typeahead_char(key);
    if (key == KEY_BACKSPACE && !typed->text.empty()) {
        typed->text.pop_back();
    } else if (ch && takes(ch)) {
        if (typed->text.size() < TYPEAHEAD_MAX) typed->text += ch;
    } else {
        typed->text.clear();
        return false;
    }
    typed->last_ms = now_ms;
    return true;
}

bool typeahead_matches(std::string_view text, std::string_view typed) {
    return text.size() >= typed.size() && ascii_iequal(text.substr(0, typed.size()), typed);
}
