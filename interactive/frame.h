// What every screen of the interactive manager shares: the zone list, the
// last address entered, the colours, the menu cover, the status and
// message boxes, and the address and flavour dialogs.
#pragma once
#include <cstdint>

#include "common/address.h"
#include "outbound/naming.h"

// Colour record slots the screens use.
enum {
    COLOUR_BACKGROUND = 0, COLOUR_INFO_BORDER = 10, COLOUR_INFO_TEXT = 11,
    COLOUR_QUERY_BORDER = 12, COLOUR_QUERY_TEXT = 13, COLOUR_INPUT_LINE = 14, COLOUR_HEADINGS = 15,
    COLOUR_CRASH_MAIL = 20, COLOUR_NORMAL_MAIL = 21, COLOUR_HOLD_MAIL = 22, COLOUR_DIRECT_MAIL = 23,
    COLOUR_FILE_VIEWERS_BORDER = 36, COLOUR_INFORMATION = 37, COLOUR_FILE_NAMES = 38,
    COLOUR_FILE_DELETED = 39, COLOUR_NODE_LOOKUP_BORDER = 41, COLOUR_NODE_LOOKUP_BAR = 43,
    COLOUR_NODE_LOOKUP_NAMES = 44,
};
uint8_t ui_colour(int index);

// Zones and domains found in the outbound (net, node and point 0).
extern AddressList* zone_list;
// The address the address entry proposes; shared with the nodelist browser.
extern FtnAddress last_address;
extern int address_picked;
// The file mask the next File Attach proposes (the File Mask input's width).
enum { ATTACH_MASK_SIZE = 59 };
extern char last_attach_mask[ATTACH_MASK_SIZE];

// Sets last_address to Z:Z/0 of the first zone_list entry when it was never set.
void last_address_init();
// Tests: the next use builds last_address afresh.
void last_address_forget();

void hide_main_menu();
void status_box(const char* text);
void message_box(const char* text);

// 0 with the address in `out`, -1 when cancelled.
int enter_address(FtnAddress* out);
// 1 when confirmed.
int confirm_address(const FtnAddress* address);
void show_node_info(const FtnAddress* address);
// A flavour, or -1 on Esc.
int choose_flavour();
