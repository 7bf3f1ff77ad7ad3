// The nodelist screens: the browser that walks from the zones to the nets,
// nodes and points of a domain's Version 7 nodelist (through the net index
// plnode builds) and picks one system, and the node editor that shows a
// system and writes an edited phone, password and flags back.
#pragma once
#include <string>

// Picks a system into last_address (address_picked tells whether one was
// picked). Behind F2 of the address entry it ends that entry's form once a
// zone has been chosen.
void browse_nodelist();
// 1 with last_address on the chosen zone, 0 on Esc.
int choose_zone();
// The "Node Edit" screen; returns on Esc.
void node_editor();
// Why the nodelist of the domain cannot be read (its index or data file
// cannot be opened: file and reason), or "" when it can.
std::string nodelist_missing(const char* domain);
// Tests: count the zones afresh at the next use.
void node_browser_forget_zones();
