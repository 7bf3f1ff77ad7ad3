// Small system services: the clock, sleeping and the cleanups on exit.
// The clock and the sleep are injectable so tests never wait on wall time.
#pragma once
#include <cstdint>
#include <ctime>

time_t sys_time();                    // the system clock, or the test clock
void sys_set_clock(time_t (*now)());  // null restores the real clock
void sys_sleep(unsigned milliseconds);
// Milliseconds of a clock that only moves forward, to a few milliseconds
// (cheap enough to ask at every lookup; not the test clock).
uint64_t sys_monotonic_ms();
void sys_set_sleeper(void (*sleeper)(unsigned milliseconds));  // null: real sleep

// Local time of `when` (thread-unsafe libc state avoided).
struct tm sys_localtime(time_t when);
// Sets the TZ of this process (null: the system's zone) for the conversions
// that follow. The program keeps the zone it started with; tests change it.
void sys_set_time_zone(const char* zone);

// Cleanups that must run on every way out: normal exit (atexit), exit codes
// of fatal errors, and SIGINT, SIGTERM and SIGHUP (after which the process
// ends with 128 + the signal number), and the fatal signals SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE, SIGILL and SIGQUIT (after which the signal takes its
// earlier course: death by the signal, a core where the system makes one).
// Run in reverse order of registration, each at most once. Used to restore
// the terminal and to remove busy flags and temporary files.
void sys_add_cleanup(void (*cleanup)());
void sys_remove_cleanup(void (*cleanup)());
void sys_run_cleanups();

// A batch run that must not stop halfway through a step (a batch of mail
// linked into its packet but not yet marked sent) defers those signals
// while it works: the first SIGINT, SIGTERM or SIGHUP is only recorded, the
// run looks at sys_stop_requested() where it can stop cleanly, and
// sys_sleep returns early. A second signal ends the process at once, as
// outside this mode. Leaving the mode with a stop pending ends the process
// with 128 + the signal number through exit, and so through the cleanups.
void sys_defer_stop(bool on);
// The signal that asked the run to stop, or 0.
int sys_stop_requested();
// "SIGINT", "SIGTERM", "SIGHUP" or "a signal", for the log line of a stop.
const char* sys_signal_name(int sig);

// While typed text lives only in memory (the message editor), INT, TERM
// and HUP are held back and let in only while the program waits for a key
// (con_getkey): the cleanups that keep the text then find it whole, never
// halfway through a change. Begin and end nest.
void sys_stops_at_keys_begin();
void sys_stops_at_keys_end();
// The console's wait for a key: lets held-back stops in (true) and holds
// them back again (false); nothing outside a begin/end span.
void sys_stops_let_in(bool open);

// This process's id (busy flags name their holder, as Linux mailers do).
int sys_pid();
// True when `pid` names a process running on this machine (one owned by
// another user included).
bool sys_pid_running(int pid);
// How many files this process may have open at once.
long sys_open_files_limit();
