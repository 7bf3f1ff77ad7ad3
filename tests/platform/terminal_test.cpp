// The terminal console on a pseudo-terminal: a child process draws a framed
// window with a shadow and waits for a key; the parent reads what reaches
// the terminal, answers, and checks that every way out restores it.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// Runs in the child, on the pseudo-terminal.
[[noreturn]] void child_program() {
    struct rlimit no_core = {0, 0};  // the crash tests leave no core behind
    setrlimit(RLIMIT_CORE, &no_core);
    std::printf("starting up\n");
    std::fflush(stdout);
    scr_select(CONSOLE_TERMINAL);
    scr_init();
    scr_clear();
    win_open({.at = {3, 12, 10, 50},
              .attribute = 0x1F,
              .border = {2, 0x1E},
              .shadow = {2, 0x08},
              .title = "\xb5 Box \xc6"});
    win_puts("ready \xb0\xdb\x10\n");
    uint16_t key = kbd_getkey();
    std::exit(key == KEY_UP ? 7 : 8);  // exit() must restore the terminal
}

class TerminalTest : public ::testing::Test {
  protected:
    int master = -1;
    int slave = -1;
    pid_t pid = -1;
    std::string output;

    void start(unsigned short rows, unsigned short cols) {
        struct winsize size = {rows, cols, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(master);
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            setenv("TERM", "xterm-256color", 1);
            child_program();
        }
    }
    void TearDown() override { stop(); }
    // Ends the child if it still runs and closes the pseudo-terminal.
    void stop() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        master = slave = -1;
        output.clear();
    }
    // Reads from the terminal until `text` has arrived (or 10 s pass).
    bool read_until(const std::string& text) {
        for (int waited = 0; output.find(text) == std::string::npos; waited += 50) {
            if (waited > 10000) return false;
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buffer[4096];
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) output.append(buffer, static_cast<size_t>(n));
            }
        }
        return true;
    }
    int wait_exit() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        read_until("\x1b[?1049l");  // whatever is left of the restore
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    bool line_mode() {
        struct termios modes;
        tcgetattr(slave, &modes);
        return (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
    }
    void expect_restored_after(const std::string& last_drawn) {
        size_t drawn = output.rfind(last_drawn);
        ASSERT_NE(drawn, std::string::npos);
        EXPECT_NE(output.find("\x1b[?1049l", drawn), std::string::npos)
            << "no return from the full screen after the last drawing";
        EXPECT_TRUE(line_mode());
    }
};

TEST_F(TerminalTest, DrawsUnicodeBoxesLazilyAndRestoresOnExit) {
    start(25, 80);
    ASSERT_TRUE(read_until("ready"));
    // Start-up text comes before the full screen begins.
    size_t full_screen = output.find("\x1b[?1049h");
    ASSERT_NE(full_screen, std::string::npos);
    EXPECT_LT(output.find("starting up"), full_screen);
    ASSERT_TRUE(read_until("\xe2\x96\xba"));  // ►, the last character written
    for (const char* glyph : {"╔", "═", "╗", "╡", "╞", "░", "█", "►"})
        EXPECT_NE(output.find(glyph), std::string::npos) << glyph;
    EXPECT_FALSE(line_mode());  // raw input while the screen runs

    ASSERT_EQ(write(master, "\x1b[A", 3), 3);
    EXPECT_EQ(wait_exit(), 7);  // the key arrived as Up
    expect_restored_after("ready");
}

// SIGTERM, and Ctrl+C (only a byte in raw mode), end the program through the
// cleanups that restore the terminal.
TEST_F(TerminalTest, TerminationSignalAndCtrlCRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "Ctrl+C");
        start(25, 80);
        ASSERT_TRUE(read_until("\xe2\x96\xba"));
        if (sig == SIGTERM)
            kill(pid, SIGTERM);
        else
            ASSERT_EQ(write(master, "\x03", 1), 1);
        EXPECT_EQ(wait_exit(), 128 + sig);
        expect_restored_after("ready");
        stop();
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerCatchesFaults = true;  // its handler ends the process after ours
#else
constexpr bool kSanitizerCatchesFaults = false;
#endif

// A crash gives the terminal back as well, before the signal ends the
// program as it would have.
TEST_F(TerminalTest, FatalSignalsRestoreTheTerminal) {
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS}) {
        SCOPED_TRACE(strsignal(sig));
        start(25, 80);
        ASSERT_TRUE(read_until("\xe2\x96\xba"));
        kill(pid, sig);
        const int status = wait_exit();
        if (kSanitizerCatchesFaults && sig != SIGABRT) {
            EXPECT_GT(status, 0);
        } else {
            EXPECT_EQ(status, -sig);
        }
        expect_restored_after("ready");
        stop();
    }
}

TEST_F(TerminalTest, SmallTerminalShowsANoticeUntilItGrows) {
    start(20, 60);
    ASSERT_TRUE(read_until("at least 80x25"));
    EXPECT_EQ(output.find("ready"), std::string::npos);
    struct winsize size = {25, 80, 0, 0};
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);  // the child gets SIGWINCH
    ASSERT_TRUE(read_until("ready"));
    ASSERT_TRUE(read_until("\xe2\x96\xba"));
    ASSERT_EQ(write(master, "x", 1), 1);
    EXPECT_EQ(wait_exit(), 8);
    expect_restored_after("ready");
}

}  // namespace
