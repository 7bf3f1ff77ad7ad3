// Esc while a screen waits for a mailer's busy flag: the action is
// cancelled with nothing written, the screen says so, and the Esc is not
// read again by the screen that follows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "interactive/browser.h"
#include "interactive/screens.h"
#include "outbound/busy.h"
#include "outbound/scan.h"
#include "platform/fs.h"
#include "tests/interactive/screen_fixture.h"

namespace {

time_t test_clock() { return 820573507; }

class BusyCancelTest : public ScreenTest {
  protected:
    std::string work;
    char old_cwd[512] = "";

    void SetUp() override {
        ScreenTest::SetUp();
        use_clock(test_clock);
        busy_set_cancel_check(esc_typed);
        // A message that is not written is kept in the working directory.
        work = dir.file("work");
        make_dir(work);
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(work.c_str()), 0);
    }
    void TearDown() override {
        if (chdir(old_cwd) != 0) ADD_FAILURE() << "chdir back";
        busy_set_cancel_check(nullptr);
        ScreenTest::TearDown();
    }
};

struct Waiting {
    const char* what;
    std::function<void()> script;  // files and keys up to the wait
    std::function<void(Session&)> run;
    std::vector<uint16_t> after;  // keys after the Esc of the wait
    const char* says;
};

void address_keys() {
    con_headless_push_text("2:250/100@fidonet\ry");  // unlisted: y confirms
}

TEST_F(BusyCancelTest, EscLeavesTheWaitAndNothingIsWritten) {
    const std::string flow_bytes = "/files/a.zip\n/files/b.zip\n";
    OutboundEntry entry{};
    const Waiting cases[] = {
        {"request",
         [&] {
             address_keys();
             type("A.ZIP");
             keys({KEY_ENTER});
         },
         request_files,
         {KEY_ENTER, KEY_ENTER},
         "Operation canceled"},
        {"message",
         [&] {
             address_keys();
             type("Bob\rGreetings\rN");
             type("Words kept");
             keys({KEY_ESC, key_for_char('Y')});
         },
         // The notice, "Back to the editor?" answered n, where it is kept.
         message_entry,
         {KEY_ENTER, key_for_char('n'), KEY_ENTER},
         "Operation canceled"},
        {"flavour change",
         [&] {
             write_file(outbound + "/00FA0064.FLO", flow_bytes);
             keys({key_for_char('C'), key_for_char('C')});
         },
         outbound_browser,
         {KEY_ENTER, KEY_ESC},
         "Operation canceled"},
        {"list rewrite",
         [&] {
             write_file(outbound + "/00FA0064.FLO", flow_bytes);
             entry.address = ftn_address(2, 250, 100, 0, "fidonet");
             snprintf(entry.path, sizeof entry.path, "%s/00FA0064.FLO", outbound.c_str());
             entry.kind = KIND_NORMAL_FILES;
             keys({KEY_DEL});
             type("1\r");
             keys({KEY_ESC});
         },
         [&](Session&) { view_attaches(&entry); },
         {KEY_ENTER},
         "not rewritten: Operation canceled"},
    };
    // The manager's waits print no line: it would land over its screens.
    testing::internal::CaptureStdout();
    for (const Waiting& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : list_dir(outbound)) fs_remove((outbound + "/" + f).c_str());
        for (const std::string& f : list_dir(work)) fs_remove((work + "/" + f).c_str());
        // The mailer's flag, fresh and of a running process.
        write_file(outbound + "/00fa0064.bsy", "1\n");
        con_headless_clear();
        c.script();
        snapshot();  // the wait's window
        keys({KEY_ESC});
        snapshot();  // the notice after it
        for (uint16_t k : c.after) keys({k});
        c.run(session);
        EXPECT_EQ(pending(), 0u);  // nothing left over, nothing read twice
        ASSERT_EQ(con_headless_snapshots(), 2u);
        EXPECT_GE(shot_find(0, "Esc cancels"), 0);
        EXPECT_GE(shot_find(1, c.says), 0) << shot_text(1, 11);
        // The outbound as it was: the flag, and the flow file unchanged.
        std::vector<std::string> left = list_dir(outbound);
        std::erase(left, "00FA0064.FLO");
        EXPECT_EQ(left, std::vector<std::string>{"00fa0064.bsy"});
        if (file_exists(outbound + "/00FA0064.FLO")) {
            EXPECT_EQ(read_file(outbound + "/00FA0064.FLO"), flow_bytes);
        }
        // The message typed is kept, not lost with the cancelled write.
        EXPECT_EQ(list_dir(work).size(), std::string(c.what) == "message" ? 1u : 0u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
