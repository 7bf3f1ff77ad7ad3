// Changing files that hold mail without ever leaving half of a change behind.
// One owning handle for every stream; a replace that writes a new version
// beside the target and renames it over the old one; an append that cuts the
// file back to its old length when any part of it fails. Every failure keeps
// its errno for fs_reason(), so callers can say why.
//
//   FileHandle f(fs_fopen(path, "rb"));
//   if (!f) log_error("Unable to open", path, fs_reason());
//   int rc = fs_replace(path, [&](FILE* out) { return write_body(out); });
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
// Closes on every path; fs_close where the result of the close matters.
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Closes the stream (a write error may show only here). 0 on success.
int fs_close(FileHandle& file);

// Writes a new version of `target`: a temporary file beside it receives what
// `write` puts into it, is flushed to the disk and renamed over the target
// (created when missing). `write` returns false when it failed. On every
// failure the temporary file is removed and the target is as it was.
// 0 on success, -1 on failure.
// The new version keeps the owner, group and permissions of the old one; a
// part that cannot be kept (only root may give a file away) is told through
// fs_note. A target that is a symbolic link is refused (ELOOP). The
// temporary file is removed on every way out of the program as well
// (sys_add_cleanup: exit, the stop signals and the fatal ones).
using FileWriter = std::function<bool(FILE*)>;
int fs_replace(const char* target, const FileWriter& write);

// The same for files that belong together (an index and its data): every
// new version is written and flushed beside its target before the first is
// renamed into place, and when a rename fails the targets already replaced
// get their old versions back. 0 on success, -1 with every target as it was.
struct FileReplacement {
    std::string target;
    FileWriter write;
};
int fs_replace_all(const std::vector<FileReplacement>& files);

// Adds to the end of `path` what `write` puts there (the stream stands at
// the old end, `old_length`); with FS_APPEND_CREATE a missing file is
// created first. Unbuffered, so a failed write leaves nothing in a buffer.
// When `write`, the flush, the sync or the close fails, the file is cut
// back to its old length (a file the call created is removed). 0 on
// success, -1 on failure.
enum : unsigned { FS_APPEND_CREATE = 1, FS_APPEND_SYNC = 2 };
using FileAppender = std::function<bool(FILE*, long old_length)>;
int fs_append(const char* path, unsigned options, const FileAppender& write);
// The same for text: a flow file or request list never holds half a line.
// `old_length`, when given, receives the length before the append (-1 when
// the call created the file), for fs_undo_append.
int fs_append_text(const char* path, const std::string& text, long* old_length = nullptr);
// Takes back an append that succeeded: cuts the file to `old_length`, or
// removes it when that is -1. 0 on success.
int fs_undo_append(const char* path, long old_length);

// Reads one line of a text file, however long, into `line` without its
// "\n" (a "\r" before it stays); false at the end of the file. `ended`
// tells whether a "\n" closed the line: the last one of a file may lack it.
bool fs_read_line(FILE* file, std::string& line, bool* ended = nullptr);

// Length of an open file, leaving the stream at its end; -1 on failure.
long fs_length(FILE* file);
// Cuts an open file back to `length` after a failed write.
int fs_cut_back(FILE* file, long length);
// fflush through the layer, so tests can make it fail. 0 on success.
int fs_flush(FILE* file);

// Creates an empty file unless one exists in any case. 0 on success.
int fs_touch(const char* path);

// `dir` and `name` joined by one "/"; an empty `dir` leaves `name` as it is.
std::string fs_join(const std::string& dir, const std::string& name);
// The directory part of `path`, up to its last "/": "a/b/c" gives "a/b",
// "/c" gives "/", "c" gives ".".
std::string fs_parent(const std::string& path);
// What follows the last "/" of `path` (all of it when it has none).
std::string fs_basename(const std::string& path);
// A configured directory as paths use it: without trailing "/" ("/" stays).
std::string fs_dir_path(const std::string& configured);

// Things done or not done that no result shows: a replacement that could
// not keep the owner, a leftover temporary file removed. The program
// chooses where they go (the log of a batch run); nowhere by default.
void fs_set_note_sink(void (*sink)(const char* text));
void fs_note(const char* text);

// How a reason travels: a failed call of this layer records its errno (and
// the directory a lookup could not list, when that was the failure), which
// the caller reads right after it, as fs_reason() (text), fs_last_error()
// (the errno) or fs_last_failure() (both); a result that outlives the call
// carries the FsFailure or the errno and tells it with fs_failure_text or
// fs_error_text. An operation that can give up without a system error (a
// refusal) clears the record first, so that it never hands back the reason
// of an earlier failure.
struct FsFailure {
    int error = 0;    // errno; 0: no failure
    std::string dir;  // the directory that could not be listed, or ""
};
// The reason of the last failed file operation of this layer ("No space left
// on device"); the errno that fs_reason describes.
std::string fs_reason();
FsFailure fs_last_failure();
std::string fs_failure_text(const FsFailure& failure);
// The text of `error` as fs_reason tells it (links refused by the layer
// read "symbolic link, not followed"; 0 reads as an input/output error).
std::string fs_error_text(int error);
int fs_last_error();
// Records `error` (an errno value) as the reason of the last failure.
void fs_set_error(int error);
// The same for a directory that exists but could not be listed (EACCES,
// EIO): fs_reason names it ("cannot list directory DIR: Permission denied").
void fs_set_dir_error(int error, const std::string& dir);

// Test hooks. Operations of the kinds in `kinds` are counted from the call;
// the `n`th of them (1 is the next one) fails as the system would fail it
// (ENOSPC for writes, flushes and creates, EIO for renames, cuts, directory
// listings, reads, closes and removals), and the `then`th as well when it
// is given (FS_FAIL_FROM_THEN_ON: every one from the `n`th on, as a disk
// that stays broken); `error`, when given, is the errno they fail with
// instead (EACCES: a directory listed as a user who may not read it).
// 0 lifts the failure. Cuts of a file (FS_OP_TRUNCATE), listings
// (FS_OP_LIST: a directory search, or the resolver's index, reading a
// directory), reads
// (FS_OP_READ: fs_read), closes (FS_OP_CLOSE: fs_close, which closes the
// file all the same) and removals (FS_OP_REMOVE: fs_remove) count only when
// asked for by name.
// fs_test_operations tells how many were counted, so a test can fail every
// point (or pair of points) of an operation in turn.
// clang-format off
enum : unsigned {
    FS_OP_WRITE = 1, FS_OP_FLUSH = 2, FS_OP_RENAME = 4, FS_OP_CREATE = 8, FS_OP_ANY = 15,
    FS_OP_TRUNCATE = 16, FS_OP_LIST = 32, FS_OP_READ = 64, FS_OP_CLOSE = 128, FS_OP_REMOVE = 256
};
// clang-format on
enum : long { FS_FAIL_FROM_THEN_ON = -1 };
void fs_test_fail_nth(long n, unsigned kinds = FS_OP_ANY, long then = 0, int error = 0);
long fs_test_operations();
// Inside the layer: true when the operation of `kind` is to fail now (errno
// is set).
bool fs_test_should_fail(unsigned kind);
