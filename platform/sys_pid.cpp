// The process id, for the busy flags the outbound code holds, and the
// process's limit on open files.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys.h"

int sys_pid() { return static_cast<int>(getpid()); }

bool sys_pid_running(int pid) {
    if (pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

long sys_open_files_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
    return limit.rlim_cur == RLIM_INFINITY ? 1L << 20 : static_cast<long>(limit.rlim_cur);
}
