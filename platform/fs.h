// File names on Linux as the mail programs expect them: one resolver that
// finds an existing file or directory whatever the case of each path
// component (binkd and crashmail write lower-case names, the outbound code
// forms upper-case ones), plus the few file operations every module needs.
// Only this layer talks to POSIX; everything above passes plain paths.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// Finds an existing path ignoring case in every component. An exact existing
// name costs a single stat. Returns true and the real path in `out`. A path
// of PATH_MAX bytes or more is refused at once (ENAMETOOLONG for fs_reason),
// here and in every call below that takes a path.
// False when it is not there, or could not be looked up (fs_lookup tells
// which).
bool fs_resolve(const char* path, std::string& out);
// fs_resolve telling why a path is not found: absent, or failed when a
// directory on the way exists but cannot be listed (EACCES, EIO: the name
// may be there in another case; fs_reason names the directory and why) or
// the path is too long or empty.
enum class FsLookup { found, absent, failed };
FsLookup fs_lookup(const char* path, std::string& out);

// The name to create: the existing name if one differs only in case,
// otherwise the path with its directories resolved and the last component
// in the case given. "" when the lookup failed (fs_reason says why): every
// call below that creates a name then fails, rather than put a second
// spelling beside one it cannot see.
std::string fs_create_name(const char* path);

bool fs_exists(const char* path);  // file or directory, any case
// True when this process may create and delete names in the directory.
bool fs_dir_writable(const char* path);
bool fs_is_dir(const char* path);
bool fs_is_file(const char* path);  // a plain file (a link is followed), any case
// The names in the directory `dir` (any case) that match the wildcard
// `mask` as dir_wild_match does, sorted by byte order, and the directory's
// real path. They come from the resolver's index of the directory, so a
// sweep of it and the lookups after it share one listing. False with
// fs_reason set when there is no such directory or it cannot be listed.
bool fs_list_names(const char* dir, const char* mask, std::string& real,
                   std::vector<std::string>& names);

struct FsStat {
    bool is_dir;
    uint64_t size;
    time_t mtime;
    bool read_only;
};
bool fs_stat(const char* path, FsStat& out);

// fopen with case-insensitive lookup. Read and update modes ("r", "r+")
// open the existing name in any case; creating modes ("w", "a", "x") use
// fs_create_name. Returns null on failure.
// No call of this layer that writes (update and creating modes here,
// fs_fopen_update, fs_create_exclusive, the appends and replacements of
// file.h) follows a symbolic link in the last component of the name: a link
// in the outbound is refused with ELOOP (fs_reason: "symbolic link, not
// followed") and left as it is.
FILE* fs_fopen(const char* path, const char* mode);

// Opens a log file for appending (created when missing). Unlike the mail
// files, a log may be a symbolic link to wherever the sysop keeps logs.
FILE* fs_fopen_log(const char* path);

// True when the name (in any case) is a symbolic link, dangling or not.
bool fs_is_symlink(const char* path);

// Opens the file for reading and writing ("r+b"), unbuffered, under its
// existing name in any case, or creates it exclusively when there is none
// (`created` tells which). Null on failure, with errno and fs_reason set.
FILE* fs_fopen_update(const char* path, bool& created);

int fs_remove(const char* path);                  // 0 on success
int fs_rename(const char* from, const char* to);  // 0 on success; `to` by fs_create_name
int fs_mkdir(const char* path);                   // 0 on success or when it exists as a directory
// Sets the modification time of an existing file (counted as a write by
// the failure simulation). 0 on success.
int fs_set_mtime(const char* path, time_t when);
// A second name `new_name` for the existing file `existing` (a hard link,
// counted as a create by the failure simulation). 0 on success.
int fs_link(const char* existing, const char* new_name);

// Creates the file only if no name in any case exists (O_EXCL), writes
// `content` and closes it. 0 on success, 1 when it exists (a symbolic link
// in its place included), 2 on other errors: a file whose write or close
// failed is removed again.
int fs_create_exclusive(const char* path, const char* content);

// Reads through the layer so tests can simulate a failing disk. Same
// contract as fread; a read that comes back short ended at the end of the
// file only when feof is set (otherwise fs_reason says why).
size_t fs_read(void* data, size_t size, size_t count, FILE* file);
// Writes through the layer so tests can simulate a full disk. Same contract
// as fwrite: returns the number of complete items written.
size_t fs_write(const void* data, size_t size, size_t count, FILE* file);
// Writes `size` bytes at `offset` of the file without moving its position
// (through the full-disk simulation, as fs_write), going on after a short
// write. 0 when all were written; after a failure some of the bytes may
// have been written.
int fs_write_at(FILE* file, const void* data, size_t size, long offset);
// Flushes the stream and the file's data to the disk. 0 on success.
int fs_sync(FILE* file);
// Cuts an open file to `length` bytes. 0 on success.
int fs_truncate(FILE* file, long length);

// A plain file found in a directory listing, opened once and read whole:
// never through a symbolic link and never blocking on a device or pipe.
// `bytes` holds the whole file (`in_memory`), or, for a file larger than
// the memory limit, `stream` reads it from the disk; fs_plain_stream gives
// a stream either way. fs_plain_write changes bytes of the file itself in
// place.
// Why a plain file could not be opened, for callers that treat the cases
// differently (a message gone since the listing is no problem; a link or a
// pipe will not become a message by waiting).
enum class FsPlainError { none, gone, symbolic_link, not_plain, other };
struct FsPlainFile {
    int fd = -1;
    bool writable = false;  // opened for reading and writing
    FsStat st{};
    std::string bytes;
    bool in_memory = false;                   // `bytes` is the whole file
    FILE* stream = nullptr;                   // made by fs_plain_stream for a file in memory
    FsPlainError error = FsPlainError::none;  // after a failed open
    int system_error = 0;                     // its errno (0 for not_plain)
};
// For reading, and writing too when `update` is set and the file allows it.
// False with file.error and file.system_error set (the errno for fs_reason
// too). `listed_size` is the size a directory listing just gave for a
// regular file, FS_LISTED_PLAIN for a file listed as regular without its
// size, or -1: a file taken as listed is read in one call, without another
// stat (st.mtime is then 0 until fs_plain_stat).
enum : long { FS_LISTED_PLAIN = -2 };
bool fs_open_plain(const char* path, bool update, FsPlainFile& file, long listed_size = -1);
// Why the open failed, as the messages say it: "symbolic link", "not a
// regular file", or the system's error text.
std::string fs_plain_reason(const FsPlainFile& file);
// A directory held open while many files in it are opened by name: the
// kernel then looks up each name alone instead of walking the whole path.
struct FsDir {
    int fd = -1;       // -1: names are joined to `path` instead
    std::string path;  // as given
    FsDir() = default;
    FsDir(const FsDir&) = delete;
    FsDir& operator=(const FsDir&) = delete;
    ~FsDir();
};
// Opens `path` (any case) as `dir`; false, with the names still usable
// through the path, when it cannot be opened.
bool fs_dir_open(const char* path, FsDir& dir);
void fs_dir_close(FsDir& dir);
// fs_open_plain for the file `name` in `dir`.
bool fs_open_plain_in(const FsDir& dir, const char* name, bool update, FsPlainFile& file,
                      long listed_size = -1);
// A stream that reads the file from its start: over `bytes` for a file in
// memory (made at the first call), else the one reading from the disk.
// Null when it cannot be made.
FILE* fs_plain_stream(FsPlainFile& file);
// Fills file.st from the open file. False when it cannot be had.
bool fs_plain_stat(FsPlainFile& file);
// Writes `size` bytes at `offset` (through the full-disk simulation). 0 done.
int fs_plain_write(FsPlainFile& file, const void* data, size_t size, long offset);
// Reads `size` bytes at `offset` from the file itself (not the copy in
// memory). The number of bytes read (fewer at the end of the file), or -1.
long fs_plain_read(FsPlainFile& file, void* data, size_t size, long offset);
// Frees the file's bytes in memory, leaving it open (for a later write).
void fs_plain_drop_bytes(FsPlainFile& file);
void fs_close_plain(FsPlainFile& file);

// Test hook: fs_open_plain treats `path` as a file it may not write ("" lifts
// it), as a read-only file is for an ordinary user.
void fs_test_deny_write(const char* path);

// Test hook: after `bytes` more bytes fs_write fails as on a full disk
// (ENOSPC). A negative value lifts the limit.
void fs_test_set_write_budget(long bytes);

// Test hook: the first system write of each fs_write_at and fs_plain_write
// takes at most `bytes` bytes, as a short write does, and the next one the
// rest (0 lifts it).
void fs_test_set_write_chunk(size_t bytes);
// Test hook: each read of fs_open_plain takes at most `bytes` bytes, as a
// read cut short does (0 lifts it).
void fs_test_set_read_chunk(size_t bytes);

std::string fs_cwd();      // the working directory, no trailing slash
std::string fs_exe_dir();  // directory of the running binary (/proc/self/exe)
// An unused name "<prefix><pid>-XXXXXXXX.TMP" in `dir`: the process id lets
// a later run judge whether the file is a leftover. The first call for a
// directory sweeps it (fs_sweep_temps with the same prefix).
std::string fs_temp_name(const char* dir, const char* prefix);
// Removes the temporary files of fs_temp_name's form in `dir` whose process
// no longer runs on this machine, each told through fs_note. The number
// removed.
int fs_sweep_temps(const char* dir, const char* prefix = ".pelto-");
// A private scratch file: created exclusively (mode 0600) in $TMPDIR or
// /tmp and removed from the directory at once, so it is gone when the
// stream is closed, whatever happens. Null with errno on failure.
FILE* fs_private_temp();

// What a file is on the disk: a file replaced by a rename has a new inode,
// one changed in place a new size, modification or change time. Readers that
// keep a file open between uses compare two of these to notice either.
struct FsFileId {
    uint64_t device, inode, size;
    int64_t mtime_ns, ctime_ns;
    bool operator==(const FsFileId&) const = default;
};
// The identity of the file at exactly `real_path` (no case lookup: pass a
// name fs_resolve returned), or of an open stream.
bool fs_file_id(const char* real_path, FsFileId& out);
bool fs_file_id(FILE* file, FsFileId& out);
// Reads up to `count` bytes at `offset` without using or moving the stream's
// buffer. The number of bytes read (fewer at the end of the file), or -1.
long fs_read_at(FILE* file, void* buffer, size_t count, long offset);

// The file `path` names once symbolic links are followed (also a link to a
// file not there yet), so a replace writes the file, not over the link. The
// path itself (case resolved) when it is no link.
std::string fs_final_path(const char* path);

// Creates a new file only this user may read (mode 0600, never through a
// link) holding `content`, synced to the disk. 0 done, 1 the name exists in
// any case, 2 failed (errno, fs_reason; nothing is left behind).
int fs_create_private(const char* path, const std::string& content);

// open(2) with the given flags and permission (case-insensitive lookup of an
// existing name, fs_create_name for a new one), then a stream in `mode`.
// Null on failure, with the descriptor closed again.
