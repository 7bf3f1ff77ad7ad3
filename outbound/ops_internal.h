// Helpers shared by the outbound operation sources only.
#pragma once
#include <string>
#include <vector>

// Full paths of the regular files matching a wildcard pattern, in
// directory order; read completely before the caller changes anything.
// False when the directory could not be read whole (fs_reason says why):
// `found` is then empty, and no file may be taken for missing.
bool outbound_matches(const char* pattern, std::vector<std::string>& found);

// The matches whose names the outbound naming can have produced
// (outbound_name_valid): what the routing and flavour changes act on.
bool outbound_files(const char* pattern, std::vector<std::string>& files);

// What must be written before a line is appended to `path` so that it
// starts a line of its own: "" when the file is missing, empty or ends
// with a line feed; else the end its last line lacks ("\n" after a
// carriage return, `eol` otherwise). Flow files end their lines with "\n",
// request lists with "\r\n"; another tool may have left the last one open.
std::string outbound_line_end_needed(const char* path, const char* eol);
