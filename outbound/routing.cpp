// Flavour changes and routing: moving a node's packets and flow files to
// another name or another node.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/address.h"
#include "common/routelog.h"
#include "common/text.h"
#include "netmail/packet.h"
#include "outbound/busy.h"
#include "outbound/naming_internal.h"
#include "outbound/operations.h"
#include "outbound/ops_internal.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"

namespace {

// BinkleyTerm name of a node's file of the given flavour; false when the
// base name cannot be formed.
bool binkley_name(const FtnAddress* address, Flavour flavour, int mail, char* out) {
    char base[OUTBOUND_PATH];
    if (!outbound_base(address, base, 1)) return false;
    char ext[4];
    flavour_ext(flavour, ext, mail);
    outbound_copy(out, text_format("%s.%s", base, ext));
    return true;
}

}  // namespace

namespace {

// Renames `path` to `target`, or merges it into an existing `target`.
// True when done; otherwise the failure is logged with file and reason,
// `path` stays as it was and `failure` says why.
bool move_file(const char* path, const char* target, int mail, const char* verb,
               FsFailure& failure) {
    fs_set_error(0);  // the reason handed back is this move's, never an older one
    failure = FsFailure{};
    BusyHold hold(path);
    if (hold.held == 2) {
        routelog_failure(text_format("Unable to %s %s to %s : its busy flag is not ours to hold",
                                     verb, path, target)
                             .c_str());
        failure = fs_last_failure();
        return false;
    }
    bool ok;
    if (!fs_exists(target))
        ok = fs_rename(path, target) == 0;
    else if (mail)
        ok = packet_merge(path, target) == 0;
    else
        ok = flow_merge(path, target) == 0;
    if (ok) return true;
    failure = fs_last_failure();
    routelog_failure(
        text_format("Unable to %s %s to %s : %s", verb, path, target, fs_reason().c_str()).c_str());
    return false;
}

// The new name of one file of another flavour; false when it cannot be
// formed (the file then stays).
bool changed_name(const char* path, Flavour flavour, int mail, FtnAddress* address, char* target) {
    outbound_parse(path, address);
    return outbound_adept() ? adept_name(address, target, flavour_letter(flavour)) == 1
                            : binkley_name(address, flavour, mail, target);
}

}  // namespace

OutboundMove flavour_change_file(const char* path, Flavour flavour, int mail) {
    FtnAddress address;
    char target[OUTBOUND_PATH];
    OutboundMove move{.path = path};
    if (!changed_name(path, flavour, mail, &address, target)) return move;
    // Already of that flavour: nothing to move.
    move.done = text_iequal(path, target);
    if (move.done) return move;
    move.done = move_file(path, target, mail, "change", move.failure);
    if (!move.done) return move;
    move.path = target;
    routelog_address(&address);
    return move;
}

PacketRedirect packet_redirect(const char* source, const char* target, const FtnAddress* address) {
    PacketRedirect move;
    move.path = source;
    if (text_iequal(source, target)) {
        move.done = true;
        return move;
    }
    if (!outbound_adept()) {
        // A node with a waiting file request keeps its packet, so that it is
        // still called for the request.
        move.request_waits = fs_exists(request_list_of(source).c_str());
        if (move.request_waits) return move;
    }
    FtnAddress from;
    outbound_parse(source, &from);
    fs_set_error(0);
    BusyHold hold_target(target);
    BusyHold hold_source(source);
    if (hold_target.held == 2 || hold_source.held == 2) {
        routelog_failure(text_format("Unable to route %s to %s : a busy flag is not ours to hold",
                                     source, target)
                             .c_str());
        move.failure = fs_last_failure();
        return move;
    }
    bool ok = fs_exists(target) ? packet_merge(source, target) == 0
                                : packet_readdress(source, target, address) == 0;
    if (!ok) {
        routelog_failure(
            text_format("Unable to route %s to %s : %s", source, target, fs_reason().c_str())
                .c_str());
        move.failure = fs_last_failure();
        return move;
    }
    routelog_address(&from);
    move.done = true;
    move.path = target;
    return move;
}

namespace {

// The files a route command acts on. A directory that cannot be read is
// reported and nothing is done for the pattern: the files stay for a later
// run.
std::vector<std::string> route_sources(const char* pattern) {
    std::vector<std::string> files;
    if (!outbound_files(pattern, files))
        routelog_failure(
            text_format("Unable to list %s : %s", pattern, fs_reason().c_str()).c_str());
    return files;
}

// A stop asked for by a signal (deferred by the program) is taken between
// files: each move or merge is done whole or not at all.
bool stopping() { return sys_stop_requested() != 0; }

void route_mail_binkley(const FtnAddress* via, const FtnAddress* pattern, Flavour flavour) {
    char target[OUTBOUND_PATH];
    if (!binkley_name(via, flavour, 1, target)) return;
    char sources[OUTBOUND_PATH];
    char base[OUTBOUND_PATH];
    if (!outbound_pattern(pattern, base, 1)) return;
    // Only Normal packets are routed; the other flavours stay where they are.
    outbound_copy(sources, text_format("%s.%s", base, flavour_info(FLAVOUR_NORMAL).packet_ext));
    for (const std::string& packet : route_sources(sources)) {
        if (stopping()) break;
        packet_redirect(packet.c_str(), target, via);
    }
}

void route_mail_adept(const FtnAddress* via, const FtnAddress* pattern, Flavour flavour) {
    char target[OUTBOUND_PATH];
    char sources[OUTBOUND_PATH];
    if (!adept_name(via, target, ADEPT_LETTER_PACKET)) return;
    adept_pattern(pattern, sources, ADEPT_LETTER_PACKET);
    for (const std::string& packet : route_sources(sources)) {
        if (stopping()) break;
        FtnAddress node;
        outbound_parse(packet.c_str(), &node);
        // A node with a Crash, Hold or Direct flow file keeps its packet;
        // one whose flow files cannot be seen keeps it too, and says so.
        const char kept = adept_flavour(&node);
        if (kept == 0) {
            routelog_failure(text_format("Unable to route %s to %s : cannot list %s: %s",
                                         packet.c_str(), target, fs_parent(packet).c_str(),
                                         fs_reason().c_str())
                                 .c_str());
            continue;
        }
        if (kept != 'N') continue;
        // The mailer sends a packet only when a flow file announces it: the
        // via node's is made before its packet gets the mail, and the node's
        // empty one goes only once its mail has gone.
        if (poll_create(via, flavour) != 0) {
            routelog_failure(text_format("Unable to route %s to %s : %s", packet.c_str(), target,
                                         fs_reason().c_str())
                                 .c_str());
            continue;
        }
        if (!packet_redirect(packet.c_str(), target, via).done) continue;
        char waiting[OUTBOUND_PATH];
        FsStat st;
        if (adept_name(&node, waiting, 'N') && fs_stat(waiting, st) && !st.is_dir && st.size == 0)
            fs_remove(waiting);
    }
}

}  // namespace

void route_mail_via(const FtnAddress* via, const FtnAddress* pattern, Flavour flavour) {
    if (outbound_adept())
        route_mail_adept(via, pattern, flavour);
    else
        route_mail_binkley(via, pattern, flavour);
}

void route_files_via(const FtnAddress* via, const FtnAddress* pattern, Flavour flavour) {
    char target[OUTBOUND_PATH];
    char sources[OUTBOUND_PATH];
    if (outbound_adept()) {
        if (!adept_name(via, target, flavour_letter(flavour))) return;
        adept_pattern(pattern, sources, 'N');
    } else {
        char base[OUTBOUND_PATH];
        if (!binkley_name(via, flavour, 0, target)) return;
        if (!outbound_pattern(pattern, base, 1)) return;
        outbound_copy(sources, text_format("%s.%s", base, flavour_info(FLAVOUR_NORMAL).flow_ext));
    }
    for (const std::string& flow : route_sources(sources)) {
        if (stopping()) break;
        FtnAddress node;
        outbound_parse(flow.c_str(), &node);
        if (flow_merge(flow.c_str(), target) == 0)
            routelog_address(&node);
        else
            routelog_failure(text_format("Unable to route %s to %s : %s", flow.c_str(), target,
                                         fs_reason().c_str())
                                 .c_str());
    }
}

namespace {

// Changes every file matching `pattern`. `tag` heads the files in the
// route log, and only once one of them has actually been changed.
void change_all(const char* pattern, const char* tag, Flavour to, int mail) {
    bool tagged = false;
    for (const std::string& file : route_sources(pattern)) {
        if (stopping()) break;
        FtnAddress address;
        char target[OUTBOUND_PATH];
        if (!changed_name(file.c_str(), to, mail, &address, target)) continue;
        FsFailure failure;
        if (!move_file(file.c_str(), target, mail, "change", failure)) continue;
        if (!tagged) routelog_tag(tag);
        tagged = true;
        routelog_address(&address);
    }
}

}  // namespace

void flavour_change_node(const FtnAddress* pattern, Flavour from, Flavour to) {
    char sources[OUTBOUND_PATH];
    if (outbound_adept()) {
        adept_pattern(pattern, sources, flavour_letter(from));
        change_all(sources, "FILES", to, 0);
        return;  // AdeptXBBS packets (P files) have no flavour
    }
    char base[OUTBOUND_PATH];
    if (!outbound_pattern(pattern, base, 0)) return;
    char ext[4];
    flavour_ext(from, ext, 0);
    outbound_copy(sources, text_format("%s.%s", base, ext));
    change_all(sources, "FILES", to, 0);
    flavour_ext(from, ext, 1);
    outbound_copy(sources, text_format("%s.%s", base, ext));
    change_all(sources, "MAIL", to, 1);
}
