// The real FidoNet peers of the end-to-end tests: binkd and crashmail found
// on the machine, their configuration files, and the processes they run in.
// Every process is started with fork/exec, bounded in time and stopped by
// its own PID; every file of a peer lives in the test's temporary directory.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// The installed program, or "" when it is not there.
std::string find_peer_program(const std::vector<std::string>& candidates);
std::string binkd_program();
std::string crashmail_program();
std::string crashwrite_program();

// What the tests say when a peer is missing.
inline const char* kPeerInstall = "apt-get install binkd crashmail";

// A process started in the background, its output in two files.
struct Child {
    pid_t pid = -1;
    int exit_code = -1;  // once reaped; -1 when ended by a signal
    std::string out_path, err_path;
};

// Starts `program` with `args` in `cwd`; standard input is /dev/null.
bool child_start(Child& child, const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, const std::string& out_path, const std::string& err_path);
// True when the child has ended (and is reaped) within `timeout_ms`.
bool child_wait(Child& child, int timeout_ms);
bool child_running(Child& child);
// SIGTERM, then SIGKILL after `grace_ms`; always reaps. Does nothing for a
// child that has ended.
void child_stop(Child& child, int grace_ms = 3000);

// Stops the child on every way out of a test.
struct ChildGuard {
    Child& child;
    explicit ChildGuard(Child& c) : child(c) {}
    ~ChildGuard() { child_stop(child); }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
};

// An unused TCP port on 127.0.0.1 above 20000, as the kernel hands it out.
int free_loopback_port();
// True once something accepts connections on 127.0.0.1:port.
bool wait_listening(int port, int timeout_ms);

// One binkd node: every path below `dir`.
struct BinkdNode {
    std::string dir;       // the node's own directory
    std::string address;   // 2:250/100@fidonet
    std::string outbound;  // BinkleyTerm outbound of the default zone
    std::string inbound;
    int zone = 2;
    int port = 0;
    std::string config() const { return dir + "/binkd.cfg"; }
    std::string log() const { return dir + "/binkd.log"; }
};

// The configuration of `self`, which knows `peer` with a session password:
// `call_peer` gives the peer's host and port, so that self may call it.
std::string binkd_config_text(const BinkdNode& self, const BinkdNode& peer, bool call_peer);

// The crashmail settings of a node that tosses its inbound into a *.MSG
// netmail area `netmail` (bad mail into `bad`), with `work` for its own
// files.
std::string crashmail_config_text(const std::string& aka, const std::string& inbound,
                                  const std::string& netmail, const std::string& bad,
                                  const std::string& work);
