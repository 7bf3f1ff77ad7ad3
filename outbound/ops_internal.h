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
