// The compact route log of the route commands.
#include "common/routelog.h"

#include <string>

#include "common/log.h"
#include "common/report.h"

namespace {

// The route log of the run: one per process, as the run is.
struct RouteLog {
    std::string heading;
    bool shown = false;
    std::string pending;  // addresses and tags not yet in the log
    bool last_tag = false;
    int failures = 0;
};
RouteLog g_route;

const char* const kIndent = "    ";  // start of every logged address line

// The heading goes to the work area (marked with the CP437 square) and the log.
void show_heading() {
    report_printf("\n \xFE %s\n      ", g_route.heading.c_str());
    log_line(g_route.heading.c_str());
    g_route.shown = true;
}

}  // namespace

void routelog_flush() {
    if (!g_route.pending.empty()) log_line(g_route.pending.c_str());
    g_route.pending.clear();
}

void routelog_end() {
    // Ends the entry's last screen line, so the line console's next output
    // starts on a line of its own.
    if (g_route.shown && !g_route.pending.empty()) report_text("\n");
    routelog_flush();
}

void routelog_failure(const char* text) {
    g_route.failures++;
    if (g_route.pending != kIndent) routelog_flush();
    g_route.pending.clear();
    log_line(text);
    // On the screen only inside a route command's entry: the outbound
    // browser changes flavours through the same operations, and reports a
    // failure in a box of its own rather than into its list.
    if (g_route.heading.empty()) return;
    report_printf("\n      %s\n      ", text);
    // The next address starts a line of its own, without a separator.
    g_route.last_tag = true;
}

int routelog_failures() { return g_route.failures; }

void routelog_reset() { g_route = RouteLog{}; }

void routelog_begin(const char* heading) {
    log_set_pending_writer(routelog_end);
    if (g_route.shown) {
        report_text("\n");
        routelog_flush();
    }
    g_route.heading = heading;
    g_route.pending.clear();
    g_route.shown = false;
    g_route.last_tag = false;
}

void routelog_address(const FtnAddress* address) {
    if (!log_is_open()) return;
    if (!g_route.shown)
        show_heading();
    else if (!g_route.last_tag)
        report_text(", ");
    char text[96];
    addr_format_full(address, text);
    std::string item = text;
    if (g_route.pending.size() + item.size() >= 60) {
        // A full line ends with a comma; the next begins indented again.
        report_text("\n      ");
        g_route.pending += ",";
        log_line(g_route.pending.c_str());
        g_route.pending = kIndent + item;
    } else if (g_route.pending.empty()) {
        g_route.pending = kIndent + item;
    } else {
        g_route.pending += (g_route.last_tag ? "" : ", ") + item;
    }
    report_text(text);
    g_route.last_tag = false;
}

void routelog_tag(const char* tag) {
    if (!g_route.shown) show_heading();
    if (g_route.pending != kIndent) {
        if (!g_route.pending.empty()) {
            log_line(g_route.pending.c_str());
            report_text("\n      ");
        }
        g_route.pending = kIndent;
    }
    g_route.pending.append("(").append(tag).append(") ");
    g_route.last_tag = true;
    report_printf("(%s) ", tag);
}
