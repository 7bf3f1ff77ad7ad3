// The process id, for the busy flags the outbound code holds, and the
// process's limit on open files.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys.h"

namespace {

// Asked once per process: a run holds a flag for each node it packs for.
// A child made by fork asks again.
pid_t g_pid = 0;

void forget_pid() { g_pid = 0; }

}  // namespace

int sys_pid() {
    if (g_pid == 0) {
        static const bool registered = pthread_atfork(nullptr, nullptr, forget_pid) == 0;
        (void)registered;
        g_pid = getpid();
    }
    return static_cast<int>(g_pid);
}

bool sys_pid_running(int pid) {
    if (pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

long sys_open_files_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
    return limit.rlim_cur == RLIM_INFINITY ? 1L << 20 : static_cast<long>(limit.rlim_cur);
}
