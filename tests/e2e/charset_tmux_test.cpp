// Mail in other character sets as a user reads it: the real `pelto` in an
// 80x25 tmux terminal shows a CP866 message and a UTF-8 message of one
// packet in Cyrillic, as their CHRS kludges say, and leaves the packet's
// bytes as they were.
#include <gtest/gtest.h>

#include <string>

#include "support/ftn_files.h"
#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

// One packed message from 2:250/1 to 2:250/5: to, subject and text as bytes.
std::string packed(const std::string& to, const std::string& subject, const std::string& text) {
    std::string b = {2, 0, 1, 0, 5, 0, static_cast<char>(250), 0, static_cast<char>(250),
                     0, 0, 0, 0, 0};
    b += "16 Dec 26  12:00:00";
    b += '\0';
    return b + to + '\0' + "Anna" + '\0' + subject + '\0' + text + '\0';
}

TEST_F(TmuxTest, CyrillicMessagesInThePacketViewer) {
    REQUIRE_TMUX();
    // CP866: "Иван", "Привет", "Привет из Москвы"; UTF-8: "Пётр", "Здравствуй, мир".
    std::string cp866 = packed("\x88\xa2\xa0\xad", "\x8f\xe0\xa8\xa2\xa5\xe2",
                               "\x01"
                               "CHRS: CP866 2\r\x8f\xe0\xa8\xa2\xa5\xe2 \xa8\xa7 "
                               "\x8c\xae\xe1\xaa\xa2\xeb\r");
    std::string utf8 = packed("Пётр", "Тема",
                              "\x01"
                              "CHRS: UTF-8 4\rЗдравствуй, мир\r");
    std::string packet = test_packet(2, 250, 5, 0, cp866 + utf8);
    std::string path = sys + "/outbound/00FA0005.OUT";
    write_file(path, packet);

    TmuxSession tmux(sys, tmp.path);
    ASSERT_TRUE(start_program(tmux, program_path("pelto")));
    ASSERT_TRUE(tmux.wait_for("Goto Outbound")) << tmux.screen();
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for(" 2:250/5.0          Five Bbs")) << tmux.screen();
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for("Привет из Москвы")) << tmux.screen();
    std::string screen = tmux.screen();
    EXPECT_NE(screen.find("To      : Иван, Five Bbs (2:250/5.0)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Subject : Привет"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u263A"
                          "CHRS: CP866 2"),
              std::string::npos)
        << screen;  // the kludge's ^A glyph

    tmux.keys({"Right"});
    ASSERT_TRUE(tmux.wait_for("Здравствуй, мир")) << tmux.screen();
    screen = tmux.screen();
    EXPECT_NE(screen.find("To      : Пётр, Five Bbs"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Subject : Тема"), std::string::npos) << screen;
    // The grid stays 80 columns wide: the frame line's last cell is in place.
    EXPECT_NE(screen.find("── Message Text ─"), std::string::npos) << screen;

    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("Dest Board Name")) << tmux.screen();
    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_gone("Dest Board Name")) << tmux.screen();
    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    EXPECT_EQ(read_file(path), packet);  // read, never converted
}

}  // namespace
