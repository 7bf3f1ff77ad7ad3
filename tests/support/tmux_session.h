// The terminal programs in a real terminal: a detached tmux server of the
// test's own (own socket, no user configuration) with one 80x25 window.
// Keys go in by their tmux names, the screen comes out as text; waits poll
// the screen until a text appears or goes, so a slow machine only makes the
// test slower. The window can be resized, the program in it signalled, and a
// shell in it shows what state the program left the terminal in.
// Header only, like the rest of tests/support's fixtures.
#pragma once
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

// tmux's path (searched in PATH, then the usual places), or "" when it is
// not installed.
inline std::string tmux_program() {
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/bin:/usr/local/bin";
    for (size_t at = 0; at < dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string program = dirs.substr(at, end - at) + "/tmux";
        if (end > at && access(program.c_str(), X_OK) == 0) return program;
        at = end + 1;
    }
    return "";
}

#define REQUIRE_TMUX()                                                                      \
    do {                                                                                    \
        if (tmux_program().empty())                                                         \
            GTEST_SKIP() << "tmux not found, terminal test not run (apt-get install tmux)"; \
    } while (0)

class TmuxSession {
  public:
    // The terminal starts in `cwd`; the server's socket lives in `socket_dir`
    // (never in a directory the programs scan).
    // Each session has a socket of its own: kill-server returns before the
    // old server has gone, and a new session on the same socket could reach
    // the dying server ("server exited unexpectedly").
    TmuxSession(const std::string& cwd, const std::string& socket_dir)
        : tmux_(tmux_program()),
          socket_(socket_dir + "/tmux-" + std::to_string(next_number()) + ".sock"),
          cwd_(cwd) {}
    ~TmuxSession() {
        if (started_) run({"kill-server"});
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Runs `command` (a shell command line) as the terminal's program.
    bool start(const std::string& command) {
        ProcessResult r =
            run({"new-session", "-d", "-s", "pelto", "-x", "80", "-y", "25", "-c", cwd_, command});
        started_ = r.exit_code == 0;
        if (!started_) ADD_FAILURE() << "tmux new-session: " << r.out << r.err;
        return started_;
    }
    // A plain POSIX shell with the prompt "$ ", ready for `shell` lines.
    bool start_shell() { return start("exec env ENV= PS1='$ ' /bin/sh") && wait_for("$"); }
    // Types a command line into the shell and presses Enter.
    void shell(const std::string& line) {
        type(line);
        keys({"Enter"});
    }

    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"send-keys", "-t", "pelto"};
        args.insert(args.end(), names.begin(), names.end());
        run(args);
    }
    // Text typed as it stands (no key names).
    void type(const std::string& text) { run({"send-keys", "-t", "pelto", "-l", text}); }
    std::string screen() { return run({"capture-pane", "-p", "-t", "pelto"}).out; }
    // The colours of the cell at `row`, `column` as the terminal shows them:
    // background * 16 + foreground in ANSI numbers (0 black, 1 red, ... 7
    // white, +8 bright; bold counts as bright, default as 7 on 0); -1 when
    // the screen has nothing there.
    int colour_at(int row, int column) {
        std::string text = run({"capture-pane", "-e", "-p", "-t", "pelto"}).out;
        int fg = -1, bg = -1, r = 0, c = 0;
        bool bold = false;
        for (size_t i = 0; i < text.size(); ++i) {
            unsigned char ch = static_cast<unsigned char>(text[i]);
            if (ch == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
                size_t end = text.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
                if (end == std::string::npos) break;
                if (text[end] == 'm') sgr(text.substr(i + 2, end - i - 2), fg, bg, bold);
                i = end;
            } else if (ch == '\n') {
                ++r;
                c = 0;
            } else if ((ch & 0xC0) != 0x80) {  // a character, not a UTF-8 continuation
                if (r == row && c == column) {
                    int shown = fg < 0 ? 7 : fg;
                    if (bold && shown < 8) shown += 8;
                    return (bg < 0 ? 0 : bg) * 16 + shown;
                }
                ++c;
            }
        }
        return -1;
    }
    // Waits until the cell at `row`, `column` shows `colours` (as colour_at
    // gives them): the text a test waits for can be on the screen before the
    // rest of the same redraw has reached the terminal. The colours last seen.
    int wait_colour(int row, int column, int colours, int seconds = 10) {
        int seen = colour_at(row, column);
        for (auto end = deadline(seconds);
             seen != colours && std::chrono::steady_clock::now() < end; nap())
            seen = colour_at(row, column);
        return seen;
    }
    // A tmux format of the pane, such as "#{cursor_flag}".
    std::string format(const std::string& text) {
        std::string out = run({"display-message", "-p", "-t", "pelto", text}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // Waits until `text` is on the screen (wait_gone: off it); false after
    // `seconds`.
    bool wait_for(const std::string& text, int seconds = 30) { return wait(text, false, seconds); }
    bool wait_gone(const std::string& text, int seconds = 30) { return wait(text, true, seconds); }

    // Waits until the whole screen is `expected`, as a redraw completes.
    bool wait_screen(const std::string& expected, int seconds = 30) {
        for (auto end = deadline(seconds); std::chrono::steady_clock::now() < end; nap())
            if (screen() == expected) return true;
        return false;
    }

    // Makes the window `columns` x `rows`; the program gets SIGWINCH.
    bool resize(int columns, int rows) {
        std::string size = std::to_string(columns) + "x" + std::to_string(rows);
        run({"resize-window", "-t", "pelto", "-x", std::to_string(columns), "-y",
             std::to_string(rows)});
        return format("#{pane_width}x#{pane_height}") == size;
    }

    // The process id of `name`, a child of the terminal's shell, once it runs
    // (waits up to `seconds`); -1 if it never does.
    pid_t child(const std::string& name, int seconds = 30) {
        std::string shell_pid = format("#{pane_pid}");
        for (auto end = deadline(seconds); std::chrono::steady_clock::now() < end; nap()) {
            if (DIR* proc = opendir("/proc")) {
                pid_t found = -1;
                while (dirent* e = readdir(proc)) {
                    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
                    if (pid > 0 && child_of(pid, shell_pid, name)) found = pid;
                }
                closedir(proc);
                if (found > 0) return found;
            }
        }
        return -1;
    }
    // Sends `sig` to the program `name` running in the shell.
    bool send_signal(const std::string& name, int sig) {
        pid_t pid = child(name);
        return pid > 0 && kill(pid, sig) == 0;
    }

    // Closes the terminal as a user closing the window does: the programs
    // in it get SIGHUP and their terminal goes away.
    void hang_up() { run({"kill-pane", "-t", "pelto"}); }
    // True once process `pid` has ended (or is a zombie), within `seconds`.
    static bool ended(pid_t pid, int seconds = 30) {
        for (auto end = deadline(seconds); std::chrono::steady_clock::now() < end; nap()) {
            std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            size_t close = stat.rfind(')');
            if (close == std::string::npos || stat.compare(close, 3, ") Z") == 0) return true;
        }
        return false;
    }

  private:
    ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-S", socket_, "-f", "/dev/null"});
        return run_program(tmux_, args, cwd_, "", 20);
    }
    // Applies one Select Graphic Rendition sequence ("1;33;44").
    static void sgr(const std::string& params, int& fg, int& bg, bool& bold) {
        std::vector<int> codes;
        for (size_t at = 0; at <= params.size();) {
            size_t end = params.find(';', at);
            if (end == std::string::npos) end = params.size();
            codes.push_back(std::atoi(params.substr(at, end - at).c_str()));
            at = end + 1;
        }
        for (size_t k = 0; k < codes.size(); ++k) {
            int code = codes[k];
            if (code == 0) {
                fg = bg = -1;
                bold = false;
            } else if (code == 1)
                bold = true;
            else if (code == 22)
                bold = false;
            else if (code >= 30 && code <= 37)
                fg = code - 30;
            else if (code == 39)
                fg = -1;
            else if (code >= 40 && code <= 47)
                bg = code - 40;
            else if (code == 49)
                bg = -1;
            else if (code >= 90 && code <= 97)
                fg = code - 90 + 8;
            else if (code >= 100 && code <= 107)
                bg = code - 100 + 8;
            else if ((code == 38 || code == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
                (code == 38 ? fg : bg) = codes[k + 2];
                k += 2;
            }
        }
    }
    bool wait(const std::string& text, bool gone, int seconds) {
        for (auto end = deadline(seconds); std::chrono::steady_clock::now() < end; nap())
            if ((screen().find(text) == std::string::npos) == gone) return true;
        return false;
    }
    static std::chrono::steady_clock::time_point deadline(int seconds) {
        return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    }
    static void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
    // /proc/PID/stat: "pid (comm) state ppid ..."
    static bool child_of(pid_t pid, const std::string& parent, const std::string& name) {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return false;
        if (stat.compare(open + 1, close - open - 1, name) != 0) return false;
        int ppid = 0;
        char state = 0;
        return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
               std::to_string(ppid) == parent;
    }

    std::string tmux_, socket_, cwd_;
    bool started_ = false;
    static int next_number() {
        static int sessions = 0;
        return ++sessions;
    }
};

// A small Pelto system for the terminal tests, in `sys`: fidonet zone 2 with
// a nodelist of 2:250/5 (Five Bbs, Sysop Five) and 2:250/6 (Six Bbs), no
// mail yet. `files` is a directory outside it for attaches; the tmux socket
// stays in the temporary directory above both.
class TmuxTest : public ::testing::Test {
  protected:
    TempDir tmp;
    std::string sys, files;

    void SetUp() override {
        sys = tmp.file("system");
        files = tmp.file("files");
        for (const std::string& d :
             {sys, files, sys + "/netmail", sys + "/nodelist", sys + "/outbound"})
            make_dir(d);
        write_file(tmp.file("pelto.conf"),
                   "matrix = netmail\nnodelist = nodelist\nlog = pelto.log\n"
                   "operator = Test Sysop\nadept = no\nsort = N\n"
                   "domain = outbound fidonet NODEX 2\nsystem = 2:250/100@fidonet\n");
        ProcessResult r = run_program(program_path("mkconfig"),
                                      {tmp.file("pelto.conf"), sys + "/pelto.cfg"}, tmp.path);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        write_file(tmp.file("NODELIST.001"),
                   "Zone,2,Zone_Two,Europe,Zone_Coord,-Unpublished-,300,CM\r\n"
                   "Host,250,Net_250,Town,Host_Op,49-250,9600,CM\r\n"
                   ",5,Five_Bbs,Town,Sysop_Five,49-250-5,9600,CM\r\n"
                   ",6,Six_Bbs,Town,Sysop_Six,49-250-6,9600,CM\r\n");
        r = run_program(program_path("plv7"), {tmp.file("NODELIST.001"), sys + "/nodelist/NODEX"},
                        tmp.path);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }

    // A terminal in `sys` whose program is `command`, followed by its exit
    // code as "EXIT=n" and a pause, so the screen can still be read.
    bool start_program(TmuxSession& t, const std::string& command) {
        return t.start(command + "; echo EXIT=$?; sleep 60");
    }
};
