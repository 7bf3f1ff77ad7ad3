// ASCII case folding for names and keywords. Only A-Z and a-z fold: bytes
// of the PC code page above 127 stay as they are, whatever the locale.
#pragma once
#include <string>
#include <string_view>

constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Equal when folded; "ab" and "AB" are, "ab" and "abc" are not.
bool ascii_iequal(std::string_view a, std::string_view b);
std::string ascii_lowered(std::string_view text);
std::string ascii_uppered(std::string_view text);
