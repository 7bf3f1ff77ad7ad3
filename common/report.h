// How the modules below the screens tell the user what they do: they never
// draw, they report through the one reporter the program installs at its
// start (a batch run: the batch screen, printed by the line console; the
// manager: the waiting box over its screens, nothing into them; plnode: a
// screen of its own). Until a program installs one, the batch reporter
// serves, as for the library's own users (tests, tools).
//
//   report_text("Packed message for 2:250/100\n");
//   report_wait_begin(" Waiting for 2:250/100...  ");  ...  report_wait_end();
#pragma once

struct Reporter {
    // The run's frame (title bar and work area), from log_open to log_close.
    void (*open)(const char* title);
    void (*close)();
    // A new part of the run: the work area cleared, `title` at its head.
    void (*section)(const char* title);
    // Text added to the work area ("\n" ends a line).
    void (*text)(const char* text);
    // A line saying how far a long step has come, overwritten by the next.
    void (*progress)(const char* text);
    // A box telling what is being waited for (and whether Esc cancels it),
    // until wait_end.
    void (*wait_begin)(const char* text);
    void (*wait_end)();
    // A line of what was done, printed as it is beside the log line that
    // tells it too ("Creating file request : FILES"); null: not shown.
    void (*note)(const char* line) = nullptr;
};

// The batch run's reporter: the batch screen; a wait ends with the line
// "Waiting" on standard output, so a log of the run shows the pause.
extern const Reporter kBatchReporter;

// Installs `reporter` (kept, not copied) for the whole process. `plain`:
// the output goes to a log or a pipe, so progress lines are not shown and a
// step sums up in a line what they would have shown (report_plain).
void report_install(const Reporter* reporter, bool plain = false);

void report_open(const char* title);
void report_close();
void report_section(const char* title);
void report_text(const char* text);
void report_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_progress(const char* text);
void report_wait_begin(const char* text);
void report_wait_end();
void report_note(const char* line);
bool report_plain();
