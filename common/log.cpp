// The batch log file, the batch screen and the fatal-error exit.
#include "common/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "common/config.h"
#include "common/report.h"
#include "common/version.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"

namespace {

// The batch run's log: one per process, as the run is.
struct BatchLog {
    FILE* stream = nullptr;
    char marker = '#';  // of the next line: + start, # event, ! error, : end
    void (*pending_writer)() = nullptr;
    bool screen_open = false;
    bool run_failed = false;
};
BatchLog g_log;

// Runs on every way out, signals included, so each line written before the
// end (every "Packed message" among them) reaches the file.
void flush_on_exit() {
    if (g_log.stream) fflush(g_log.stream);
}

constexpr char month_names[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "%d %b %H:%M:%S PELTO" with English month names whatever the locale.
// Formed by hand: a run writes a line for every message it packs.
void format_stamp(char* buffer, size_t size, const struct tm& t) {
    const int numbers[4] = {t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    if (size < 22 || std::any_of(std::begin(numbers), std::end(numbers),
                                 [](int n) { return n < 0 || n > 99; })) {
        snprintf(buffer, size, "%02d %s %02d:%02d:%02d PELTO", t.tm_mday,
                 month_names[t.tm_mon % 12], t.tm_hour, t.tm_min, t.tm_sec);
        return;
    }
    char* p = buffer;
    auto two = [&p](int n, char after) {
        *p++ = static_cast<char>('0' + n / 10);
        *p++ = static_cast<char>('0' + n % 10);
        *p++ = after;
    };
    two(t.tm_mday, ' ');
    memcpy(p, month_names[t.tm_mon % 12], 3);
    p[3] = ' ';
    p += 4;
    two(t.tm_hour, ':');
    two(t.tm_min, ':');
    two(t.tm_sec, ' ');
    memcpy(p, "PELTO", 6);
}

}  // namespace

bool log_is_open() { return g_log.stream != nullptr; }

void log_set_pending_writer(void (*writer)()) { g_log.pending_writer = writer; }

void log_open() {
    char title[32];
    snprintf(title, sizeof title, "Pelto %s", pelto_version());
    report_open(title);
    g_log.screen_open = true;

    ConfigRecord* config = cfg_current();
    if (!config || config->log_file[0] == '\0') return;
    g_log.stream = fs_fopen_log(config->log_file);
    if (!g_log.stream) {
        con_end_line();
        printf("WARNING - Unable to open %s\n", config->log_file);
        return;
    }
    sys_add_cleanup(flush_on_exit);
    // What the file layer did on its own (a leftover removed, an owner not
    // kept) belongs in the log.
    fs_set_note_sink(log_line);
    g_log.run_failed = false;
    g_log.marker = '+';
    fputs("\n", g_log.stream);
    char line[64];
    snprintf(line, sizeof line, "Pelto %s started", pelto_version());
    log_line(line);
    g_log.marker = '#';
}

void log_line(const char* message) {
    if (!g_log.stream) return;
    // The stamp is formed once a second; a line of usual length goes out in
    // one write into the stream's buffer.
    static struct tm stamped {};
    static char stamp[50];
    static size_t stamp_length = 0;
    const struct tm now = sys_localtime(sys_time());
    if (stamp_length == 0 || now.tm_sec != stamped.tm_sec || now.tm_min != stamped.tm_min ||
        now.tm_hour != stamped.tm_hour || now.tm_mday != stamped.tm_mday ||
        now.tm_mon != stamped.tm_mon) {
        format_stamp(stamp, sizeof stamp, now);
        stamp_length = strlen(stamp);
        stamped = now;
    }
    char line[256];
    line[0] = g_log.marker;
    line[1] = ' ';
    memcpy(line + 2, stamp, stamp_length);
    line[2 + stamp_length] = ' ';
    const size_t prefix = stamp_length + 3;
    const size_t length = strlen(message);
    if (prefix + length + 1 > sizeof line) {
        fwrite_unlocked(line, 1, prefix, g_log.stream);
        fwrite_unlocked(message, 1, length, g_log.stream);
        fputc_unlocked('\n', g_log.stream);
        return;
    }
    memcpy(line + prefix, message, length);
    line[prefix + length] = '\n';
    fwrite_unlocked(line, 1, prefix + length + 1, g_log.stream);
}

void log_flush() { flush_on_exit(); }

bool log_note(const char* message) {
    if (g_log.stream) {
        log_line(message);
        return true;
    }
    ConfigRecord* config = cfg_current();
    if (!config || config->log_file[0] == '\0') return false;
    FILE* f = fs_fopen_log(config->log_file);
    if (!f) return false;
    char stamp[50];
    format_stamp(stamp, sizeof stamp, sys_localtime(sys_time()));
    fprintf(f, "! %s %s\n", stamp, message);
    return fclose(f) == 0;
}

void log_failure(const char* message) {
    g_log.run_failed = true;
    log_line(message);
}

bool log_run_failed() { return g_log.run_failed; }

void log_close() {
    if (g_log.stream) {
        if (g_log.pending_writer) g_log.pending_writer();
        g_log.marker = ':';
        log_line("Pelto ended");
        fclose(g_log.stream);
        g_log.stream = nullptr;
    }
    if (g_log.screen_open) {
        g_log.screen_open = false;
        report_close();
    }
    con_end_line();
}

void fatal_error(const char* log_text, const char* screen_text, int exit_code) {
    g_log.marker = '!';
    con_end_line();
    printf("\nPELTO Error - %s\n", screen_text);
    printf("Exiting with error level : %d\n", exit_code);
    char line[512];
    snprintf(line, sizeof line, "ERROR - %s", log_text);
    log_line(line);
    log_close();
    file_flush_all();
    exit(exit_code);
}

void show_section(const char* title) { report_section(title); }
