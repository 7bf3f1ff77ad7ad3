// Changes in directories, reported by the kernel as they happen, so that a
// cache of files in a watched directory can tell that it is still current
// without a system call.
//
// A change by any process on this machine is seen at once: the kernel
// raises SIGIO in this process while the changing call runs, and the signal
// is taken before this process's next system call returns (so a child that
// rewrote a file has been noticed by the time waitpid returns). What the
// kernel cannot report (another machine writing to a network file system)
// needs a check of its own now and then.
#pragma once
#include <cstdint>

// Watches `dir` ("" is the working directory). False when changes there
// cannot be reported (no such directory, no watches left). Watching a
// directory again costs no system call.
bool dir_watch_add(const char* dir);

// A number that grows whenever something may have changed in a watched
// directory (also when a watch is lost: the directory was removed or
// renamed; add it again). No system call unless a change came in.
uint64_t dir_watch_changes();
