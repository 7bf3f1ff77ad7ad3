// The batch log file and the batch screen (title bar and work area), and
// the fatal-error exit that ends a batch run from anywhere.
#pragma once

void log_open();
void log_line(const char* message);
void log_close();
[[noreturn]] void fatal_error(const char* log_text, const char* screen_text, int exit_code);
// Fuzzing only: fatal_error calls `hook` with the exit code in place of
// ending the process, after writing its lines. The hook must not return.
void log_set_fatal_hook(void (*hook)(int exit_code));
void show_section(const char* title);
bool log_is_open();

// The version of the suite, and the copy each program makes of it at start
// for the banner, the log, the titles and the Via lines.
#define PELTO_VERSION "V3.01P"
constexpr char kPeltoVersion[] = PELTO_VERSION;
extern char version_text[8];

// The route commands register the writer of their pending address line,
// which log_close runs before the end line.
void log_set_pending_writer(void (*writer)());
