// The address entry, the address confirmation against the nodelist and the
// flavour chooser.
#include "interactive/dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/config.h"
#include "interactive/interactive.h"
#include "interactive/screens.h"
#include "nodelist/v7.h"
#include "outbound/naming.h"
#include "outbound/operations.h"
#include "tui/form.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

const char kAddressTemplate[] = "***********************************************";  // 47
static_assert(sizeof kAddressTemplate == 48);

}  // namespace

// Runs at most once per session: the flag is set before anything is tried, so a session with no
// start address and no zone list keeps the zeroed address and does not try again. A start address,
// when there is one, is kept as it is. Otherwise the first zone of zone_list becomes the proposal;
// for zone 2 that is 2:2/0.0.
void last_address_init(Session& session) {
    FtnAddress& last_address = session.last_address;
    if (session.last_address_set) return;
    session.last_address_set = true;
    if (interactive_start_address(session, &last_address)) return;
    memset(&last_address, 0, sizeof last_address);
    FtnAddress first;
    if (zone_list && alist_first(zone_list, &first)) {
        last_address = first;
        last_address.net = first.zone;
        last_address.node = 0;
        last_address.point = 0;
    }
}

bool address_from_text(const char* text, AddressUse use, FtnAddress* out, std::string& why) {
    std::string trimmed = text;
    // For a text of only blanks, find_first_not_of gives npos and the whole string is erased.
    // find_last_not_of then also gives npos, and npos + 1 wraps to 0, so the empty text reaches
    // the parser.
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    FtnAddress a{};
    const char* reason = nullptr;
    if (!addr_parse_whole(trimmed.c_str(), &a, 0, &reason)) {
        why = reason;
        return false;
    }
    if (a.zone == 0) {
        why = "zone 0 is no zone";
        return false;
    }
    // Only the pair is refused: 2:0/5 and 2:5/0 both pass.
    if (a.net == 0 && a.node == 0) {
        why = "net and node 0 name no system";
        return false;
    }
    // The typed domain must match a configured one, ignoring case. With no domain typed,
    // addr_fill_domain supplies one below.
    if (a.domain[0]) {
        const ConfigRecord* config = cfg_current();
        const DomainEntry* d = config ? config->domains : nullptr;
        while (d && !text_iequal(d->name, a.domain)) d = d->next;
        if (!d) {
            why = std::string("no domain ") + a.domain + " is configured";
            return false;
        }
    }
    addr_fill_domain(&a);
    // `out` is written only when every check passed, so on any refusal the caller's address is
    // left untouched.
    if (use == ADDRESS_OUTBOUND && !outbound_can_name(&a, why)) return false;
    *out = a;
    return true;
}

int enter_address(Session& session, FtnAddress* out, AddressUse use) {
    last_address_init(session);
    FtnAddress& last_address = session.last_address;
    // Cleared so that a pick from an earlier dialog does not count as a pick in this one.
    session.address_picked = false;
    win_open({.at = {11, 16, 15, 76},
              .attribute = ui_colour(COL_QUERY_TEXT),
              .border = {2, ui_colour(COL_QUERY_BORDER)},
              .shadow = {2, 8},
              .title = "\xB5 Address \xC6"});
    win_border_text("\xB5 F2 for list \xC6", 2, 23, ui_colour(COL_QUERY_BORDER));
    char text[sizeof kAddressTemplate] = {};
    char proposal[80];
    addr_format(proposal, &last_address, 1);
    // At most 47 bytes are copied into the zeroed buffer, so the field text always keeps its
    // terminating zero.
    memcpy(text, proposal, strnlen(proposal, sizeof text - 1));
    // Asked again until the text is an address or the entry is left.
    for (;;) {
        Form form;
        form_begin(form, ui_colour(COL_QUERY_TEXT), ui_colour(COL_INPUT_LINE));
        // F2 hands the form to the session's list key. The loop below expects that a pick sets
        // address_picked and leaves the chosen system in last_address.
        form_hotkey(form, KEY_F2, [&] { session.address_list_key(session, &form); });
        win_puts_at(1, 1, ui_colour(COL_HEADINGS), "Address : ");
        form_field(form, 11, 1, FIELD_REPLACE, 0, text, kAddressTemplate);
        std::string why;
        // A run that does not end with 1 and has no pick ends the dialog: the window is closed and
        // -1 is returned.
        if (form_run(form) != 1) {
            if (!session.address_picked) break;
            // A system picked in the nodelist browser: the outbound may
            // still have no directory for its zone.
            if (use == ADDRESS_LOOKUP || outbound_can_name(&last_address, why)) {
                win_close();
                *out = last_address;
                return 0;
            }
            // The refused pick is put into the field, so the user can change it while the message
            // box gives the reason.
            session.address_picked = false;
            char picked[96];
            addr_format(picked, &last_address, 1);
            memset(text, 0, sizeof text);
            memcpy(text, picked, strnlen(picked, sizeof text - 1));
            message_boxf(" %s ", why.c_str());
            continue;
        }
        if (address_from_text(text, use, out, why)) {
            win_close();
            // Only a typed address that was accepted becomes the proposal for the next entry.
            last_address = *out;
            return 0;
        }
        std::string shown = text;
        shown.erase(shown.find_last_not_of(' ') + 1);
        // A long text is cut for the message box. A 30-character text shows as its first 17
        // characters plus "...", 20 in all.
        if (shown.size() > 20) shown = shown.substr(0, 17) + "...";
        message_boxf(" %s: %s ", shown.c_str(), why.c_str());
    }
    win_close();
    return -1;
}

bool ask_destination(Session& session, const char* status, FtnAddress* address, bool confirm) {
    status_box(status);
    // Because of the short-circuit, the confirmation is asked only after an address was entered.
    if (enter_address(session, address) != 0 || (confirm && !confirm_address(address))) {
        win_close();
        win_close();
        return false;
    }
    return true;
}

void poll_and_report(const FtnAddress* address, const char* subject, const char* failed,
                     const char* waiting, const char* made) {
    PollResult poll;
    // A nonzero result shows `failed`, with poll.why as its second argument. Otherwise `waiting`
    // or `made` is shown, depending on whether the poll found mail already waiting.
    if (poll_create(address, FLAVOUR_CRASH, &poll) != 0)
        message_boxf(failed, subject, poll.why.c_str());
    else
        message_boxf(poll.waiting ? waiting : made, subject);
}

void show_node_info(const FtnAddress* address) {
    V7Record record{};
    char system[V7_SYSTEM_NAME_SIZE] = "", sysop[V7_SYSOP_NAME_SIZE] = "";
    // Only net, node and the two names are taken from the lookup. The other outputs are not asked
    // for.
    v7_lookup(address, &record, system, sysop, nullptr, nullptr, nullptr);
    win_open({.at = {10, 21, 33, 74},
              .attribute = ui_colour(COL_INFO_TEXT),
              .border = {2, ui_colour(COL_INFO_BORDER)},
              .shadow = {2, 8}});
    win_puts("\n");
    char line[120];
    // Zone, point and domain are printed from the given address; net and node come from the
    // nodelist record.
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
    // All outputs are null, so the call only tests whether the address is listed.
    if (v7_lookup(address, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        show_node_info(address);
        win_puts_centred("Correct? (Y/n) : ");
        uint16_t key = kbd_getkey();
        win_close();
        // Only the low byte is compared. An extended key such as 0x1400 has 0 there, so it counts
        // as yes.
        char c = static_cast<char>(key & 0xFF);
        return (key == KEY_ESC || c == 'N' || c == 'n') ? 0 : 1;
    }
    win_open({.at = {10, 21, 33, 74}, .attribute = 0x4F, .border = {1, 0x4E}, .shadow = {2, 8}});
    win_puts("\n\n");
    win_puts_centred("WARNING");
    win_puts("\n");
    win_puts_centred("The given address is not listed");
    win_puts("\n");
    win_puts_centred("in the Nodelist");
    win_puts("\n");
    // The address as it was read, so a typing error shows here.
    char read_as[96];
    addr_format_full(address, read_as);
    win_puts_centred(read_as);
    win_puts("\n");
    win_puts_centred("Are you sure? (y/N)");
    win_puts("\n");
    win_puts("\n");
    uint16_t key = kbd_getkey();
    win_close();
    char c = static_cast<char>(key & 0xFF);
    // The default here is no: only Y or y accepts an unlisted address.
    return (c == 'Y' || c == 'y') ? 1 : 0;
}

int choose_flavour() {
    // A row for each flavour below the title and a blank line.
    const int bottom = 15 + static_cast<int>(flavour_table().size());
    win_open({.at = {10, bottom, 20, 43},
              .attribute = ui_colour(COL_HEADINGS),
              .border = {2, ui_colour(COL_QUERY_BORDER)},
              .shadow = {2, 8}});
    win_gotoxy(0, 0);
    win_puts_centred(" Enter type to use");
    Menu menu;
    menu_begin_inline(menu, {.window = {.attribute = ui_colour(COL_QUERY_TEXT)},
                             .bar_attribute = ui_colour(COL_INPUT_LINE),
                             .hot_attribute = ui_colour(COL_QUERY_TEXT),
                             .item_width = 21});
    int row = 2;
    for (const FlavourInfo& f : flavour_table()) {
        std::string text = std::string(8, ' ') + f.word;
        // Each item shows the flavour's word indented by 8 blanks, answers to the table's key and
        // carries the flavour as its value.
        menu_item(menu, 0, row++, text.c_str(), MENU_END, f.key, f.flavour);
    }
    menu_end(menu);
    uint16_t key = menu_run(menu, 0);
    win_close();
    // Any ending key other than Esc returns the value of the item under the bar.
    return key == KEY_ESC ? -1 : menu_chosen_value(menu);
}
