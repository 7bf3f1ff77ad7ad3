/*
 * Finds the installed peer programs, binkd and crashmail among them, and runs them as child
 * processes. Each child reads /dev/null and writes its output to files, and is polled for its exit
 * within a time limit or stopped with SIGTERM and then SIGKILL. It also picks free loopback ports,
 * waits until a port accepts connections, and writes binkd and crashmail configuration text. A
 * Child's pid becomes -1 once reap has collected it, and child_wait, child_running and child_stop
 * all test that pid first, so a child is reaped only once.
 */
#include "e2e/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// The first executable candidate wins. An empty string means none was found, which REQUIRE_PEER
// turns into a skipped test.
std::string find_peer_program(const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates)
        if (access(c.c_str(), X_OK) == 0) return c;
    return "";
}

std::string binkd_program() { return find_peer_program({"/usr/sbin/binkd", "/usr/bin/binkd"}); }
std::string crashmail_program() {
    return find_peer_program({"/usr/bin/crashmail", "/usr/sbin/crashmail"});
}
std::string crashwrite_program() {
    return find_peer_program({"/usr/bin/crashwrite", "/usr/sbin/crashwrite"});
}

bool child_start(Child& child, const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, const std::string& out_path, const std::string& err_path) {
    // The child is reset first, so a pid or exit code from an earlier run does not survive.
    child = Child();
    child.out_path = out_path;
    child.err_path = err_path;
    pid_t pid = fork();
    if (pid < 0) return false;
    // The forked child leaves only through _exit. Exit code 126 means its files or directory could
    // not be set up, and 127 means execv failed.
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    child.pid = pid;
    return true;
}

// With WNOHANG, waitpid returns 0 while the child still runs, and reap then returns false and
// leaves the pid alone. A child killed by a signal gets exit code -1.
static bool reap(Child& child, int options) {
    int status = 0;
    pid_t r = waitpid(child.pid, &status, options);
    if (r != child.pid) return false;
    child.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child.pid = -1;
    return true;
}

// A child that is already reaped, with pid at most 0, counts as finished at once. Otherwise the
// child is polled every 20 ms until the deadline.
bool child_wait(Child& child, int timeout_ms) {
    if (child.pid <= 0) return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (reap(child, WNOHANG)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// When the child has already exited, this call also reaps it and records its exit code.
bool child_running(Child& child) { return child.pid > 0 && !reap(child, WNOHANG); }

// The child is first sent SIGTERM and given grace_ms to exit. After that it gets SIGKILL and a
// blocking reap, so no zombie is left.
void child_stop(Child& child, int grace_ms) {
    if (child.pid <= 0) return;
    kill(child.pid, SIGTERM);
    if (child_wait(child, grace_ms)) return;
    kill(child.pid, SIGKILL);
    reap(child, 0);
}

// Binding to port 0 lets the kernel choose a port, which getsockname reads back before the socket
// is closed. Up to 20 attempts are made to find a port above 20000, and 0 is returned when none is
// found.
int free_loopback_port() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        int port = 0;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(s);
        if (port > 20000) return port;
    }
    return 0;
}

bool wait_listening(int port, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bool up = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (s >= 0) close(s);
        if (up) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string binkd_config_text(const BinkdNode& self, const BinkdNode& peer, bool call_peer) {
    std::string c;
    c += "log " + self.log() + "\n";
    c += "loglevel 7\n";
    c += "conlog 0\n";
    // binkd splits the path into the outbound root and the name that zone
    // directories extend (outbound.001 ...), as Pelto's domains do.
    c += "domain fidonet " + self.outbound + " " + std::to_string(self.zone) + "\n";
    c += "address " + self.address + "\n";
    c += "sysname \"Pelto peer test\"\nlocation \"Loopback\"\nsysop \"Test Sysop\"\n";
    c += "nodeinfo 115200,TCP,BINKP\n";
    c += "iport " + std::to_string(self.port) + "\n";
    c += "bindaddr 127.0.0.1\n";
    c += "pid-file " + self.dir + "/binkd.pid\n";
    c += "inbound " + self.inbound + "\n";
    c += "inbound-nonsecure " + self.inbound + "\n";
    c += "temp-inbound " + self.dir + "/partial\n";
    c += "timeout 30s\nconnect-timeout 10s\ncall-delay 2s\nrescan-delay 2s\n";
    // The calling side gets the peer's host:port, and the answering side gets "-" so it never
    // calls out. Both sides use the same password, secret.
    std::string where = call_peer ? "127.0.0.1:" + std::to_string(peer.port) : "-";
    c += "node " + peer.address + " " + where + " secret\n";
    return c;
}

// Puts the NETMAIL area at the given directory and the BAD area at bad. The crashmail test expects
// the BAD area to stay empty after tossing.
std::string crashmail_config_text(const std::string& aka, const std::string& inbound,
                                  const std::string& netmail, const std::string& bad,
                                  const std::string& work) {
    std::string c;
    c += "SYSOP \"Test Sysop\"\n";
    c += "LOGFILE \"" + work + "/crashmail.log\"\nLOGLEVEL 5\n";
    c += "DUPEFILE \"" + work + "/dupes\" 200\nDUPEMODE BAD\n";
    c += "DEFAULTZONE 2\n";
    c += "INBOUND \"" + inbound + "\"\n";
    c += "OUTBOUND \"" + work + "/outbound\"\n";
    c += "TEMPDIR \"" + work + "/tmp\"\nCREATEPKTDIR \"" + work + "/tmp\"\n";
    c += "PACKETDIR \"" + work + "/outbound\"\n";
    c += "STATSFILE \"" + work + "/stats\"\n";
    // Import everything addressed to us or our points; route nothing.
    c += "NOROUTE\nIMPORTEMPTYNETMAIL\n";
    c += "AKA " + aka + "\nDOMAIN \"fidonet\"\n";
    c += "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + netmail + "\"\n";
    c += "AREA \"BAD\" " + aka + " MSG \"" + bad + "\"\n";
    return c;
}
