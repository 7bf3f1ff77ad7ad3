// Clock, sleep, working directory and the cleanups that run on every way
// out of a program (normal exit, fatal exit codes, and the signals a user or
// the system sends to stop it).
#include "platform/sys.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

time_t (*g_clock)() = nullptr;
void (*g_sleeper)(unsigned) = nullptr;

constexpr int kMaxCleanups = 16;
void (*g_cleanups[kMaxCleanups])();
volatile sig_atomic_t g_cleanup_count = 0;
bool g_hooks_installed = false;
volatile sig_atomic_t g_defer_stop = 0;
volatile sig_atomic_t g_stop_signal = 0;

// The cleanups restore the terminal and remove busy flags; they are not all
// async-signal-safe, but the process ends right after them, and a busy flag
// left behind would hold up all mail to its node. A run that defers the
// stop only has the first signal recorded.
void on_signal(int sig) {
    if (g_defer_stop && g_stop_signal == 0) {
        g_stop_signal = sig;
        return;
    }
    sys_run_cleanups();
    _exit(128 + sig);
}

// Normal exit runs the cleanups through atexit; INT, TERM and HUP through a
// handler. A signal the parent set to be ignored (nohup) stays ignored.
void install_hooks() {
    g_hooks_installed = true;
    atexit(sys_run_cleanups);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    // A recorded stop lets the run's file calls go on where they were.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int s : signals) sigaddset(&sa.sa_mask, s);  // no second cleanup run on top
    for (int s : signals) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
}

// Fatal signals (a crash, abort()) run the cleanups too, then meet the
// disposition they had before (normally the default: the process dies of
// the signal and dumps core as it would have). SIGQUIT is a user's way to
// ask for that core.
const int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
struct sigaction g_fatal_before[kFatalCount];
bool g_fatal_hooks_installed = false;
// A crash from a too-deep stack needs another stack for its handler.
alignas(16) char g_fatal_stack[1 << 16];

void on_fatal_signal(int sig) {
    sys_run_cleanups();
    for (int i = 0; i < kFatalCount; ++i)
        if (kFatalSignals[i] == sig) sigaction(sig, &g_fatal_before[i], nullptr);
    // Blocked until the handler returns; then it takes its old course. A
    // fault of an instruction would come again by itself, a sent signal not.
    raise(sig);
}

void install_fatal_hooks() {
    g_fatal_hooks_installed = true;
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = g_fatal_stack;
    stack.ss_size = sizeof g_fatal_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    for (int i = 0; i < kFatalCount; ++i) {
        if (sigaction(kFatalSignals[i], nullptr, &g_fatal_before[i]) != 0) continue;
        if (g_fatal_before[i].sa_handler == SIG_IGN) continue;
        sigaction(kFatalSignals[i], &sa, nullptr);
    }
}

}  // namespace

time_t sys_time() { return g_clock ? g_clock() : time(nullptr); }

void sys_set_clock(time_t (*now)()) { g_clock = now; }

uint64_t sys_monotonic_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void sys_sleep(unsigned milliseconds) {
    if (g_sleeper) {
        g_sleeper(milliseconds);
        return;
    }
    if (g_stop_signal != 0) return;  // the run is on its way out
    struct timespec left;
    left.tv_sec = static_cast<time_t>(milliseconds / 1000);
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR && g_stop_signal == 0) {
    }
}

void sys_set_sleeper(void (*sleeper)(unsigned milliseconds)) { g_sleeper = sleeper; }

namespace {
// The last conversion of sys_localtime: a batch run asks for the same second
// many times (the log stamp and Via line of each message).
time_t g_last_when = -1;
struct tm g_last_tm {};
}  // namespace

struct tm sys_localtime(time_t when) {
    if (when == g_last_when) return g_last_tm;
    struct tm t;
    memset(&t, 0, sizeof t);
    if (localtime_r(&when, &t) == nullptr) memset(&t, 0, sizeof t);
    g_last_when = when;
    g_last_tm = t;
    return t;
}

void sys_set_time_zone(const char* zone) {
    if (zone)
        setenv("TZ", zone, 1);
    else
        unsetenv("TZ");
    tzset();
    g_last_when = -1;
}

void sys_defer_stop(bool on) {
    if (on) {
        if (!g_hooks_installed) install_hooks();
        g_defer_stop = 1;
        return;
    }
    g_defer_stop = 0;
    if (g_stop_signal != 0) exit(128 + g_stop_signal);
}

int sys_stop_requested() { return g_stop_signal; }

const char* sys_signal_name(int sig) {
    return sig == SIGINT    ? "SIGINT"
           : sig == SIGHUP  ? "SIGHUP"
           : sig == SIGTERM ? "SIGTERM"
                            : "a signal";
}

void sys_add_cleanup(void (*cleanup)()) {
    if (cleanup == nullptr) return;
    for (int i = 0; i < g_cleanup_count; ++i) {
        if (g_cleanups[i] == cleanup) return;
    }
    if (g_cleanup_count >= kMaxCleanups) {
        fprintf(stderr, "too many cleanup handlers\n");
        return;
    }
    if (!g_hooks_installed) install_hooks();
    if (!g_fatal_hooks_installed) install_fatal_hooks();
    g_cleanups[g_cleanup_count] = cleanup;
    g_cleanup_count = g_cleanup_count + 1;
}

void sys_remove_cleanup(void (*cleanup)()) {
    for (int i = 0; i < g_cleanup_count; ++i) {
        if (g_cleanups[i] != cleanup) continue;
        for (int j = i + 1; j < g_cleanup_count; ++j) g_cleanups[j - 1] = g_cleanups[j];
        g_cleanup_count = g_cleanup_count - 1;
        return;
    }
}

// Newest first; each leaves the table before it runs, so a second run (a
// signal during exit, or exit after an explicit run) never repeats one.
void sys_run_cleanups() {
    while (g_cleanup_count > 0) {
        int top = g_cleanup_count - 1;
        void (*cleanup)() = g_cleanups[top];
        g_cleanup_count = top;
        cleanup();
    }
}

namespace {

int g_stops_held = 0;  // depth of sys_stops_at_keys_begin

void hold_stops(bool held) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(held ? SIG_BLOCK : SIG_UNBLOCK, &stops, nullptr);
}

}  // namespace

void sys_stops_at_keys_begin() {
    if (g_stops_held++ == 0) hold_stops(true);
}

void sys_stops_at_keys_end() {
    if (g_stops_held > 0 && --g_stops_held == 0) hold_stops(false);
}

void sys_stops_let_in(bool open) {
    if (g_stops_held > 0) hold_stops(!open);
}
