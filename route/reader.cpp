// The route file reader: lines and words, sections and the schedule.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/address.h"
#include "common/log.h"
#include "common/report.h"
#include "common/routelog.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "route/route.h"
#include "route/route_internal.h"

namespace {

// A line holds at most 127 characters with its line end, as the operator's
// files always have; anything longer is an error, never split silently.
constexpr size_t kLineRoom = 127;

// The route file being read. A run reads one file at a time, and the
// commands read their words from its current line.
struct RouteFileLine {
    char text[kLineRoom + 1];  // the current line, without its line end
    bool have = false;
    int number = 0;  // of the current line, counted from 1
} g_file;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads one physical line; false at the end of the file and on a line too
// long (in `error`). The last line counts even without a line end.
bool read_line(FILE* file, RouteOutcome& error) {
    std::string text;
    bool ended;
    if (!fs_read_line(file, text, &ended)) return false;
    g_file.number++;
    size_t length = text.size() + (ended ? 1 : 0);
    if (length > kLineRoom) {
        std::string start = text.substr(0, 30);
        error =
            route_error(text_format("Route file line too long : %s...", start.c_str()),
                        text_format("Line longer than %zu characters in route file\n", kLineRoom));
        return false;
    }
    memcpy(g_file.text, text.data(), text.size());
    g_file.text[text.size()] = '\0';
    return true;
}

bool skippable(const char* line) {
    while (is_blank(*line)) line++;
    return *line == '\0' || *line == ';';
}

bool is_section_line(const std::string& keyword) {
    return text_iequal(keyword.c_str(), "SCHEDULE") || text_iequal(keyword.c_str(), "GLOBAL");
}

// Whether today is among the day bits.
bool day_applies(unsigned days, int weekday) {
    if (days & ROUTE_ALL) return true;
    static const unsigned kDay[7] = {
        ROUTE_SUN | ROUTE_WEN, ROUTE_MON | ROUTE_WKD, ROUTE_TUE | ROUTE_WKD, ROUTE_WED | ROUTE_WKD,
        ROUTE_THU | ROUTE_WKD, ROUTE_FRI | ROUTE_WKD, ROUTE_SAT | ROUTE_WEN};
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
    if (!read_two_digits(p, hour) || *p++ != ':' || !read_two_digits(p, minute) || *p) return false;
    return *hour <= 23 && *minute <= 59;
}

}  // namespace

const char* route_next_line(FILE* file, RouteOutcome& error) {
    while (read_line(file, error)) {
        if (skippable(g_file.text)) continue;
        g_file.have = true;
        return g_file.text;
    }
    g_file.have = false;
    g_file.text[0] = '\0';
    return nullptr;
}

const char* route_word_at(int n) {
    const char* p = g_file.text;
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

int route_line_number() { return g_file.number; }

// Section keywords that end a section being carried out: SCHEDULE in any
// case, GLOBAL only in capitals.
bool route_ends_section(const std::string& keyword) {
    return text_iequal(keyword.c_str(), "SCHEDULE") || keyword == "GLOBAL";
}

RouteOutcome route_error(const std::string& log_text, const std::string& screen_text,
                         int exit_code) {
    return {.exit_code = exit_code,
            .line = g_file.number,
            .log_text = log_text,
            .screen_text = screen_text};
}

RouteOutcome route_days(unsigned* out) {
    static constexpr struct {
        char group[4];
        unsigned bit;
    } kGroups[] = {{"MON", ROUTE_MON}, {"TUE", ROUTE_TUE}, {"WED", ROUTE_WED}, {"THU", ROUTE_THU},
                   {"FRI", ROUTE_FRI}, {"SAT", ROUTE_SAT}, {"SUN", ROUTE_SUN}, {"ALL", ROUTE_ALL},
                   {"WKD", ROUTE_WKD}, {"WEN", ROUTE_WEN}};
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
            return route_error(text, text);
        }
        if (n < 3 || p[3] != '|') break;
        p += 4;
    }
    *out = days;
    return {};
}

RouteOutcome route_timed_section(FILE* file) {
    struct tm now = sys_localtime(sys_time());
    unsigned days = 0;
    if (RouteOutcome error = route_days(&days); error.failed()) return error;
    if (!day_applies(days, now.tm_wday)) return {.result = -2};
    int start_hour, start_minute, end_hour, end_minute;
    if (!read_time(3, &start_hour, &start_minute) || !read_time(4, &end_hour, &end_minute))
        return {.result = -1};
    // From the start time up to just before the end time; a window across
    // midnight never applies.
    int minute = now.tm_hour * 60 + now.tm_min;
    if (minute < start_hour * 60 + start_minute) return {.result = -2};
    if (minute >= end_hour * 60 + end_minute) return {.result = -2};
    show_section("Timed Section");
    return route_run_section(file);
}

RouteOutcome route_run_section(FILE* file) {
    RouteOutcome error;
    // A stop asked for by a signal (deferred by the program) is taken
    // between commands; the commands not run wait for the next run.
    while (!sys_stop_requested() && route_next_line(file, error)) {
        RouteOutcome done = route_command();
        if (done.failed()) return done;
        if (done.result == 2) break;
    }
    return error.failed() ? error : RouteOutcome{};
}

RouteOutcome route_skip_section(FILE* file) {
    RouteOutcome error;
    while (route_next_line(file, error)) {
        if (is_section_line(route_keyword())) break;
    }
    return error;
}

RouteOutcome route_run(const char* path) {
    // Closed on every way out, also on an error.
    FileHandle handle(fs_fopen(path, "r"));
    if (!handle) {
        // No route file is no work; one that is there but cannot be read
        // is an error, never a run reported as done.
        if (fs_last_error() == ENOENT) return {.result = 1};
        const std::string reason = fs_reason();
        return {
            .exit_code = 2,
            .log_text = text_format("Unable to read route file %s: %s", path, reason.c_str()),
            .screen_text = text_format("Unable to read route file %s: %s\n", path, reason.c_str())};
    }
    FILE* file = handle.get();
    g_file.number = 0;
    log_set_pending_writer(routelog_end);
    log_line(text_format("Processing route file %s", path).c_str());
    RouteOutcome error;
    if (!route_next_line(file, error)) {
        if (error.failed()) return error;
        return {.exit_code = 2,
                .log_text = "No valid SCHEDULE found",
                .screen_text = "Error in route file - no Schedule found\n"};
    }
    while (g_file.have) {
        if (const int stop = sys_stop_requested()) {
            routelog_failure(
                text_format("Stopped by %s: the route commands not run wait for the next run",
                            sys_signal_name(stop))
                    .c_str());
            return {};
        }
        std::string keyword = route_keyword();
        RouteOutcome step;
        if (text_iequal(keyword.c_str(), "SCHEDULE")) {
            step = route_timed_section(file);
            if (step.failed()) return step;
            if (step.result == -1)
                return route_error("Invalid time in schedule", "Invalid time in schedule\n");
            if (step.result == 4) return step;
            step = route_skip_section(file);
        } else if (text_iequal(keyword.c_str(), "GLOBAL")) {
            show_section("Global Section");
            step = route_run_section(file);
        } else {
            return route_error(text_format("Unknown Command - %s", keyword.c_str()),
                               "SCHEDULE not found");
        }
        if (step.failed()) return step;
    }
    handle.reset();
    report_text("\nWarning - No Schedule found\n");
    log_line("Warning - No Schedule found");
    return {.result = 1};
}
