// Safe changes of files: replace by a temporary file and rename, append with
// cut-back, and the failure simulation the tests drive them with.
#include "platform/file.h"

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace {

int g_error = 0;            // errno of the last failure in this layer
long g_fail_at = 0;         // operation number that fails; 0: none
long g_fail_then = 0;       // a second operation to fail, or 0
long g_operations = 0;      // operations counted since fs_test_fail_nth
unsigned g_fail_kinds = 0;

// The first failure's reason survives the cleanup after it.
int failed(int fallback) {
    if (g_error == 0) g_error = errno != 0 ? errno : fallback;
    return -1;
}

}  // namespace

std::string fs_reason() { return strerror(g_error != 0 ? g_error : EIO); }
int fs_last_error() { return g_error; }
void fs_set_error(int error) { g_error = error; }

void fs_test_fail_nth(long n, unsigned kinds, long then) {
    g_fail_at = n;
    g_fail_then = then;
    g_fail_kinds = kinds;
    g_operations = 0;
}

long fs_test_operations() { return g_operations; }

bool fs_test_should_fail(unsigned kind) {
    if (g_fail_at <= 0 || (g_fail_kinds & kind) == 0) return false;
    ++g_operations;
    if (g_operations != g_fail_at && g_operations != g_fail_then) return false;
    errno = kind == FS_OP_RENAME || kind == FS_OP_TRUNCATE ? EIO : ENOSPC;
    g_error = errno;
    return true;
}

int fs_close(FileHandle& file) {
    FILE* f = file.release();
    if (f == nullptr) return 0;
    if (fclose(f) != 0) {
        g_error = errno;
        return -1;
    }
    return 0;
}

int fs_flush(FILE* file) {
    if (fs_test_should_fail(FS_OP_FLUSH)) return -1;
    if (fflush(file) != 0) {
        g_error = errno;
        return -1;
    }
    return 0;
}

namespace {

// Writes the new version of `target` into a hidden temporary file beside
// it, flushed to the disk. `name` receives the name the target takes (an
// existing one in any case). False on failure, with nothing left behind.
bool write_temporary(const char* target, const FileWriter& write, std::string& name,
                     std::string& temp) {
    name = fs_create_name(target);
    if (name.empty()) {
        g_error = ENOENT;
        return false;
    }
    // Hidden, and never of a form the mailer or our own scans pick up.
    temp = fs_temp_name(fs_parent(name).c_str(), ".pelto-");
    if (temp.empty()) {
        g_error = EEXIST;
        return false;
    }
    FileHandle f(fs_fopen(temp.c_str(), "wb"));
    if (!f) {
        failed(EIO);
        return false;
    }
    bool ok = write(f.get()) && fs_sync(f.get()) == 0;
    if (!ok) failed(EIO);
    ok = fs_close(f) == 0 && ok;
    if (!ok) {
        failed(EIO);
        int reason = g_error;
        fs_remove(temp.c_str());
        g_error = reason;
    }
    return ok;
}

// Removes the files named, keeping the reason of the failure before.
void remove_all(const std::vector<std::string>& paths) {
    int reason = g_error;
    for (const std::string& path : paths)
        if (!path.empty()) fs_remove(path.c_str());
    g_error = reason;
}

}  // namespace

int fs_replace(const char* target, const FileWriter& write) {
    g_error = 0;
    std::string name, temp;
    if (!write_temporary(target, write, name, temp)) return -1;
    if (fs_rename(temp.c_str(), name.c_str()) != 0) {
        failed(EIO);
        remove_all({temp});
        return -1;
    }
    return 0;
}

int fs_replace_all(const std::vector<FileReplacement>& files) {
    g_error = 0;
    const size_t n = files.size();
    std::vector<std::string> names(n), temps(n), backups(n);
    for (size_t i = 0; i < n; ++i) {
        if (!write_temporary(files[i].target.c_str(), files[i].write, names[i], temps[i])) {
            remove_all(temps);
            return -1;
        }
    }
    // The old versions stay reachable under a second name until every new
    // one is in place.
    for (size_t i = 0; i < n; ++i) {
        if (!fs_exists(names[i].c_str())) continue;
        backups[i] = fs_temp_name(fs_parent(names[i]).c_str(), ".pelto-");
        if (backups[i].empty() || fs_link(names[i].c_str(), backups[i].c_str()) != 0) {
            failed(EEXIST);
            backups[i].clear();
            remove_all(temps);
            remove_all(backups);
            return -1;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (fs_rename(temps[i].c_str(), names[i].c_str()) == 0) {
            temps[i].clear();
            continue;
        }
        failed(EIO);
        int reason = g_error;
        // Back to the old versions: a target that had none goes.
        for (size_t j = 0; j < i; ++j) {
            if (backups[j].empty()) fs_remove(names[j].c_str());
            else if (fs_rename(backups[j].c_str(), names[j].c_str()) == 0) backups[j].clear();
        }
        g_error = reason;
        remove_all(temps);
        remove_all(backups);
        return -1;
    }
    remove_all(backups);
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
    g_error = 0;
    bool existed = fs_exists(path);
    if (!existed && !(options & FS_APPEND_CREATE)) {
        g_error = ENOENT;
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
        g_error = reason;
        return -1;
    }
    return fs_close(f) == 0 ? 0 : -1;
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
