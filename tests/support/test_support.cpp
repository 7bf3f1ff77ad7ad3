/*
 * Builds the test helpers on POSIX calls and std::filesystem: a temporary directory that removes
 * itself, whole-file reads and writes, sorted listings, and run_program. run_program forks a child
 * whose standard streams are files in a private TempDir. It polls the child against a deadline and
 * reads the output files once the child has ended. Failures mostly show as an empty path or
 * string, or an exit code of -1.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so it needs a
    // writable char buffer.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pelto-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // If mkdtemp fails, path stays empty, and the destructor then removes nothing.
    if (mkdtemp(buf.data()) != nullptr) path = buf.data();
}

TempDir::~TempDir() {
    if (path.empty()) return;
    std::error_code ec;
    // Read-only files and directories made by tests must not stop the cleanup.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The owner bits are added, not set, so a directory without read or execute can still be
        // walked and emptied.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A missing file reads as an empty string, the same as an empty file.
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    // trunc replaces any earlier contents. The parent directory must already exist.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    struct stat st;
    // stat follows links and also succeeds for directories.
    return stat(path.c_str(), &st) == 0;
}

void make_dir(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    // readdir gives no set order, so sorting makes the listings stable.
    std::sort(names.begin(), names.end());
    return names;
}

static std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::string& input, int timeout_s) {
    // exit_code stays -1 if fork fails or the child does not exit normally.
    ProcessResult result{-1, "", ""};
    TempDir io;
    std::string in_path = io.file("in"), out_path = io.file("out"), err_path = io.file("err");
    write_file(in_path, input);
    pid_t pid = fork();
    if (pid < 0) return result;
    // Child only: _exit skips the parent's atexit handlers and stdio buffers, so they do not run
    // twice.
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // 126 for a bad cwd and 127 for a failed execv reach the parent as exit codes.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // time() counts whole seconds and the test uses >, so the kill comes between timeout_s and
    // timeout_s + 1 seconds.
    time_t deadline = time(nullptr) + timeout_s;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (time(nullptr) > deadline) {
            // The blocking waitpid reaps the killed child. Its status shows a signal, so exit_code
            // stays -1.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    // The child has ended by now, so the files hold all of its output.
    int fd = open(out_path.c_str(), O_RDONLY);
    result.out = drain(fd);
    close(fd);
    fd = open(err_path.c_str(), O_RDONLY);
    result.err = drain(fd);
    close(fd);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

std::string program_path(const std::string& name) {
    return std::string(PELTO_BUILD_DIR) + "/" + name;
}
