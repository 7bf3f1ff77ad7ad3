// printf into a std::string, for names and log lines built from pieces.
#pragma once
#include <string>

// Formats into a buffer of 1024 characters; longer results are cut.
std::string text_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
