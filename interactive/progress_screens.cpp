// Poll Node, Progress, the progress screen and Directories. A progress file
// (BinkleyTerm layout) records a node's failed calls: the failed attempts
// as two bytes (signed 16-bit, little-endian) in the file, the failed
// connects as the last hexadecimal digit of its name ("<base>.$$<digit>").
// Directories makes a boss node's point directory and a new zone directory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/config.h"
#include "interactive/dialogs.h"
#include "interactive/interactive.h"
#include "interactive/screens.h"
#include "outbound/busy.h"
#include "outbound/naming.h"
#include "outbound/operations.h"
#include "outbound/scan.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tui/form.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

enum { ITEM_POINT_DIR = 100, ITEM_ZONE_DIR = 101, MAX_CONNECTS = 15 };

bool adept_layout() { return cfg_current() && cfg_current()->adept; }

// Writes the attempts as the whole content of the progress file; 0, or
// the errno of the failure.
int write_attempts(const char* path, int attempts) {
    uint8_t bytes[2];
    put_le16(bytes, static_cast<uint16_t>(attempts));
    int rc = fs_replace(path, [&](FILE* out) { return fs_write(bytes, 1, 2, out) == 2; });
    return rc == 0 ? 0 : (fs_last_error() ? fs_last_error() : EIO);
}

// A three-window close for the Progress dialog.
void close_three() {
    win_close();
    win_close();
    win_close();
}

// Writes `prompt` into the query window and edits `value` (template
// `tmpl`) at `column`, `row`; false when the field was left by any key but
// Enter.
bool ask_field(const char* prompt, const char* tmpl, char* value, int column, int row) {
    win_puts(prompt);
    return field_edit(tmpl, value, column, row, ui_colour(COL_QUERY_TEXT), FIELD_EMPTY, nullptr) ==
           KEY_ENTER;
}

// Asks for a count of up to three digits after `prompt` on `row` of the
// Progress dialog and shows it there; -1 when the field was left by any key
// but Enter.
int ask_count(const char* prompt, int row) {
    char text[4] = "";
    if (!ask_field(prompt, "000", text, 35, row)) return -1;
    win_printf_at(35, row, ui_colour(COL_QUERY_TEXT), "%-3s\n", text);
    return atoi(text);
}

}  // namespace

void poll_node(Session& session) {
    hide_main_menu();
    FtnAddress address{};
    if (!ask_destination(session, " Creating System Poll ", &address, true)) return;
    char text[96];
    addr_format(text, &address, 1);
    poll_and_report(&address, text, " No poll for %s: %s ",
                    " %s: mail is waiting, the mailer will call ", " Poll made for %s ");
    win_close();
    win_close();
}

void create_progress(Session& session) {
    if (adept_layout()) {
        message_box(" Cannot create AdeptXBBS progress types");
        return;
    }
    hide_main_menu();
    FtnAddress address{};
    if (!ask_destination(session, " Creating System Progress Report ", &address, true)) return;
    win_close();
    char text[160];
    snprintf(text, sizeof text, " Creating progress for %d:%d/%d.%d@%s ", address.zone, address.net,
             address.node, address.point, address.domain);
    status_box(text);
    win_open({.at = {12, 18, 35, 76},
              .attribute = ui_colour(COL_QUERY_TEXT),
              .border = {1, ui_colour(COL_QUERY_BORDER)},
              .shadow = {2, 8},
              .title = "\264 Creating Progress \303"});
    win_puts("\n");
    int attempts = ask_count(" Enter number of failed Attempts : ", 1);
    int connects = attempts < 0 ? -1 : ask_count(" Enter number of failed Connects : ", 2);
    if (connects < 0) {
        close_three();
        return;
    }
    connects = std::min(connects, static_cast<int>(MAX_CONNECTS));
    char base[OUTBOUND_PATH];
    if (!outbound_base(&address, base, 1)) {
        message_box(" Cannot open progress file for this node");
        close_three();
        return;
    }
    std::string path = std::string(base) + ".$$" + hex_digit(connects);
    path.back() = static_cast<char>(tolower(path.back()));
    int error;
    {
        BusyHold hold(&address);
        error = hold.held == 2 ? ECANCELED : write_attempts(path.c_str(), attempts);
    }
    if (error)
        message_boxf(" Cannot open progress file for this node: %s ", fs_error_text(error).c_str());
    close_three();
}

void progress_screen(OutboundEntry* entry) {
    FILE* f = fs_fopen(entry->path, "rb");
    if (!f) {
        message_box(" Can't open file!");
        return;
    }
    uint8_t bytes[2] = {0, 0};
    // A file shorter than two bytes counts as no failed attempts.
    if (fread(bytes, 1, 2, f) != 2) bytes[0] = bytes[1] = 0;
    fclose(f);
    int attempts = static_cast<int16_t>(get_le16(bytes));
    size_t length = strlen(entry->path);
    // The last digit of "$$x" counts the failed connects; no digit counts 0.
    long digit = length ? hex_parse(std::string_view(entry->path + length - 1, 1)) : -1;
    int connects = digit < 0 ? 0 : static_cast<int>(digit);

    uint8_t info = ui_colour(COL_FV_INFORMATION);
    win_open({.at = {10, 14, 3, 77},
              .attribute = info,
              .border = {1, ui_colour(COL_FV_BORDER)},
              .shadow = {2, 8},
              .title = "\264 Progress Report \303"});
    for (;;) {
        win_clear();
        char text[160];
        snprintf(text, sizeof text, " %s : %d Attempts and %d Connects.", entry->board_name,
                 attempts, connects);
        win_puts_centred(text);
        win_puts("\n");
        win_puts_centred("Reset? ((A)ttempts/(C)onnects/(N)o) : ");
        uint8_t key = static_cast<uint8_t>(kbd_getkey() & 0xFF);
        bool reset_attempts = key == 'A' || key == 'a';
        if (!reset_attempts && key != 'C' && key != 'c') break;
        win_puts("\r                                                 \r");
        win_puts_centred(reset_attempts ? "Enter New Attempts Value (0 to delete) : "
                                        : "Enter New Connects Value (0 to delete) : ");
        // Room for every value the two bytes hold; Esc leaves the file as it was.
        char value[16];
        snprintf(value, sizeof value, "%d", reset_attempts ? attempts : connects);
        if (field_edit(reset_attempts ? "00000" : "00", value, 56, 1, info, FIELD_EMPTY, nullptr) !=
            KEY_ENTER)
            continue;
        long number = atol(value);
        if (number > INT16_MAX) {
            message_box(" Attempts run from 0 to 32767 ");
            continue;
        }
        BusyHold hold(entry->path);
        if (hold.held == 2) {  // the wait for the mailer's flag was cancelled
            message_boxf(" %s not changed: %s ", fs_basename(entry->path).c_str(),
                         fs_reason().c_str());
            continue;
        }
        if (reset_attempts) {
            attempts = static_cast<int>(number);
            int error = 0;
            if (attempts > 0 || connects != 0)
                error = write_attempts(entry->path, attempts);
            else if (fs_remove(entry->path) != 0)
                error = fs_last_error();
            if (error)
                message_boxf(" Can't change %s: %s ", fs_basename(entry->path).c_str(),
                             fs_error_text(error).c_str());
        } else {
            connects = static_cast<int>(std::min(number, long{MAX_CONNECTS}));
            if (connects > 0 || attempts != 0) {
                std::string renamed = entry->path;
                renamed.back() = static_cast<char>(tolower(hex_digit(connects)));
                if (renamed == entry->path) continue;
                if (renamed.size() < sizeof entry->path &&
                    fs_rename(entry->path, renamed.c_str()) == 0)
                    memcpy(entry->path, renamed.c_str(), renamed.size() + 1);
                else
                    message_boxf(" Can't rename %s: %s ", fs_basename(entry->path).c_str(),
                                 fs_reason().c_str());
            } else if (fs_remove(entry->path) != 0) {
                message_boxf(" Can't remove %s: %s ", fs_basename(entry->path).c_str(),
                             fs_reason().c_str());
            }
        }
    }
    entry_take_stamp(entry);  // the counters were shown whole
    win_close();
}

namespace {

void create_point_directory(Session& session) {
    hide_main_menu();
    FtnAddress address{};
    if (!ask_destination(session, " Creating Point directory ", &address, true)) return;
    // Only a boss node has a point directory.
    if (address.point == 0) {
        char base[OUTBOUND_PATH];
        if (!outbound_base(&address, base, 0)) {
            message_boxf(" No outbound directory for zone %d of %s ", address.zone, address.domain);
        } else {
            std::string name = std::string(base) + ".PNT";
            if (fs_mkdir(name.c_str()) != 0)
                message_boxf(" Can't create %s: %s ", fs_basename(name.c_str()).c_str(),
                             fs_reason().c_str());
        }
    }
    win_close();
    win_close();
}

// The Create Zone box from column `left`, with one field after `prompt`;
// false when it was left by any key but Enter (the box stays open).
bool ask_in_zone_box(int left, const char* prompt, const char* tmpl, char* value) {
    win_open({.at = {13, 16, left, 66},
              .attribute = ui_colour(COL_QUERY_TEXT),
              .border = {1, ui_colour(COL_QUERY_BORDER)},
              .shadow = {2, 8},
              .title = "\264 Create Zone \303"});
    return ask_field(prompt, tmpl, value, 26, 0);
}

void create_zone_directory() {
    hide_main_menu();
    status_box(" Creating new zone directory");
    char domain[9] = "";
    if (!ask_in_zone_box(25, " Domain of the new zone : ", "llllllll", domain)) {
        close_three();
        return;
    }
    win_close();
    win_close();
    while (domain[0] && domain[strlen(domain) - 1] == ' ') domain[strlen(domain) - 1] = '\0';
    const DomainEntry* entry = cfg_current() ? cfg_current()->domains : nullptr;
    while (entry && !text_iequal(entry->name, domain)) entry = entry->next;
    if (!entry) {
        message_boxf(" No domain '%s' in the configuration ", domain);
        win_close();
        return;
    }
    char status[80];
    snprintf(status, sizeof status, " Creating new zone for domain '%s' ", entry->name);
    status_box(status);
    char zone_text[4] = "";
    if (!ask_in_zone_box(30, " Enter New zone number : ", "000", zone_text)) {
        close_three();
        return;
    }
    int zone = atoi(zone_text);
    char name[200];
    snprintf(name, sizeof name, "%s.%03x", entry->outbound, zone);
    if (zone < 1)
        message_box(" Unable to create Directory! Zones start at 1");
    else if (fs_is_dir(name))
        message_boxf(" Unable to create Directory! %s exists ", fs_basename(name).c_str());
    else if (fs_mkdir(name) != 0)
        message_boxf(" Unable to create Directory! %s: %s ", fs_basename(name).c_str(),
                     fs_reason().c_str());
    else
        message_box(" Directory Created!");
    close_three();
}

}  // namespace

void directories_menu(Session& session) {
    if (adept_layout()) {
        message_box(" This is a Binkley option only");
        return;
    }
    Menu menu;
    menu_begin(menu, {.window = {.at = {8, 12, 10, 38},
                                 .attribute = ui_colour(COL_MENU_TEXT),
                                 .border = {1, ui_colour(COL_MENU_BORDER)},
                                 .shadow = {2, 8}},
                      .bar_attribute = ui_colour(COL_MENU_BAR),
                      .hot_attribute = ui_colour(COL_MENU_SELECT),
                      .item_width = 26,
                      .indent = 2});
    menu_item(menu, 0, 0, "Create Point Directory", MENU_END, 'P', ITEM_POINT_DIR);
    menu_item(menu, 0, 1, "Create Zone Directory", MENU_END, 'Z', ITEM_ZONE_DIR);
    menu_end(menu);
    if (menu_run(menu, ITEM_POINT_DIR) != KEY_ENTER) return;
    if (menu_chosen_value(menu) == ITEM_POINT_DIR)
        create_point_directory(session);
    else
        create_zone_directory();
}
