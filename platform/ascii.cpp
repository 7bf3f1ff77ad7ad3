// ASCII case folding.
#include "platform/ascii.h"

#include <algorithm>

bool ascii_iequal(std::string_view a, std::string_view b) {
    // Sizes are compared first, so std::equal never reads past the end of b; bytes above 127
    // compare exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::string ascii_lowered(std::string_view text) {
    // Copies, then folds in place; bytes outside A-Z stay.
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string ascii_uppered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}
