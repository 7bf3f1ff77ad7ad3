// The dialogs that ask for a destination and a flavour: the address entry
// (F2 opens the nodelist browser), the confirmation of an address against
// the nodelist and the flavour chooser. Shared by every screen that sends
// something somewhere.
#pragma once

#include <string>

#include "common/address.h"

struct Session;

// Sets the session's last_address (see Session) from zone_list unless it
// is set already.
void last_address_init(Session& session);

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
int enter_address(Session& session, FtnAddress* out, AddressUse use = ADDRESS_OUTBOUND);
// The start of every dialog that sends something somewhere: a status box
// with `status`, the address entry and, when `confirm`, the confirmation.
// True with the status box left open; false when cancelled, the status box
// and the menu cover (hide_main_menu) closed then.
bool ask_destination(Session& session, const char* status, FtnAddress* address, bool confirm);
// Makes sure the mailer calls `address` (a crash poll) and says so in a
// message box: `failed` with the reason, `waiting` when mail waits already
// (the mailer calls anyway), `made` when a poll was made; each text names
// `subject` at its %s (`failed` the reason at its second).
void poll_and_report(const FtnAddress* address, const char* subject, const char* failed,
                     const char* waiting, const char* made);

// 1 when the user confirmed the address, 0 when not. A listed address is
// accepted by any key but N and Esc, an unlisted one refused by any but Y.
int confirm_address(const FtnAddress* address);
// The information window of a listed address; left open for the caller.
void show_node_info(const FtnAddress* address);
// The chosen Flavour (the flavour table's rows in its order), or -1 after
// Esc.
int choose_flavour();
