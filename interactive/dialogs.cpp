// The address entry, the address confirmation against the nodelist and the
// flavour chooser.
#include "interactive/dialogs.h"

#include <cstdio>
#include <cstring>

#include "interactive/interactive.h"
#include "interactive/screens.h"
#include "nodelist/v7.h"
#include "tui/form.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

FtnAddress last_address;
int last_address_set = 0;
int address_picked = 0;
void (*address_list_key)() = browse_nodelist;

namespace {

const char kAddressTemplate[] = "***********************************************";  // 47
static_assert(sizeof kAddressTemplate == 48);

}  // namespace

void last_address_init() {
    if (last_address_set) return;
    last_address_set = 1;
    if (interactive_start_address(&last_address)) return;
    memset(&last_address, 0, sizeof last_address);
    FtnAddress first;
    if (zone_list && alist_first(zone_list, &first)) {
        last_address = first;
        last_address.net = first.zone;
        last_address.node = 0;
        last_address.point = 0;
    }
}

int enter_address(FtnAddress* out) {
    last_address_init();
    address_picked = 0;
    win_open(11, 16, 15, 76, ' ', ui_colour(COL_QUERY_TEXT), 2, ui_colour(COL_QUERY_BORDER), 2, 8,
             "\xB5 Address \xC6");
    win_border_text("\xB5 F2 for list \xC6", 2, 23, ui_colour(COL_QUERY_BORDER));
    char text[sizeof kAddressTemplate] = {};
    char proposal[80];
    addr_format(proposal, &last_address, 1);
    memcpy(text, proposal, strnlen(proposal, sizeof text - 1));
    form_begin(ui_colour(COL_QUERY_TEXT), ui_colour(COL_INPUT_LINE));
    form_hotkey(KEY_F2, address_list_key);
    win_puts_at(1, 1, ui_colour(COL_HEADINGS), "Address : ");
    form_field(11, 1, FIELD_REPLACE, 0, text, kAddressTemplate);
    if (form_run() == 1) {
        // The text is taken as it reads: what is no address leaves zeros
        // from where the reading stopped, which the nodelist then refuses.
        size_t n = strlen(text);
        while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
        const char* start = text;
        while (*start == ' ') ++start;
        addr_parse(start, out);
        addr_fill_domain(out);
        win_close();
        last_address = *out;
        return 0;
    }
    win_close();
    if (address_picked) {
        *out = last_address;
        return 0;
    }
    return -1;
}

void show_node_info(const FtnAddress* address) {
    V7Record record{};
    char system[V7_SYSTEM_NAME_SIZE] = "", sysop[V7_SYSOP_NAME_SIZE] = "";
    v7_lookup(address, &record, system, sysop, nullptr, nullptr, nullptr);
    win_open(10, 21, 33, 74, ' ', ui_colour(COL_INFO_TEXT), 2, ui_colour(COL_INFO_BORDER), 2, 8,
             nullptr);
    win_puts("\n");
    char line[120];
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
        char c = static_cast<char>(key & 0xFF);
        return (key == KEY_ESC || c == 'N' || c == 'n') ? 0 : 1;
    }
    win_open(10, 21, 33, 74, ' ', 0x4F, 1, 0x4E, 2, 8, nullptr);
    win_puts("\n\n");
    win_puts_centred("WARNING");
    win_puts("\n");
    win_puts_centred("The given address is not listed");
    win_puts("\n");
    win_puts_centred("in the Nodelist");
    win_puts("\n");
    win_puts("\n");
    win_puts_centred("Are you sure? (y/N)");
    win_puts("\n");
    win_puts("\n");
    uint16_t key = kbd_getkey();
    win_close();
    char c = static_cast<char>(key & 0xFF);
    return (c == 'Y' || c == 'y') ? 1 : 0;
}

int choose_flavour() {
    win_open(10, 20, 20, 43, ' ', ui_colour(COL_HEADINGS), 2, ui_colour(COL_QUERY_BORDER), 2, 8,
             nullptr);
    win_gotoxy(0, 0);
    win_puts_centred(" Enter type to use");
    menu_begin_inline(ui_colour(COL_QUERY_TEXT), ui_colour(COL_INPUT_LINE),
                      ui_colour(COL_QUERY_TEXT), MENU_VERTICAL, 21, 0);
    menu_item(0, 2, "        Normal", MENU_END, 'N', 0x0000, nullptr);
    menu_item(0, 3, "        Crash", MENU_END, 'C', 0x0002, nullptr);
    menu_item(0, 4, "        Hold", MENU_END, 'H', 0x0200, nullptr);
    menu_item(0, 5, "        Direct", MENU_END, 'D', 0x0010, nullptr);
    menu_item(0, 6, "        Ignore", MENU_END, 'I', 0x0040, nullptr);
    menu_end();
    uint16_t key = menu_run(0);
    win_close();
    return key == KEY_ESC ? -1 : menu_chosen_value();
}
