// The reporter in force and the batch run's reporter.
#include "common/report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "tui/batch_screen.h"

namespace {

void batch_progress(const char* text) {
    batch_screen_text(text);
    batch_screen_text("\r");
}

void batch_wait_end() {
    fputs("Waiting\n", stdout);
    fflush(stdout);
    batch_screen_wait_end();
}

// Process-wide: what the user sees is the program's choice, made once at
// its start, and every module reports through it.
const Reporter* g_reporter = &kBatchReporter;

}  // namespace

const Reporter kBatchReporter = {
    .open = batch_screen_open,
    .close = batch_screen_close,
    .section = batch_screen_section,
    .text = batch_screen_text,
    .progress = batch_progress,
    .wait_begin = batch_screen_wait_begin,
    .wait_end = batch_wait_end,
    .plain = false,
};

void report_install(const Reporter* reporter) {
    g_reporter = reporter ? reporter : &kBatchReporter;
}

void report_open(const char* title) { g_reporter->open(title); }
void report_close() { g_reporter->close(); }
void report_section(const char* title) { g_reporter->section(title); }
void report_text(const char* text) { g_reporter->text(text); }
void report_progress(const char* text) { g_reporter->progress(text); }
void report_wait_begin(const char* text) { g_reporter->wait_begin(text); }
void report_wait_end() { g_reporter->wait_end(); }
bool report_plain() { return g_reporter->plain; }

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
    g_reporter->text(text.c_str());
}
