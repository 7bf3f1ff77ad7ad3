// The node editor: everything the Version 7 nodelist holds about the system
// at last_address, and an edit mode for its phone number, password, modem
// bits and continuous-mail flag that writes the record back through the
// nodelist module (which keeps the data file and its index consistent).
#include <cstdio>
#include <cstring>
#include <string>

#include "interactive/dialogs.h"
#include "interactive/interactive.h"
#include "interactive/node_browser.h"
#include "interactive/screens.h"
#include "nodelist/v7.h"
#include "platform/file.h"
#include "tui/form.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// Keys of the view, and of the edit mode.
enum : uint16_t { KEY_ALT_E = 0x1200, KEY_ALT_L = 0x2600, KEY_ALT_S = 0x1F00 };
// ALT-1 to ALT-8 lie 0x0100 apart, so edit_key_reader turns a key 0x0200 past KEY_ALT_1 into
// (0x0200 >> 8) = 2 and toggles modem bit 1 << 2.
enum : uint16_t { KEY_ALT_C = 0x2E00, KEY_ALT_1 = 0x7800, KEY_ALT_8 = 0x7F00 };

// What the editor shows: the address it was looked up under and the outputs
// of that lookup.
struct ShownNode {
    // The key the texts and record were looked up under; edit_node looks it up again, and
    // load_node reloads it after a write.
    FtnAddress address;
    // Edit mode toggles node_flags and modem_type here directly, so the view shows a toggle as
    // soon as it is made.
    V7Record record;
    char system[V7_SYSTEM_NAME_SIZE];
    char sysop[V7_SYSOP_NAME_SIZE];
    char location[V7_LOCATION_SIZE];
    char password[V7_PASSWORD_SIZE];
    char phone[V7_PHONE_SIZE];
};

// The screen while it runs: the node shown and its two windows.
struct NodeEditor {
    ShownNode shown;
    // Rows 20 to 24 hold the key help; main_window (rows 4 to 20) holds the labels and values.
    Window* key_window;
    Window* main_window;
};

// win_clear and win_puts act on the raised window, so main_window is raised again at the end;
// show_node and load_node draw into whichever window is raised.
void show_keys(const NodeEditor& ed, const char* first, const char* second) {
    win_raise(ed.key_window);
    win_clear();
    win_puts(first);
    win_puts(second);
    win_raise(ed.main_window);
}

void show_view_keys(const NodeEditor& ed) {
    show_keys(ed, " [ALT-E] : Edit Current Node               [ALT-L] : Load new node\n",
              " [ALT-S] : Choose new node from list       [Esc]   : Exit from editor");
}

// Writes into the frame of the raised window, so it runs only while main_window is on top.
void mode_title(const char* title) { win_border_text(title, 1, 35, 0x0E); }

// Looks up `address` into the shown node and writes its address into the frame.
void load_node(ShownNode& shown, const FtnAddress* which) {
    FtnAddress copy = *which;  // `which` may be shown.address itself
    const FtnAddress* address = &copy;
    // Clearing the whole node first keeps no text of the previous node if the lookup leaves a
    // field unwritten.
    shown = ShownNode{};
    shown.address = copy;
    v7_lookup(address, &shown.record, shown.system, shown.sysop, shown.location, shown.password,
              shown.phone);
    // Thirty 0xCD bytes go over the old address first, so a shorter new address leaves no tail of
    // the old one in the frame.
    win_border_text(std::string(30, '\xCD').c_str(), 1, 2, 0x0E);
    char text[80];
    snprintf(text, sizeof text, "\265 %d:%d/%d.%d@%s \306", address->zone, address->net,
             address->node, address->point, address->domain);
    win_border_text(text, 1, 2, 0x0E);
}

void show_node_flags(const ShownNode& shown) {
    static constexpr struct {
        uint16_t bit;
        char word[18];
    } kFlags[] = {
        {V7_FLAG_HUB, "Hub, "},
        {V7_FLAG_HOST, "Net Host, "},
        {V7_FLAG_REGION, "Region Coord, "},
        {V7_FLAG_ZONE, "Zone Gate, "},
        {V7_FLAG_POINT, "Point System, "},
        {V7_FLAG_CM, "Continuous Mail, "},
    };
    std::string words;
    for (const auto& f : kFlags)
        if (shown.record.node_flags & f.bit) words += f.word;
    // Drops the ", " after the last word: Hub plus CM gives "Hub, Continuous Mail". An empty list
    // stays empty, and the 40-column padding overwrites a longer earlier list.
    if (words.size() >= 2) words.resize(words.size() - 2);
    win_printf_at(17, 11, 0x0F, "%-40s", words.c_str());
    char bits[9];
    // Bit 0x80 fills the first column and bit 0x01 the last, so ALT-1 toggles the rightmost mark.
    for (int i = 0; i < 8; ++i) bits[i] = (shown.record.modem_type & (0x80 >> i)) ? 'X' : '-';
    bits[8] = '\0';
    win_puts_at(17, 12, 0x0F, bits);
}

void show_node(const ShownNode& shown) {
    // The fixed widths pad each value so that a shorter value of a newly loaded node covers the
    // old one.
    win_printf_glyphs_at(17, 3, 0x0F, "%-40s", shown.system);
    win_printf_glyphs_at(17, 4, 0x0F, "%-40s", shown.sysop);
    win_printf_at(17, 5, 0x0F, "%-5d", shown.record.hub_or_point);
    win_printf_at(17, 6, 0x0F, "%-5u", unsigned{shown.record.call_cost});
    win_printf_glyphs_at(17, 7, 0x0F, "%-40s", shown.phone);
    win_printf_glyphs_at(17, 8, 0x0F, "%-10s", shown.password);
    win_printf_glyphs_at(17, 9, 0x0F, "%-60s", shown.location);
    // The record holds the rate in steps of 300: a stored 8 shows as 2400.
    win_printf_at(17, 10, 0x0F, "%-6d", shown.record.baud_rate * 300);
    show_node_flags(shown);
}

uint16_t edit_key_reader(ShownNode& shown) {
    uint16_t key = kbd_getkey();
    // ALT-S and F10 reach the form as KEY_CTRL_ENTER, the form's key for ending with the edits
    // kept.
    if (key == KEY_ALT_S || key == KEY_F10) return KEY_CTRL_ENTER;
    if (key == KEY_ALT_C) {
        shown.record.node_flags ^= V7_FLAG_CM;
        show_node_flags(shown);
        // 0 goes back to the form for a key already handled here.
        return 0;
    }
    if (key >= KEY_ALT_1 && key <= KEY_ALT_8) {
        shown.record.modem_type ^= static_cast<uint8_t>(1u << ((key - KEY_ALT_1) >> 8));
        show_node_flags(shown);
        return 0;
    }
    return key;
}

void cut_at_blank(char* text) {
    // Keeps the text before the first blank: "555 1234" becomes "555".
    if (char* blank = strchr(text, ' ')) *blank = '\0';
}

void edit_node(NodeEditor& ed) {
    ShownNode& shown = ed.shown;
    show_keys(ed, " [ALT-1] - [ALT-8] : Toggle Modem Flags      [ALT-C] : Toggle CM flag\n",
              " [ALT-S]/[F10]     : Exit and save changes   [Esc]   : Exit, losing changes");
    // The write-back rewrites the record read last: read the shown one again
    // (the browser may have read others since), keeping the texts shown.
    V7Record fresh{};
    // These buffers only receive the fresh lookup's texts; the shown texts stay as they were.
    char system[V7_SYSTEM_NAME_SIZE], sysop[V7_SYSOP_NAME_SIZE], location[V7_LOCATION_SIZE];
    char password[V7_PASSWORD_SIZE], phone[V7_PHONE_SIZE];
    if (!v7_lookup(&shown.address, &fresh, system, sysop, location, password, phone)) {
        message_box(" Node no longer in the nodelist: nothing edited");
        return;
    }
    // Only the record is replaced, so v7_write_record gets the record that was read last.
    shown.record = fresh;
    // Kept because the key reader toggles shown.record itself; Esc must put these back.
    uint16_t kept_flags = shown.record.node_flags;
    uint8_t kept_modem = shown.record.modem_type;

    static const char kPhoneTemplate[] = "**********************************";
    static const char kPasswordTemplate[] = "********";
    // The fields edit copies, so Esc leaves shown.phone and shown.password as they were.
    char phone_value[V7_PHONE_SIZE];
    char password_value[V7_PASSWORD_SIZE];
    snprintf(phone_value, sizeof phone_value, "%s", shown.phone);
    snprintf(password_value, sizeof password_value, "%s", shown.password);
    Form form;
    form_begin(form, 0x0F, 0x71);
    form_set_key_reader(form, [&shown] { return edit_key_reader(shown); });
    form_field(form, 17, 7, FIELD_REPLACE, 1, phone_value, kPhoneTemplate);
    form_field(form, 17, 8, FIELD_REPLACE, 2, password_value, kPasswordTemplate);
    if (!form_run(form)) {
        shown.record.node_flags = kept_flags;
        shown.record.modem_type = kept_modem;
        return;
    }
    cut_at_blank(phone_value);
    cut_at_blank(password_value);
    V7Record record = shown.record;
    // 1 means written; V7_WRITE_CHANGED means the record in the data file differs from the one
    // read; 0 means it is not in the index; any other value is reported with the file system's
    // reason.
    int written = v7_write_record(&record, password_value, phone_value);
    if (written != 1) {
        const char* name = strrchr(v7_base_path, '/');
        name = name ? name + 1 : v7_base_path;
        if (written == V7_WRITE_CHANGED)
            message_boxf(" Not saved: the record in %.30s.dat changed since it was read ", name);
        else
            message_boxf(" Can't write %.30s.dat: %s ", name,
                         written == 0 ? "record not in the index" : fs_reason().c_str());
        // After a failed write the node is loaded again, so the view drops the unsaved toggles and
        // shows what the file holds.
        load_node(shown, &shown.address);
        return;
    }
    // Reloading shows the record as written, with phone and password cut at their first blank.
    load_node(shown, &shown.address);
}

}  // namespace

void node_editor(Session& session) {
    NodeEditor ed{};
    ShownNode& shown = ed.shown;
    // The key window is opened first and the main window second; the two win_close calls at the
    // end shut them.
    ed.key_window = win_open({.at = {20, 24, 0, 80}, .attribute = 0x70, .border = {1, 0x70}});
    ed.main_window = win_open({.at = {4, 20, 0, 80}, .attribute = 0x0B, .border = {2, 0x0E}});
    show_view_keys(ed);
    last_address_init(session);
    FtnAddress& last_address = session.last_address;
    // Runs after show_view_keys has raised main_window, so the address goes into the main window's
    // frame.
    load_node(shown, &last_address);
    mode_title("\265 View \306");
    win_puts("\n");
    win_puts_centred("Pelto Nodelist Editor");
    win_puts("\n\n");
    // The ten labels, 16 characters each, sit on the rows show_node fills from column 17.
    static constexpr char kLabels[][17] = {
        "  Board Name   :", "  Sysop        :", "  Hub Node     :", "  Cost to Call :",
        "  Phone Number :", "  Password     :", "  Misc Info    :", "  Baud Rate    :",
        "  Node Flags   :", "  Modem  Flags :",
    };
    for (const char* label : kLabels) {
        win_puts(label);
        win_puts("\n");
    }
    show_node(shown);
    for (;;) {
        uint16_t key = kbd_getkey();
        if (key == KEY_ESC) break;
        if (key == KEY_ALT_E) {
            // A system name of "Unknown" is taken to mean that the lookup found nothing to edit.
            if (strcmp(shown.system, "Unknown") == 0) {
                // Nothing to edit: say whether the nodelist or the system is missing.
                std::string missing = nodelist_missing(shown.address.domain);
                char text[96];
                addr_format(text, &shown.address, 1);
                if (missing.empty())
                    message_boxf(" %s is not in the nodelist: nothing to edit ", text);
                else
                    message_boxf(" Nothing to edit: %s ", missing.c_str());
                continue;
            }
            mode_title("\265 Edit \306");
            edit_node(ed);
            mode_title("\265 View \306");
            show_view_keys(ed);
            show_node(shown);
        } else if (key == KEY_ALT_L) {
            FtnAddress address{};
            // Only a return of 0 replaces last_address and the shown node; otherwise both stay as
            // they were.
            if (enter_address(session, &address, ADDRESS_LOOKUP) == 0) {
                last_address = address;
                load_node(shown, &last_address);
                show_node(shown);
            }
        } else if (key == KEY_ALT_S) {
            browse_nodelist(session);
            // The browser sets address_picked only when a system is chosen; after Esc the node
            // shown stays.
            if (session.address_picked) {
                load_node(shown, &last_address);
                show_node(shown);
            }
        }
    }
    win_close();
    win_close();
}
