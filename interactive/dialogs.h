// The dialogs that ask for a destination and a flavour: the address entry
// (F2 opens the nodelist browser), the confirmation of an address against
// the nodelist and the flavour chooser. Shared by every screen that sends
// something somewhere.
#pragma once

#include <string>

#include "common/address.h"

// The address the address entry proposes. Until first set it is built from
// the zone the command line named, else the first zone_list entry, as
// Z:Z/0@domain (0:0/0.0 without any zone).
extern FtnAddress last_address;
extern int last_address_set;
// Set by the nodelist browser when the user picked a system into
// last_address; cleared when the address entry starts.
extern int address_picked;

// The operation of F2 in the address entry: the nodelist browser
// (browse_nodelist, screens.h); tests put a stand-in here.
extern void (*address_list_key)();

// Sets last_address from zone_list unless it is set already.
void last_address_init();

// What an address is asked for: a destination in the outbound, or a
// system to look up in the nodelist (the node editor).
enum AddressUse { ADDRESS_OUTBOUND, ADDRESS_LOOKUP };

// Reads the text typed into the address entry. True with the address in
// `out` (the domain filled in) when the text is one complete system
// address: no pattern, numbers 0..32767, a zone above 0, a configured
// domain, and for the outbound an address its files can be named for.
// Otherwise false with the reason in `why`.
bool address_from_text(const char* text, AddressUse use, FtnAddress* out, std::string& why);

// 0 with the address in `out`, -1 when the user cancelled. Text that is no
// complete address is refused with the reason, and asked for again.
int enter_address(FtnAddress* out, AddressUse use = ADDRESS_OUTBOUND);
// 1 when the user confirmed the address, 0 when not. A listed address is
// accepted by any key but N and Esc, an unlisted one refused by any but Y.
int confirm_address(const FtnAddress* address);
// The information window of a listed address; left open for the caller.
void show_node_info(const FtnAddress* address);
// The chosen Flavour (the flavour table's rows in its order), or -1 after
// Esc.
int choose_flavour();
