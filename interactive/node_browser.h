// The nodelist screens: the browser that walks from the zones to the nets,
// nodes and points of a domain's Version 7 nodelist (through the net index
// plnode builds) and picks one system, and the node editor that shows a
// system and writes an edited phone, password and flags back.
#pragma once
#include <string>

struct Form;
struct Session;

// browse_nodelist, the browser behind F2 of the address entry, is one of
// the screens (screens.h).
// 1 with last_address on the chosen zone, 0 on Esc.
int choose_zone(Session& session);
// The "Node Edit" screen; returns on Esc.
void node_editor(Session& session);
// Why the nodelist of the domain cannot be read (its index or data file
// cannot be opened: file and reason), or "" when it can.
std::string nodelist_missing(const char* domain);
// Tests: count the zones afresh at the next use.
void node_browser_forget_zones(Session& session);
