// Busy flags: waiting for the mailer's, and holding our own while a node's
// packet or flow file is written.
#include "outbound/busy.h"
#include "common/address.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/log.h"
#include "common/report.h"
#include "common/text.h"

#include "outbound/naming.h"
#include "outbound/naming_internal.h"
#include "platform/ascii.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"

namespace {

struct HeldFlag {
    std::string path;  // as created
    int count;
};

// The busy flags this process holds. Process-wide: the exit and signal
// cleanup removes whatever is still held, whichever run or screen made it.
struct Holds {
    // In the order they were created, and by their case-folded path: a run
    // holds the flag of every node it packs for, thousands on a hub, and
    // looks one up for each hold.
    std::list<HeldFlag> held;
    std::unordered_map<std::string, std::list<HeldFlag>::iterator> by_path;
    // One entry per busy_hold call, most recent last; "" for a hold that had
    // nothing to create (AdeptXBBS layout, wildcard address, flag not
    // creatable).
    std::vector<std::string> calls;
    // Flags whose removal failed: tried again on the way out.
    std::vector<std::string> left;
    bool cleanup_registered = false;
} g_process;
long g_wait_limit_ms = -1;
bool (*g_cancel_check)() = nullptr;

std::string pid_text() {
    // binkd writes its process id and a line end into the flags it creates.
    return std::to_string(sys_pid()) + "\n";
}

HeldFlag* held_flag(const std::string& path) {
    auto found = g_process.by_path.find(ascii_lowered(path));
    return found == g_process.by_path.end() ? nullptr : &*found->second;
}

// A flag as read: without following a link and without blocking on a pipe.
enum class FlagRead { text, gone, not_plain, failed };
// A failed read leaves its errno for fs_reason.
FlagRead read_flag(const std::string& flag, std::string& text) {
    text.clear();
    std::string real;
    if (!fs_resolve(flag.c_str(), real)) return FlagRead::gone;
    FsPlainFile file;
    bool opened = fs_open_plain(real.c_str(), false, file);
    const FsPlainError error = file.error;
    if (opened) text = file.bytes.substr(0, 31);
    fs_close_plain(file);
    if (opened) return FlagRead::text;
    if (error == FsPlainError::gone) return FlagRead::gone;
    return error == FsPlainError::symbolic_link || error == FsPlainError::not_plain
               ? FlagRead::not_plain
               : FlagRead::failed;
}

// The process id a flag holds (binkd writes its own), or 0.
int flag_pid(const std::string& flag) {
    std::string text;
    return read_flag(flag, text) == FlagRead::text ? atoi(text.c_str()) : 0;
}

// One try at removing a flag this process created. True when it is gone, or
// when it is no longer ours (someone else's flag, or a link, now stands
// there: never removed); false, fs_reason saying why, when it may still be
// ours.
bool remove_own_once(const std::string& path) {
    std::string text;
    switch (read_flag(path, text)) {
    case FlagRead::gone:
    case FlagRead::not_plain: return true;
    case FlagRead::failed: return false;
    case FlagRead::text: break;
    }
    if (text != pid_text()) return true;
    return fs_remove(path.c_str()) == 0 || fs_last_error() == ENOENT;
}

// Removes a flag this process created, trying again a few times (network
// file systems fail now and then). A flag that stays is logged with the
// reason: it holds up the mailer for its node. True when it is gone.
bool remove_own_flag(const std::string& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) sys_sleep(100);
        if (remove_own_once(path)) return true;
    }
    log_failure(text_format("Unable to remove busy flag %s: %s", path.c_str(), fs_reason().c_str())
                    .c_str());
    return false;
}

void remove_all_flags() {
    for (const HeldFlag& h : g_process.held)
        if (!remove_own_flag(h.path)) g_process.left.push_back(h.path);
    g_process.held.clear();
    g_process.by_path.clear();
    g_process.calls.clear();
    std::vector<std::string> left;
    left.swap(g_process.left);
    for (const std::string& path : left) remove_own_flag(path);
}

// The flag of a node whose base name is `base`: binkd and the other Linux
// mailers write the name in lower case.
std::string flag_for_base(const std::string& base) {
    std::string name = ascii_lowered(fs_basename(base));
    if (base.find('/') == std::string::npos) return name + ".bsy";
    return fs_join(fs_parent(base), name) + ".bsy";
}

bool has_wildcard(const FtnAddress* a) { return a->net == -1 || a->node == -1 || a->point == -1; }

// The flag is looked for directly: a mailer's flag made a moment ago must
// never be missed.
bool flag_exists(const std::string& flag) { return fs_exists(flag.c_str()); }

// A flag with this process's id that this process does not hold is its own
// leftover (a create whose close failed, a removal that failed): removed
// with a log line, as nobody else will ever remove it. True when it was
// one and is gone; a leftover that cannot be removed gives `stuck`.
bool remove_own_leftover(const std::string& flag, bool& stuck) {
    stuck = false;
    if (held_flag(flag) || flag_pid(flag) != sys_pid()) return false;
    if (!remove_own_flag(flag)) {
        stuck = true;
        return false;
    }
    log_line(text_format("Removed busy flag %s left behind by this process (%d)", flag.c_str(),
                         sys_pid())
                 .c_str());
    return true;
}

// A link where a flag belongs is no mailer's flag: it is never written
// through or removed, and nothing of its node is written while it stands.
void report_link(const std::string& flag) {
    log_failure(
        text_format("Busy flag %s is a symbolic link: left alone, its node waits", flag.c_str())
            .c_str());
}

// Removes `flag` when it is stale, with a log line. True when it is gone.
bool remove_if_stale(const std::string& flag) {
    FsStat st{};
    if (!fs_stat(flag.c_str(), st)) return false;
    long age = static_cast<long>(sys_time() - st.mtime);
    if (age < BUSY_STALE_SECONDS) return false;
    int pid = flag_pid(flag);
    if (sys_pid_running(pid)) return false;
    if (fs_remove(flag.c_str()) != 0) return false;
    char text[400];
    snprintf(text, sizeof text,
             "Removed stale busy flag %s (process %d not running, unchanged for %ld minutes)",
             flag.c_str(), pid, age / 60);
    log_line(text);
    return true;
}

// Waits, with the message window, until `flag` is gone or, with a limit
// set, until the limit has passed (false). A flag that turns stale while
// we wait is removed.
bool wait_for(const std::string& flag, const char* who, long limit_ms) {
    char text[400];
    snprintf(text, sizeof text, "Waiting for busy flag %s of %s", flag.c_str(), who);
    log_line(text);
    log_flush();  // a long wait must be visible in the log
    report_wait_begin(
        text_format(g_cancel_check ? " Waiting for %s... Esc cancels " : " Waiting for %s...  ",
                    who)
            .c_str());
    long waited = 0;
    bool gone = true;
    bool cancelled = false;
    while (flag_exists(flag)) {
        // A run asked to stop gives up at once, as after the limit.
        if ((limit_ms >= 0 && waited >= limit_ms) || sys_stop_requested()) {
            gone = false;
            break;
        }
        if (g_cancel_check && g_cancel_check()) {
            gone = false;
            cancelled = true;
            break;
        }
        if (waited % 10000 == 0 && waited > 0 && remove_if_stale(flag)) break;
        sys_sleep(100);
        waited += 100;
    }
    report_wait_end();
    if (cancelled) {
        snprintf(text, sizeof text, "Cancelled waiting for busy flag %s of %s", flag.c_str(), who);
        log_line(text);
        fs_set_error(ECANCELED);  // the reason the caller reports
    } else if (!gone && sys_stop_requested()) {
        fs_set_error(EINTR);
    } else if (!gone) {
        fs_set_error(ETIMEDOUT);
        snprintf(text, sizeof text, "Gave up waiting for busy flag %s of %s after %ld minutes",
                 flag.c_str(), who, limit_ms / 60000);
        log_line(text);
    }
    return gone;
}

// Creates `flag` for us, waiting while another program holds it.
int hold_flag(const std::string& flag, const char* who) {
    for (;;) {
        if (HeldFlag* h = held_flag(flag)) {
            h->count++;
            g_process.calls.push_back(h->path);
            return 1;
        }
        int rc = fs_create_exclusive(flag.c_str(), pid_text().c_str());
        if (rc == 0) {
            if (!g_process.cleanup_registered) {
                sys_add_cleanup(remove_all_flags);
                g_process.cleanup_registered = true;
            }
            g_process.by_path.emplace(ascii_lowered(flag),
                                      g_process.held.insert(g_process.held.end(), {flag, 1}));
            g_process.calls.push_back(flag);
            return 1;
        }
        if (rc != 1) {
            // The directory refuses new files: the mailer's flag cannot be
            // made either; go on unguarded as before flags were held.
            g_process.calls.push_back("");
            return 1;
        }
        // Every way of not holding it leaves its reason for fs_reason.
        if (fs_is_symlink(flag.c_str())) {
            report_link(flag);
            fs_set_error(ELOOP);
            return 2;
        }
        bool stuck = false;
        if (remove_own_leftover(flag, stuck)) continue;
        if (stuck) {  // never wait for ourselves
            fs_set_error(EBUSY);
            return 2;
        }
        if (remove_if_stale(flag)) continue;
        if (!wait_for(flag, who, g_wait_limit_ms)) return 2;
    }
}

}  // namespace

int busy_sweep_stale(const char* dir) {
    if (outbound_adept()) return 0;
    int removed = 0;
    std::string real;
    std::vector<std::string> names;
    fs_list_names(dir, "*.bsy", real, names);
    for (const std::string& name : names) {
        const std::string flag = fs_join(dir, name);
        if (!fs_is_file(flag.c_str()) || held_flag(flag) || fs_is_symlink(flag.c_str())) continue;
        if (remove_if_stale(flag)) ++removed;
    }
    return removed;
}

int busy_wait(const FtnAddress* address) {
    if (outbound_adept()) return 1;
    char base[OUTBOUND_PATH];
    if (!outbound_base(address, base, 0)) return 0;
    // The lower-case name the mailers write is looked for directly first.
    std::string flag = flag_for_base(base);
    if (held_flag(flag)) return 1;
    if (fs_is_symlink(flag.c_str())) {
        report_link(flag);
        return 0;
    }
    if (!flag_exists(flag)) return 1;
    bool stuck = false;
    if (remove_own_leftover(flag, stuck) || stuck) return 1;
    if (remove_if_stale(flag)) return 1;
    char who[80];
    addr_format(who, address, 1);
    wait_for(flag, who, -1);
    return 1;
}

int busy_hold(const FtnAddress* address) {
    if (outbound_adept() || has_wildcard(address)) {
        g_process.calls.push_back("");
        return 1;
    }
    char base[OUTBOUND_PATH];
    if (!outbound_base(address, base, 0)) return 0;
    char who[80];
    addr_format(who, address, 1);
    return hold_flag(flag_for_base(base), who);
}

int busy_hold_file(const char* path) {
    if (outbound_adept()) {
        g_process.calls.push_back("");
        return 1;
    }
    std::string base = path;
    std::string name = fs_basename(base);
    if (size_t dot = name.rfind('.'); dot != std::string::npos)
        base.erase(base.size() - (name.size() - dot));
    FtnAddress address;
    outbound_parse(path, &address);
    char who[80];
    addr_format(who, &address, 1);
    return hold_flag(flag_for_base(base), who);
}

void busy_set_wait_limit(long milliseconds) { g_wait_limit_ms = milliseconds; }

void busy_set_cancel_check(bool (*check)()) { g_cancel_check = check; }

long busy_wait_limit_setting() {
    const char* text = std::getenv("PELTO_BUSY_WAIT");
    char* end = nullptr;
    long minutes = text ? strtol(text, &end, 10) : -1;
    if (!text || end == text || *end != '\0' || minutes < 0 || minutes > 24 * 60) minutes = 15;
    return minutes * 60 * 1000;
}

void busy_release() {
    if (g_process.calls.empty()) return;
    std::string path = g_process.calls.back();
    g_process.calls.pop_back();
    if (path.empty()) return;
    auto found = g_process.by_path.find(ascii_lowered(path));
    if (found == g_process.by_path.end()) return;
    if (--found->second->count == 0) {
        if (!remove_own_flag(path)) g_process.left.push_back(path);
        g_process.held.erase(found->second);
        g_process.by_path.erase(found);
    }
}
