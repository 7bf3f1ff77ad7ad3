// The route file reader: lines and words, sections and the schedule.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/text.h"
#include "common/address.h"
#include "common/log.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "route/route.h"
#include "route/route_internal.h"
#include "common/routelog.h"
#include "tui/window.h"

namespace {

// A line holds at most 127 characters with its line end, as the operator's
// files always have; anything longer is an error, never split silently.
constexpr size_t kLineRoom = 127;

char g_line[kLineRoom + 1];   // the current line, without its line end
bool g_have_line = false;
int g_line_number = 0;        // of the current line, counted from 1

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads one physical line; false at the end of the file. The last line
// counts even without a line end.
bool read_line(FILE* file) {
    std::string text;
    bool ended;
    if (!fs_read_line(file, text, &ended)) return false;
    g_line_number++;
    size_t length = text.size() + (ended ? 1 : 0);
    if (length > kLineRoom) {
        std::string start = text.substr(0, 30);
        fatal_error(text_format("Route file line too long : %s...", start.c_str()).c_str(),
                    text_format("Line longer than %zu characters in route file\n", kLineRoom).c_str(),
                    2);
    }
    memcpy(g_line, text.data(), text.size());
    g_line[text.size()] = '\0';
    return true;
}

bool skippable(const char* line) {
    while (is_blank(*line)) line++;
    return *line == '\0' || *line == ';';
}

// Section keywords that end a section being carried out: SCHEDULE in any
// case, GLOBAL only in capitals.
bool ends_section(const std::string& keyword) {
    return text_iequal(keyword.c_str(), "SCHEDULE") || keyword == "GLOBAL";
}

bool is_section_line(const std::string& keyword) {
    return text_iequal(keyword.c_str(), "SCHEDULE") || text_iequal(keyword.c_str(), "GLOBAL");
}

// Whether today is among the day bits.
bool day_applies(unsigned days, int weekday) {
    if (days & ROUTE_ALL) return true;
    static const unsigned kDay[7] = {ROUTE_SUN | ROUTE_WEN, ROUTE_MON | ROUTE_WKD,
                                     ROUTE_TUE | ROUTE_WKD, ROUTE_WED | ROUTE_WKD,
                                     ROUTE_THU | ROUTE_WKD, ROUTE_FRI | ROUTE_WKD,
                                     ROUTE_SAT | ROUTE_WEN};
    return (days & kDay[weekday % 7]) != 0;
}

// A run of one or two digits; false when there is none or more.
bool read_two_digits(const char*& p, int* value) {
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    *value = *p++ - '0';
    if (isdigit(static_cast<unsigned char>(*p))) *value = *value * 10 + (*p++ - '0');
    return !isdigit(static_cast<unsigned char>(*p));
}

// Word n as hours and minutes ("2:30", "23:59"); false when the word is
// missing, is not that form, or lies outside 0:00-23:59.
bool read_time(int n, int* hour, int* minute) {
    std::string word = route_word(n);
    const char* p = word.c_str();
    if (!read_two_digits(p, hour) || *p++ != ':' || !read_two_digits(p, minute) || *p)
        return false;
    return *hour <= 23 && *minute <= 59;
}

}  // namespace

const char* route_next_line(FILE* file) {
    while (read_line(file)) {
        if (skippable(g_line)) continue;
        g_have_line = true;
        return g_line;
    }
    g_have_line = false;
    g_line[0] = '\0';
    return nullptr;
}

const char* route_word_at(int n) {
    const char* p = g_line;
    for (int word = 1;; word++) {
        while (is_blank(*p)) p++;
        if (*p == '\0' || word == n) return p;
        while (*p && !is_blank(*p)) p++;
    }
}

std::string route_word(int n, size_t limit) {
    const char* p = route_word_at(n);
    size_t length = 0;
    while (p[length] && !is_blank(p[length])) length++;
    return std::string(p, length < limit ? length : limit);
}

std::string route_keyword() { return route_word(1, 40); }

int route_line_number() { return g_line_number; }

unsigned route_days() {
    static const struct {
        const char* group;
        unsigned bit;
    } kGroups[] = {{"MON", ROUTE_MON}, {"TUE", ROUTE_TUE}, {"WED", ROUTE_WED},
                   {"THU", ROUTE_THU}, {"FRI", ROUTE_FRI}, {"SAT", ROUTE_SAT},
                   {"SUN", ROUTE_SUN}, {"ALL", ROUTE_ALL}, {"WKD", ROUTE_WKD},
                   {"WEN", ROUTE_WEN}};
    unsigned days = 0;
    const char* p = route_word_at(2);
    for (;;) {
        char group[4] = "";
        size_t n = 0;
        while (n < 3 && p[n]) {
            group[n] = p[n];
            n++;
        }
        group[n] = '\0';
        unsigned before = days;
        for (const auto& g : kGroups)
            if (text_iequal(group, g.group)) days |= g.bit;
        if (days == before) {
            std::string text = text_format("Invalid day in schedule %s\n", group);
            fatal_error(text.c_str(), text.c_str(), 2);
        }
        if (n < 3 || p[3] != '|') break;
        p += 4;
    }
    return days;
}

int route_timed_section(FILE* file) {
    struct tm now = sys_localtime(sys_time());
    if (!day_applies(route_days(), now.tm_wday)) return -2;
    int start_hour, start_minute, end_hour, end_minute;
    if (!read_time(3, &start_hour, &start_minute) || !read_time(4, &end_hour, &end_minute))
        return -1;
    // From the start time up to just before the end time; a window across
    // midnight never applies.
    int minute = now.tm_hour * 60 + now.tm_min;
    if (minute < start_hour * 60 + start_minute) return -2;
    if (minute >= end_hour * 60 + end_minute) return -2;
    show_section("Timed Section");
    route_run_section(file);
    return 4;
}

int route_run_section(FILE* file) {
    while (route_next_line(file)) {
        if (route_command() == 2) return 4;
    }
    return 4;
}

void route_skip_section(FILE* file) {
    while (route_next_line(file)) {
        if (is_section_line(route_keyword())) return;
    }
}

int route_command() {
    std::string keyword = route_keyword();
    const char* k = keyword.c_str();
    if (text_iequal(k, "CHANGE")) return cmd_change();
    if (text_iequal(k, "POLL")) return cmd_poll();
    if (text_iequal(k, "ROUTE-VIA")) return cmd_route_via();
    if (text_iequal(k, "ROUTE-FILES")) return cmd_route_files();
    if (text_iequal(k, "FILE-ATTACH")) return cmd_file_attach();
    if (ends_section(keyword)) return 2;
    std::string text = text_format("Bad command in route file : %s", k);
    fatal_error(text.c_str(), text.c_str(), 2);
}

int route_run(const char* path) {
    // Closed on every way out, also when an error ends the run.
    FileHandle handle(fs_fopen(path, "r"));
    if (!handle) return 1;
    FILE* file = handle.get();
    g_line_number = 0;
    log_set_pending_writer(routelog_end);
    log_line(text_format("Processing route file %s", path).c_str());
    if (!route_next_line(file))
        fatal_error("No valid SCHEDULE found", "Error in route file - no Schedule found\n", 2);
    while (g_have_line) {
        std::string keyword = route_keyword();
        if (text_iequal(keyword.c_str(), "SCHEDULE")) {
            int result = route_timed_section(file);
            if (result == -1)
                fatal_error("Invalid time in schedule", "Invalid time in schedule\n", 2);
            if (result == 4) return 4;
            route_skip_section(file);
        } else if (text_iequal(keyword.c_str(), "GLOBAL")) {
            show_section("Global Section");
            route_run_section(file);
        } else {
            fatal_error(text_format("Unknown Command - %s", keyword.c_str()).c_str(),
                        "SCHEDULE not found", 2);
        }
    }
    handle.reset();
    win_printf("\nWarning - No Schedule found\n");
    log_line("Warning - No Schedule found");
    return 1;
}
