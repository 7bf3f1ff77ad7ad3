// A program in a detached 80x25 tmux terminal of its own (own socket, no
// user configuration): keys sent by their tmux names, the screen captured
// as text, waits for text to appear or go.
#pragma once
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

class TmuxSession {
  public:
    explicit TmuxSession(const std::string& dir) : socket_(dir + "/tmux.sock"), dir_(dir) {}
    ~TmuxSession() { run({"kill-server"}); }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool start(const std::string& command) {
        return run({"new-session", "-d", "-s", "pelto", "-x", "80", "-y", "25", "-c", dir_,
                    command})
                   .exit_code == 0;
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"send-keys", "-t", "pelto"};
        args.insert(args.end(), names.begin(), names.end());
        run(args);
    }
    // Text typed as it stands (no key names).
    void type(const std::string& text) { run({"send-keys", "-t", "pelto", "-l", text}); }
    std::string screen() { return run({"capture-pane", "-p", "-t", "pelto"}).out; }
    // Waits up to 10 s for `text` to be on the screen (or, with `gone`, off it).
    bool wait_for(const std::string& text, bool gone = false) {
        for (int i = 0; i < 200; ++i) {
            if ((screen().find(text) == std::string::npos) == gone) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-S", socket_, "-f", "/dev/null"});
        return run_program("/usr/bin/tmux", args, dir_, "", 20);
    }
    std::string socket_, dir_;
};
