// Clock and sleep hooks, the process id, the working directory, and the
// cleanups that run on every way out of a program.
#include "platform/sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

time_t fixed_clock() { return 1700000000; }

unsigned g_slept = 0;
void record_sleep(unsigned ms) { g_slept += ms; }

TEST(SysClock, TestHooksReplaceClockAndSleep) {
    sys_set_clock(fixed_clock);
    EXPECT_EQ(sys_time(), 1700000000);
    sys_set_clock(nullptr);
    EXPECT_LE(std::labs(static_cast<long>(sys_time() - time(nullptr))), 2);

    sys_set_sleeper(record_sleep);
    sys_sleep(100);
    sys_sleep(250);
    sys_set_sleeper(nullptr);
    EXPECT_EQ(g_slept, 350u);

    struct tm t = sys_localtime(1700000000);
    EXPECT_EQ(mktime(&t), 1700000000);
}

// The conversion of the last second is kept; a new zone is not answered
// from it.
TEST(SysClock, LocalTimeFollowsAZoneChange) {
    const char* was = getenv("TZ");
    const std::string before = was ? was : "";
    sys_set_time_zone("UTC");
    EXPECT_EQ(sys_localtime(1700000000).tm_hour, 22);
    EXPECT_EQ(sys_localtime(1700000000).tm_hour, 22);
    sys_set_time_zone("JST-9");
    EXPECT_EQ(sys_localtime(1700000000).tm_hour, 7);
    sys_set_time_zone(was ? before.c_str() : nullptr);
}

// The cleanup tests run in a child process: the registry installs exit and
// signal hooks that must not touch the test runner itself.
char g_trace[512];

void append_trace(const char* s) {
    int fd = open(g_trace, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    if (write(fd, s, strlen(s)) < 0) {
    }
    close(fd);
}
void cleanup_a() { append_trace("a"); }
void cleanup_b() { append_trace("b"); }
void cleanup_c() { append_trace("c"); }

enum class Way {
    Exit,
    ExitAfterRun,
    Signal,
    IgnoredHangup,
    FaultingWrite,
    StackOverflow,
    Deferred,
    DeferredTwice
};

// A write to a page that allows none: a real fault, not a sent signal.
void write_to_protected_page() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) *static_cast<volatile int*>(page) = 1;
}
// Deeper than any stack; the volatile array keeps each frame.
int recurse(long depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth > (1L << 40)) return frame[0];
    return recurse(depth + 1) + frame[0];
}

// Registers three cleanups, drops the middle one and leaves the process
// the given way. Returns the raw wait status.
int run_child(Way way, int sig) {
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        int quiet = open("/dev/null", O_WRONLY);  // no sanitizer report in the test's output
        if (quiet >= 0) dup2(quiet, 2);
        if (way == Way::IgnoredHangup) signal(SIGHUP, SIG_IGN);
        sys_add_cleanup(cleanup_a);
        sys_add_cleanup(cleanup_b);
        sys_add_cleanup(cleanup_c);
        sys_add_cleanup(cleanup_a);  // already there: no second run
        sys_remove_cleanup(cleanup_b);
        if (way == Way::ExitAfterRun) sys_run_cleanups();
        if (way == Way::Signal || way == Way::IgnoredHangup) kill(getpid(), sig);
        if (way == Way::FaultingWrite) write_to_protected_page();
        if (way == Way::StackOverflow) exit(recurse(0));
        if (way == Way::Deferred || way == Way::DeferredTwice) {
            sys_defer_stop(true);
            kill(getpid(), sig);
            // Only recorded: the run goes on, and a sleep ends at once.
            append_trace(sys_stop_requested() == sig ? "s" : "-");
            const uint64_t before = sys_monotonic_ms();
            sys_sleep(20000);
            append_trace(sys_monotonic_ms() - before < 5000 ? "w" : "-");
            if (way == Way::DeferredTwice) kill(getpid(), sig);  // at once, as without the mode
            append_trace("|");
            sys_defer_stop(false);  // a stop pending: ends the process here
        }
        exit(7);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The process id is asked once; a child made by fork has its own, which
// goes into the busy flags it creates.
TEST(SysPid, AChildKnowsItsOwnId) {
    ASSERT_EQ(sys_pid(), static_cast<int>(getpid()));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(sys_pid() == static_cast<int>(getpid()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(sys_pid(), static_cast<int>(getpid()));
}

TEST(SysCleanups, RunNewestFirstOnceOnEveryWayOut) {
    struct Case {
        const char* what;
        Way way;
        int sig;
        int exit_code;
        const char* trace;  // what the cleanups and the process wrote, in order
    };
    // The cleanups run newest first ("ca"), once, on every way out. A batch
    // run that defers the stop: the first signal is recorded, and the process
    // ends with 128 + the signal, through the cleanups, when the run leaves
    // the mode; a second signal ends it at once.
    const Case cases[] = {
        {"exit", Way::Exit, 0, 7, "ca"},
        {"explicit run, then exit", Way::ExitAfterRun, 0, 7, "ca"},
        {"SIGTERM", Way::Signal, SIGTERM, 128 + SIGTERM, "ca"},
        {"SIGINT", Way::Signal, SIGINT, 128 + SIGINT, "ca"},
        {"SIGHUP", Way::Signal, SIGHUP, 128 + SIGHUP, "ca"},
        {"ignored SIGHUP stays ignored", Way::IgnoredHangup, SIGHUP, 7, "ca"},
        {"SIGTERM deferred", Way::Deferred, SIGTERM, 128 + SIGTERM, "sw|ca"},
        {"SIGINT deferred", Way::Deferred, SIGINT, 128 + SIGINT, "sw|ca"},
        {"SIGHUP deferred", Way::Deferred, SIGHUP, 128 + SIGHUP, "sw|ca"},
        {"a second signal at once", Way::DeferredTwice, SIGTERM, 128 + SIGTERM, "swca"},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string trace = tmp.file("trace");
        unlink(trace.c_str());
        snprintf(g_trace, sizeof g_trace, "%s", trace.c_str());
        int status = run_child(c.way, c.sig);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        EXPECT_EQ(read_file(trace), c.trace);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's handler of faults stood there before ours: after the
// cleanups it reports and ends the process with an exit code.
constexpr bool kSanitizerCatchesFaults = true;
#else
constexpr bool kSanitizerCatchesFaults = false;
#endif

// A crash or abort runs the cleanups too (the terminal, busy flags,
// temporary files), then the signal takes its course as before: the
// process dies of it, with a core where the system makes one.
TEST(SysCleanups, RunOnFatalSignalsWhichThenTakeTheirCourse) {
    struct Case {
        const char* what;
        Way way;
        int sig;
    };
    const Case cases[] = {
        {"SIGSEGV", Way::Signal, SIGSEGV},
        {"SIGABRT", Way::Signal, SIGABRT},
        {"SIGBUS", Way::Signal, SIGBUS},
        {"SIGFPE", Way::Signal, SIGFPE},
        {"SIGILL", Way::Signal, SIGILL},
        {"SIGQUIT", Way::Signal, SIGQUIT},
        {"write to a protected page", Way::FaultingWrite, SIGSEGV},
        {"stack overflow", Way::StackOverflow, SIGSEGV},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string trace = tmp.file("trace");
        unlink(trace.c_str());
        snprintf(g_trace, sizeof g_trace, "%s", trace.c_str());
        int status = run_child(c.way, c.sig);
        const bool caught =
            kSanitizerCatchesFaults && (c.sig == SIGSEGV || c.sig == SIGBUS || c.sig == SIGFPE);
        if (caught) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 7)
                << status;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), c.sig);
        }
        EXPECT_EQ(read_file(trace), "ca");
    }
}

}  // namespace
