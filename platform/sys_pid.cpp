// The process id, for the busy flags the outbound code holds.
#include <unistd.h>

#include "platform/sys.h"

int sys_pid() { return static_cast<int>(getpid()); }
