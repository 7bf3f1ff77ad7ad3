// Shared helpers of the tests: temporary directories, whole-file reads and
// writes, and running the built programs as processes.
#pragma once
#include <string>
#include <vector>

#include "common/address.h"

// A fresh directory under $TMPDIR, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
void make_dir(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);  // sorted, no . and ..

struct ProcessResult {
    int exit_code;  // -1 when killed by a signal
    std::string out;
    std::string err;
};
// Runs `program` with `args` in `cwd`, standard input from `input`, and
// waits for it (at most `timeout_s` seconds, then it is killed).
ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::string& input = "",
                          int timeout_s = 60);

// Path of a built program (build/pelto, ...).
std::string program_path(const std::string& name);

// An address for fixtures (addr_make; the domain at most 39 characters).
inline FtnAddress ftn_address(int zone, int net, int node, int point = 0, const char* domain = "") {
    return addr_make(zone, net, node, point, domain);
}
