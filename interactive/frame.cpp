// The shared pieces of the interactive manager's screens: boxes, the menu
// cover, the address entry with its nodelist confirmation, and the flavour
// chooser.
#include "interactive/frame.h"

#include <cstdio>
#include <cstring>

#include "interactive/node_browser.h"
#include "manager/startup.h"
#include "nodelist/v7.h"
#include "tui/form.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

AddressList* zone_list = nullptr;
FtnAddress last_address{};
int address_picked = 0;
char last_attach_mask[ATTACH_MASK_SIZE] = "";

namespace {
bool last_address_set = false;
}

// Without a loaded colour record, every slot gives attribute 7.
uint8_t ui_colour(int index) { return colour_record ? colour_record[index] : 7; }

// Runs once: later calls keep whatever address entries stored, until last_address_forget clears
// the flag.
void last_address_init() {
    if (last_address_set) return;
    last_address_set = true;
    last_address = FtnAddress{};
    FtnAddress first{};
    // With no zone list, or an empty one, the address stays all zero.
    if (zone_list && alist_first(zone_list, &first)) {
        last_address.zone = first.zone;
        // The net takes the zone number, giving Z:Z/0 as the header describes.
        last_address.net = first.zone;
        snprintf(last_address.domain, sizeof last_address.domain, "%s", first.domain);
    }
}

void last_address_forget() { last_address_set = false; }

// Covers the main menu's area with fill character 0xB0 in the background colour; the window stays
// open for the caller to close.
void hide_main_menu() {
    win_open(5, 23, 4, 25, 0xB0, ui_colour(COLOUR_BACKGROUND), 0, 0, 0, 0, nullptr);
}

// The box is the text plus 3 columns of margin and 2 of border; for example, 10 characters give a
// right edge of 15, capped at the screen's 80.
void status_box(const char* text) {
    int right = 3 + static_cast<int>(strlen(text)) + 2;
    if (right > 80) right = 80;
    win_open(6, 9, 3, static_cast<uint8_t>(right), ' ', ui_colour(COLOUR_INFO_TEXT), 1,
             ui_colour(COLOUR_INFO_BORDER), 2, 8, nullptr);
    win_puts(text);
}

// Shows at most 75 characters, centred; for example, a 20-character text gives b = 29 and a box
// from column 30 to 53. It waits for any key, then closes.
void message_box(const char* text) {
    int length = static_cast<int>(strlen(text));
    if (length > 75) length = 75;
    int b = (79 - length) / 2;
    win_open(10, 13, static_cast<uint8_t>(b + 1), static_cast<uint8_t>(length + b + 4), ' ', 0x4E,
             1, 0x4F, 2, 8, nullptr);
    // 76 bytes hold the 75 characters plus the terminating NUL.
    char shown[76];
    snprintf(shown, sizeof shown, "%.*s", length, text);
    win_puts(shown);
    kbd_getkey();
    win_close();
}

// Proposes the last address; Enter parses the field and fills in its domain.
int enter_address(FtnAddress* out) {
    last_address_init();
    // Cleared first, so only a pick made while this entry is open counts after a cancel.
    address_picked = 0;
    win_open(11, 16, 15, 76, ' ', ui_colour(COLOUR_QUERY_TEXT), 2, ui_colour(COLOUR_QUERY_BORDER),
             2, 8, "\265 Address \306");
    win_border_text("\265 F2 for list \306", 0, 23, ui_colour(COLOUR_QUERY_BORDER));
    char text[48];
    addr_format(text, &last_address, 1);
    // 47 stars, one per character that text[48] can hold besides its NUL.
    static const char kTemplate[] = "***********************************************";
    form_begin(ui_colour(COLOUR_QUERY_TEXT), ui_colour(COLOUR_INPUT_LINE));
    form_hotkey(KEY_F2, browse_nodelist);
    win_puts_at(1, 1, ui_colour(COLOUR_HEADINGS), "Address : ");
    form_field(11, 1, FIELD_REPLACE, 1, text, kTemplate);
    if (form_run()) {
        addr_parse(text, out);
        addr_fill_domain(out);
        // The window is closed before last_address is stored, on both paths.
        win_close();
        last_address = *out;
        return 0;
    }
    win_close();
    // When the form was left without Enter, an address picked during it is still taken from
    // last_address.
    if (address_picked) {
        *out = last_address;
        return 0;
    }
    return -1;
}

// Leaves its window open so the caller can add a question and close it. Net and node come from the
// nodelist record, while zone, point and domain come from the address.
void show_node_info(const FtnAddress* address) {
    V7Record record{};
    char system[V7_SYSTEM_NAME_SIZE] = "", sysop[V7_SYSOP_NAME_SIZE] = "";
    v7_lookup(address, &record, system, sysop, nullptr, nullptr, nullptr);
    win_open(10, 21, 33, 74, ' ', ui_colour(COLOUR_INFO_TEXT), 2, ui_colour(COLOUR_INFO_BORDER), 2,
             8, nullptr);
    char line[128];
    win_puts("\n");
    snprintf(line, sizeof line, "Node : %d:%d/%d.%d@%s", address->zone, record.net, record.node,
             address->point, address->domain);
    win_puts_centred(line);
    win_puts("\n\n");
    snprintf(line, sizeof line, "Board Name : %s", system);
    win_puts_centred(line);
    win_puts("\n\n");
    snprintf(line, sizeof line, "Sysop Name : %s", sysop);
    win_puts_centred(line);
    win_puts("\n\n");
}

int confirm_address(const FtnAddress* address) {
    if (v7_lookup(address, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        show_node_info(address);
        win_puts_centred("Correct? (Y/n) : ");
        uint16_t key = kbd_getkey();
        win_close();
        uint8_t ch = static_cast<uint8_t>(key & 0xFF);
        // For a listed node the answer defaults to yes: only Esc, N or n refuse.
        return key == KEY_ESC || ch == 'N' || ch == 'n' ? 0 : 1;
    }
    win_open(10, 21, 33, 74, ' ', 0x4F, 1, 0x4E, 2, 8, nullptr);
    win_puts("\n\n");
    win_puts_centred("WARNING");
    win_puts("\n");
    win_puts_centred("The given address is not listed");
    win_puts("\n");
    win_puts_centred("in the Nodelist");
    win_puts("\n\n");
    win_puts_centred("Are you sure? (y/N)");
    win_puts("\n\n");
    uint16_t key = kbd_getkey();
    win_close();
    uint8_t ch = static_cast<uint8_t>(key & 0xFF);
    // For an unlisted node the answer defaults to no: only Y or y accept.
    return ch == 'Y' || ch == 'y' ? 1 : 0;
}

int choose_flavour() {
    win_open(10, 20, 20, 43, ' ', ui_colour(COLOUR_HEADINGS), 2, ui_colour(COLOUR_QUERY_BORDER), 2,
             8, nullptr);
    win_gotoxy(0, 0);
    win_puts_centred(" Enter type to use");
    menu_begin_inline(ui_colour(COLOUR_QUERY_TEXT), ui_colour(COLOUR_INPUT_LINE),
                      ui_colour(COLOUR_QUERY_TEXT), MENU_VERTICAL, 21, 0);
    menu_item(0, 2, "        Normal", MENU_END, 'N', FLAVOUR_NORMAL, nullptr);
    menu_item(0, 3, "        Crash", MENU_END, 'C', FLAVOUR_CRASH, nullptr);
    menu_item(0, 4, "        Hold", MENU_END, 'H', FLAVOUR_HOLD, nullptr);
    menu_item(0, 5, "        Direct", MENU_END, 'D', FLAVOUR_DIRECT_CHOOSER, nullptr);
    menu_item(0, 6, "        Ignore", MENU_END, 'I', FLAVOUR_IGNORE, nullptr);
    menu_end();
    // The bar starts on Normal. Any key that closes the menu other than Enter gives -1, whatever
    // item the bar was on.
    uint16_t key = menu_run(FLAVOUR_NORMAL);
    win_close();
    return key == KEY_ENTER ? menu_chosen_value() : -1;
}
