/*
 * Formats into a 1024-byte stack buffer, then returns a copy as a string.
 */
#include "common/text.h"

#include <cstdarg>
#include <cstdio>

std::string text_format(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}
