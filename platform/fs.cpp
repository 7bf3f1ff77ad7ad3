// Case-insensitive file names over a case-sensitive file system, and the
// small set of file operations built on them. The mailers beside us write
// their flags and packets in lower case while the outbound code forms upper
// case names, so every lookup goes through fs_resolve.
#include "platform/fs.h"

#include "platform/dir_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ascii.h"
#include "platform/file.h"
#include "platform/sys.h"

namespace {

long g_write_budget = -1;  // bytes fs_write may still write; negative: no limit
size_t g_write_chunk = 0;  // bytes the first part of a write in place takes; 0: all
size_t g_read_chunk = 0;   // most bytes one read of fs_open_plain takes; 0: all
std::string g_deny_write;  // fs_open_plain refuses to open this path for writing

bool is_dir_path(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists_path(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Finds `name` in `dir` ignoring case. Several spellings may exist side by
// side; the first in byte order wins so every caller sees the same file.
// Components that lead further down must be directories; dangling links
// do not count.
// `error` gets the errno of a directory that exists but cannot be listed.
bool match_component(const std::string& dir, const std::string& name, bool need_dir,
                     std::string& found, int& error) {
    std::vector<std::string> matches;
    if (!dir_index_lookup(dir, name, matches, &error)) return false;
    for (const std::string& m : matches) {
        std::string full = fs_join(dir, m);
        if (need_dir ? is_dir_path(full) : exists_path(full)) {
            found = m;
            return true;
        }
    }
    return false;
}

std::vector<std::string> split_components(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// Splits "a/b/c" into "a/b" and "c"; "c" gives "" and "c", "/c" gives "/".
void split_last(const std::string& path, std::string& dir, std::string& last) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    last = fs_basename(p);
    dir = p.find('/') == std::string::npos ? std::string() : fs_parent(p);
}

// Records the errno of a failed call for fs_reason; passes `result` on.
template <typename T>
T fail(T result) {
    fs_set_error(errno);
    return result;
}

// Names longer than the system takes are refused before any lookup: a
// flow-file line can hold a path of any length.
bool too_long(const char* path) {
    if (strnlen(path, PATH_MAX) < PATH_MAX) return false;
    errno = ENAMETOOLONG;
    fs_set_error(ENAMETOOLONG);
    return true;
}

// No name for `path`: errno and fs_reason say why.
FsLookup lookup_failed(std::string& name, int error) {
    name.clear();
    errno = error;
    fs_set_error(error);
    return FsLookup::failed;
}

// A directory on the way exists but cannot be listed (EACCES, EIO): the name
// may be there in another case, so it is neither found nor free to create
// (that would put a second spelling beside the one there).
FsLookup unlisted(std::string& name, const std::string& dir, int error) {
    name.clear();
    errno = error;
    fs_set_dir_error(error, dir);
    return FsLookup::failed;
}

// The real name of `path` when it exists in any case (found). Otherwise
// absent, with the name to create it under: the directories that exist in
// their real case, the part that does not exist yet in the case given; or
// failed, with no name (a name too long to exist, an unlisted directory).
// One walk over the components, each looked up once: the cost grows with
// the length of the path, and a long one never deepens the stack.
FsLookup locate(const char* path, std::string& name, DirIndexCheck* to_create = nullptr) {
    name.clear();
    if (path == nullptr || *path == '\0') return lookup_failed(name, ENOENT);
    if (too_long(path)) return FsLookup::failed;
    struct stat st;
    // The common case: the name is exact. A name about to be created is
    // mostly not there: the directory's index is asked first.
    if (!to_create && stat(path, &st) == 0) {
        name = path;
        return FsLookup::found;
    }
    std::string dir, last;
    split_last(path, dir, last);
    // Most names looked for lie in a directory spelled exactly (the
    // outbound): its index answers without walking the whole path.
    std::vector<std::string> matches;
    int error = 0;
    if (last != "." && last != ".." && dir_index_lookup(dir, last, matches, &error, to_create)) {
        // The exact spelling first, as when it is found by its stat.
        std::stable_partition(matches.begin(), matches.end(),
                              [&](const std::string& m) { return m == last; });
        for (const std::string& m : matches) {
            if (exists_path(fs_join(dir, m))) {
                name = fs_join(dir, m);
                return FsLookup::found;
            }
        }
        name = dir.empty() ? last : fs_join(dir, last);
        return FsLookup::absent;
    }
    if (error != 0) return unlisted(name, dir, error);
    std::vector<std::string> parts = split_components(path);
    std::string cur = path[0] == '/' ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool need_dir = i + 1 < parts.size();
        std::string exact = fs_join(cur, part);
        if (part == "." || part == ".." || stat(exact.c_str(), &st) == 0) {
            cur = std::move(exact);
            continue;
        }
        std::string found;
        if (!match_component(cur, part, need_dir, found, error)) {
            if (error != 0) return unlisted(name, cur, error);
            // Not there: the rest of the path as given.
            name = cur;
            for (size_t j = i; j < parts.size(); ++j) {
                if (!name.empty() && name.back() != '/') name += '/';
                name += parts[j];
            }
            return FsLookup::absent;
        }
        cur = fs_join(cur, found);
    }
    if (cur.empty()) return lookup_failed(name, ENOENT);
    name = cur;
    return FsLookup::found;
}

// The real name of the existing file `path`; false (with "No such file or
// directory" as the reason, or why it could not be looked up) when there is
// none.
bool resolve_existing(const char* path, std::string& real) {
    const FsLookup found = fs_lookup(path, real);
    if (found == FsLookup::found) return true;
    if (found == FsLookup::absent) {
        errno = ENOENT;
        fs_set_error(ENOENT);
    }
    return false;
}

// After an open that refused `name` (EEXIST from O_EXCL, ELOOP from
// O_NOFOLLOW): a symbolic link in its place is told as such.
void tell_link(const std::string& name) {
    struct stat st;
    if ((errno == EEXIST || errno == ELOOP) && lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
}

// Opens `name`, the name locate gave, with open(2) flags, then a stream in
// `mode`. A file this call created exclusively goes again when no stream
// can be had.
FILE* open_with_flags(const std::string& name, const char* mode, int open_flags, int permission,
                      const DirIndexCheck* checked = nullptr) {
    if (name.empty()) return nullptr;  // the resolver said why
    const bool creating = open_flags & O_CREAT;
    if (creating && fs_test_should_fail(FS_OP_CREATE)) return nullptr;
    // Only an open that may create a name changes the directory.
    std::optional<DirIndexChange> change;
    if (creating) change.emplace(name, checked);
    int fd = open(name.c_str(), open_flags, permission);
    if (fd < 0) tell_link(name);
    const int open_error = errno;
    if (change) change->done(name, fd >= 0);
    errno = open_error;
    if (fd < 0) return fail<FILE*>(nullptr);
    FILE* f = fdopen(fd, mode);
    if (f) return f;
    const int error = errno;
    close(fd);
    if ((open_flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        DirIndexChange gone(name);
        unlink(name.c_str());
        gone.done(name, false);
    }
    errno = error;
    return fail<FILE*>(nullptr);
}

}  // namespace

FsLookup fs_lookup(const char* path, std::string& out) {
    std::string name;
    const FsLookup found = locate(path, name);
    if (found == FsLookup::found) out = name;
    return found;
}

bool fs_resolve(const char* path, std::string& out) {
    return fs_lookup(path, out) == FsLookup::found;
}

std::string fs_create_name(const char* path) {
    std::string name;
    locate(path, name);
    return name;
}

bool fs_exists(const char* path) {
    std::string real;
    return fs_resolve(path, real);
}

bool fs_dir_writable(const char* path) {
    std::string real;
    return fs_resolve(path, real) && access(real.c_str(), W_OK | X_OK) == 0;
}

bool fs_is_dir(const char* path) {
    std::string real;
    return fs_resolve(path, real) && is_dir_path(real);
}

bool fs_is_file(const char* path) {
    std::string real;
    struct stat st;
    return fs_resolve(path, real) && stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool fs_list_names(const char* dir, const char* mask, std::string& real,
                   std::vector<std::string>& names) {
    names.clear();
    if (!fs_resolve(dir && *dir ? dir : ".", real)) return false;
    int error = 0;
    if (!dir_index_names(real, mask, names, &error)) {
        fs_set_error(error != 0 ? error : ENOENT);
        return false;
    }
    return true;
}

bool fs_stat(const char* path, FsStat& out) {
    std::string real;
    struct stat st;
    if (!fs_resolve(path, real) || stat(real.c_str(), &st) != 0) return false;
    out.is_dir = S_ISDIR(st.st_mode);
    out.size = static_cast<uint64_t>(st.st_size);
    out.mtime = st.st_mtime;
    out.read_only = (st.st_mode & S_IWUSR) == 0;
    return true;
}

namespace {

// open(2) flags for an fopen mode ("w+b", "ab", "r+"); -1 for none.
int mode_flags(const char* mode) {
    int flags;
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
    }
    for (const char* m = mode + 1; *m; ++m) {
        if (*m == '+')
            flags = (flags & ~O_ACCMODE) | O_RDWR;
        else if (*m == 'x')
            flags |= O_EXCL;
        else if (*m == 'e')
            flags |= O_CLOEXEC;
    }
    return flags;
}

}  // namespace

FILE* fs_fopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    const int flags = mode_flags(mode);
    if (flags < 0) {
        errno = EINVAL;
        return fail<FILE*>(nullptr);
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        std::string real;
        if (!resolve_existing(path, real)) return nullptr;
        FILE* f = fopen(real.c_str(), mode);
        return f ? f : fail<FILE*>(nullptr);
    }
    // Writing never follows a symbolic link in the last component: a link
    // put into the outbound would have us write wherever it points.
    if (mode[0] == 'r') {
        std::string real;
        if (!resolve_existing(path, real)) return nullptr;
        return open_with_flags(real, mode, flags | O_NOFOLLOW, 0666);
    }
    return open_with_flags(fs_create_name(path), mode, flags | O_NOFOLLOW, 0666);
}

FILE* fs_fopen_update(const char* path, bool& created) {
    std::string name;
    DirIndexCheck checked;
    const FsLookup found = locate(path, name, &checked);
    if (found == FsLookup::failed) return nullptr;
    bool exists = found == FsLookup::found;
    created = false;
    FILE* f = nullptr;
    if (!exists) {
        f = open_with_flags(name, "r+b", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666,
                            &checked);
        // Made by another program since the lookup: opened as it stands.
        exists = !f && errno == EEXIST;
    }
    if (exists) f = open_with_flags(name, "r+b", O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (!f) return nullptr;
    created = !exists;
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

FILE* fs_fopen_log(const char* path) {
    return open_with_flags(fs_create_name(path), "a", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                           0666);
}

int fs_remove(const char* path) {
    std::string real;
    if (!resolve_existing(path, real)) return -1;
    if (fs_test_should_fail(FS_OP_REMOVE)) return -1;
    DirIndexChange change(real);
    int rc = remove(real.c_str());
    int error = errno;
    change.done(real, rc != 0);
    errno = error;
    return rc == 0 ? 0 : fail(-1);
}

namespace {

// The two names of a rename or link: the existing file's real name and the
// name to give it; false (errno and the reason set) when either fails.
bool existing_and_new(const char* existing, const char* name, unsigned op, std::string& real,
                      std::string& created) {
    if (name == nullptr || !resolve_existing(existing, real)) {
        errno = ENOENT;
        fail(-1);
        return false;
    }
    if (fs_test_should_fail(op)) return false;
    created = fs_create_name(name);
    return !created.empty();  // else the resolver said why
}

}  // namespace

int fs_rename(const char* from, const char* to) {
    std::string src, dst;
    if (!existing_and_new(from, to, FS_OP_RENAME, src, dst)) return -1;
    std::string src_dir, src_last, dst_dir, dst_last, to_dir, to_last;
    split_last(src, src_dir, src_last);
    split_last(dst, dst_dir, dst_last);
    split_last(to, to_dir, to_last);
    struct stat a, b;
    if (ascii_iequal(src_last, dst_last) && stat(src.c_str(), &a) == 0 &&
        stat(dst.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        // The target is the source spelled in another case: a case-preserving
        // file system changes the spelling, so the file takes the name as given.
        dst = fs_join(dst_dir, to_last);
        if (dst == src) return 0;
    }
    DirIndexChange gone(src), added(dst);
    int rc = rename(src.c_str(), dst.c_str());
    int error = errno;
    gone.done(src, rc != 0);
    added.done(dst, rc == 0);
    errno = error;
    return rc == 0 ? 0 : fail(-1);
}

int fs_set_mtime(const char* path, time_t when) {
    std::string real;
    if (!resolve_existing(path, real)) return -1;
    if (fs_test_should_fail(FS_OP_WRITE)) return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, real.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail(-1);
}

int fs_link(const char* existing, const char* new_name) {
    std::string real, name;
    if (!existing_and_new(existing, new_name, FS_OP_CREATE, real, name)) return -1;
    DirIndexChange change(name);
    int rc = link(real.c_str(), name.c_str());
    int error = errno;
    change.done(name, rc == 0);
    errno = error;
    return rc == 0 ? 0 : fail(-1);
}

int fs_mkdir(const char* path) {
    std::string real;
    if (path != nullptr && fs_resolve(path, real)) {
        if (is_dir_path(real)) return 0;
        errno = EEXIST;
        return fail(-1);
    }
    std::string name = fs_create_name(path);
    if (name.empty()) return -1;  // the resolver said why
    if (fs_test_should_fail(FS_OP_CREATE)) return -1;
    DirIndexChange change(name);
    int rc = mkdir(name.c_str(), 0777);
    int error = errno;
    change.done(name, rc == 0);
    errno = error;
    return rc == 0 ? 0 : fail(-1);
}

namespace {

// Creates a file that must not exist in any spelling: 0 with `fd` open for
// writing, 1 when it exists, 2 on a failure (the reason recorded).
int create_new(const char* path, int flags, mode_t mode, std::string& name, int& fd) {
    DirIndexCheck checked;
    const FsLookup found = locate(path, name, &checked);
    if (found == FsLookup::found) return 1;
    if (found == FsLookup::failed) return 2;  // the resolver said why
    if (fs_test_should_fail(FS_OP_CREATE)) return 2;
    DirIndexChange change(name, &checked);
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | flags, mode);
    const int error = errno;
    change.done(name, fd >= 0);
    errno = error;
    if (fd < 0) return errno == EEXIST ? 1 : fail(2);
    return 0;
}

}  // namespace

int fs_create_exclusive(const char* path, const char* content) {
    // The check for another spelling and the O_EXCL create are two steps; a
    // peer that creates a differently cased flag in between is not seen, which
    // a case-sensitive file system cannot prevent.
    std::string name;
    int fd = -1;
    // O_EXCL never follows a link: a link in the name's place "exists".
    if (const int rc = create_new(path, 0, 0666, name, fd); rc != 0) return rc;
    int error = 0;
    size_t len = content ? strlen(content) : 0;
    size_t done = 0;
    bool ok = true;
    while (ok && done < len) {
        ssize_t n = write(fd, content + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            ok = false;
            fail(0);
            break;
        }
        done += static_cast<size_t>(n);
    }
    // A close can fail too (EIO on a network file system): the content may
    // not have reached the file.
    if (close(fd) != 0 && ok) {
        ok = false;
        fail(0);
    }
    if (ok) return 0;
    // A flag without its content helps nobody, and one that stays would
    // hold up its node.
    error = errno;
    DirIndexChange gone(name);
    unlink(name.c_str());
    gone.done(name, false);
    errno = error;
    fs_set_error(error);
    return 2;
}

bool fs_is_symlink(const char* path) {
    if (path == nullptr || *path == '\0' || strnlen(path, PATH_MAX) >= PATH_MAX) return false;
    struct stat st;
    if (lstat(path, &st) == 0) return S_ISLNK(st.st_mode);
    // Another spelling; a dangling link counts too, which the resolver
    // (it follows links) never finds.
    std::string dir, last;
    split_last(path, dir, last);
    std::string real_dir;
    if (!dir.empty() && !fs_resolve(dir.c_str(), real_dir)) return false;
    std::vector<std::string> matches;
    if (!dir_index_lookup(real_dir, last, matches)) return false;
    for (const std::string& m : matches) {
        if (lstat(fs_join(real_dir, m).c_str(), &st) == 0) return S_ISLNK(st.st_mode);
    }
    return false;
}

size_t fs_read(void* data, size_t size, size_t count, FILE* file) {
    if (size == 0 || count == 0) return 0;
    if (fs_test_should_fail(FS_OP_READ)) return 0;
    size_t items = fread(data, size, count, file);
    if (items < count && ferror(file)) fs_set_error(errno);
    return items;
}

size_t fs_write(const void* data, size_t size, size_t count, FILE* file) {
    if (size == 0 || count == 0) return 0;
    if (fs_test_should_fail(FS_OP_WRITE)) return 0;
    if (g_write_budget < 0) {
        size_t items = fwrite(data, size, count, file);
        return items == count ? items : fail(items);
    }
    size_t want = size * count;
    size_t budget = static_cast<size_t>(g_write_budget);
    if (want <= budget) {
        size_t items = fwrite(data, size, count, file);
        g_write_budget -= static_cast<long>(items * size);
        return items;
    }
    // A full disk takes what fits, partial item included, and then refuses.
    size_t written = fwrite(data, 1, budget, file);
    g_write_budget -= static_cast<long>(written);
    errno = ENOSPC;
    return fail(written / size);
}

int fs_sync(FILE* file) {
    if (file == nullptr || fs_flush(file) != 0) return -1;
    return fsync(fileno(file)) == 0 ? 0 : fail(-1);
}

int fs_truncate(FILE* file, long length) {
    if (file == nullptr || length < 0 || fflush(file) != 0) return fail(-1);
    if (fs_test_should_fail(FS_OP_TRUNCATE)) return -1;
    return ftruncate(fileno(file), static_cast<off_t>(length)) == 0 ? 0 : fail(-1);
}

namespace {

void file_id_of(const struct stat& st, FsFileId& out) {
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    out.size = static_cast<uint64_t>(st.st_size);
    out.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

}  // namespace

bool fs_file_id(const char* real_path, FsFileId& out) {
    struct stat st;
    if (real_path == nullptr || stat(real_path, &st) != 0) return false;
    file_id_of(st, out);
    return true;
}

bool fs_file_id(FILE* file, FsFileId& out) {
    struct stat st;
    if (file == nullptr || fstat(fileno(file), &st) != 0) return false;
    file_id_of(st, out);
    return true;
}

namespace {
long read_at(int fd, void* buffer, size_t count, long offset) {
    if (fd < 0 || offset < 0) return -1;
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, static_cast<char*>(buffer) + done, count - done,
                          static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(-1);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}
}  // namespace

long fs_read_at(FILE* file, void* buffer, size_t count, long offset) {
    return file == nullptr ? -1 : read_at(fileno(file), buffer, count, offset);
}

long fs_plain_read(FsPlainFile& file, void* data, size_t size, long offset) {
    return read_at(file.fd, data, size, offset);
}

void fs_test_set_write_budget(long bytes) { g_write_budget = bytes; }

void fs_test_set_write_chunk(size_t bytes) { g_write_chunk = bytes; }

void fs_test_set_read_chunk(size_t bytes) { g_read_chunk = bytes; }

void fs_test_deny_write(const char* path) { g_deny_write = path ? path : ""; }

namespace {
constexpr size_t kPlainInMemory = 16u << 20;  // larger files are streamed from the disk
constexpr size_t kPlainGuess = 16u << 10;     // read at once when the size is not known
// The bytes of a file read whole, kept when the file is done with for the
// next one to read into: a run reads thousands of small messages.
constexpr size_t kSpareBytes = 64u << 10;
std::string g_spare_bytes;

ssize_t read_some(int fd, char* buffer, size_t count) {
    if (g_read_chunk > 0 && count > g_read_chunk) count = g_read_chunk;
    return read(fd, buffer, count);
}

// Up to `size` bytes, to the end of the file. The callers ask for one byte
// more than they expect, so a read that stops one byte short is the end; a
// read cut shorter (a signal, a network file system) is no end and goes on.
bool read_whole(int fd, std::string& out, size_t size) {
    out.resize(size);
    size_t done = 0;
    while (done < size) {
        ssize_t n = read_some(fd, out.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<size_t>(n);
        if (done + 1 == size) break;
    }
    out.resize(done);
    return true;
}
}  // namespace

bool fs_plain_stat(FsPlainFile& file) {
    struct stat info;
    if (file.fd < 0 || fstat(file.fd, &info) != 0) return false;
    file.st.is_dir = S_ISDIR(info.st_mode);
    file.st.size = static_cast<uint64_t>(info.st_size);
    file.st.mtime = info.st_mtime;
    file.st.read_only = !file.writable;
    return S_ISREG(info.st_mode);
}

FsDir::~FsDir() { fs_dir_close(*this); }

bool fs_dir_open(const char* path, FsDir& dir) {
    fs_dir_close(dir);
    dir.path = path ? path : "";
    std::string real;
    if (!fs_resolve(dir.path.empty() ? "." : dir.path.c_str(), real)) return false;
    dir.fd = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir.fd >= 0;
}

void fs_dir_close(FsDir& dir) {
    if (dir.fd >= 0) close(dir.fd);
    dir.fd = -1;
}

namespace {

// open(2) of `name` in `dir_fd` (AT_FDCWD: `name` is a path). Reading does
// not touch the access time where the file's owner allows it.
int open_plain_file(int dir_fd, const char* name, int flags) {
    int fd = openat(dir_fd, name, flags | O_NOATIME);
    return fd >= 0 || errno != EPERM ? fd : openat(dir_fd, name, flags);
}

// Ends a failed open_plain: the file closed, the reason kept as a case and
// as its errno (`system_error`, 0 for a file that is not plain).
bool refuse_plain(FsPlainFile& file, FsPlainError error, int system_error) {
    fs_close_plain(file);
    file.error = error;
    file.system_error = system_error;
    if (system_error != 0) fs_set_error(system_error);
    return false;
}

// The case of an open(2) or read(2) that failed with `error`.
FsPlainError plain_error_of(int error) {
    return error == ENOENT  ? FsPlainError::gone
           : error == ELOOP ? FsPlainError::symbolic_link
                            : FsPlainError::other;
}

// `name` in `dir_fd`, known as `path` to the test hook (empty when it is
// not set).
bool open_plain(int dir_fd, const char* name, const std::string& path, bool update,
                FsPlainFile& file, long listed_size) {
    fs_close_plain(file);
    file.bytes.swap(g_spare_bytes);
    // O_NONBLOCK keeps a pipe from hanging the open or a read; it means
    // nothing for the regular files that are kept.
    const int base = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    if (update) {
        if (!g_deny_write.empty() && g_deny_write == path) {
            errno = EACCES;
        } else {
            fd = open_plain_file(dir_fd, name, O_RDWR | base);
            file.writable = fd >= 0;
        }
    }
    // ELOOP and the other hard refusals come again from the read-only open.
    if (fd < 0) fd = open_plain_file(dir_fd, name, O_RDONLY | base);
    if (fd < 0) {
        int error = errno;
        return refuse_plain(file, plain_error_of(error), error);
    }
    file.fd = fd;
    bool read_already = false;
    if (listed_size == FS_LISTED_PLAIN) {
        // Most messages fit one read into a buffer kept for the purpose; a
        // larger file is looked at first.
        static std::unique_ptr<char[]> guess(new char[kPlainGuess]);
        // Read to the end: only a read that gives nothing says where it is.
        size_t n = 0;
        for (;;) {
            ssize_t got = read_some(fd, guess.get() + n, kPlainGuess - n);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return refuse_plain(file, plain_error_of(errno), errno);
            n += static_cast<size_t>(got);
            if (got == 0 || n == kPlainGuess) break;
        }
        file.bytes.assign(guess.get(), n);
        read_already = file.bytes.size() < kPlainGuess;
        listed_size = read_already ? static_cast<long>(file.bytes.size()) : -1;
        if (!read_already && lseek(fd, 0, SEEK_SET) != 0)
            return refuse_plain(file, plain_error_of(errno), errno);
    }
    if (listed_size < 0) {
        // A failed fstat is a failure with its reason, not a file of another
        // kind (which a caller may pass over in silence).
        errno = 0;
        if (!fs_plain_stat(file)) {
            const int error = errno;
            if (error != 0) return refuse_plain(file, plain_error_of(error), error);
            return refuse_plain(file, FsPlainError::not_plain, 0);
        }
    }
    size_t expected = listed_size < 0 ? file.st.size : static_cast<size_t>(listed_size);
    const bool in_memory = read_already || expected <= kPlainInMemory;
    if (in_memory && !read_already) {
        // One byte more than expected: a short read then shows the end.
        if (!read_whole(fd, file.bytes, expected + 1))
            return refuse_plain(file, plain_error_of(errno), errno);
        if (file.bytes.size() > expected) {  // grown since it was listed
            std::string rest;
            while (read_whole(fd, rest, 65536) && !rest.empty()) file.bytes += rest;
        }
    }
    if (in_memory) {
        if (listed_size >= 0) file.st.size = file.bytes.size();
        file.in_memory = true;
        return true;
    }
    int copy = dup(fd);
    file.stream = copy >= 0 ? fdopen(copy, "rb") : nullptr;
    if (!file.stream && copy >= 0) close(copy);
    if (!file.stream) return refuse_plain(file, plain_error_of(errno), errno);
    return true;
}

// A short write is not a failure: the system took part of the bytes (a
// signal, a network file system, a quota reached mid-way) and the rest is
// written by the next call. Only a call that fails, or one that takes
// nothing, ends it; the bytes written before stay, and the caller decides
// what they mean. Each call counts as a write of the failure simulation.
int write_at(int fd, const void* data, size_t size, long offset) {
    if (fd < 0 || offset < 0) return -1;
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    do {
        if (fs_test_should_fail(FS_OP_WRITE)) return -1;
        size_t want = size - done;
        if (g_write_chunk > 0 && done == 0 && want > g_write_chunk) want = g_write_chunk;
        if (g_write_budget >= 0 && static_cast<size_t>(g_write_budget) < want)
            want = static_cast<size_t>(g_write_budget);
        ssize_t n = want ? pwrite(fd, bytes + done, want,
                                  static_cast<off_t>(offset) + static_cast<off_t>(done))
                         : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(-1);
        if (n == 0 && size > 0) {
            errno = ENOSPC;
            return fail(-1);
        }
        if (g_write_budget >= 0) g_write_budget -= static_cast<long>(n);
        done += static_cast<size_t>(n);
    } while (done < size);
    return 0;
}
}  // namespace

bool fs_open_plain(const char* path, bool update, FsPlainFile& file, long listed_size) {
    return open_plain(AT_FDCWD, path, path, update, file, listed_size);
}

bool fs_open_plain_in(const FsDir& dir, const char* name, bool update, FsPlainFile& file,
                      long listed_size) {
    // The path only where it is used: the test hook names files by path.
    if (dir.fd < 0 || !g_deny_write.empty()) {
        std::string path = fs_join(dir.path, name);
        if (dir.fd < 0) return open_plain(AT_FDCWD, path.c_str(), path, update, file, listed_size);
        return open_plain(dir.fd, name, path, update, file, listed_size);
    }
    return open_plain(dir.fd, name, std::string(), update, file, listed_size);
}

FILE* fs_plain_stream(FsPlainFile& file) {
    if (file.stream || !file.in_memory) return file.stream;
    // An empty file still gets a stream, one that is at its end at once.
    static char nothing[1];
    file.stream = fmemopen(file.bytes.empty() ? nothing : file.bytes.data(),
                           file.bytes.empty() ? 1 : file.bytes.size(), "rb");
    if (file.stream && file.bytes.empty()) fseek(file.stream, 0, SEEK_END);
    return file.stream;
}

std::string fs_plain_reason(const FsPlainFile& file) {
    if (file.error == FsPlainError::symbolic_link) return "symbolic link";
    if (file.error == FsPlainError::not_plain) return "not a regular file";
    return strerror(file.system_error != 0 ? file.system_error : EIO);
}

int fs_plain_write(FsPlainFile& file, const void* data, size_t size, long offset) {
    return file.writable ? write_at(file.fd, data, size, offset) : -1;
}

int fs_write_at(FILE* file, const void* data, size_t size, long offset) {
    if (file == nullptr || fflush(file) != 0) return -1;
    return write_at(fileno(file), data, size, offset);
}

void fs_plain_drop_bytes(FsPlainFile& file) {
    file.bytes.clear();
    // The larger buffer is kept, up to a size most messages stay under.
    if (file.bytes.capacity() <= kSpareBytes && file.bytes.capacity() > g_spare_bytes.capacity())
        file.bytes.swap(g_spare_bytes);
    file.bytes = std::string();
    file.in_memory = false;
}

void fs_close_plain(FsPlainFile& file) {
    if (file.stream) fclose(file.stream);
    if (file.fd >= 0) close(file.fd);
    fs_plain_drop_bytes(file);
    file = FsPlainFile{};
}

std::string fs_cwd() {
    std::vector<char> buf(256);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

std::string fs_exe_dir() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return std::string();
    std::string exe(buf.data(), static_cast<size_t>(n));
    return exe.find('/') == std::string::npos ? std::string() : fs_parent(exe);
}

namespace {

// Directories this process has swept of stale temporary files already.
std::vector<std::string> g_swept;

// The process id in a temporary name "<prefix><pid>-XXXXXXXX.TMP", or 0
// when `name` is not of that form.
int temp_owner(const char* name, const char* prefix) {
    size_t plen = strlen(prefix);
    if (strncmp(name, prefix, plen) != 0) return 0;
    const char* p = name + plen;
    char* end = nullptr;
    long pid = strtol(p, &end, 10);
    if (end == p || *p == '-' || *p == '+' || *end != '-' || pid <= 0 || pid > INT_MAX) return 0;
    p = end + 1;
    for (int i = 0; i < 8; ++i, ++p)
        if (!isxdigit(static_cast<unsigned char>(*p))) return 0;
    return strcmp(p, ".TMP") == 0 ? static_cast<int>(pid) : 0;
}

}  // namespace

std::string fs_temp_name(const char* dir, const char* prefix) {
    std::string real_dir = dir ? dir : "";
    if (!real_dir.empty()) {
        std::string found;
        if (fs_resolve(real_dir.c_str(), found)) real_dir = found;
    }
    const char* pre = prefix ? prefix : "";
    // The first temporary file in a directory: what dead runs left there
    // goes first.
    const std::string key = real_dir.empty() ? "." : real_dir;
    if (std::find(g_swept.begin(), g_swept.end(), key) == g_swept.end()) {
        g_swept.push_back(key);
        fs_sweep_temps(key.c_str(), pre);
    }
    static unsigned counter = 0;
    unsigned seed =
        static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
    for (unsigned tries = 0; tries < 100000; ++tries) {
        // The process id tells a later run whether the file's writer lives.
        char tail[48];
        snprintf(tail, sizeof tail, "%d-%08X.TMP", sys_pid(), (seed + counter++) & 0xFFFFFFFFu);
        std::string name = fs_join(real_dir, std::string(pre) + tail);
        if (!fs_exists(name.c_str()) && !fs_is_symlink(name.c_str())) return name;
    }
    return std::string();
}

int fs_sweep_temps(const char* dir, const char* prefix) {
    if (dir == nullptr || prefix == nullptr || *prefix == '\0') return 0;
    std::string real;
    std::vector<std::string> names;
    if (!fs_list_names(dir, "*.TMP", real, names)) return 0;
    std::vector<std::pair<std::string, int>> stale;
    for (const std::string& name : names) {
        int pid = temp_owner(name.c_str(), prefix);
        if (pid != 0 && pid != sys_pid() && !sys_pid_running(pid)) stale.emplace_back(name, pid);
    }
    int removed = 0;
    for (const auto& [name, pid] : stale) {
        std::string path = fs_join(real, name);
        DirIndexChange change(path);
        int rc = unlink(path.c_str());
        int error = errno;
        change.done(path, rc != 0);
        char text[PATH_MAX + 128];
        if (rc == 0) {
            ++removed;
            snprintf(text, sizeof text, "Removed %s left by process %d, which has ended",
                     path.c_str(), pid);
        } else if (error != ENOENT) {
            snprintf(text, sizeof text, "Unable to remove %s left by process %d: %s", path.c_str(),
                     pid, strerror(error));
        } else {
            continue;  // another run swept it first
        }
        fs_note(text);
    }
    return removed;
}

FILE* fs_private_temp() {
    const char* dir = getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/pelto-XXXXXX";
    if (fs_test_should_fail(FS_OP_CREATE)) return nullptr;
    int fd = mkstemp(name.data());  // O_EXCL, mode 0600
    if (fd < 0) return fail<FILE*>(nullptr);
    unlink(name.c_str());  // nobody else can open it, and it goes with the stream
    FILE* f = fdopen(fd, "w+b");
    if (!f) {
        int error = errno;
        close(fd);
        errno = error;
        return fail<FILE*>(nullptr);
    }
    return f;
}

std::string fs_final_path(const char* path) {
    if (path == nullptr) return std::string();
    // A link to nothing is not found by the resolver: its exact name counts.
    std::string real;
    if (!fs_resolve(path, real)) real = path;
    struct stat st;
    if (lstat(real.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return real;
    if (char* resolved = realpath(real.c_str(), nullptr)) {
        std::string out = resolved;
        free(resolved);
        return out;
    }
    // A link to a file that is not there yet: the file it names.
    std::string target(4096, '\0');
    ssize_t n = readlink(real.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return real;
    target.resize(static_cast<size_t>(n));
    return target[0] == '/' ? target : fs_join(fs_parent(real), target);
}

int fs_create_private(const char* path, const std::string& content) {
    std::string name;
    int fd = -1;
    if (const int rc = create_new(path, O_NOFOLLOW, 0600, name, fd); rc != 0) return rc;
    int error = 0;
    bool ok = true;
    for (size_t done = 0; ok && done < content.size();) {
        size_t want = content.size() - done;
        if (fs_test_should_fail(FS_OP_WRITE) || g_write_budget == 0) {
            errno = ENOSPC;  // the simulated full disk
            ok = false;
            break;
        }
        if (g_write_budget > 0 && want > static_cast<size_t>(g_write_budget))
            want = static_cast<size_t>(g_write_budget);
        ssize_t n = write(fd, content.data() + done, want);
        if (n > 0 && g_write_budget > 0) g_write_budget -= n;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return 0;
    // A copy that did not reach the disk whole is no copy.
    DirIndexChange gone(name);
    unlink(name.c_str());
    gone.done(name, false);
    errno = error;
    return fail(2);
}
