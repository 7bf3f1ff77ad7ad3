#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "outbound/busy.h"
#include "outbound_fixture.h"
#include "platform/fs.h"
#include "platform/sys.h"

namespace {

std::string own_pid() { return std::to_string(getpid()) + "\n"; }

TEST_F(OutboundTest, BusyWaitReturnsOnceTheMailerRemovesItsFlag) {
    FtnAddress node = addr("2:250/100");
    EXPECT_EQ(busy_wait(&node), 1);
    EXPECT_EQ(FakeSleep::calls, 0);

    write_file(ob("00fa0064.bsy"), "4711\n");  // binkd's form: lower case
    Window* before = win_current();
    bool window_shown = false;
    FakeSleep::action = [&](int calls) {
        // The one inner row of the message window (columns 11-68).
        std::string row = scr_text(11, 11, 58);
        window_shown = window_shown || row == " Waiting for 2:250/100...  " + std::string(31, ' ');
        if (calls == 30) unlink(ob("00fa0064.bsy").c_str());  // three seconds
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(busy_wait(&node), 1);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(FakeSleep::calls, 30);
    EXPECT_TRUE(window_shown);
    EXPECT_EQ(win_current(), before);
    EXPECT_EQ(printed, "Waiting\n");
}

TEST_F(OutboundTest, BusyWaitCannotFormANameForAMissingZone) {
    FtnAddress node = addr("3:1/1");
    EXPECT_EQ(busy_wait(&node), 0);
}

TEST_F(OutboundTest, HeldFlagIsTheMailersFormAndNests) {
    make_dir(ob("00FA0064.PNT"));
    FtnAddress node = addr("2:250/100");
    FtnAddress point = addr("2:250/100.7");
    ASSERT_EQ(busy_hold(&node), 1);
    EXPECT_EQ(read_file(ob("00fa0064.bsy")), own_pid());
    // Our own flag never makes us wait, neither here nor in busy_wait.
    ASSERT_EQ(busy_hold_file(ob("00FA0064.CUT").c_str()), 1);
    EXPECT_EQ(busy_wait(&node), 1);
    ASSERT_EQ(busy_hold(&point), 1);
    EXPECT_EQ(read_file(ob("00FA0064.PNT/00000007.bsy")), own_pid());
    EXPECT_EQ(FakeSleep::calls, 0);

    busy_release();  // the point
    EXPECT_FALSE(file_exists(ob("00FA0064.PNT/00000007.bsy")));
    busy_release();
    EXPECT_TRUE(file_exists(ob("00fa0064.bsy")));
    busy_release();
    EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
}

TEST_F(OutboundTest, HoldWaitsForAnotherProgramsFlagAndNeverRemovesIt) {
    FtnAddress node = addr("2:250/100");
    write_file(ob("00FA0064.BSY"), "4711\n");  // another program, another case
    FakeSleep::action = [&](int calls) {
        if (calls == 5) unlink(ob("00FA0064.BSY").c_str());
    };
    ASSERT_EQ(busy_hold(&node), 1);
    EXPECT_EQ(FakeSleep::calls, 5);
    EXPECT_EQ(read_file(ob("00fa0064.bsy")), own_pid());
    // The flag was taken over by someone else meanwhile: it stays.
    write_file(ob("00fa0064.bsy"), "4712\n");
    busy_release();
    EXPECT_EQ(read_file(ob("00fa0064.bsy")), "4712\n");
}

TEST_F(OutboundTest, HeldFlagsGoOnEveryWayOut) {
    FtnAddress node = addr("2:250/100");
    EXPECT_EXIT(
        {
            busy_hold(&node);
            fatal_error("test", "test", 3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
    EXPECT_EXIT(
        {
            busy_hold(&node);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
    EXPECT_EXIT(
        {
            busy_hold(&node);
            raise(SIGTERM);
            sleep(5);
        },
        testing::ExitedWithCode(128 + SIGTERM), "");
    EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
    // A crash as well; the signal then ends the process as it would have.
    EXPECT_EXIT(
        {
            busy_hold(&node);
            abort();
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
}

// A flag with this process's id that it does not hold is its own leftover
// (the close of a fresh flag failed, say, on a network file system): it is
// removed with a log line, never waited for.
TEST_F(OutboundTest, OwnLeftoverFlagIsRemovedNotWaitedFor) {
    strcpy(config.log_file, dir.file("pelto.log").c_str());
    log_open();
    FtnAddress node = addr("2:250/100"), other_node = addr("2:250/101");
    write_file(ob("00fa0064.bsy"), own_pid());
    write_file(ob("00FA0065.BSY"), own_pid());  // another case
    busy_set_wait_limit(1000);                  // a wait for ourselves would end, and fail, here
    const int held = busy_hold(&node);
    busy_set_wait_limit(-1);
    ASSERT_EQ(held, 1);
    EXPECT_EQ(read_file(ob("00fa0064.bsy")), own_pid()) << "held anew";
    EXPECT_EQ(busy_wait(&other_node), 1);
    EXPECT_FALSE(file_exists(ob("00FA0065.BSY")));
    EXPECT_EQ(FakeSleep::calls, 0) << "no waiting for ourselves";
    busy_release();
    EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
    EXPECT_FALSE(log_run_failed());
    log_close();
    const std::string log = read_file(dir.file("pelto.log"));
    for (const char* flag : {"00fa0064.bsy", "00fa0065.bsy"})  // named as the mailers write it
        EXPECT_NE(log.find("Removed busy flag " + ob(flag) + " left behind by this process (" +
                           std::to_string(getpid()) + ")"),
                  std::string::npos)
            << log;
}

// Flags a killed run left behind are removed at the start of the next run
// in every outbound directory, not only where that run writes: the domain
// outbounds, their zone directories and the point directories. Only stale
// ones go: a fresh flag, a running process's flag and a link stay.
TEST_F(OutboundTest, StaleFlagsAreSweptFromEveryOutboundDirectory) {
    strcpy(config.log_file, dir.file("pelto.log").c_str());
    log_open();
    const std::string zone = out + ".001", points = ob("00FA0064.PNT"), others = other + ".063";
    for (const std::string& d : {zone, points, others}) make_dir(d);
    const time_t now = sys_time();
    const std::string dead = "99999999\n", live = std::to_string(getppid()) + "\n";
    struct Flag {
        std::string path, pid;
        long age;
        bool stays;
    };
    const std::vector<Flag> flags = {
        {ob("00fa0064.bsy"), dead, 20 * 60, false},
        {zone + "/00690001.bsy", dead, 20 * 60, false},
        {points + "/00000005.bsy", "", 60 * 60, false},
        {others + "/00010001.BSY", dead, 20 * 60, false},
        {ob("00fa0065.bsy"), dead, 60, true},       // fresh
        {ob("00fa0066.bsy"), live, 60 * 60, true},  // its process runs
        {ob("00fa0067.out"), dead, 60 * 60, true},  // no flag
    };
    for (const Flag& f : flags) {
        write_file(f.path, f.pid);
        struct utimbuf times {
            now - f.age, now - f.age
        };
        ASSERT_EQ(utime(f.path.c_str(), &times), 0);
    }
    write_file(dir.file("elsewhere"), dead);
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), ob("00fa0068.bsy").c_str()), 0);
    struct timeval old[2] = {{now - 3600, 0}, {now - 3600, 0}};
    ASSERT_EQ(lutimes(ob("00fa0068.bsy").c_str(), old), 0);
    // Only plain files are flags: a pipe would block the read of its pid.
    ASSERT_EQ(mkfifo(ob("00fa0069.bsy").c_str(), 0600), 0);
    make_dir(ob("00fa006a.bsy"));
    for (const char* name : {"00fa0069.bsy", "00fa006a.bsy"})
        ASSERT_EQ(lutimes(ob(name).c_str(), old), 0);

    outbound_sweep_leftovers();
    log_close();
    const std::string log = read_file(dir.file("pelto.log"));
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(file_exists(f.path), f.stays);
        EXPECT_EQ(log.find("Removed stale busy flag " + f.path) != std::string::npos, !f.stays)
            << log;
    }
    EXPECT_TRUE(fs_is_symlink(ob("00fa0068.bsy").c_str()));
    EXPECT_TRUE(file_exists(dir.file("elsewhere")));
    EXPECT_TRUE(file_exists(ob("00fa0069.bsy")));
    EXPECT_TRUE(file_exists(ob("00fa006a.bsy")));
}

// A link where a flag belongs (dangling or not) is no mailer's flag: it is
// never written through or removed, and the node waits, logged.
TEST_F(OutboundTest, FlagThatIsASymbolicLinkIsLeftAloneAndItsNodeWaits) {
    strcpy(config.log_file, dir.file("pelto.log").c_str());
    const std::string victim = dir.file("victim");
    FtnAddress node = addr("2:250/100");
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        unlink(victim.c_str());
        if (!dangling) write_file(victim, "4711\n");
        ASSERT_EQ(symlink(victim.c_str(), ob("00fa0064.bsy").c_str()), 0);
        log_open();
        EXPECT_EQ(busy_hold(&node), 2);
        EXPECT_EQ(busy_wait(&node), 0);
        EXPECT_TRUE(log_run_failed());
        log_close();
        struct stat st;
        ASSERT_EQ(lstat(ob("00fa0064.bsy").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(file_exists(victim), !dangling);
        if (!dangling) {
            EXPECT_EQ(read_file(victim), "4711\n");
        }
        EXPECT_EQ(FakeSleep::calls, 0);
        const std::string log = read_file(dir.file("pelto.log"));
        EXPECT_NE(log.find("Busy flag " + ob("00fa0064.bsy") + " is a symbolic link: left alone"),
                  std::string::npos)
            << log;
        unlink(ob("00fa0064.bsy").c_str());
        unlink(dir.file("pelto.log").c_str());
    }
}

// A release that fails (the directory refuses the unlink for a while) is
// tried again; one that still fails is logged with the flag and the reason,
// and the flag goes on the way out. Run as an ordinary user, as root may
// unlink anything.
TEST_F(OutboundTest, FailedReleaseIsRetriedLoggedAndFinishedOnTheWayOut) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the child as another user";
    struct Case {
        const char* what;
        int fixed_at_sleep;  // 0: not before the way out
    };
    const Case cases[] = {{"the second try succeeds", 1}, {"every try fails", 0}};
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    const std::string log_path = dir.file("pelto.log");
    strcpy(config.log_file, log_path.c_str());
    FtnAddress node = addr("2:250/100");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(log_path, "");
        ASSERT_EQ(chown(log_path.c_str(), 65534, 65534), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(98);
            log_open();
            if (busy_hold(&node) != 1) _exit(97);
            chmod(out.c_str(), 0555);
            FakeSleep::action = [&](int calls) {
                if (calls == c.fixed_at_sleep) chmod(out.c_str(), 0755);
            };
            busy_release();
            const bool left = file_exists(ob("00fa0064.bsy"));
            chmod(out.c_str(), 0755);
            exit(left ? 1 : 0);  // the cleanups run
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.fixed_at_sleep ? 0 : 1);
        EXPECT_FALSE(file_exists(ob("00fa0064.bsy")));
        const std::string log = read_file(log_path);
        const std::string failure =
            "Unable to remove busy flag " + ob("00fa0064.bsy") + ": Permission denied";
        EXPECT_EQ(log.find(failure) != std::string::npos, !c.fixed_at_sleep) << log;
    }
}

TEST_F(OutboundTest, AdeptLayoutHasNoFlags) {
    use_adept();
    FtnAddress node = addr("2:250/100");
    write_file(ad("2.250.100.0.bsy"), "");
    EXPECT_EQ(busy_wait(&node), 1);
    EXPECT_EQ(busy_hold(&node), 1);
    busy_release();
    EXPECT_EQ(list_dir(adept), std::vector<std::string>{"2.250.100.0.bsy"});
    EXPECT_EQ(FakeSleep::calls, 0);
}

}  // namespace
