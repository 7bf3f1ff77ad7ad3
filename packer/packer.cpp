// The packing run over the matrix mail area: which messages leave, and what
// each one turns into in the outbound. A message is marked sent (or deleted
// for kill/sent) only after its packet is on the disk; one whose packet
// could not be written stays as it was and is reported in the log.
#include "packer/packer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/address.h"
#include "common/config.h"
#include "common/log.h"
#include "common/report.h"
#include "common/text.h"
#include "netmail/packet.h"
#include "outbound/busy.h"
#include "outbound/naming.h"
#include "outbound/operations.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"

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
        bool numbers = e.net == -1 ||
                       (e.net == address.net &&
                        (e.node == -1 ||
                         (e.node == address.node && (e.point == -1 || e.point == address.point))));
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

// Only letters, digits, "-", "_" and "." may reach a file name: a domain
// with "*" or "?" would later be taken for a pattern.
bool domain_fits_names(const char* domain) {
    for (const char* p = domain; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!isalnum(c) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

// A control character in a subject would split a flow-file or request line
// in two and add lines no FLAGS line asked for.
bool has_control(const char* text) {
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

bool in_range(int n) { return n >= 0 && n <= 32767; }

// What a run keeps from one message to the next. A node's busy flag is held
// from its first message to the end of the run, and its packets stay open,
// so each further message costs no lookup, no flag and no open.
enum class NodeState { held, given_up, no_name };
// A destination as the key of the run's base names. Only a destination of
// the first domain, in its own zone and not a point, has a base name that
// the configuration alone gives (outbound_base_fixed): its numbers say it
// whatever its domain is spelled.
using DestinationKey = uint64_t;
struct Batch;
// A packet the run keeps open, and when it was last used.
struct OpenPacket {
    PacketWriter writer;
    unsigned long used;
};
// How a destination's messages of one flavour reach the window: its open
// packet and that packet's batch, as the first of them that waited found
// them. Kept while no packet of the run has been closed since.
struct WindowWay {
    char letter = 0;  // the packet extension's first letter; 0: not found yet
    unsigned long closes = 0;
    const std::string* packet = nullptr;  // its key in the window's batches
    Batch* batch = nullptr;
    OpenPacket* open = nullptr;
};
// A destination whose base name the configuration alone gives
// (outbound_base_fixed), formed at its first message.
struct KnownDestination {
    std::string base;
    std::array<WindowWay, 5> ways;  // one per packet flavour
};
// Packets closed (and windows emptied) in this process: a way found before
// is looked up again, as its packet or batch may be gone.
unsigned long g_packet_closes = 0;

struct PackRun {
    std::unordered_map<DestinationKey, KnownDestination> bases;
    std::unordered_map<std::string, NodeState> nodes;  // by the node's Normal packet name
    int holds = 0;                                     // busy_hold calls to release at the end
    std::unordered_map<std::string, OpenPacket> packets;
    // The length a packet had when the run closed it to make room for
    // another: reopened, it is not walked again if still that long. A
    // packet whose write failed has none.
    std::unordered_map<std::string, long> closed_at;
    unsigned long uses = 0;
    std::string formed;  // a base name not kept for the run, as last formed
    std::string name;    // a packet or node name being looked up
};
PackRun g_run;

// The key of a destination whose base name may be kept for the run.
bool base_key(const FtnAddress& dest, DestinationKey& key) {
    if (!outbound_base_fixed(&dest)) return false;
    key = static_cast<uint64_t>(static_cast<uint16_t>(dest.zone)) << 48 |
          static_cast<uint64_t>(static_cast<uint16_t>(dest.net)) << 32 |
          static_cast<uint64_t>(static_cast<uint16_t>(dest.node)) << 16 |
          static_cast<uint16_t>(dest.point);
    return true;
}

// The destination as the run keeps it, or null.
KnownDestination* kept_destination(const FtnAddress& dest, DestinationKey& key, bool& fixed) {
    fixed = base_key(dest, key);
    if (!fixed) return nullptr;
    auto known = g_run.bases.find(key);
    return known == g_run.bases.end() ? nullptr : &known->second;
}

// The destination's base name as outbound_base_checked forms it (false with
// `why` when it cannot), kept for the rest of the run where that is safe.
// `base` points at it until the next call; `known`, when given, at what the
// run keeps of the destination (null when it keeps nothing).
bool checked_base(const FtnAddress& dest, const std::string*& base, std::string& why,
                  KnownDestination** known = nullptr) {
    DestinationKey key;
    bool fixed = false;
    KnownDestination* kept = kept_destination(dest, key, fixed);
    if (!kept) {
        char formed[OUTBOUND_PATH];
        if (!outbound_base_checked(&dest, formed, 0, why)) return false;
        if (fixed) {
            kept = &g_run.bases.emplace(key, KnownDestination{}).first->second;
            kept->base = formed;
        } else {
            g_run.formed = formed;
        }
    }
    base = kept ? &kept->base : &g_run.formed;
    if (known) *known = kept;
    return true;
}

// Why the current message cannot leave as it stands, or "" when it can.
// Checked before anything is written, so a refused message leaves no trace
// in the outbound.
// `base_name`, when given, points at the destination's outbound base name
// (not in the AdeptXBBS layout) until the next call, and `known` at what the
// run keeps of the destination (null when it keeps nothing).
std::string refusal(const MessageRecord& m, const FtnAddress& dest,
                    const std::string** base_name = nullptr, KnownDestination** known = nullptr) {
    if (*msg_fault()) return msg_fault();
    if (!in_range(dest.zone) || !in_range(dest.net) || !in_range(dest.node) ||
        !in_range(dest.point))
        return "destination out of range";
    if (!domain_fits_names(m.domain))
        return std::string("domain \"") + m.domain + "\" not allowed in file names";
    if ((m.attribute & (MSG_FILE_ATTACHED | MSG_FILE_REQUEST)) && has_control(m.subject))
        return "control character in the subject";
    if (adept_layout()) {
        if (std::string refused = outbound_name_refusal(&dest); !refused.empty()) return refused;
    } else {
        const std::string* base = nullptr;
        std::string why;
        if (!checked_base(dest, base, why, known)) return why;
        if (base_name) *base_name = base;
    }
    if (!msg_markable())
        return (m.attribute & MSG_KILL_SENT) ? "cannot be deleted after packing (no write access)"
                                             : "cannot be marked sent (file not writable)";
    return std::string();
}

void with_flavour_into(const std::string& base, Flavour flavour, std::string& name) {
    char ext[4];
    flavour_ext(flavour, ext, 1);
    name.assign(base);
    name += '.';
    name += ext;
}

std::string with_flavour(const std::string& base, Flavour flavour) {
    std::string name;
    name.reserve(base.size() + 4);
    with_flavour_into(base, flavour, name);
    return name;
}

// The packet of the destination for the message's flavour; empty when no
// name can be formed.
std::string packet_name(const FtnAddress& dest, Flavour flavour) {
    char base[OUTBOUND_PATH];
    if (adept_layout()) {
        return adept_name(&dest, base, ADEPT_LETTER_PACKET) ? std::string(base) : std::string();
    }
    const std::string* kept = nullptr;
    std::string why;
    return checked_base(dest, kept, why) ? with_flavour(*kept, flavour) : std::string();
}

std::string address_text(const FtnAddress& a) {
    char text[80];
    addr_format_full(&a, text);
    return text;
}

// AdeptXBBS: an empty flow file of the flavour tells the mailer that mail
// waits; without it the packet is never sent. False with `why` when it
// cannot be made.
bool adept_mail_flag(const FtnAddress& dest, Flavour flavour, std::string& why) {
    char flow[OUTBOUND_PATH];
    if (!adept_name(&dest, flow, flavour_letter(flavour))) {
        why = outbound_name_refusal(&dest);
        return false;
    }
    if (fs_touch(flow) == 0) return true;
    why = std::string("cannot create ") + flow + ": " + fs_reason();
    return false;
}

// Enough for a large hub's run, well below the descriptor limit.
constexpr size_t kOpenPackets = 256;

// The run's hold of the destination's node: taken at its first message.
NodeState node_hold(const FtnAddress& dest, const std::string& node) {
    auto it = g_run.nodes.find(node);
    if (it != g_run.nodes.end()) return it->second;
    int rc = busy_hold(&dest);
    NodeState state = rc == 1   ? NodeState::held
                      : rc == 2 ? NodeState::given_up
                                : NodeState::no_name;
    if (rc == 1) g_run.holds++;
    g_run.nodes.emplace(node, state);
    return state;
}

// What the current message has put into the outbound so far, so that a
// later step's failure can take all of it back: a message is either packed
// whole (packet, flow and request lines) and marked, or nowhere in the
// outbound and left for the next run.
struct PackUndo {
    std::string packet;           // the packet appended to; "" when none
    long packet_length = 0;       // its length before the message
    bool packet_created = false;  // made for this message
    std::vector<OutboundLine> lines;
};
PackUndo g_undo;

// A part of a message that cannot be taken back out of the outbound is
// logged: that message may then leave twice, which is better than not at
// all. `why` defaults to the last failure's reason.
void report_not_taken_back(const std::string& message, const std::string& file,
                           const std::string& why = fs_reason()) {
    log_failure(text_format("Unable to take back %s from %s: %s", message.c_str(), file.c_str(),
                            why.c_str())
                    .c_str());
}

// Takes a closed packet out of the open ones; a way kept to it is looked
// up again.
void drop_open(std::unordered_map<std::string, OpenPacket>::iterator open) {
    g_run.packets.erase(open);
    ++g_packet_closes;
}

// Closes a packet whose write failed, taking back what the failure left
// past its end: it is reopened and walked at its next use. 0 when the
// packet was left whole at its old end.
int forget_packet(std::unordered_map<std::string, OpenPacket>::iterator open) {
    g_run.closed_at.erase(open->first);
    const int rc = packet_writer_close(open->second.writer);
    drop_open(open);
    return rc;
}

// Appends the current message to the packet, opening it at its first use.
int run_append(const std::string& packet) {
    auto it = g_run.packets.find(packet);
    bool created = false;
    if (it == g_run.packets.end()) {
        if (g_run.packets.size() >= kOpenPackets) {
            auto oldest = g_run.packets.begin();
            for (auto p = g_run.packets.begin(); p != g_run.packets.end(); ++p)
                if (p->second.used < oldest->second.used) oldest = p;
            const long length = oldest->second.writer.length;
            if (packet_writer_close(oldest->second.writer) == 0)
                g_run.closed_at[oldest->first] = length;
            else
                g_run.closed_at.erase(oldest->first);
            drop_open(oldest);
        }
        auto closed = g_run.closed_at.find(packet);
        PacketWriter writer;
        if (packet_writer_open(writer, packet.c_str(),
                               closed == g_run.closed_at.end() ? -1 : closed->second) != 0)
            return 1;
        created = writer.created;
        it = g_run.packets.emplace(packet, OpenPacket{writer, 0}).first;
    }
    it->second.used = ++g_run.uses;
    const long before = it->second.writer.length;
    if (packet_writer_append(it->second.writer) == 0) {
        g_undo.packet = packet;
        g_undo.packet_length = before;
        g_undo.packet_created = created;
        return 0;
    }
    // A packet made for this message alone goes again. The message is left
    // unmarked; what the failed write left in the packet and could not be
    // taken back is logged, as a later run links it in and the message may
    // leave twice.
    const int reason = fs_last_error();
    const bool suspect = it->second.writer.suspect;
    std::string left = forget_packet(it) != 0 && suspect ? fs_reason() : std::string();
    if (created && fs_remove(packet.c_str()) == 0) left.clear();
    if (!left.empty()) report_not_taken_back(msg_current_path(), packet, left);
    fs_set_error(reason);
    return 1;
}

// Takes back everything the current message put into the outbound.
void undo_message() {
    const int reason = fs_last_error();
    const std::string message = msg_current_path();
    for (auto line = g_undo.lines.rbegin(); line != g_undo.lines.rend(); ++line)
        if (fs_undo_append(line->path.c_str(), line->old_length) != 0)
            report_not_taken_back(message, line->path);
    if (!g_undo.packet.empty()) {
        auto it = g_run.packets.find(g_undo.packet);
        bool out = false;
        if (g_undo.packet_created) {
            if (it != g_run.packets.end()) forget_packet(it);
            out = fs_remove(g_undo.packet.c_str()) == 0;
        } else if (it != g_run.packets.end()) {
            // A cut that failed is tried once more as the packet is closed.
            out = packet_writer_cut(it->second.writer, g_undo.packet_length) == 0 ||
                  forget_packet(it) == 0;
        }
        if (!out) report_not_taken_back(message, g_undo.packet);
    }
    g_undo = PackUndo{};
    fs_set_error(reason);
}

void report_failure(const std::string& text) {
    log_failure(text.c_str());
    report_printf("%s\n", text.c_str());
}

void report_packed(const FtnAddress& dest) {
    static constexpr char kPacked[] = "Packed message for ";
    char text[sizeof kPacked + 80];
    memcpy(text, kPacked, sizeof kPacked - 1);
    addr_format_full(&dest, text + sizeof kPacked - 1);
    log_line(text);
    const size_t length = strlen(text);
    text[length] = '\n';
    text[length + 1] = '\0';
    report_text(text);
}

// Plain netmail to a node whose packet is already open waits in memory for
// a while, so that the node's messages go into its packet in one append
// instead of one each. Each is marked sent only after that append, and the
// log lines come in the order of the scan.
struct Batch {
    std::string bytes;  // joined tails, ending in the terminator
    long shift = 0;     // the file offset of bytes[0] once written
    std::string why;    // why it is not in the packet ("" when it is)
    std::string left;   // why bytes of a failed write stay in it ("" when none do)
};
struct Waiting {
    HeldMessage message;
    FtnAddress dest;
    const std::string* packet = nullptr;  // its batch's key in the window
    Batch* batch = nullptr;               // its packet's batch in the window
    size_t start = 0;                     // where its bytes begin in the batch
    size_t length = 0;  // its bytes, with the type word of the next (or the terminator)
};
struct PackWindow {
    std::vector<Waiting> messages;
    std::unordered_map<std::string, Batch> batches;  // by packet; never erased within a window
    size_t bytes = 0;
    size_t limit = 0;  // messages at most: each keeps its file open
};
PackWindow g_window;

// An empty window; the ways kept to the old one's batches are looked up again.
void reset_window() {
    g_window = PackWindow{};
    ++g_packet_closes;
}

constexpr size_t kWindowMessages = 1024;
constexpr size_t kWindowBytes = 8u << 20;

// As many messages as the open-files limit leaves room for beside the open
// packets and the rest of the program.
size_t window_limit() {
    long room = sys_open_files_limit() - static_cast<long>(kOpenPackets) - 64;
    return room < 2 ? 0 : std::min(kWindowMessages, static_cast<size_t>(room));
}

// True when the current message was taken into the window: plain netmail
// that nothing refuses, to a node already held, into a packet already open.
bool wait_in_window(const MessageRecord& m) {
    if (g_window.limit == 0 || (m.attribute & (MSG_FILE_ATTACHED | MSG_FILE_REQUEST)) ||
        adept_layout() || text_iequal(m.from, "ArcMail"))
        return false;
    FtnAddress dest = destination_of(m);
    const std::string* base = nullptr;
    KnownDestination* known = nullptr;
    if (!refusal(m, dest, &base, &known).empty()) return false;
    // The way found for the destination's earlier message of this flavour,
    // or the lookups: the node held, its packet open.
    char ext[4];
    flavour_ext(m.attribute, ext, 1);
    WindowWay found;
    WindowWay* way = nullptr;
    if (known) {
        for (WindowWay& w : known->ways) {
            if (w.letter == ext[0] || w.letter == 0) {
                way = &w;
                break;
            }
        }
    }
    if (way && way->letter == ext[0] && way->closes == g_packet_closes) {
        found = *way;
    } else {
        std::string& name = g_run.name;
        with_flavour_into(*base, FLAVOUR_NORMAL, name);
        auto node = g_run.nodes.find(name);
        if (node == g_run.nodes.end() || node->second != NodeState::held) return false;
        with_flavour_into(*base, m.attribute, name);
        auto open = g_run.packets.find(name);
        if (open == g_run.packets.end()) return false;
        auto in_window = g_window.batches.try_emplace(name).first;
        found = WindowWay{ext[0], g_packet_closes, &in_window->first, &in_window->second,
                          &open->second};
        if (way) *way = found;
    }
    Batch& batch = *found.batch;
    const size_t start = batch.bytes.size();
    if (!packet_message_tail(batch.bytes)) {
        batch.bytes.resize(start);
        return false;
    }
    found.open->used = ++g_run.uses;
    // The terminator so far becomes this message's type word.
    if (start > 0) batch.bytes[start - 2] = 2;
    Waiting waiting;
    waiting.dest = dest;
    waiting.packet = found.packet;
    waiting.batch = &batch;
    waiting.start = start;
    waiting.length = batch.bytes.size() - start;
    g_window.bytes += waiting.length;
    msg_hold(waiting.message);
    g_window.messages.push_back(std::move(waiting));
    return true;
}

// Takes a waiting message whose mark failed back out of its packet; the
// batch's later messages, not marked yet, are written again in its place.
// When that fails they wait for the next run too: none of them is marked
// unless a reader can reach it.
void take_out(const Waiting& w, Batch& batch) {
    auto open = g_run.packets.find(*w.packet);  // written just now
    PacketWriter& writer = open->second.writer;
    const long at = batch.shift + static_cast<long>(w.start);
    if (packet_writer_cut(writer, at) != 0) {
        batch.why = "cannot write packet " + *w.packet + ": " + fs_reason();
        // Closing tries the cut once more; left in the packet, it and the
        // batch's later messages may leave twice.
        if (forget_packet(open) != 0) {
            batch.left = fs_reason();
            report_not_taken_back(msg_held_path(w.message), *w.packet);
        }
        return;
    }
    const size_t rest = w.start + w.length;
    if (rest >= batch.bytes.size()) return;
    if (packet_writer_append_tail(writer, std::string_view(batch.bytes).substr(rest)) != 0) {
        batch.why = "cannot write packet " + *w.packet + ": " + fs_reason();
        if (forget_packet(open) != 0) batch.left = fs_reason();
        return;
    }
    batch.shift = at - static_cast<long>(rest);
}

// Writes every waiting message into its packet, then marks and logs them
// in the order they were scanned.
void flush_window(int& count, int& failed) {
    for (auto& [packet, batch] : g_window.batches) {
        if (batch.bytes.empty()) continue;
        // Open since the batch's first message: nothing closes a packet
        // while messages wait.
        auto open = g_run.packets.find(packet);
        const long at = open->second.writer.length;
        if (packet_writer_append_tail(open->second.writer, batch.bytes) == 0) {
            batch.shift = at;
            continue;
        }
        batch.why = "cannot write packet " + packet + ": " + fs_reason();
        if (forget_packet(open) != 0) batch.left = fs_reason();
    }
    for (Waiting& w : g_window.messages) {
        Batch& batch = *w.batch;
        if (!batch.why.empty()) {
            if (!batch.left.empty())
                report_not_taken_back(msg_held_path(w.message), *w.packet, batch.left);
            ++failed;
            msg_held_leave_for_next_run(w.message);
            report_failure("Unable to pack " + msg_held_path(w.message) + " for " +
                           address_text(w.dest) + ": " + batch.why);
        } else if (int mark = msg_held_mark_sent(w.message); mark != MSG_MARK_DONE) {
            std::string fail =
                "Unable to mark " + msg_held_path(w.message) + " sent: " + fs_reason();
            // Not known to be unmarked: its copy stays, as a duplicate is
            // better than a loss.
            if (mark == MSG_MARK_UNKNOWN)
                fail += "; it stays in " + *w.packet + " and may be sent twice";
            else
                take_out(w, batch);
            ++failed;
            msg_held_leave_for_next_run(w.message);
            report_failure(fail);
        } else {
            ++count;
            report_packed(w.dest);
            if (w.message.attribute & MSG_KILL_SENT) msg_held_delete(w.message);
        }
        msg_release(w.message);
    }
    // The batches keep their memory for the next window.
    g_window.messages.clear();
    for (auto& [packet, batch] : g_window.batches) {
        batch.bytes.clear();
        batch.why.clear();
        batch.left.clear();
    }
    g_window.bytes = 0;
}

// The end of the run: packets closed, every flag the run holds released.
void run_finish() {
    for (auto& [path, open] : g_run.packets) packet_writer_close(open.writer);
    for (; g_run.holds > 0; --g_run.holds) busy_release();
    g_run = PackRun{};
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

int pack_message(std::string& why) {
    g_undo = PackUndo{};
    const MessageRecord& m = *msg_current();
    FtnAddress dest = destination_of(m);
    why = refusal(m, dest);
    if (!why.empty()) return 2;
    Flavour flavour = m.attribute;
    bool attach = m.attribute & MSG_FILE_ATTACHED, request = m.attribute & MSG_FILE_REQUEST;
    // Files for a point go into its own directory, made as the mailers make
    // it; its mail then goes there too.
    if ((attach || request) && outbound_make_point_dir(&dest) != 0) {
        why = "cannot create the point directory: " + fs_reason();
        return 1;
    }
    // Waits while the mailer talks to the node, then keeps it away until the
    // run is over and all its packets, flow files and request lists are
    // complete.
    NodeState node = node_hold(dest, packet_name(dest, FLAVOUR_NORMAL));
    if (node == NodeState::given_up) {
        why = sys_stop_requested() ? "the run was stopped while it waited for its node's busy flag"
                                   : "its node's busy flag is held by another program";
        return 1;
    }
    if (node == NodeState::no_name) {
        why = "no outbound name for the destination";
        return 2;
    }
    // A message from ArcMail only announces archived mail: its files are
    // sent, the message itself is not.
    if (!text_iequal(m.from, "ArcMail")) {
        std::string packet = packet_name(dest, flavour);
        if (packet.empty()) {
            why = "no outbound name for the destination";
            return 2;
        }
        if (run_append(packet) != 0) {
            why = "cannot write packet " + packet + ": " + fs_reason();
            return 1;
        }
    }
    // The lines stop at the first that cannot be written; the caller then
    // takes back the packet and the lines before it.
    bool lines_ok = true;
    auto add_line = [&](const char* kind, const char* piece, bool written, OutboundLine& added) {
        if (written) {
            g_undo.lines.push_back(std::move(added));
            return;
        }
        why = std::string("cannot add ") + kind + " \"" + piece + "\": " + fs_reason();
        lines_ok = false;
    };
    if (attach) {
        each_piece(m.subject, false, [&](const char* piece) {
            OutboundLine added;
            if (lines_ok)
                add_line("file attach", piece,
                         attach_add(&dest, piece, flavour, m.kludge_flags, &added) == 0, added);
        });
    } else if (adept_layout() && !adept_mail_flag(dest, flavour, why)) {
        lines_ok = false;
    }
    if (request) {
        each_piece(m.subject, true, [&](const char* piece) {
            OutboundLine added;
            if (lines_ok)
                add_line("file request", piece, request_add(&dest, piece, &added) == 0, added);
        });
    }
    return lines_ok ? 0 : 1;
}

int pack_matrix(int ignore_marker) {
    show_section("Packing Matrix Mail");
    run_finish();
    busy_set_wait_limit(busy_wait_limit_setting());
    reset_window();
    g_window.limit = window_limit();
    int count = 0;
    int failed = 0;
    bool any = false;
    for (int rc = msg_scan_first(ignore_marker); rc == 0; rc = msg_scan_next()) {
        // A stop asked for by a signal (deferred by the program) is taken
        // here, between messages, once the batch already linked into its
        // packet has been marked, so nothing leaves twice. The message just
        // read is left as it is, and the scan's marker with it, so the next
        // run looks at it again.
        if (sys_stop_requested()) break;
        any = true;
        MessageRecord* m = msg_current();
        if (!pack_wanted(m)) continue;
        if (wait_in_window(*m)) {
            if (g_window.messages.size() >= g_window.limit || g_window.bytes >= kWindowBytes)
                flush_window(count, failed);
            continue;
        }
        flush_window(count, failed);
        FtnAddress dest = destination_of(*m);
        std::string why;
        if (pack_message(why) != 0) {
            // Logged and left as it is, with nothing of it in the outbound;
            // the next run looks at it again.
            undo_message();
            ++failed;
            msg_leave_for_next_run();
            report_failure("Unable to pack " + msg_current_path() + " for " + address_text(dest) +
                           ": " + why);
            continue;
        }
        // Kill/sent messages are marked too before they are deleted, so one
        // whose file cannot be deleted is not packed again.
        if (int mark = msg_set_attribute(static_cast<uint16_t>(m->attribute | MSG_SENT));
            mark != MSG_MARK_DONE) {
            // Not marked: it is taken out of the outbound again, so that the
            // next run packs it once. When the file may hold the mark after
            // all, its copy stays: a duplicate is better than a loss.
            std::string fail = "Unable to mark " + msg_current_path() + " sent: " + fs_reason();
            if (mark == MSG_MARK_UNKNOWN) {
                fail += "; it stays in the outbound and may be sent twice";
                g_undo = PackUndo{};
            } else {
                undo_message();
            }
            ++failed;
            msg_leave_for_next_run();
            report_failure(fail);
            continue;
        }
        if (m->attribute & MSG_KILL_SENT) msg_mark_delete();
        g_undo = PackUndo{};
        ++count;
        report_packed(dest);
    }
    flush_window(count, failed);
    reset_window();
    run_finish();
    busy_set_wait_limit(-1);
    char text[64];
    snprintf(text, sizeof text, "%d Matrix messages packed", count);
    log_line(text);
    report_printf(any ? "\n%s\n\n\n" : "\n%s\n", text);
    if (const int stop = sys_stop_requested()) {
        char line[120];
        snprintf(line, sizeof line, "Stopped by %s: the messages not packed wait for the next run",
                 sys_signal_name(stop));
        log_failure(line);
        report_printf("%s\n", line);
    }
    return failed || msg_scan_problems() ? 4 : 0;
}
