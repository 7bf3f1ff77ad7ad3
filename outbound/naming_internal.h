// Small helpers shared by the outbound sources only.
#pragma once

// True when the configuration selects the AdeptXBBS layout.
bool outbound_adept();
#include <string>

// Copies `text` into a buffer of OUTBOUND_PATH bytes, cut to fit.
void outbound_copy(char* out, const std::string& text);
