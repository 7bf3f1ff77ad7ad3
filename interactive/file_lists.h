// How the list viewers read request lists and flow files, apart from the
// screen: the lines of the file and the shortened form a long one is shown
// in.
#pragma once
#include <string>
#include <vector>

// Lines end at a line feed (a carriage return before it belongs to the line
// end); the first line also ends at a carriage return. An empty first line
// means an empty list. A last line without a line feed is a line as well.
std::vector<std::string> file_list_lines(const std::string& bytes);

// A text (valid UTF-8) longer than 40 characters keeps its first
// directory, then "...", then its tail from a "/" far enough on (at most 41
// characters in all); without such a "/", "..." and its last 37 characters.
std::string file_list_shortened(const std::string& text);
