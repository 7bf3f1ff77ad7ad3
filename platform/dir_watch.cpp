// Directory watches through inotify with O_ASYNC: the kernel sends SIGIO as
// it queues an event, the handler only counts, and the queue is drained the
// next time the count is asked for.
#include "platform/dir_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                             IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

int g_fd = -1;
bool g_unavailable = false;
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
    sa.sa_flags = SA_RESTART;   // other calls go on as if nothing happened
    sigemptyset(&sa.sa_mask);
    if (fd < 0 || sigaction(SIGIO, &sa, nullptr) != 0 || fcntl(fd, F_SETOWN, getpid()) != 0 ||
        fcntl(fd, F_SETFL, O_NONBLOCK | O_ASYNC) != 0) {
        if (fd >= 0) close(fd);
        g_unavailable = true;
        return false;
    }
    g_fd = fd;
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
