// Helpers shared by the route file sources only.
#pragma once
#include <cstddef>
#include <string>

#include "route/route.h"

// Word n (from 1) of the current line, at most `limit` characters; empty
// when the line has fewer words.
std::string route_word(int n, size_t limit = 127);
// The keyword: word 1, at most 40 characters.
std::string route_keyword();
// Number of the current line in the file, counted from 1.
int route_line_number();
// Whether `keyword` ends a section being carried out (a section line).
bool route_ends_section(const std::string& keyword);
// An error about the current line that ends the run with `exit_code`.
RouteOutcome route_error(const std::string& log_text, const std::string& screen_text,
                         int exit_code = 2);
