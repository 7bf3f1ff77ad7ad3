// Safe changes of files: replace by a temporary file and rename, append with
// cut-back, and the failure simulation the tests drive them with.
#include "platform/file.h"

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace {

int g_error = 0;            // errno of the last failure in this layer
long g_fail_at = 0;         // operation number that fails; 0: none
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

void fs_test_fail_nth(long n, unsigned kinds) {
    g_fail_at = n;
    g_fail_kinds = kinds;
    g_operations = 0;
}

long fs_test_operations() { return g_operations; }

bool fs_test_should_fail(unsigned kind) {
    if (g_fail_at <= 0 || (g_fail_kinds & kind) == 0) return false;
    if (++g_operations != g_fail_at) return false;
    errno = kind == FS_OP_RENAME ? EIO : ENOSPC;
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

int fs_replace(const char* target, const FileWriter& write) {
    g_error = 0;
    std::string name = fs_create_name(target);
    if (name.empty()) {
        g_error = ENOENT;
        return -1;
    }
    // Hidden, and never of a form the mailer or our own scans pick up.
    std::string temp = fs_temp_name(fs_parent(name).c_str(), ".pelto-");
    if (temp.empty()) {
        g_error = EEXIST;
        return -1;
    }
    FileHandle f(fs_fopen(temp.c_str(), "wb"));
    if (!f) return failed(EIO);
    bool ok = write(f.get()) && fs_sync(f.get()) == 0;
    if (!ok) failed(EIO);
    ok = fs_close(f) == 0 && ok;
    if (!ok || fs_rename(temp.c_str(), name.c_str()) != 0) {
        failed(EIO);
        int reason = g_error;
        fs_remove(temp.c_str());
        g_error = reason;
        return -1;
    }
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
