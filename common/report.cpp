// The reporter in force and the batch run's reporter.
#include "common/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "tui/batch_screen.h"
#include "tui/window.h"

namespace {

void batch_progress(const char* text) {
    batch_screen_text(text);
    batch_screen_text("\r");
}

void batch_note(const char* line) { printf("     %s\n", line); }

// The line console shows no screen: it prints the text the work area is
// given, so a batch run hands it the text alone rather than writing and
// scrolling the area's cell image for each line of a long run.
void batch_text(const char* text) {
    if (con_mode() != CONSOLE_LINE) {
        batch_screen_text(text);
    } else if (win_current() && text) {
        con_text(text, strlen(text));
    }
}

void batch_wait_end() {
    fputs("Waiting\n", stdout);
    fflush(stdout);
    batch_screen_wait_end();
}

// Process-wide: what the user sees is the program's choice, made once at
// its start, and every module reports through it.
struct {
    const Reporter* reporter = &kBatchReporter;
    bool plain = false;
} g_report;

}  // namespace

const Reporter kBatchReporter = {.open = batch_screen_open,
                                 .close = batch_screen_close,
                                 .section = batch_screen_section,
                                 .text = batch_text,
                                 .progress = batch_progress,
                                 .wait_begin = batch_screen_wait_begin,
                                 .wait_end = batch_wait_end,
                                 .note = batch_note};

void report_install(const Reporter* reporter, bool plain) {
    g_report.reporter = reporter ? reporter : &kBatchReporter;
    g_report.plain = plain;
}

void report_open(const char* title) { g_report.reporter->open(title); }
void report_close() { g_report.reporter->close(); }
void report_section(const char* title) { g_report.reporter->section(title); }
void report_text(const char* text) { g_report.reporter->text(text); }
void report_progress(const char* text) {
    if (!g_report.plain) g_report.reporter->progress(text);
}
void report_wait_begin(const char* text) { g_report.reporter->wait_begin(text); }
void report_wait_end() { g_report.reporter->wait_end(); }
void report_note(const char* line) {
    if (g_report.reporter->note) g_report.reporter->note(line);
}
bool report_plain() { return g_report.plain; }

void report_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    g_report.reporter->text(text.c_str());
}
