// Helpers shared by the route file sources only.
#pragma once
#include <cstddef>
#include <string>

// Word n (from 1) of the current line, at most `limit` characters; empty
// when the line has fewer words.
std::string route_word(int n, size_t limit = 127);
// The keyword: word 1, at most 40 characters.
std::string route_keyword();
// Number of the current line in the file, counted from 1.
int route_line_number();
