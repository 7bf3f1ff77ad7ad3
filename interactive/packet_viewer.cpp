// The packet viewer: a mail packet from the outbound read message by
// message (packet header, message header with the flags, and the text with
// its kludge lines) in the character set its CHRS kludge names, with
// messages marked for deletion; when the viewer is left the packet is
// written back without them. The bytes of the packet are never converted.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "interactive/interactive.h"
#include "interactive/screens.h"
#include "netmail/packet.h"
#include "nodelist/v7.h"
#include "outbound/busy.h"
#include "outbound/scan.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

enum { TEXT_ROWS = 14, PAGE_STEP = 13 };
enum PageResult { PAGE_LEAVE = 0, PAGE_PREVIOUS = 1, PAGE_NEXT = 2, PAGE_TOGGLE = 3 };

// The viewer's two windows that change from message to message.
struct ViewerWindows {
    Window* message;
    Window* text;
};

// Names of the FTSC product codes 0x00 to 0x6F.
const char kProducts[0x70][28] = {
    "Fido",
    "Rover",
    "SEAdog",
    "Unknown",
    "Slick/150",
    "Opus",
    "Dutchie",
    "Unknown",
    "Tabby",
    "Unknown",
    "Wolf/68k",
    "QMM",
    "FrontDoor",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "MailMan",
    "OOPS",
    "GS-Point",
    "BGMail",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "BinkScan",
    "D'Bridge",
    "BinkleyTerm",
    "Yankee",
    "Unknown",
    "Daisy",
    "Polar Bear",
    "The-Box",
    "STARgate/2",
    "TMail",
    "TCOMMail",
    "Bananna",
    "RBBSMail",
    "Apple-Netmail",
    "Chameleon",
    "Majik Board",
    "QMail",
    "Point And Click",
    "Aurora Three Bundler",
    "FourDog",
    "MSG-PACK",
    "AMAX",
    "Domain Communication System",
    "LesRobot",
    "Rose",
    "Paragon",
    "BinkleyTerm/oMMM/ST",
    "StarNet",
    "ZzyZx",
    "QEcho",
    "BOOM",
    "PBBS",
    "TrapDoor",
    "Welmat",
    "NetGate",
    "Odie",
    "Quick Gimme",
    "dbLink",
    "TosScan",
    "Beagle",
    "Igor",
    "TIMS",
    "Isis",
    "AirMail",
    "XRS",
    "Juliet Mail System",
    "Jabberwocky",
    "XST",
    "MailStorm",
    "BIX-Mail",
    "IMAIL",
    "FTNGate",
    "RealMail",
    "Lora-CBIS",
    "TDCS",
    "InterMail",
    "RFD",
    "Yuppie!",
    "EMMA",
    "QBoxMail",
    "Number 4",
    "Number 5",
    "GSBBS",
    "Merlin",
    "TPCS",
    "Raid",
    "Outpost",
    "Nizze",
    "Armadillo",
    "rfmail",
    "Msgtoss",
    "InfoTex",
    "GEcho",
    "CDEhost",
    "Pktize",
    "PC-RAIN",
    "Truffle",
    "Foozle",
    "White Pointer",
    "GateWorks",
    "Portal of Power",
    "MacWoof",
    "Mosaic",
    "TPBEcho",
    "HandyMail",
    "EchoSmith",
    "FileHost",
};

const char* product_name(uint8_t code) {
    if (code == PKT_PRODUCT_CODE) return "Pelto";
    return code < 0x70 ? kProducts[code] : "Unknown";
}

// Writes `text` at (column, row) and returns the column after it.
int put(int column, int row, uint8_t attribute, const std::string& text) {
    win_puts_at(column, row, attribute, text.c_str());
    return column + static_cast<int>(text.size());
}

// The same for a string of the message, in the message's character set.
int put_in(Charset set, int column, int row, uint8_t attribute, const std::string& bytes) {
    std::u32string text = charset_decode(set, bytes);
    win_puts_unicode_at(column, row, attribute, text);
    return column + static_cast<int>(text.size());
}

void title_row(int row, const char* title) {
    std::string line = "\xC4\xC4 ";
    line += title;
    line += ' ';
    line.append(80 - line.size(), '\xC4');
    win_puts_at(0, row, ui_colour(COL_MR_BORDER), line.c_str());
}

std::string address_text(int zone, int net, int node, int point) {
    char text[48];
    snprintf(text, sizeof text, "(%d:%d/%d.%d)", zone, net, node, point);
    return text;
}

std::string system_name_of(int zone, int net, int node, int point, const char* domain) {
    FtnAddress a = addr_make(zone, net, node, point, domain);
    char system[V7_SYSTEM_NAME_SIZE] = "";
    v7_lookup(&a, nullptr, system, nullptr, nullptr, nullptr, nullptr);
    return system;
}

// Pelto (like most programs of its age) writes the year less 1900; others
// write it whole.
int full_year(int header_year) { return header_year < 1900 ? header_year + 1900 : header_year; }

void show_packet_header(const LoadedPacket* packet, const OutboundEntry* entry) {
    const uint8_t* h = packet->header;
    uint8_t headings = ui_colour(COL_MR_HEADINGS);
    put(0, 0, headings, "Destination : ");
    int column = put(14, 0, ui_colour(COL_MR_BOARD_NAMES), std::string(entry->board_name) + " ");
    put(column, 0, ui_colour(COL_MR_ADDRESSES),
        address_text(static_cast<int16_t>(get_le16(h + 36)), entry->address.net,
                     entry->address.node, entry->address.point));

    put(0, 1, headings, "Packet type : ");
    switch (entry->kind) {
    case KIND_CRASH_MAIL: put(14, 1, ui_colour(COL_OB_CRASH) | 0x80, "Crash"); break;
    case KIND_DIRECT_MAIL: put(14, 1, ui_colour(COL_OB_DIRECT), "Direct"); break;
    case KIND_HOLD_MAIL: put(14, 1, ui_colour(COL_OB_HOLD), "Hold"); break;
    default: put(14, 1, ui_colour(COL_OB_NORMAL), "Normal"); break;
    }

    auto word = [h](int offset) {
        return static_cast<int>(static_cast<int16_t>(get_le16(h + offset)));
    };
    uint8_t information = ui_colour(COL_MR_INFORMATION);
    put(0, 2, headings, "Packed at : ");
    char text[64];
    snprintf(text, sizeof text, "%d:%d:%d ", word(10), word(12), word(14));
    column = put(12, 2, information, text);
    column = put(column, 2, headings, "on ");
    snprintf(text, sizeof text, "%d/%d/%d", word(8), word(6) + 1, full_year(word(4)));
    put(column, 2, information, text);
    put(40, 2, headings, "Packed Using : ");
    put(55, 2, information, product_name(h[24]));
}

void show_flags(uint16_t attribute) {
    static constexpr struct {
        uint16_t bit;
        char text[7];
    } kFlags[] = {
        {0x0001, "Pvt "}, {0x0002, "Crsh "}, {0x0010, "FAtt "},  {0x1000, "RRRq "},
        {0x2000, "IRR "}, {0x4000, "AudR "}, {0x8000, "FUpRq "},
    };
    put(0, 3, ui_colour(COL_MR_HEADINGS), "Flags   : ");
    std::string flags;
    for (const auto& f : kFlags)
        if (attribute & f.bit) flags += f.text;
    put(10, 3, ui_colour(COL_MR_FLAGS), flags);
}

// A text line in the message's set. The text came from another system:
// drawn, never acted on (control bytes show as their glyphs).
void draw_text_line(const TextLine* line, int row, Charset set) {
    std::string bytes(line->text);
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    std::u32string text = charset_decode(set, bytes);
    win_puts_unicode_at(0, row, ui_colour(line->text[0] == 1 ? COL_MR_KLUDGES : COL_MR_TEXT), text);
}

// Clears the text window and draws up to 14 lines from `top`; the bottom
// line drawn comes back.
const TextLine* draw_page(const TextLine* top, Charset set) {
    win_clear();
    const TextLine* bottom = top;
    int row = 0;
    for (const TextLine* line = top; line && row < TEXT_ROWS; line = line->next, ++row) {
        draw_text_line(line, row, set);
        bottom = line;
    }
    return bottom;
}

int page_text(Window* text_window, const TextLine* first, Charset set) {
    win_raise(text_window);
    const TextLine* top = first;
    const TextLine* bottom = draw_page(top, set);
    for (;;) {
        uint16_t key = kbd_getkey();
        switch (key) {
        case KEY_ESC:
        case 0x1051:
        case 0x1071: return PAGE_LEAVE;
        case KEY_LEFT: return PAGE_PREVIOUS;
        case KEY_RIGHT: return PAGE_NEXT;
        case KEY_DEL: return PAGE_TOGGLE;
        case KEY_UP:
            if (top->previous) {
                win_scroll_down();
                int shown = 1;
                for (const TextLine* l = top; l != bottom; l = l->next) ++shown;
                top = top->previous;
                if (shown == TEXT_ROWS) bottom = bottom->previous;
                draw_text_line(top, 0, set);
            }
            break;
        case KEY_DOWN:
            if (bottom->next) {
                win_scroll_up();
                top = top->next;
                bottom = bottom->next;
                draw_text_line(bottom, TEXT_ROWS - 1, set);
            }
            break;
        case KEY_PGUP:
        case KEY_HOME:
        case KEY_PGDN:
        case KEY_END: {
            // A page (Home and End: all the way) towards the start or the end;
            // nothing is redrawn when the text already shows that end.
            bool down = key == KEY_PGDN || key == KEY_END;
            bool all = key == KEY_HOME || key == KEY_END;
            auto more = [&] { return down ? bottom->next : top->previous; };
            if (!more()) break;
            for (int i = 0; more() && (all || i < PAGE_STEP); ++i) {
                top = down ? top->next : top->previous;
                bottom = down ? bottom->next : bottom->previous;
            }
            bottom = draw_page(top, set);
            break;
        }
        default: break;
        }
    }
}

int show_message(const ViewerWindows& windows, const LoadedMessage* m, const LoadedPacket* packet,
                 int position, const OutboundEntry* entry) {
    win_raise(windows.message);
    win_clear();
    const char* domain = entry->address.domain;
    uint8_t headings = ui_colour(COL_MR_HEADINGS), people = ui_colour(COL_MR_PEOPLE);
    uint8_t boards = ui_colour(COL_MR_BOARD_NAMES), addresses = ui_colour(COL_MR_ADDRESSES);

    int orig_zone = m->orig_zone ? m->orig_zone : entry->address.zone;
    put(0, 0, headings, "From    : ");
    int column = put_in(m->charset, 10, 0, people, std::string(m->from) + ", ");
    column = put(column, 0, boards,
                 system_name_of(orig_zone, m->orig_net, m->orig_node, m->orig_point, domain) + " ");
    put(column, 0, addresses, address_text(orig_zone, m->orig_net, m->orig_node, m->orig_point));

    int dest_zone = m->dest_zone ? m->dest_zone : entry->address.zone;
    put(0, 1, headings, "To      : ");
    column = put_in(m->charset, 10, 1, people, std::string(m->to) + ", ");
    column = put(column, 1, boards,
                 system_name_of(dest_zone, m->dest_net, m->dest_node, m->dest_point, domain) + " ");
    std::string destination = address_text(dest_zone, m->dest_net, m->dest_node, m->dest_point);
    if (m->via_net || m->via_node) {
        // The packet goes to the via node: its zone is the packet's.
        int via_zone = static_cast<int16_t>(get_le16(packet->header + 36));
        if (via_zone == 0) via_zone = entry->address.zone;
        column = put(column, 1, addresses, destination + " ");
        column = put(column, 1, headings, "via ");
        char via[40];
        snprintf(via, sizeof via, "(%d:%d/%d)", via_zone, m->via_net, m->via_node);
        put(column, 1, addresses, via);
    } else {
        put(column, 1, addresses, destination);
    }

    put(0, 2, headings, "Subject : ");
    put_in(m->charset, 10, 2, ui_colour(COL_MR_INFORMATION), m->subject);
    show_flags(static_cast<uint16_t>(m->attribute));
    if (m->deleted) put(65, 3, ui_colour(COL_MR_DELETED) | 0x80, "[Del]");
    char number[32];
    snprintf(number, sizeof number, "(%2d/%2d)", position, packet->count);
    // A long count moves the field left, so that it is shown whole.
    int at = std::min(65, SCR_COLS - 6 - static_cast<int>(strlen(number)));
    put(at, 2, headings, "Msg : ");
    put(at + 6, 2, ui_colour(COL_MR_NUMBERS), number);
    return page_text(windows.text, m->first_line, m->charset);
}

// Writes the packet back without the messages marked deleted, holding the
// node's busy flag as the packer does: a message the packer appends
// meanwhile is kept, and one that the mailer is sending is not cut away.
// A packet that no longer holds the messages shown is left as it is.
void write_back(OutboundEntry* entry) {
    std::string name = fs_basename(entry->path);
    BusyHold hold(entry->path);
    if (hold.held != 1) {
        packet_loaded()->changed = 0;
        packet_unload();
        message_boxf(" Deletions not written: %s is busy ", name.c_str());
        return;
    }
    int appended = 0;
    int rc = packet_unload(&appended);
    if (rc == PKT_PURGE_CHANGED) {
        message_boxf(" Deletions not written: %s changed since it was shown ", name.c_str());
    } else if (rc != PKT_PURGE_DONE) {
        // The deletions could not be written: the packet keeps every message.
        message_boxf(" Can't write %s: %s ", name.c_str(), fs_reason().c_str());
    } else if (appended == 0) {
        entry_take_stamp(entry);  // it holds exactly what was shown, less the deletions
    }
}

}  // namespace

void packet_viewer(OutboundEntry* entry) {
    bool cut = false;
    int loaded = packet_load(entry->path, &cut);
    std::string name = fs_basename(entry->path);
    if (loaded == 3) {
        message_box(" Not enough memory to load packet");
        return;
    }
    // Nothing to show: say why instead of returning in silence.
    if (loaded == 2 && fs_last_error()) {
        message_boxf(" Can't open %s: %s ", name.c_str(), fs_reason().c_str());
        return;
    }
    if (loaded == 2) {
        message_boxf(" %s is cut short: no whole packet header ", name.c_str());
        return;
    }
    if (loaded == 1) {
        message_boxf(
            cut ? " %s is cut short or damaged: no whole message " : " %s holds no message ",
            name.c_str());
        return;
    }
    LoadedPacket* packet = packet_loaded();
    if (cut)
        message_boxf(" %s is cut short or damaged after message %d ", name.c_str(), packet->count);
    // What the viewer shows is the file as it is now.
    FsFileId shown{};
    fs_file_id(packet->stream, shown);

    status_line_open(
        " \x1B\x1A Message  \x18\x19 PgUp PgDn Home End Scroll  Del Delete/Keep  Esc Back");
    win_open({.at = {0, 24, 0, 80}, .attribute = 0x0F});
    title_row(0, "Packet Header Information");
    title_row(4, "Message Header Information");
    title_row(9, "Message Text");
    win_open({.at = {1, 4, 0, 80}, .attribute = ui_colour(COL_MR_HEADINGS)});
    show_packet_header(packet, entry);
    ViewerWindows windows;
    windows.message = win_open({.at = {5, 9, 0, 80}, .attribute = ui_colour(COL_MR_HEADINGS)});
    windows.text = win_open({.at = {10, 24, 0, 80}, .attribute = ui_colour(COL_MR_TEXT)});

    LoadedMessage* current = packet->first;
    int position = 1;
    for (;;) {
        int result = show_message(windows, current, packet, position, entry);
        if (result == PAGE_LEAVE) break;
        if (result == PAGE_PREVIOUS && current->previous) {
            current = current->previous;
            --position;
        } else if (result == PAGE_NEXT && current->next) {
            current = current->next;
            ++position;
        } else if (result == PAGE_TOGGLE) {
            if (current->deleted) {
                current->deleted = 0;
            } else {
                current->deleted = 1;
                packet->changed = 1;
            }
        }
    }
    for (int i = 0; i < 5; ++i) win_close();  // the four windows and the status line
    entry->seen = shown;
    if (!packet->changed) {
        packet_unload();
        return;
    }
    write_back(entry);
}
