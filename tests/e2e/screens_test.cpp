// The screens of the interactive manager as a user meets them: the real
// `pelto` in an 80x25 tmux terminal enters a message with a Cyrillic
// subject and the packet is in the outbound in CP866, the packet viewer
// shows it, a file attach writes its
// flow-file line, and the node editor writes a new phone number into the
// nodelist.
#include <gtest/gtest.h>

#include <string>

#include "support/ftn_files.h"
#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

using ScreensTerminalTest = TmuxTest;

TEST_F(ScreensTerminalTest, MessageViewerAttachAndNodeEdit) {
    REQUIRE_TMUX();
    write_file(files + "/report.txt", "quarterly figures");
    TmuxSession t(sys, tmp.path);
    ASSERT_TRUE(start_program(t, program_path("pelto")));
    ASSERT_TRUE(t.wait_for("Goto Outbound")) << t.screen();

    // Enter Message to 2:250/5: the nodelist proposes its sysop as recipient.
    // The subject, typed in Cyrillic, puts the message into CP866.
    t.keys({"e"});
    ASSERT_TRUE(t.wait_for("F2 for list")) << t.screen();
    t.type("2:250/5");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Correct? (Y/n)")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Sysop Five")) << t.screen();
    t.keys({"Enter"});
    t.type("Цифры");
    ASSERT_TRUE(t.wait_for(" Subject             : Цифры")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Enter type to use")) << t.screen();
    t.keys({"n"});
    ASSERT_TRUE(t.wait_for("Esc to Exit")) << t.screen();
    EXPECT_NE(t.screen().find("Sysop Five, Five Bbs (2:250/5.0@fidonet)"), std::string::npos)
        << t.screen();
    EXPECT_NE(t.screen().find("Subject : Цифры"), std::string::npos) << t.screen();
    t.type("The figures are in.");
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_for("Save Message ?")) << t.screen();
    t.keys({"y"});
    ASSERT_TRUE(t.wait_gone("Save Message ?")) << t.screen();
    ASSERT_TRUE(t.wait_for("Goto Outbound")) << t.screen();
    MailPacket packet;
    ASSERT_TRUE(parse_packet(read_file(sys + "/outbound/00FA0005.OUT"), packet));
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].to, "Sysop Five");
    EXPECT_EQ(packet.messages[0].subject, "\x96\xa8\xe4\xe0\xeb");  // Цифры in CP866
    EXPECT_EQ(kludge_value(packet.messages[0].text, "CHRS"), "CP866 2");
    EXPECT_EQ(body_lines(packet.messages[0].text)[0], "The figures are in.");

    // The packet viewer from the outbound browser.
    t.keys({"g"});
    ASSERT_TRUE(t.wait_for("Normal     Mail")) << t.screen();
    // Each list names its keys on the bottom line.
    ASSERT_TRUE(
        t.wait_for(" Del Delete  C Flavour  N Redirect  Enter View  0-9 Go to node  Esc Back"))
        << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Packed Using : Pelto")) << t.screen();
    ASSERT_TRUE(t.wait_for(
        " \u2190\u2192 Message  \u2191\u2193 PgUp PgDn Home End Scroll  Del Delete/Keep  Esc Back"))
        << t.screen();
    EXPECT_NE(t.screen().find("The figures are in."), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("To      : Sysop Five, Five Bbs (2:250/5.0)"), std::string::npos)
        << t.screen();
    EXPECT_NE(t.screen().find("Subject : Цифры"), std::string::npos) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_for("Dest Board Name")) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_gone("Dest Board Name")) << t.screen();

    // File Attach of report.txt to 2:250/6.
    t.keys({"f"});
    ASSERT_TRUE(t.wait_for("F2 for list")) << t.screen();
    t.type("2:250/6");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Correct? (Y/n)")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Enter type to use")) << t.screen();
    t.keys({"n"});
    ASSERT_TRUE(t.wait_for("File Mask")) << t.screen();
    t.type(files + "/*");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("report.txt")) << t.screen();
    t.type("rep");  // typed letters find the name
    ASSERT_TRUE(t.wait_for(" Find: rep   Backspace Edit  Esc Back")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Selected Files : 1")) << t.screen();
    t.keys({"F10"});
    ASSERT_TRUE(t.wait_gone("report.txt")) << t.screen();
    EXPECT_EQ(read_file(sys + "/outbound/00FA0006.FLO"), files + "/report.txt\n");

    // Node Edit shows 2:250/6 (the last address); a new phone goes into the nodelist.
    t.keys({"n"});
    ASSERT_TRUE(t.wait_for("Pelto Nodelist Editor")) << t.screen();
    ASSERT_TRUE(t.wait_for("Six Bbs")) << t.screen();
    t.keys({"M-e"});
    ASSERT_TRUE(t.wait_for("Toggle Modem Flags")) << t.screen();
    t.type("49-30-55");
    t.keys({"Enter", "Enter"});
    ASSERT_TRUE(t.wait_for("Load new node")) << t.screen();
    EXPECT_NE(t.screen().find("49-30-55"), std::string::npos) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_gone("Pelto Nodelist Editor")) << t.screen();
    std::string data = read_file(sys + "/nodelist/NODEX.dat");
    EXPECT_NE(data.find("49-30-55"), std::string::npos);
    EXPECT_EQ(data.find("49-250-6"), std::string::npos);  // same length: rewritten in place

    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
}

}  // namespace

namespace {

// A pattern typed where one system is asked for: Poll Node and the
// browser's redirect refuse it with the reason and ask again, and the
// outbound holds no new name afterwards (no 00FA????.CLO, no 00FA????.OUT).
TEST_F(ScreensTerminalTest, PatternsTypedIntoPollAndRedirectNameNothing) {
    REQUIRE_TMUX();
    std::string out = sys + "/outbound";
    write_file(out + "/00FA0005.OUT", test_packet(2, 250, 5, 0, ""));
    TmuxSession t(sys, tmp.path);
    ASSERT_TRUE(start_program(t, program_path("pelto")));
    ASSERT_TRUE(t.wait_for("Goto Outbound")) << t.screen();

    t.keys({"p"});
    ASSERT_TRUE(t.wait_for("F2 for list")) << t.screen();
    t.type("2:250/*");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("2:250/*: a pattern names no single system")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_gone("a pattern names")) << t.screen();
    EXPECT_NE(t.screen().find("Address : 2:250/*"), std::string::npos) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_gone("F2 for list")) << t.screen();

    t.keys({"g"});
    ASSERT_TRUE(t.wait_for("Normal     Mail")) << t.screen();
    t.keys({"n"});
    ASSERT_TRUE(t.wait_for("Enter type to use")) << t.screen();
    t.keys({"n"});
    ASSERT_TRUE(t.wait_for("Redirect packet to where?")) << t.screen();
    t.type("?");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("?: a pattern names no single system")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_gone("a pattern names")) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_gone("Redirect packet to where?")) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_gone("Dest Board Name")) << t.screen();

    // A mailer holds 2:250/6: the request waits for its flag until Esc.
    write_file(out + "/00fa0006.bsy", "1\n");
    t.keys({"r"});
    ASSERT_TRUE(t.wait_for("F2 for list")) << t.screen();
    t.type("2:250/6");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Correct? (Y/n)")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("File name :")) << t.screen();
    t.type("FILES");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Esc cancels")) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_for("Operation canceled")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("File name :")) << t.screen();  // the Esc was not read twice
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_gone("File name :")) << t.screen();
    t.keys({"x"});
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();

    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"00FA0005.OUT", "00fa0006.bsy"}));
    EXPECT_EQ(read_file(out + "/00FA0005.OUT"), test_packet(2, 250, 5, 0, ""));
}

}  // namespace
