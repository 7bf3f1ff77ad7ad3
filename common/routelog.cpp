// The compact route log of the route commands.
#include "common/routelog.h"

#include <string>

#include "common/log.h"
#include "common/report.h"

namespace {

std::string g_heading;
bool g_shown = false;
std::string g_pending;  // addresses and tags not yet in the log
bool g_last_tag = false;
int g_failures = 0;

const char* const kIndent = "    ";  // start of every logged address line

// The heading goes to the work area (marked with the CP437 square) and the log.
void show_heading() {
    report_printf("\n \xFE %s\n      ", g_heading.c_str());
    log_line(g_heading.c_str());
    g_shown = true;
}

}  // namespace

void routelog_flush() {
    if (!g_pending.empty()) log_line(g_pending.c_str());
    g_pending.clear();
}

void routelog_end() {
    // Ends the entry's last screen line, so the line console's next output
    // starts on a line of its own.
    if (g_shown && !g_pending.empty()) report_text("\n");
    routelog_flush();
}

void routelog_failure(const char* text) {
    g_failures++;
    if (g_pending != kIndent) routelog_flush();
    g_pending.clear();
    log_line(text);
    // On the screen only inside a route command's entry: the outbound
    // browser changes flavours through the same operations, and reports a
    // failure in a box of its own rather than into its list.
    if (g_heading.empty()) return;
    report_printf("\n      %s\n      ", text);
    // The next address starts a line of its own, without a separator.
    g_last_tag = true;
}

int routelog_failures() { return g_failures; }

void routelog_reset() {
    g_failures = 0;
    g_heading.clear();
    g_shown = false;
    g_pending.clear();
    g_last_tag = false;
}

void routelog_begin(const char* heading) {
    log_set_pending_writer(routelog_end);
    if (g_shown) {
        report_text("\n");
        routelog_flush();
    }
    g_heading = heading;
    g_pending.clear();
    g_shown = false;
    g_last_tag = false;
}

void routelog_address(const FtnAddress* address) {
    if (!log_is_open()) return;
    if (!g_shown)
        show_heading();
    else if (!g_last_tag)
        report_text(", ");
    char text[96];
    addr_format_full(address, text);
    std::string item = text;
    if (g_pending.size() + item.size() >= 60) {
        // A full line ends with a comma; the next begins indented again.
        report_text("\n      ");
        g_pending += ",";
        log_line(g_pending.c_str());
        g_pending = kIndent + item;
    } else if (g_pending.empty()) {
        g_pending = kIndent + item;
    } else {
        g_pending += (g_last_tag ? "" : ", ") + item;
    }
    report_text(text);
    g_last_tag = false;
}

void routelog_tag(const char* tag) {
    if (!g_shown) show_heading();
    if (g_pending != kIndent) {
        if (!g_pending.empty()) {
            log_line(g_pending.c_str());
            report_text("\n      ");
        }
        g_pending = kIndent;
    }
    g_pending.append("(").append(tag).append(") ");
    g_last_tag = true;
    report_printf("(%s) ", tag);
}
