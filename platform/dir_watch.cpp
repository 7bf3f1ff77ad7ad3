// Directory watches through inotify. The change count: an instance with
// O_ASYNC, the kernel sends SIGIO as it queues an event, the handler only
// counts, and the queue is drained the next time the count is asked for.
// The names: an instance of its own, read without a signal when asked.
#include "platform/dir_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                             IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

int g_fd = -1;
bool g_unavailable = false;
int g_names_fd = -1;

// Closing an inotify instance that still watches a directory makes the
// closing process wait until the kernel has retired the watches (6 to 16 ms
// on the development machine), and a process that ends closes its
// instances: a batch run that watched its outbound took that much longer
// to end than to do its work. At the end the instances go to a child of
// their own, which holds nothing else and closes them when this process is
// gone, so the wait falls on the child, which nobody waits for.
void hand_off_instances() {
    if (g_fd < 0 && g_names_fd < 0) return;
    const pid_t parent = getpid();
    if (fork() != 0) return;  // this process, or no child: it waits itself
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    const int keep[2] = {std::min(g_fd, g_names_fd), std::max(g_fd, g_names_fd)};
    unsigned from = 0;
    for (int fd : keep) {
        if (fd < 0) continue;
        if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    close_range(from, ~0u, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == parent) pause();
    _exit(0);
}

void hand_off_at_exit() {
    static bool registered = false;
    if (!registered) registered = std::atexit(hand_off_instances) == 0;
}
volatile sig_atomic_t g_signals = 0;
sig_atomic_t g_seen = 0;
uint64_t g_changes = 0;
std::vector<std::string> g_watched;

void on_sigio(int) { g_signals = g_signals + 1; }

bool start() {
    if (g_fd >= 0) return true;
    if (g_unavailable) return false;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigio;
    sa.sa_flags = SA_RESTART;  // other calls go on as if nothing happened
    sigemptyset(&sa.sa_mask);
    if (fd < 0 || sigaction(SIGIO, &sa, nullptr) != 0 || fcntl(fd, F_SETOWN, getpid()) != 0 ||
        fcntl(fd, F_SETFL, O_NONBLOCK | O_ASYNC) != 0) {
        if (fd >= 0) close(fd);
        g_unavailable = true;
        return false;
    }
    g_fd = fd;
    hand_off_at_exit();
    return true;
}

// Reads every queued event. A watch the kernel dropped (its directory went
// away) or a queue that overflowed forgets the watched list, so that the
// next dir_watch_add asks the kernel again.
void drain() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(g_fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & (IN_IGNORED | IN_Q_OVERFLOW)) g_watched.clear();
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace

bool dir_watch_add(const char* dir) {
    std::string path = *dir ? dir : ".";
    for (const std::string& watched : g_watched)
        if (watched == path) return true;
    if (!start() || inotify_add_watch(g_fd, path.c_str(), kEvents) < 0) return false;
    g_watched.push_back(path);
    return true;
}

uint64_t dir_watch_changes() {
    if (g_fd >= 0 && g_signals != g_seen) {
        g_seen = g_signals;
        drain();
        ++g_changes;
    }
    return g_changes;
}

namespace {

// Names only: a file written in place is no event here.
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

bool g_names_unavailable = false;

bool names_start() {
    if (g_names_fd >= 0) return true;
    if (g_names_unavailable) return false;
    g_names_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    g_names_unavailable = g_names_fd < 0;
    if (g_names_fd >= 0) hand_off_at_exit();
    return g_names_fd >= 0;
}

}  // namespace

int dir_names_watch(const std::string& dir) {
    if (!names_start()) return -1;
    return inotify_add_watch(g_names_fd, dir.empty() ? "." : dir.c_str(), kNameEvents);
}

void dir_names_unwatch(int watch) {
    if (g_names_fd >= 0 && watch >= 0) inotify_rm_watch(g_names_fd, watch);
}

bool dir_names_read(std::vector<DirNameEvent>& out) {
    out.clear();
    if (g_names_fd < 0) return true;
    bool complete = true;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t n = read(g_names_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return complete;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                complete = false;
                continue;
            }
            DirNameEvent e{event->wd, (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0,
                           (event->mask & IN_IGNORED) != 0, std::string()};
            if (event->len > 0) e.name.assign(event->name, strnlen(event->name, event->len));
            out.push_back(std::move(e));
        }
    }
}

bool dir_names_complete(const std::string& dir) {
    struct statfs st;
    if (statfs(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
    // The file systems whose every change passes through this machine's
    // kernel; an unknown one is taken for one that may change elsewhere.
    static const unsigned long local[] = {
        0xEF53,      // ext2, ext3, ext4
        0x58465342,  // xfs
        0x9123683E,  // btrfs
        0x01021994,  // tmpfs
        0x858458F6,  // ramfs
        0xF2F52010,  // f2fs
        0x2FC12FC1,  // zfs
        0xCA451A4E,  // bcachefs
        0x3153464A,  // jfs
        0x52654973,  // reiserfs
        0x4D44,      // vfat, msdos
        0x2011BAB0,  // exfat
        0x5346544E,  // ntfs
        0x7366746E,  // ntfs3
        0x482B,      // hfsplus
        0x3434,      // nilfs2
    };
    for (unsigned long type : local)
        if (static_cast<unsigned long>(st.f_type) == type) return true;
    return false;
}
