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
#include <string>
#include <vector>

// Watches `dir` ("" is the working directory). False when changes there
// cannot be reported (no such directory, no watches left). Watching a
// directory again costs no system call.
bool dir_watch_add(const char* dir);

// A number that grows whenever something may have changed in a watched
// directory (also when a watch is lost: the directory was removed or
// renamed; add it again). No system call unless a change came in.
uint64_t dir_watch_changes();

// Names coming and going in directories, for a cache of a directory's names
// that keeps itself current from the events instead of listing the
// directory again. Every name created, removed or renamed in a watched
// directory, by this process or another one on this machine, is queued by
// the time the changing call returns. No signal is involved: the queue is
// read when asked.
struct DirNameEvent {
    int watch;   // as dir_names_watch gave it
    bool added;  // created or renamed into the directory; else gone
    bool lost;   // the watch ended: its directory was removed or unmounted
    std::string name;
};

// Starts reporting the names of `dir` ("" is the working directory). The
// watch number, or -1 when no watch can be made (no such directory, no
// watches left). A directory watched twice gives the same number.
int dir_names_watch(const std::string& dir);
// Stops reporting `watch`; what was queued for it before still comes, and
// then its lost event.
void dir_names_unwatch(int watch);
// The events queued since the last call, in order. False when events were
// lost (the kernel's queue overflowed): no watched directory's names can be
// trusted then.
bool dir_names_read(std::vector<DirNameEvent>& out);
// Whether the kernel sees every change to `dir`, so that its watch misses
// nothing: true on the disk and memory file systems of this machine, false
// on network and user-space file systems, where another machine's changes
// never reach the watch.
bool dir_names_complete(const std::string& dir);
