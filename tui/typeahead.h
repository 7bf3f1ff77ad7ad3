// Type-ahead of the lists: characters typed in quick succession gather into
// a short text that the list jumps by ("2:50" goes to the first entry of an
// address that starts so). A pause, or a key that is no part of the text,
// starts anew; Backspace takes the last character back. The list decides
// which characters it takes: never one that is a hot key there.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

enum { TYPEAHEAD_PAUSE_MS = 1500, TYPEAHEAD_MAX = 40 };

struct TypeAhead {
    std::string text;
    uint64_t last_ms = 0;  // when the text last changed
};

// The character a key types, or 0 for keys that type none (cursor and
// function keys, Alt combinations, control characters).
char typeahead_char(uint16_t key);

// Feeds one key read at `now_ms` (a monotonic clock). True when the key
// belongs to the text: a character that `takes` accepts, or Backspace while
// there is text; the list then jumps by the text. False when the key is for
// the list itself: the text is dropped and the list acts on the key.
bool typeahead_key(TypeAhead* typed, uint16_t key, uint64_t now_ms, bool (*takes)(char ch));

// True when `text` starts with `typed`, ASCII letters in either case.
bool typeahead_matches(std::string_view text, std::string_view typed);
