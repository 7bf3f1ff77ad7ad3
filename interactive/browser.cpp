// The outbound b. The list window shows 15 entries; the entry on row r
// is at position current - row + r. Deletions and flavour changes update
// the list in place, a redirect scans again.
#include "interactive/browser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/text.h"
#include "interactive/dialogs.h"
#include "interactive/interactive.h"
#include "interactive/screens.h"
#include "nodelist/v7.h"
#include "outbound/busy.h"
#include "outbound/operations.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/typeahead.h"
#include "tui/window.h"

namespace {

enum { LAST_ROW = BROWSER_ROWS - 1 };

const char kEmptyKeys[] = " Esc Back";

bool adept() {
    const ConfigRecord* config = cfg_current();
    return config && config->adept;
}

// The name of an outbound file without its directory: the boxes are too
// narrow for whole paths, and the list shows where the file belongs.
std::string file_name(const char* path) { return utf8_display_name(fs_basename(path)); }

// ": <reason>" of a failed file operation, or "" when there was no system
// error behind it (a refusal that is not a failure).
std::string failure_reason(const FsFailure& failure) {
    return failure.error ? ": " + fs_failure_text(failure) : std::string();
}

void show_no_mail() { win_puts_at(25, 5, ui_colour(COL_OB_COLUMN_HEADINGS), "** No mail **"); }

std::string keys_text();

// The keys of the list as it is now (an empty list takes only Esc and X).
void show_keys(const BrowserState& b) {
    if (b.status) status_line_show(b.status, b.last < 0 ? kEmptyKeys : keys_text().c_str());
}

// The characters of an address; none of them is a key of the browser.
bool address_char(char ch) {
    return (ch >= '0' && ch <= '9') || ch == ':' || ch == '/' || ch == '.';
}

void free_list(BrowserState& b) {
    free_entries(b.list);
    b.list = nullptr;
    b.index.clear();
    b.current = b.row = 0;
    b.last = -1;
}

void scan_and_index(BrowserState& b) {
    free_list(b);
    std::vector<std::string> unlisted;
    index_entries(b, scan_outbound(zone_list, browser_names, &unlisted));
    // What waits there is not in the list: say so rather than show less.
    for (const std::string& dir : unlisted)
        message_boxf_utf8(" Unable to list %s ", utf8_display_name(dir).c_str());
}

// Numbers the entries again after a change of the list, keeping the bar.
void renumber(BrowserState& b) {
    b.index.clear();
    int i = 0;
    for (OutboundEntry* e = b.list; e; e = e->next, ++i) {
        e->index = i;
        b.index.push_back(e);
    }
    b.last = i - 1;
}

OutboundEntry* at(const BrowserState& b, int position) {
    if (position < 0 || position > b.last) return nullptr;
    return b.index[static_cast<size_t>(position)];
}

void draw_at(const BrowserState& b, int position, int row, bool highlighted) {
    if (const OutboundEntry* e = at(b, position)) draw_entry(e, row, highlighted);
}

// Moves the bar to `position` on `row` of the page as it stands.
void bar_to(BrowserState& b, int position, int row) {
    draw_at(b, b.current, b.row, false);
    b.current = position;
    b.row = row;
    draw_at(b, b.current, b.row, true);
}

void unlink_entry(BrowserState& b, OutboundEntry* entry) {
    OutboundEntry** link = &b.list;
    while (*link && *link != entry) link = &(*link)->next;
    if (*link) *link = entry->next;
    delete entry;
}

// After the entry at the bar was unlinked: close the gap on the screen.
void close_up(BrowserState& b) {
    renumber(b);
    int& current = b.current;
    int& row = b.row;
    if (current <= b.last) {
        if (row < LAST_ROW) {
            win_scroll_region_up(row + 1, LAST_ROW, 0, 76);
            draw_at(b, current - row + LAST_ROW, LAST_ROW, false);
        }
        draw_at(b, current, row, true);
        return;
    }
    if (b.last < 0) {
        win_clear();
        current = row = 0;
        return;
    }
    if (row < current) {
        if (row > 0) win_scroll_region_down(0, row - 1, 0, 76);
        draw_at(b, current - row - 1, 0, false);
        --current;
    } else {
        win_puts_at(0, row, ui_colour(COL_OB_COLUMN_HEADINGS), std::string(78, ' ').c_str());
        --current;
        --row;
    }
    draw_at(b, current, row, true);
}

// The red Yes/No question of the deletions; true for Yes.
bool ask_delete(int column, int row) { return ask_yes_no(column, row, 0x4F, 0x4E, false); }

// One line of a text file, however long, without its line end; false at
// the end of the file.
bool read_line(FILE* f, std::string& line) {
    if (!fs_read_line(f, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool marked(const std::string& line) { return flow_line_after_send(line) != 0; }

void do_marked_line(const std::string& line) {
    if (flow_line_carry_out(line) == 0) return;
    if (flow_line_after_send(line) == FLOW_DELETE)
        message_box(" Warning : unlink in delete failed! (Press return)");
    else
        message_box(" Warning : fopen failed!");
}

// The name of the file `entry` would move to at `address`, or "" (reported).
std::string redirect_target(const OutboundEntry* entry, const FtnAddress* address, int flavour) {
    char target[OUTBOUND_PATH];
    if (adept()) {
        char letter = entry->kind == KIND_PACKET_MAIL
                          ? ADEPT_LETTER_PACKET
                          : flavour_letter(static_cast<Flavour>(flavour));
        if (!adept_name(address, target, letter)) {
            message_boxf(" Not moved: %s ", outbound_name_refusal(address).c_str());
            return "";
        }
        return target;
    }
    if (!outbound_base(address, target, 1)) {
        message_box(" Unable to change Binkley directory");
        return "";
    }
    char ext[4];
    flavour_ext(static_cast<Flavour>(flavour), ext, kind_is_flow(entry->kind) ? 0 : 1);
    return std::string(target) + "." + ext;
}

// An entry's address as the list shows it, with or without the zone.
std::string address_text(const OutboundEntry* e, bool zone) {
    char text[48];
    if (zone)
        snprintf(text, sizeof text, "%d:%d/%d.%d", e->address.zone, e->address.net, e->address.node,
                 e->address.point);
    else
        snprintf(text, sizeof text, "%d/%d.%d", e->address.net, e->address.node, e->address.point);
    return text;
}

// The first position whose address starts with `typed`, or -1. A text
// without a colon that starts no zone is taken as net/node.point.
int find_address(const BrowserState& b, const std::string& typed) {
    for (bool zone : {true, false}) {
        if (!zone && typed.find(':') != std::string::npos) break;
        for (int position = 0; position <= b.last; ++position)
            if (typeahead_matches(address_text(at(b, position), zone), typed)) return position;
    }
    return -1;
}

// Puts the bar on `position`: on the page shown when it is there, else on
// a page that starts with it (or ends with the last entry).
void jump_to(BrowserState& b, int position) {
    int first = b.current - b.row;
    if (position >= first && position <= first + LAST_ROW) {
        bar_to(b, position, position - first);
        return;
    }
    int start = position + LAST_ROW > b.last ? b.last - LAST_ROW : position;
    if (start < 0) start = 0;
    b.current = position;
    b.row = position - start;
    draw_page(b, start);
}

// Type-ahead of an address; true when the key was part of it.
bool type_address(BrowserState& b, uint16_t key) {
    bool had = !b.typed.text.empty();
    if (!typeahead_key(&b.typed, key, sys_monotonic_ms(), address_char)) {
        if (had) show_keys(b);
        return false;
    }
    int position = b.typed.text.empty() ? -1 : find_address(b, b.typed.text);
    if (position >= 0 && position != b.current) jump_to(b, position);
    if (b.status)
        status_line_typed(b.status, keys_text().c_str(), "Go to node: ", b.typed.text.c_str(),
                          position >= 0 || b.typed.text.empty());
    return true;
}

}  // namespace

void browser_names(const FtnAddress* address, char* board_name, char* sysop_name) {
    char system[V7_SYSTEM_NAME_SIZE] = "", sysop[V7_SYSOP_NAME_SIZE] = "";
    if (!v7_lookup(address, nullptr, system, sysop, nullptr, nullptr, nullptr)) {
        strcpy(system, "Unknown");
        strcpy(sysop, "Unknown");
    }
    snprintf(board_name, SCAN_NAME_SIZE, "%s", system);
    snprintf(sysop_name, SCAN_NAME_SIZE, "%s", sysop);
}

std::string kind_text(int kind) {
    const char* word = kind_flavour_word(kind);
    if (!word) return std::string(*kind_contents(kind) ? "    " : "") + kind_contents(kind);
    return text_format("%-11s%s", word, kind_contents(kind));
}

uint8_t kind_colour(int kind) { return ui_colour(static_cast<UiColour>(kind_colour_slot(kind))); }

void index_entries(BrowserState& b, OutboundEntry* list) {
    b.list = list;
    renumber(b);
    b.current = b.row = 0;
}

void draw_entry(const OutboundEntry* e, int row, bool highlighted) {
    char address[48];
    snprintf(address, sizeof address, " %d:%d/%d.%d", e->address.zone, e->address.net,
             e->address.node, e->address.point);
    uint8_t bar = ui_colour(COL_OB_SELECTION_BAR);
    win_printf_at(0, row, highlighted ? bar : ui_colour(COL_OB_ADDRESSES), "%-20s", address);
    win_printf_glyphs_at(20, row, highlighted ? bar : ui_colour(COL_OB_BOARD_NAMES), "%-40.40s",
                         e->board_name);
    win_printf_at(60, row, highlighted ? bar : kind_colour(e->kind), "%-18s",
                  kind_text(e->kind).c_str());
}

int draw_page(const BrowserState& b, int first) {
    win_clear();
    int position = first;
    for (int row = 0; row < BROWSER_ROWS && position <= b.last; ++row, ++position)
        draw_at(b, position, row, position == b.current);
    return position <= b.last ? position : -1;
}

void move_bar(BrowserState& b, uint16_t key) {
    int& current = b.current;
    int& row = b.row;
    const int last = b.last;
    switch (key) {
    case KEY_DOWN:
        if (current >= last) return;
        draw_at(b, current, row, false);
        ++current;
        if (row == LAST_ROW)
            win_scroll_up();
        else
            ++row;
        draw_at(b, current, row, true);
        return;
    case KEY_UP:
        if (current <= 0) return;
        draw_at(b, current, row, false);
        --current;
        if (row == 0)
            win_scroll_down();
        else
            --row;
        draw_at(b, current, row, true);
        return;
    case KEY_PGDN:
        if (row != LAST_ROW) {
            int target = current + LAST_ROW - row;
            if (target > last) target = last;
            bar_to(b, target, row + target - current);
        } else if (current < last) {
            int old = current;
            bool more = old + BROWSER_ROWS < last;
            if (more) {
                current = old + BROWSER_ROWS;
            } else {
                current = last;
                row = last - old - 1;
            }
            draw_page(b, old + 1);
        }
        return;
    case KEY_PGUP:
        if (row != 0) {
            bar_to(b, current - row, 0);
        } else if (current > 0) {
            current = current - BROWSER_ROWS < 0 ? 0 : current - BROWSER_ROWS;
            draw_page(b, current);
        }
        return;
    case KEY_HOME:
        if (current <= 0) return;
        current = row = 0;
        draw_page(b, 0);
        return;
    case KEY_END:
        if (current >= last) return;
        if (last <= current + LAST_ROW - row) {
            bar_to(b, last, row + last - current);
        } else {
            current = last;
            row = LAST_ROW;
            draw_page(b, last - LAST_ROW);
        }
        return;
    default: return;
    }
}

void check_marked_files(const OutboundEntry* entry) {
    FileHandle f(fs_fopen(entry->path, "r"));
    if (!f) {
        message_box(" Warning : Can't open attach!");
        return;
    }
    std::string line;
    bool found = false;
    while (!found && read_line(f.get(), line)) found = marked(line);
    if (!found) return;
    win_open({.at = {10, 14, 17, 64}, .attribute = 0x4F, .border = {1, 0x4E}, .shadow = {2, 8}});
    win_puts(" File(s) marked Truncate and/or Delete found\n");
    win_puts("     Truncate and/or Delete? : ");
    bool yes = ask_delete(31, 1);
    win_close();
    if (!yes) return;
    do {
        if (marked(line)) do_marked_line(line);
    } while (read_line(f.get(), line));
}

int delete_entry(BrowserState& b) {
    OutboundEntry* entry = at(b, b.current);
    if (!entry) return 0;
    if (b.ask_first) {
        char text[80];
        snprintf(text, sizeof text, " Deleting entry for %d/%d.%d ", entry->address.net,
                 entry->address.node, entry->address.point);
        status_box(text);
        win_open(
            {.at = {11, 14, 25, 55}, .attribute = 0x4F, .border = {1, 0x4E}, .shadow = {2, 8}});
        win_puts(" Really Delete? : ");
        bool yes = ask_delete(18, 0);
        win_close();
        win_close();
        if (!yes) return 0;
    }
    // The mailer may be sending the file and the packer appending to it:
    // the node's flag is held while it goes, and a file that changed since
    // the list showed it stays, so nothing is lost that was never shown.
    BusyHold hold(entry->path);
    if (hold.held != 1) {
        message_boxf(" Not deleted: %s is busy ", file_name(entry->path).c_str());
        return 0;
    }
    if (fs_exists(entry->path) && !entry_unchanged(entry)) {
        message_boxf(" Not deleted: %s changed since it was listed ",
                     file_name(entry->path).c_str());
        entry_take_stamp(entry);  // said now: Del again deletes it as it is
        return 0;
    }
    if (b.ask_first && kind_is_flow(entry->kind) && entry->kind != KIND_IGNORE_FILES)
        check_marked_files(entry);
    if (fs_remove(entry->path) != 0) {
        int reason = fs_last_error();
        if (fs_exists(entry->path)) {
            message_boxf_utf8(" Can't delete %s: %s ", file_name(entry->path).c_str(),
                              fs_error_text(reason).c_str());
            return 0;
        }
    }
    unlink_entry(b, entry);
    return 1;
}

namespace {

// The current entry when its flavour may change, else null (said in a box).
OutboundEntry* flavoured_entry(const BrowserState& b) {
    OutboundEntry* entry = at(b, b.current);
    if (!entry) return nullptr;
    if (entry->kind == KIND_REQUEST) {
        message_box(" Can't change Request flavour");
        return nullptr;
    }
    if (entry->kind == KIND_PROGRESS) {
        message_box(" Can't change Progress flavour");
        return nullptr;
    }
    if (entry->kind == KIND_PACKET_MAIL || entry->kind == KIND_ARCHIVED_MAIL) {
        message_box(" Can't change AdeptXBBS mail types");
        return nullptr;
    }
    return entry;
}

void set_entry_flavour(OutboundEntry* entry, Flavour flavour) {
    int mail = kind_is_flow(entry->kind) ? 0 : 1;
    // The file stays where it was when the change was refused (a damaged
    // packet, a full disk, a zone directory that cannot be named): the list
    // keeps showing it as it is.
    OutboundMove move = flavour_change_file(entry->path, flavour, mail);
    if (!move.done) {
        message_boxf_utf8(" Flavour not changed: %s%s ", file_name(entry->path).c_str(),
                          failure_reason(move.failure).c_str());
        return;
    }
    snprintf(entry->path, sizeof entry->path, "%s", move.path.c_str());
    const FlavourInfo& chosen = flavour_info(flavour);
    entry->kind = static_cast<OutboundKind>(mail ? chosen.packet_kind : chosen.flow_kind);
    // Appended to a file of the new name, the entry now stands for both.
    entry_take_stamp(entry);
}

}  // namespace

void change_entry_flavour(BrowserState& b) {
    OutboundEntry* entry = flavoured_entry(b);
    if (!entry) return;
    int flavour = choose_flavour();
    if (flavour >= 0) set_entry_flavour(entry, static_cast<Flavour>(flavour));
}

int redirect_entry(BrowserState& b) {
    OutboundEntry* entry = at(b, b.current);
    if (!entry) return 0;
    bool flow = kind_is_flow(entry->kind);
    if (!flow && !kind_is_packet(entry->kind, true)) return 0;
    int flavour = 0;
    if (entry->kind != KIND_PACKET_MAIL) {
        flavour = choose_flavour();
        if (flavour < 0) return 0;
    }
    status_box(" Redirect packet to where? ");
    FtnAddress address;
    int rc = enter_address(*b.session, &address);
    win_close();
    if (rc != 0) return 0;
    std::string target = redirect_target(entry, &address, flavour);
    if (target.empty()) return 0;
    PacketRedirect move;
    if (flow) {
        int rc = flow_merge(entry->path, target.c_str());
        move.done = rc != 2;
        if (rc == 2) move.failure = fs_last_failure();
    } else {
        move = packet_redirect(entry->path, target.c_str(), &address);
    }
    if (move.request_waits)
        message_boxf(" Not moved: a file request waits for %d:%d/%d.%d ", entry->address.zone,
                     entry->address.net, entry->address.node, entry->address.point);
    else if (!move.done)
        message_boxf_utf8(" Not moved: %s%s ", file_name(entry->path).c_str(),
                          failure_reason(move.failure).c_str());
    return 1;
}

void view_entry(BrowserState& b, OutboundEntry* entry) {
    if (kind_is_flow(entry->kind))
        view_attaches(entry);
    else if (entry->kind == KIND_REQUEST)
        view_requests(entry);
    else if (entry->kind == KIND_PROGRESS)
        progress_screen(entry);
    else
        packet_viewer(entry);
    if (fs_exists(entry->path)) return;
    // The viewer emptied the file away: the entry goes without a question.
    b.ask_first = false;
    if (delete_entry(b)) close_up(b);
    if (b.last < 0) show_no_mail();
    show_keys(b);
}

namespace {

// The keys of a list that is not empty, in the order of the status line: the
// key (a letter stands for both cases), its words on the status line (null:
// not shown there) and what it does.
struct BrowserKey {
    uint16_t key;
    char label[12];
    void (*action)(BrowserState& b, uint16_t key);
};

void key_view(BrowserState& b, uint16_t) { view_entry(b, at(b, b.current)); }

void key_flavour(BrowserState& b, uint16_t) {
    change_entry_flavour(b);
    draw_at(b, b.current, b.row, true);
}

void key_delete(BrowserState& b, uint16_t) {
    if (!delete_entry(b)) return;
    close_up(b);
    if (b.last < 0) show_no_mail();
}

void key_redirect(BrowserState& b, uint16_t) {
    // What a redirect touched may have merged with other entries: the list
    // is read again.
    if (!redirect_entry(b)) return;
    scan_and_index(b);
    draw_page(b, 0);
    if (b.last < 0) show_no_mail();
}

const BrowserKey kBrowserKeys[] = {
    {KEY_DEL, "Del Delete", key_delete},
    {'C', "C Flavour", key_flavour},
    {'N', "N Redirect", key_redirect},
    {KEY_ENTER, "Enter View", key_view},
    {'O', "", key_view},
    {KEY_DOWN, "", move_bar},
    {KEY_UP, "", move_bar},
    {KEY_PGDN, "", move_bar},
    {KEY_PGUP, "", move_bar},
    {KEY_END, "", move_bar},
    {KEY_HOME, "", move_bar},
};

std::string keys_text() {
    std::string text;
    for (const BrowserKey& k : kBrowserKeys)
        if (k.label[0]) text = text + " " + k.label + " ";
    return text + " 0-9 Go to node  Esc Back";
}

const BrowserKey* key_of(uint16_t key) {
    char c = ascii_upper(static_cast<char>(key & 0xFF));
    for (const BrowserKey& k : kBrowserKeys)
        if (k.key < 0x100 ? c == static_cast<char>(k.key) : key == k.key) return &k;
    return nullptr;
}

}  // namespace

void browser_open(BrowserState& b, Session& session) {
    b.session = &session;
    b.ask_first = true;
    scan_and_index(b);
    b.typed = TypeAhead{};
    b.status = status_line_open(b.last < 0 ? kEmptyKeys : keys_text().c_str());
    win_open({.at = {3, 24, 0, 80},
              .attribute = ui_colour(COL_OB_COLUMN_HEADINGS),
              .border = {1, ui_colour(COL_OB_BORDER)}});
    win_puts("\n Dest Node          Dest Board Name                         Flavour    Type");
    win_open({.at = {7, 22, 1, 79}, .attribute = ui_colour(COL_OB_COLUMN_HEADINGS)});
    draw_page(b, 0);
    if (b.last < 0) show_no_mail();
}

bool browser_key(BrowserState& b, uint16_t key) {
    char c = static_cast<char>(key & 0xFF);
    if (b.last >= 0 && type_address(b, key)) return true;
    if (key == KEY_ESC || c == 'X' || c == 'x') return false;
    if (b.last < 0) return true;
    b.ask_first = true;
    if (const BrowserKey* k = key_of(key)) k->action(b, key);
    show_keys(b);
    return true;
}

void browser_close(BrowserState& b) {
    free_list(b);
    win_close();
    win_close();
    win_close();  // the status line
    b.status = nullptr;
}

void outbound_browser(Session& session) {
    BrowserState browser;
    browser_open(browser, session);
    while (browser_key(browser, kbd_getkey())) {
    }
    browser_close(browser);
}
