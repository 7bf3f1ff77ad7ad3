// A strict JSON reader for the tests of `pelto list --json`, written from
// RFC 8259 independently of the writer: one document, nothing after it,
// strings of valid UTF-8 without raw control characters.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct JsonValue {
    enum Type { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT } type = NUL;
    bool boolean = false;
    double number = 0;
    std::string text;  // STRING: the decoded UTF-8
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in document order

    // The member `key` of an object, or null when there is none.
    const JsonValue* get(const std::string& key) const;
};

// False with the reason and the byte offset in `error` when `text` is not
// exactly one JSON document (blanks around it allowed).
bool json_parse(const std::string& text, JsonValue& out, std::string& error);
