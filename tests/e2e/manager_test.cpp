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
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

// A small system: fidonet zone 2 with its nodelist, a normal packet for
// 2:250/5 and a flow file for 2:250/6 whose file is to be truncated.
class ManagerTerminalTest : public ::testing::Test {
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
        write_file(sys + "/outbound/00FA0005.OUT", std::string(60, '\0'));
        write_file(files + "/sent.txt", "sent and to be cut");
        write_file(sys + "/outbound/00FA0006.FLO", "#" + files + "/sent.txt\n");
    }
};

class Tmux {
  public:
    explicit Tmux(const std::string& dir) : socket_(dir + "/tmux.sock"), dir_(dir) {}
    ~Tmux() { run({"kill-server"}); }
    bool start(const std::string& command) {
        return run({"new-session", "-d", "-x", "80", "-y", "25", "-c", dir_, command}).exit_code ==
               0;
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"send-keys", "-t", "pelto"};
        args.insert(args.end(), names.begin(), names.end());
        run(args);
    }
    std::string screen() { return run({"capture-pane", "-p", "-t", "pelto"}).out; }
    // Waits up to 10 s for `text` on the screen.
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_gone(const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (screen().find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-S", socket_, "-f", "/dev/null"});
        if (args[4] == "new-session") args.insert(args.begin() + 5, {"-s", "pelto"});
        return run_program("/usr/bin/tmux", args, dir_, "", 20);
    }
    std::string socket_, dir_;
};

TEST_F(ManagerTerminalTest, ChangeAFlavourDeleteWithTheMarkedFilesAndLeave) {
    if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux missing: apt-get install tmux";
    Tmux tmux(sys);
    ASSERT_TRUE(tmux.start(program_path("pelto") + "; echo EXIT=$?; sleep 30"));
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
