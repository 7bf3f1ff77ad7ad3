// The interactive manager as a user meets it: the real `pelto` in an 80x25
// tmux terminal changes a flavour and deletes a flow file with its marked
// files, and leaves with the banner and exit code 0; and on a pseudo-
// terminal, moving the bar sends the terminal only the cells that changed.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <string>

#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

// The terminal system with a normal packet for 2:250/5 and a flow file for
// 2:250/6 whose file is to be truncated.
class ManagerTerminalTest : public TmuxTest {
  protected:
    void SetUp() override {
        TmuxTest::SetUp();
        write_file(sys + "/outbound/00FA0005.OUT", std::string(60, '\0'));
        write_file(files + "/sent.txt", "sent and to be cut");
        write_file(sys + "/outbound/00FA0006.FLO", "#" + files + "/sent.txt\n");
    }
};

TEST_F(ManagerTerminalTest, ChangeAFlavourDeleteWithTheMarkedFilesAndLeave) {
    REQUIRE_TMUX();
    TmuxSession tmux(sys, tmp.path);
    ASSERT_TRUE(start_program(tmux, program_path("pelto")));
    ASSERT_TRUE(tmux.wait_for("Goto Outbound")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Pelto Interactive V3.01P"), std::string::npos);

    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for("Dest Board Name")) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for(" 2:250/5.0          Five Bbs")) << tmux.screen();
    EXPECT_NE(tmux.screen().find(" 2:250/6.0          Six Bbs"), std::string::npos);

    // The packet under the bar becomes Hold.
    tmux.keys({"c"});
    ASSERT_TRUE(tmux.wait_for("Enter type to use")) << tmux.screen();
    tmux.keys({"h"});
    ASSERT_TRUE(tmux.wait_for("Hold       Mail")) << tmux.screen();
    EXPECT_TRUE(file_exists(sys + "/outbound/00FA0005.HUT"));
    EXPECT_FALSE(file_exists(sys + "/outbound/00FA0005.OUT"));

    // The flow file goes, and its marked file is truncated.
    tmux.keys({"Down", "DC"});
    ASSERT_TRUE(tmux.wait_for("Really Delete?")) << tmux.screen();
    tmux.keys({"y"});
    ASSERT_TRUE(tmux.wait_for("Truncate and/or Delete?")) << tmux.screen();
    tmux.keys({"y"});
    ASSERT_TRUE(tmux.wait_gone("Six Bbs")) << tmux.screen();
    EXPECT_FALSE(file_exists(sys + "/outbound/00FA0006.FLO"));
    EXPECT_TRUE(file_exists(files + "/sent.txt"));
    EXPECT_EQ(read_file(files + "/sent.txt"), "");

    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_gone("Dest Board Name")) << tmux.screen();
    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    std::string shell = tmux.screen();
    EXPECT_NE(shell.find("Pelto V3.01P"), std::string::npos) << shell;
    EXPECT_LT(shell.find("Pelto V3.01P"), shell.find("EXIT=0"));
}

// `pelto` on a pseudo-terminal of 80x25; everything it writes is collected.
class ManagerPtyTest : public ManagerTerminalTest {
  protected:
    int master = -1;
    pid_t pid = -1;

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    void start() {
        struct winsize size = {25, 80, 0, 0};
        pid = forkpty(&master, nullptr, nullptr, &size);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(sys.c_str()) != 0) _exit(120);
            setenv("TERM", "xterm-256color", 1);
            std::string program = program_path("pelto");
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
    }
    // What the program writes until it has been quiet for 300 ms.
    std::string read_quiet() {
        std::string got;
        for (int idle = 0; idle < 300;) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buffer[8192];
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) break;
                got.append(buffer, static_cast<size_t>(n));
                idle = 0;
            } else {
                idle += 50;
            }
        }
        return got;
    }
};

TEST_F(ManagerPtyTest, MovingTheBarSendsOnlyTheChangedCells) {
    for (int node = 7; node < 30; ++node) {
        char name[32];
        snprintf(name, sizeof name, "/outbound/00FA%04X.OUT", node);
        write_file(sys + name, std::string(60, '\0'));
    }
    start();
    std::string opening;
    for (int i = 0; i < 100 && opening.find("Goto Outbound") == std::string::npos; ++i)
        opening += read_quiet();
    ASSERT_NE(opening.find("Goto Outbound"), std::string::npos);
    ASSERT_EQ(write(master, "\r", 1), 1);
    std::string list = read_quiet();
    ASSERT_NE(list.find("Dest Board Name"), std::string::npos);
    ASSERT_EQ(write(master, "\x1b[B", 3), 3);
    std::string moved = read_quiet();
    // Two rows of 78 cells change colour: a few hundred bytes with their
    // colour changes, where the list itself took thousands.
    EXPECT_GT(moved.size(), 0u);
    EXPECT_LT(moved.size(), 700u) << moved.size();
    EXPECT_GT(list.size(), 4 * moved.size()) << list.size() << " " << moved.size();
    RecordProperty("bytes_for_one_bar_move", static_cast<int>(moved.size()));
    RecordProperty("bytes_for_the_list", static_cast<int>(list.size()));
    std::printf("[ figures  ] bar move %zu bytes, list %zu bytes\n", moved.size(), list.size());
}

}  // namespace
