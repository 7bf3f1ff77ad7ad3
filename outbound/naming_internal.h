// Small helpers shared by the outbound sources only.
#pragma once

// True when the configuration selects the AdeptXBBS layout.
bool outbound_adept();
#include <string>

// printf into a std::string (names are built this way, then copied into
// the callers' OUTBOUND_PATH buffers).
std::string outbound_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies `text` into a buffer of OUTBOUND_PATH bytes, cut to fit.
void outbound_copy(char* out, const std::string& text);
