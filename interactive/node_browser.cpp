// The nodelist browser and the node editor. The browser reads the net
// index ("<base>.plt", 12-byte entries sorted by zone, net, node and point
// flag) for the nets of a zone and the first point of a node, and walks
// the Version 7 data file from there, where the records of a net, and the
// points of a node, follow one another.
#include "interactive/node_browser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "interactive/dialogs.h"
#include "interactive/interactive.h"
#include "interactive/screens.h"
#include "nodelist/netindex.h"
#include "nodelist/v7.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tui/form.h"
#include "tui/pick.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

struct NetIndexEntry {
    int16_t zone, net, node, point_flag;
    long offset;
};

bool read_entry(FILE* f, NetIndexEntry* e) {
    uint8_t b[NETINDEX_ENTRY];
    if (fread(b, 1, sizeof b, f) != sizeof b) return false;
    e->zone = static_cast<int16_t>(get_le16(b));
    e->net = static_cast<int16_t>(get_le16(b + 2));
    e->node = static_cast<int16_t>(get_le16(b + 4));
    e->point_flag = static_cast<int16_t>(get_le16(b + 6));
    e->offset = static_cast<long>(get_le32(b + 8));
    return true;
}

// One line of a list: the number it stands for, its text, and the texts
// type-ahead finds it by ('\n' between them).
struct Line {
    int number;
    long offset;
    std::string text;
    std::string find;
};

Line system_line(int number, long offset, const char* sysop, const char* system) {
    char text[96];
    snprintf(text, sizeof text, " %-5d %-25s %-35s", number, sysop, system);
    return {number, offset, text, std::to_string(number) + "\n" + system + "\n" + sysop};
}

// The lists take no plain character as a key: typed digits find a number,
// anything else a system or sysop name.
const char kListKeys[] = " \x18\x19 PgUp PgDn Home End Move  Enter Choose  0-9 a-z Find  Esc Back";

// A record goes before the first line whose number is equal or greater.
void insert_sorted(std::vector<Line>& lines, Line line) {
    auto at = lines.begin();
    while (at != lines.end() && at->number < line.number) ++at;
    lines.insert(at, std::move(line));
}

// Runs a list of the browser; the position chosen, or -1 on Esc. Typed
// text shows on the browser's status line, when it has one.
int run_list(const std::vector<Line>& lines, const StatusKeys* status, int top, int bottom,
             const char* title, int line_width, int line_column) {
    if (lines.empty()) return -1;
    PickList* list = pick_create({.window = {.at = {top, bottom, 2, 78},
                                             .attribute = ui_colour(COL_NL_BOARD_NAMES),
                                             .border = {1, ui_colour(COL_NL_BORDER)},
                                             .shadow = {2, 8},
                                             .title = title},
                                  .bar_attribute = ui_colour(COL_NL_SELECT_BAR),
                                  .line_width = line_width,
                                  .line_column = line_column});
    if (!list) return -1;
    if (status)
        pick_set_typeahead(list, [status](const char* typed, bool found) {
            status_line_pick_typed(*status, typed, found);
        });
    for (size_t i = 0; i < lines.size(); ++i) {
        pick_add(list, lines[i].text.c_str(), static_cast<int>(i), i == 0);
        pick_set_find(list, lines[i].find.c_str());
    }
    int chosen = pick_run(list) == KEY_ENTER ? pick_chosen(list) : -1;
    pick_free(list);
    return chosen;
}

FtnAddress zone_record_address(const FtnAddress& entry) {
    FtnAddress a{};
    a.zone = entry.zone;
    a.net = entry.zone;
    snprintf(a.domain, sizeof a.domain, "%s", entry.domain);
    return a;
}

// The net index of the domain, or null after telling the operator how to
// make one.
FILE* open_net_index(const char* domain, bool report) {
    v7_select_files(domain);
    std::string path = std::string(v7_base_path) + ".plt";
    FILE* f = v7_base_path[0] ? fs_fopen(path.c_str(), "rb") : nullptr;
    if (!f && report) {
        int error = v7_base_path[0] ? fs_last_error() : ENOENT;
        const char* name = strrchr(path.c_str(), '/');
        name = name ? name + 1 : path.c_str();
        char text[120];
        snprintf(text, sizeof text, " No net index %.30s (%s): run plnode ", name,
                 fs_error_text(error).c_str());
        message_box(text);
    }
    return f;
}

std::vector<Line> collect_nets(FILE* index, int zone) {
    std::vector<Line> lines;
    NetIndexEntry e;
    bool found = false;
    while (read_entry(index, &e))
        if (e.zone == zone) {
            found = true;
            break;
        }
    while (found && e.zone == zone) {
        if (e.point_flag == 0) {
            FtnAddress a{};
            V7Record r{};
            char system[V7_SYSTEM_NAME_SIZE] = "", sysop[V7_SYSOP_NAME_SIZE] = "";
            if (v7_read_record(e.offset, &a, &r, system, sysop, nullptr, nullptr, nullptr))
                lines.push_back(system_line(e.net, e.offset, sysop, system));
        }
        if (!read_entry(index, &e)) break;
    }
    return lines;
}

// Records from `offset` on while `belongs` says they are part of the run,
// sorted by `number`; every one of them, however many.
template <typename Belongs, typename Number>
void walk_records(std::vector<Line>& lines, long offset, Belongs belongs, Number number) {
    for (;;) {
        FtnAddress a{};
        V7Record r{};
        char system[V7_SYSTEM_NAME_SIZE] = "", sysop[V7_SYSOP_NAME_SIZE] = "";
        if (!v7_read_record(offset, &a, &r, system, sysop, nullptr, nullptr, nullptr)) return;
        if (!belongs(r)) return;
        int n = number(r);
        if (n >= 0) insert_sorted(lines, system_line(n, offset, sysop, system));
        offset += v7_record_size(&r);
    }
}

// 1 with the session's last_address on the chosen zone, 0 on Esc.
int choose_zone_in(Session& session, const StatusKeys* status) {
    std::vector<Line> lines;
    int position = 0;
    int listed = 0;
    FtnAddress entry{};
    for (FtnAddress* e = zone_list ? alist_first(zone_list, &entry) : nullptr; e;
         e = alist_next(zone_list, &entry), ++position) {
        FtnAddress key = zone_record_address(entry);
        char system[V7_SYSTEM_NAME_SIZE] = "", sysop[V7_SYSOP_NAME_SIZE] = "";
        if (!v7_lookup(&key, nullptr, system, sysop, nullptr, nullptr, nullptr)) continue;
        ++listed;
        char text[160];
        snprintf(text, sizeof text, " %-5d %-10s %-25s %-27s", entry.zone, entry.domain, sysop,
                 system);
        lines.push_back(
            {position, 0, text,
             std::to_string(entry.zone) + "\n" + entry.domain + "\n" + system + "\n" + sysop});
    }
    if (session.listed_zones < 0) session.listed_zones = listed;
    int n = session.listed_zones;
    int top = 5, bottom = 15;
    if (n <= 10) {
        top = 11 - n / 2;
        bottom = 13 + n / 2 + n % 2;
    }
    if (lines.empty()) {
        // Nothing to choose from: say why instead of doing nothing.
        const char* domain = zone_list && zone_list->first ? zone_list->first->address.domain : "";
        std::string missing = nodelist_missing(domain);
        message_boxf(" %s ", missing.empty() ? "No zone of the outbound is in the nodelist"
                                             : missing.c_str());
        return 0;
    }
    int chosen = run_list(lines, status, top, bottom, "\264 Select Zone/Domain \303", 74, 0);
    if (chosen < 0) return 0;
    FtnAddress picked{};
    if (!alist_at(zone_list, lines[static_cast<size_t>(chosen)].number, &picked)) return 0;
    FtnAddress& last_address = session.last_address;
    last_address = FtnAddress{};
    last_address.zone = picked.zone;
    snprintf(last_address.domain, sizeof last_address.domain, "%s", picked.domain);
    return 1;
}

}  // namespace

void node_browser_forget_zones(Session& session) { session.listed_zones = -1; }

std::string nodelist_missing(const char* domain) {
    v7_select_files(domain);
    if (!v7_base_path[0]) return "no domain configured";
    for (const char* ext : {".NDX", ".dat"}) {
        std::string path = std::string(v7_base_path) + ext;
        FileHandle f(fs_fopen(path.c_str(), "rb"));
        if (!f) return "no nodelist: " + fs_basename(path.c_str()) + ": " + fs_reason();
    }
    return "";
}

int choose_zone(Session& session) { return choose_zone_in(session, nullptr); }

namespace {

void browse_lists(Session& session, Form* entry, const StatusKeys* status) {
    last_address_init(session);
    FtnAddress& last_address = session.last_address;
    session.address_picked = false;
    if (!choose_zone_in(session, status)) return;
    if (entry) form_cancel(*entry);  // behind F2: the address entry ends with the browser

    FileHandle index(open_net_index(last_address.domain, true));
    if (!index) return;
    std::vector<Line> nets = collect_nets(index.get(), last_address.zone);
    index.reset();
    char title[96];
    snprintf(title, sizeof title, "\264 Nets of Zone %d %s \303", last_address.zone,
             last_address.domain);
    int chosen = run_list(nets, status, 4, 24, title, 72, 2);
    if (chosen < 0) return;
    const Line& net = nets[static_cast<size_t>(chosen)];
    last_address.net = static_cast<int16_t>(net.number);

    // The net's own record is node 0; points of its nodes are not nodes.
    std::vector<Line> nodes;
    int16_t net_number = last_address.net;
    walk_records(
        nodes, net.offset, [&](const V7Record& r) { return r.net == net_number; },
        [](const V7Record& r) { return (r.node_flags & V7_FLAG_POINT) ? -1 : int{r.node}; });
    snprintf(title, sizeof title, "\264 Nodes for Net %d Zone %d %s \303", last_address.net,
             last_address.zone, last_address.domain);
    chosen = run_list(nodes, status, 4, 24, title, 72, 2);
    if (chosen < 0) return;
    last_address.node = static_cast<int16_t>(nodes[static_cast<size_t>(chosen)].number);
    last_address.point = 0;

    long first_point = -1;
    if (FileHandle again{open_net_index(last_address.domain, false)}) {
        NetIndexEntry e;
        while (read_entry(again.get(), &e))
            if (e.zone == last_address.zone && e.net == last_address.net &&
                e.node == last_address.node && e.point_flag == 1) {
                first_point = e.offset;
                break;
            }
    }
    if (first_point < 0) {
        session.address_picked = true;
        return;
    }
    std::vector<Line> points;
    char system[V7_SYSTEM_NAME_SIZE] = "", sysop[V7_SYSOP_NAME_SIZE] = "";
    v7_lookup(&last_address, nullptr, system, sysop, nullptr, nullptr, nullptr);
    points.push_back(system_line(0, 0, sysop, system));
    int16_t node_number = last_address.node;
    walk_records(
        points, first_point,
        [&](const V7Record& r) {
            return r.net == net_number && r.node == node_number && (r.node_flags & V7_FLAG_POINT);
        },
        [](const V7Record& r) { return int{r.hub_or_point}; });
    snprintf(title, sizeof title, "\264 Points of %d/%d in Zone %d %s \303", last_address.net,
             last_address.node, last_address.zone, last_address.domain);
    chosen = run_list(points, status, 4, 24, title, 72, 2);
    if (chosen < 0) return;
    last_address.point = static_cast<int16_t>(points[static_cast<size_t>(chosen)].number);
    session.address_picked = true;
}

}  // namespace

void browse_nodelist(Session& session, Form* entry) {
    StatusKeys status{status_line_open(kListKeys), kListKeys};
    browse_lists(session, entry, &status);
    win_close();  // the status line
}
