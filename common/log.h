// The batch log file and the batch screen (title bar and work area), and
// the fatal-error exit with which the programs end a batch run.
#pragma once

void log_open();
void log_line(const char* message);
void log_close();
// Puts the lines written so far into the file (before a long wait; the
// signal exit does it too).
void log_flush();
// One line ("!" marker) added to the configured log file, opened and closed
// for it: the interactive manager has no log open, but what it must leave
// behind when it is stopped (where typed text was kept) belongs there.
// False when no log is configured or it cannot be written.
bool log_note(const char* message);
// A line about something the run could not do: logged like any other, and
// the run ends with exit code 4 (log_run_failed) after doing all it can.
void log_failure(const char* message);
bool log_run_failed();
// Ends the batch run: the two console lines, the log's "ERROR - " line and
// its end, then the process with `exit_code`. For the programs' entry code
// only; the modules below hand their errors back.
[[noreturn]] void fatal_error(const char* log_text, const char* screen_text, int exit_code);
void show_section(const char* title);
bool log_is_open();

// The route commands register the writer of their pending address line,
// which log_close runs before the end line.
void log_set_pending_writer(void (*writer)());
