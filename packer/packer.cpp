// The packing run over the matrix mail area: which messages leave, and what
// each one turns into in the outbound. A message is marked sent (or deleted
// for kill/sent) only after its packet is on the disk; one whose packet
// could not be written stays as it was and is reported in the log.
#include "packer/packer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/address.h"
#include "common/config.h"
#include "common/log.h"
#include "common/text.h"
#include "netmail/packet.h"
#include "outbound/busy.h"
#include "outbound/naming.h"
#include "outbound/operations.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tui/window.h"

namespace {

FtnAddress destination_of(const MessageRecord& m) {
    FtnAddress a{m.dest_zone, m.dest_net, m.dest_node, m.dest_point, {}};
    strcpy(a.domain, m.domain);
    return a;
}

FtnAddress origin_of(const MessageRecord& m) {
    FtnAddress a{m.orig_zone, m.orig_net, m.orig_node, m.orig_point, {}};
    strcpy(a.domain, m.domain);
    return a;
}

bool listed(AddressList* list, const FtnAddress& address) {
    return list && alist_contains(list, &address);
}

// Forwarding lists may hold patterns (2:250/*): a -1 in an entry matches any
// number from there on. Domains as alist_contains compares them.
bool forwarded(AddressList* list, const FtnAddress& address) {
    if (!list) return false;
    FtnAddress e{};
    for (FtnAddress* p = alist_first(list, &e); p; p = alist_next(list, &e)) {
        if (e.zone != address.zone) continue;
        bool numbers = e.net == -1 || (e.net == address.net &&
                       (e.node == -1 || (e.node == address.node &&
                       (e.point == -1 || e.point == address.point))));
        bool domains = !e.domain[0] || !address.domain[0] || strcmp(e.domain, address.domain) == 0;
        if (numbers && domains) return true;
    }
    return false;
}

bool adept_layout() {
    ConfigRecord* cfg = cfg_current();
    return cfg && cfg->adept;
}

// The subject split at blanks. Attaches take pieces while the subject goes
// on at the start of one (a trailing blank adds nothing); requests take
// pieces until one ends at the end of the subject (a trailing blank adds an
// empty line). Two blanks in a row give an empty piece either way.
template <typename Add>
void each_piece(const char* subject, bool until_end, Add add) {
    std::string text(subject);
    size_t pos = 0;
    while (until_end || pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        add(text.substr(pos, end - pos).c_str());
        if (end == text.size()) break;
        pos = end + 1;
    }
}

// The packet of the destination for the message's flavour; empty when no
// name can be formed.
std::string packet_name(const FtnAddress& dest, Flavour flavour) {
    char base[OUTBOUND_PATH];
    if (adept_layout()) {
        adept_name(&dest, base, 'P');
        return base;
    }
    if (!outbound_base(&dest, base, 0)) return std::string();
    char ext[4];
    flavour_ext(flavour, ext, 1);
    return std::string(base) + "." + ext;
}

void report_unwritten(const FtnAddress& dest, const std::string& packet) {
    char address[80];
    addr_format_full(&dest, address);
    std::string text = "Unable to write packet " + packet + " for " + address + ": " + fs_reason();
    log_line(text.c_str());
    win_printf("%s\n", text.c_str());
}

// AdeptXBBS: an empty flow file of the flavour tells the mailer that mail
// waits.
void adept_mail_flag(const FtnAddress& dest, Flavour flavour) {
    char flow[OUTBOUND_PATH];
    adept_name(&dest, flow, flavour_letter(flavour));
    if (fs_touch(flow) != 0)
        log_line(text_format("Unable to create %s: %s", flow, fs_reason().c_str()).c_str());
}

}  // namespace

int pack_wanted(const MessageRecord* m) {
    ConfigRecord* cfg = cfg_current();
    if (!cfg || (m->attribute & MSG_SENT) || (m->kludge_flags & MSG_FLAG_LOK)) return 0;
    FtnAddress dest = destination_of(*m);
    if (listed(cfg->system, dest)) return 0;
    if (!(m->attribute & MSG_IN_TRANSIT)) return 1;
    FtnAddress orig = origin_of(*m);
    if (!forwarded(cfg->netmail_to, dest) && !forwarded(cfg->netmail_from, orig)) return 0;
    if ((m->attribute & MSG_FILE_ATTACHED) && !forwarded(cfg->files_to, dest) &&
        !forwarded(cfg->files_from, orig))
        return 0;
    return 1;
}

int pack_message() {
    const MessageRecord& m = *msg_current();
    FtnAddress dest = destination_of(m);
    // Wildcard numbers would turn the names below into patterns.
    if (dest.zone < 0 || dest.net < 0 || dest.node < 0 || dest.point < 0) return 2;
    Flavour flavour = m.attribute;
    // Waits while the mailer talks to the node, then keeps it away until the
    // packet, flow file and request list are complete.
    BusyHold hold(&dest);
    if (!hold.held) return 2;
    // A message from ArcMail only announces archived mail: its files are
    // sent, the message itself is not.
    if (!text_iequal(m.from, "ArcMail")) {
        std::string packet = packet_name(dest, flavour);
        if (packet.empty()) return 2;
        if (packet_add_message(packet.c_str()) != 0) {
            report_unwritten(dest, packet);
            return 1;
        }
    }
    if (m.attribute & MSG_FILE_ATTACHED) {
        each_piece(m.subject, false,
                   [&](const char* piece) { attach_add(&dest, piece, flavour, m.kludge_flags); });
    } else if (adept_layout()) {
        adept_mail_flag(dest, flavour);
    }
    if (m.attribute & MSG_FILE_REQUEST)
        each_piece(m.subject, true, [&](const char* piece) { request_add(&dest, piece); });
    return 0;
}

int pack_matrix(int ignore_marker) {
    show_section("Packing Matrix Mail");
    if (msg_scan_first(ignore_marker) != 0) {
        log_line("0 Matrix messages packed");
        win_printf("\n0 Matrix messages packed\n");
        return 0;
    }
    int count = 0;
    do {
        MessageRecord* m = msg_current();
        if (!pack_wanted(m) || pack_message() != 0) continue;
        ++count;
        FtnAddress dest = destination_of(*m);
        char address[80], text[120];
        addr_format_full(&dest, address);
        snprintf(text, sizeof text, "Packed message for %s", address);
        log_line(text);
        win_printf("%s\n", text);
        if (m->attribute & MSG_KILL_SENT) {
            msg_mark_delete();
        } else if (msg_set_attribute(static_cast<uint16_t>(m->attribute | MSG_SENT)) != 0) {
            // Packed but not marked: the next run packs it again, which a
            // duplicate check downstream can catch; a lost message nothing can.
            log_line(text_format("Unable to mark %s/%s sent: %s", cfg_current()->matrix_dir,
                                 msg_current_name(), fs_reason().c_str())
                         .c_str());
        }
    } while (msg_scan_next() == 0);
    char text[64];
    snprintf(text, sizeof text, "%d Matrix messages packed", count);
    log_line(text);
    win_printf("\n%s\n\n\n", text);
    return 0;
}
