// Safe changes of files: replace by a temporary file and rename, append with
// cut-back, and the failure simulation the tests drive them with.
#include "platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/fs.h"
#include "platform/sys.h"

namespace {

int g_error = 0;          // errno of the last failure in this layer
std::string g_error_dir;  // the directory a lookup could not list, when that was the failure
long g_fail_at = 0;       // operation number that fails; 0: none
long g_fail_then = 0;     // a second operation to fail, or 0
long g_operations = 0;    // operations counted since fs_test_fail_nth
unsigned g_fail_kinds = 0;
int g_fail_error = 0;  // the errno of every simulated failure; 0: the kind's own

void set_error(int error) {
    g_error = error;
    g_error_dir.clear();
}

// The first failure's reason survives the cleanup after it.
int failed(int fallback) {
    if (g_error == 0) set_error(errno != 0 ? errno : fallback);
    return -1;
}

}  // namespace

std::string fs_error_text(int error) {
    // The layer's writes refuse links with ELOOP (O_NOFOLLOW).
    if (error == ELOOP) return "symbolic link, not followed";
    return strerror(error != 0 ? error : EIO);
}

std::string fs_failure_text(const FsFailure& failure) {
    std::string text = fs_error_text(failure.error);
    if (failure.dir.empty() || failure.error == ELOOP) return text;
    return "cannot list directory " + failure.dir + ": " + text;
}

FsFailure fs_last_failure() { return FsFailure{g_error, g_error_dir}; }

std::string fs_reason() { return fs_failure_text(fs_last_failure()); }

namespace {
void (*g_note_sink)(const char*) = nullptr;
}

void fs_set_note_sink(void (*sink)(const char* text)) { g_note_sink = sink; }

void fs_note(const char* text) {
    if (g_note_sink && text) g_note_sink(text);
}
int fs_last_error() { return g_error; }
void fs_set_error(int error) { set_error(error); }
void fs_set_dir_error(int error, const std::string& dir) {
    g_error = error;
    g_error_dir = dir.empty() ? "." : dir;
}

void fs_test_fail_nth(long n, unsigned kinds, long then, int error) {
    g_fail_error = error;
    g_fail_at = n;
    g_fail_then = then;
    g_fail_kinds = kinds;
    g_operations = 0;
}

long fs_test_operations() { return g_operations; }

bool fs_test_should_fail(unsigned kind) {
    if (g_fail_at <= 0 || (g_fail_kinds & kind) == 0) return false;
    ++g_operations;
    const bool from_then_on = g_fail_then == FS_FAIL_FROM_THEN_ON && g_operations > g_fail_at;
    if (g_operations != g_fail_at && g_operations != g_fail_then && !from_then_on) return false;
    errno = g_fail_error != 0 ? g_fail_error
            : kind & (FS_OP_RENAME | FS_OP_TRUNCATE | FS_OP_LIST | FS_OP_READ | FS_OP_CLOSE |
                      FS_OP_REMOVE)
                ? EIO
                : ENOSPC;
    set_error(errno);
    return true;
}

int fs_close(FileHandle& file) {
    FILE* f = file.release();
    if (f == nullptr) return 0;
    const bool fail = fs_test_should_fail(FS_OP_CLOSE);
    const int error = errno;
    if (fclose(f) != 0 || fail) {
        set_error(fail ? error : errno);
        return -1;
    }
    return 0;
}

int fs_flush(FILE* file) {
    if (fs_test_should_fail(FS_OP_FLUSH)) return -1;
    if (fflush(file) != 0) {
        set_error(errno);
        return -1;
    }
    return 0;
}

namespace {

// The temporary files being written now, removed on every way out (the
// cleanups run from signal handlers too: fixed slots, no allocation).
struct TempSlot {
    char path[PATH_MAX];
    volatile sig_atomic_t used;
};
TempSlot g_temps[16];
bool g_temp_cleanup = false;

void remove_temps_in_flight() {
    for (TempSlot& slot : g_temps) {
        if (!slot.used) continue;
        unlink(slot.path);
        slot.used = 0;
    }
}

// Notes `path` as a temporary file of this process until temp_done.
void temp_begin(const std::string& path) {
    if (!g_temp_cleanup) {
        sys_add_cleanup(remove_temps_in_flight);
        g_temp_cleanup = true;
    }
    if (path.size() >= PATH_MAX) return;
    for (TempSlot& slot : g_temps) {
        if (slot.used) continue;
        memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used = 1;
        return;
    }
}

// `path` is renamed into place or removed: no longer ours to remove.
void temp_done(const std::string& path) {
    for (TempSlot& slot : g_temps)
        if (slot.used && path == slot.path) slot.used = 0;
}

// Gives the new version `f` the owner, group and permissions of the file
// it replaces, so the mailer's user can still read and change it. What
// cannot be kept (a user may not give a file away) is added to `note`.
void keep_attributes(FILE* f, const struct stat& old, const std::string& name, std::string& note) {
    struct stat now;
    if (fstat(fileno(f), &now) != 0) return;
    char text[PATH_MAX + 160];
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (fchown(fileno(f), old.st_uid, old.st_gid) != 0) {
            const int error = errno;
            // The group alone may still be ours to give.
            bool group_kept = now.st_gid == old.st_gid ||
                              fchown(fileno(f), static_cast<uid_t>(-1), old.st_gid) == 0;
            snprintf(text, sizeof text, "%s: owner %u%s not kept: %s", name.c_str(),
                     static_cast<unsigned>(old.st_uid), group_kept ? "" : " and group",
                     strerror(error));
            note = text;
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    if ((now.st_mode & 07777) != (old.st_mode & 07777) || (old.st_mode & 06000)) {
        if (fchmod(fileno(f), old.st_mode & 07777) != 0) {
            snprintf(text, sizeof text, "%s%s: permissions %04o not kept: %s",
                     note.empty() ? "" : "; ", name.c_str(),
                     static_cast<unsigned>(old.st_mode & 07777), strerror(errno));
            note += text;
        }
    }
}

// Writes the new version of `target` into a hidden temporary file beside
// it, flushed to the disk, with the old version's owner and permissions.
// `name` receives the name the target takes (an existing one in any case).
// False on failure, with nothing left behind. A target that is a symbolic
// link is refused (ELOOP): the link and what it points to stay as they are.
bool write_temporary(const char* target, const FileWriter& write, std::string& name,
                     std::string& temp, std::string& note) {
    name = fs_create_name(target);
    if (name.empty()) {
        // The resolver said why: no such directory, a name too long, or
        // a directory it could not list.
        return false;
    }
    struct stat old;
    const bool replaces = lstat(name.c_str(), &old) == 0;
    if (replaces && S_ISLNK(old.st_mode)) {
        set_error(ELOOP);
        return false;
    }
    // Hidden, and never of a form the mailer or our own scans pick up.
    temp = fs_temp_name(fs_parent(name).c_str(), ".pelto-");
    if (temp.empty()) {
        set_error(EEXIST);
        return false;
    }
    temp_begin(temp);
    FileHandle f(fs_fopen(temp.c_str(), "wb"));
    if (!f) {
        failed(EIO);
        temp_done(temp);
        return false;
    }
    bool ok = write(f.get());
    if (ok && replaces) keep_attributes(f.get(), old, name, note);
    ok = ok && fs_sync(f.get()) == 0;
    if (!ok) failed(EIO);
    ok = fs_close(f) == 0 && ok;
    if (!ok) {
        failed(EIO);
        int reason = g_error;
        fs_remove(temp.c_str());
        temp_done(temp);
        set_error(reason);
    }
    return ok;
}

// Removes the files named, keeping the reason of the failure before.
// Removes temporary files, each tried twice. One that still stays (EIO on a
// network file system) remains noted: removed once more on the way out,
// and by a later run's sweep when even that fails.
void remove_all(const std::vector<std::string>& paths) {
    int reason = g_error;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        bool gone = false;
        for (int attempt = 0; attempt < 2 && !gone; ++attempt)
            gone = fs_remove(path.c_str()) == 0 || fs_last_error() == ENOENT;
        if (gone) temp_done(path);
    }
    set_error(reason);
}

}  // namespace

int fs_replace(const char* target, const FileWriter& write) {
    set_error(0);
    std::string name, temp, note;
    if (!write_temporary(target, write, name, temp, note)) return -1;
    if (fs_rename(temp.c_str(), name.c_str()) != 0) {
        failed(EIO);
        remove_all({temp});
        return -1;
    }
    temp_done(temp);
    if (!note.empty()) fs_note(note.c_str());
    return 0;
}

int fs_replace_all(const std::vector<FileReplacement>& files) {
    set_error(0);
    const size_t n = files.size();
    std::vector<std::string> names(n), temps(n), backups(n), notes(n);
    for (size_t i = 0; i < n; ++i) {
        if (!write_temporary(files[i].target.c_str(), files[i].write, names[i], temps[i],
                             notes[i])) {
            remove_all(temps);
            return -1;
        }
    }
    // The old versions stay reachable under a second name until every new
    // one is in place.
    for (size_t i = 0; i < n; ++i) {
        if (!fs_exists(names[i].c_str())) continue;
        backups[i] = fs_temp_name(fs_parent(names[i]).c_str(), ".pelto-");
        if (!backups[i].empty()) temp_begin(backups[i]);
        if (backups[i].empty() || fs_link(names[i].c_str(), backups[i].c_str()) != 0) {
            temp_done(backups[i]);
            failed(EEXIST);
            backups[i].clear();
            remove_all(temps);
            remove_all(backups);
            return -1;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (fs_rename(temps[i].c_str(), names[i].c_str()) == 0) {
            temp_done(temps[i]);
            temps[i].clear();
            continue;
        }
        failed(EIO);
        int reason = g_error;
        // Back to the old versions: a target that had none goes.
        for (size_t j = 0; j < i; ++j) {
            if (backups[j].empty())
                fs_remove(names[j].c_str());
            else if (fs_rename(backups[j].c_str(), names[j].c_str()) == 0) {
                temp_done(backups[j]);
                backups[j].clear();
            }
        }
        set_error(reason);
        remove_all(temps);
        remove_all(backups);
        return -1;
    }
    remove_all(backups);
    for (const std::string& note : notes)
        if (!note.empty()) fs_note(note.c_str());
    return 0;
}

long fs_length(FILE* file) {
    if (fseek(file, 0, SEEK_END) != 0) return failed(EIO);
    long length = ftell(file);
    if (length < 0) return failed(EIO);
    return length;
}

int fs_cut_back(FILE* file, long length) {
    clearerr(file);
    if (fs_truncate(file, length) != 0) return failed(EIO);
    return 0;
}

int fs_append(const char* path, unsigned options, const FileAppender& write) {
    set_error(0);
    bool existed = fs_exists(path);
    if (!existed && !(options & FS_APPEND_CREATE)) {
        set_error(ENOENT);
        return -1;
    }
    FileHandle f(existed ? fs_fopen(path, "r+b") : fs_fopen(path, "w+b"));
    if (!f) return failed(EIO);
    setvbuf(f.get(), nullptr, _IONBF, 0);
    long old_length = fs_length(f.get());
    if (old_length < 0) return -1;
    bool ok = write(f.get(), old_length) && fs_flush(f.get()) == 0 &&
              (!(options & FS_APPEND_SYNC) || fs_sync(f.get()) == 0);
    if (!ok) {
        failed(EIO);
        int reason = g_error;
        fs_cut_back(f.get(), old_length);
        fs_close(f);
        if (!existed) fs_remove(path);
        set_error(reason);
        return -1;
    }
    if (fs_close(f) == 0) return 0;
    // A failed close (EIO on a network file system) leaves it open whether
    // the bytes arrived: they are taken off again, so that a reported
    // failure leaves the file as it was and a later run does not add them
    // twice. When that fails too they may stay (the caller's log says so).
    int reason = g_error;
    fs_undo_append(path, existed ? old_length : -1);
    set_error(reason);
    return -1;
}

int fs_append_text(const char* path, const std::string& text, long* old_length) {
    bool existed = fs_exists(path);
    long before = -1;
    int rc = fs_append(path, FS_APPEND_CREATE | FS_APPEND_SYNC, [&](FILE* f, long length) {
        before = existed ? length : -1;
        return text.empty() || fs_write(text.data(), 1, text.size(), f) == text.size();
    });
    if (old_length) *old_length = before;
    return rc;
}

int fs_undo_append(const char* path, long old_length) {
    if (old_length < 0) return fs_remove(path);
    FileHandle f(fs_fopen(path, "r+b"));
    if (!f) return failed(EIO);
    if (fs_cut_back(f.get(), old_length) != 0) return -1;
    return fs_close(f);
}

bool fs_read_line(FILE* file, std::string& line, bool* ended) {
    line.clear();
    int c;
    bool any = false;
    while ((c = getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (ended) *ended = c == '\n';
    return any;
}

int fs_touch(const char* path) {
    if (fs_exists(path)) return 0;
    // "ab" leaves alone a file that appeared since the test above.
    FileHandle f(fs_fopen(path, "ab"));
    if (!f) return failed(EIO);
    return fs_close(f);
}

std::string fs_join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string fs_parent(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fs_basename(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string fs_dir_path(const std::string& configured) {
    std::string dir = configured;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}
