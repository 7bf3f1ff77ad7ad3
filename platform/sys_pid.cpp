// The process id, for the busy flags the outbound code holds.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys.h"

int sys_pid() { return static_cast<int>(getpid()); }

bool sys_pid_running(int pid) {
    if (pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
