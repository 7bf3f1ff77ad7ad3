// Helpers shared by the outbound operation sources only.
#pragma once
#include <string>
#include <vector>

// Full paths of the regular files matching a wildcard pattern, in
// directory order; read completely before the caller changes anything.
std::vector<std::string> outbound_matches(const char* pattern);

// The matches whose names the outbound naming can have produced
// (outbound_name_valid): what the routing and flavour changes act on.
std::vector<std::string> outbound_files(const char* pattern);
