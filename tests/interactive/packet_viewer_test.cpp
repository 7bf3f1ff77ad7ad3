// The packet viewer on packets the packer wrote from stored messages: the
// packet header (Pelto, the full year), the message header with flags and
// a routed message's via part, paging the text, and the deletion marks
// written back when the viewer is left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/log.h"
#include "interactive/screens.h"
#include "netmail/message.h"
#include "outbound/busy.h"
#include "outbound/scan.h"
#include "packer/packer.h"
#include "platform/sys.h"
#include "support/ftn_files.h"
#include "tests/interactive/interactive_fixture.h"
#include "tests/interactive/screen_fixture.h"

namespace {

time_t test_clock() { return 820573507; }  // 2 January 1996 09:05:07 UTC

struct Stored {
    const char* to;
    const char* subject;
    uint16_t attribute;
    std::string text;
};

// The 190-byte header of a stored message from 2:250/1 to 2:250/100.
std::string stored_bytes(const Stored& m) {
    std::string b;
    auto field = [&b](const std::string& text, size_t width) {
        std::string f = text.substr(0, width);
        f.resize(width, '\0');
        b += f;
    };
    auto word = [&b](int value) {
        b.push_back(static_cast<char>(value & 0xFF));
        b.push_back(static_cast<char>((value >> 8) & 0xFF));
    };
    field("Ann Sender", 36);
    field(m.to, 36);
    field(m.subject, 72);
    field("02 Jan 96  09:00:00", 20);
    for (int v : {0, 100, 1, 0, 250, 250, 2, 2, 0, 0, 0}) word(v);
    word(m.attribute);
    word(0);
    return b + m.text + std::string(1, '\0');
}

class PacketViewerTest : public ScreenTest {
  protected:
    std::string matrix;
    OutboundEntry entry{};

    void SetUp() override {
        ScreenTest::SetUp();
        use_clock(test_clock);
        matrix = dir.file("matrix");
        make_dir(matrix);
        snprintf(config.matrix_dir, sizeof config.matrix_dir, "%s", matrix.c_str());
        snprintf(config.log_file, sizeof config.log_file, "%s", dir.file("pelto.log").c_str());
        msg_init(matrix.c_str());
        entry.address = ftn_address(2, 250, 100, 0, "fidonet");
        snprintf(entry.path, sizeof entry.path, "%s/00FA0064.OUT", outbound.c_str());
        snprintf(entry.board_name, sizeof entry.board_name, "Unknown");
        entry.kind = KIND_NORMAL_MAIL;
    }
    // Packs the messages with the packer, as a PACK run does.
    void pack(const std::vector<Stored>& messages) {
        int n = 1;
        for (const Stored& m : messages)
            write_file(matrix + "/" + std::to_string(n++) + ".MSG", stored_bytes(m));
        log_open();
        pack_matrix(1);
        log_close();
        ASSERT_TRUE(file_exists(entry.path));
    }
    MailPacket packet_on_disk() {
        MailPacket p;
        EXPECT_TRUE(parse_packet(read_file(entry.path), p));
        return p;
    }
    void patch_header(size_t offset, std::initializer_list<uint8_t> bytes) {
        std::string b = read_file(entry.path);
        for (uint8_t v : bytes) b[offset++] = static_cast<char>(v);
        write_file(entry.path, b);
    }
};

std::string lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + "\r";
    return text;
}

TEST_F(PacketViewerTest, ShowsPacketAndMessageHeaders) {
    pack({{"Bob Receiver", "Hello", 0x1001, "\x01MSGID: 2:250/1 1234abcd\rFirst text\r"},
          {"Carl Far", "Routed", 0x0001, "\x01INTL 2:250/200 2:250/1\rVia text\r"}});
    snapshot();
    keys({KEY_RIGHT});
    snapshot();
    keys({KEY_ESC});
    packet_viewer(&entry);
    ASSERT_EQ(con_headless_snapshots(), 2u);
    EXPECT_EQ(shot_text(0, 0, 0, 29), "\xC4\xC4 Packet Header Information ");
    EXPECT_EQ(shot_text(0, 1, 0, 36), "Destination : Unknown (2:250/100.0) ");
    EXPECT_EQ(shot_text(0, 2, 0, 21), "Packet type : Normal ");
    EXPECT_EQ(shot_text(0, 3, 0, 27), "Packed at : 9:5:7 on 2/1/19");
    EXPECT_EQ(shot_text(0, 3, 27, 3), "96 ");
    EXPECT_EQ(shot_text(0, 3, 40, 21), "Packed Using : Pelto ");
    EXPECT_EQ(shot_text(0, 5, 0, 42), "From    : Ann Sender, Unknown (2:250/1.0) ");
    EXPECT_EQ(shot_text(0, 6, 0, 46), "To      : Bob Receiver, Unknown (2:250/100.0) ");
    EXPECT_EQ(shot_text(0, 7, 0, 16), "Subject : Hello ");
    EXPECT_EQ(shot_text(0, 7, 65, 13), "Msg : ( 1/ 2)");
    EXPECT_EQ(shot_text(0, 8, 0, 20), "Flags   : Pvt RRRq  ");
    EXPECT_EQ(shot_attr(0, 8, 10), colours[COL_MR_FLAGS]);
    EXPECT_EQ(shot_text(0, 10, 0, 6), "\x01MSGID");
    EXPECT_EQ(shot_attr(0, 10, 1), colours[COL_MR_KLUDGES]);
    EXPECT_EQ(shot_text(0, 11, 0, 11), "First text ");
    EXPECT_EQ(shot_attr(0, 11, 0), colours[COL_MR_TEXT]);
    // The routed message: the INTL destination, then the node it goes via.
    EXPECT_EQ(shot_text(1, 6, 0, 58), "To      : Carl Far, Unknown (2:250/200.0) via (2:250/100) ");
    EXPECT_EQ(shot_attr(1, 6, 42), colours[COL_MR_HEADINGS]);  // "via"
    EXPECT_EQ(shot_text(1, 7, 65, 13), "Msg : ( 2/ 2)");
    EXPECT_EQ(shot_text(1, 8, 0, 15), "Flags   : Pvt  ");
}

TEST_F(PacketViewerTest, ProductNamesAndYears) {
    pack({{"Bob", "Hi", 0, "Text\r"}});
    const struct {
        uint8_t product;
        uint8_t year_low, year_high;
        const char* name;
        const char* date;
    } cases[] = {
        {0xC6, 96, 0, "Pelto ", "2/1/1996 "},
        {0x0C, 126, 0, "FrontDoor ", "2/1/2026 "},
        {0x70, 0xEA, 0x07, "Unknown ", "2/1/2026 "},  // a program that writes the whole year
        {0x1B, 0xCF, 0x07, "BinkleyTerm ", "2/1/1999 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        patch_header(24, {c.product});
        patch_header(4, {c.year_low, c.year_high});
        con_headless_clear();
        snapshot();
        keys({KEY_ESC});
        packet_viewer(&entry);
        ASSERT_EQ(con_headless_snapshots(), 1u);
        EXPECT_EQ(shot_text(0, 3, 55, static_cast<int>(strlen(c.name))), c.name);
        EXPECT_EQ(shot_text(0, 3, 21, static_cast<int>(strlen(c.date))), c.date);
    }
}

TEST_F(PacketViewerTest, PagingTheText) {
    pack({{"Bob", "Long", 0, lines(30)}, {"Bob", "Short", 0, lines(10)}});
    // The first message: 30 lines and the packer's Via line, 31 in all.
    const struct {
        std::vector<uint16_t> keys;
        const char* top;
    } cases[] = {
        {{}, "Line 1 "},
        {{KEY_DOWN}, "Line 2 "},
        {{KEY_DOWN, KEY_UP}, "Line 1 "},
        {{KEY_PGDN}, "Line 14 "},
        {{KEY_PGDN, KEY_PGDN, KEY_PGDN}, "Line 18 "},  // stops at the last page
        {{KEY_END}, "Line 18 "},
        {{KEY_END, KEY_HOME}, "Line 1 "},
        {{KEY_END, KEY_PGUP}, "Line 5 "},
        {{KEY_UP, KEY_PGUP}, "Line 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        con_headless_clear();
        for (uint16_t k : c.keys) keys({k});
        snapshot();
        keys({KEY_ESC});
        packet_viewer(&entry);
        ASSERT_EQ(con_headless_snapshots(), 1u);
        EXPECT_EQ(shot_text(0, 10, 0, static_cast<int>(strlen(c.top))), c.top);
    }
    // Ten lines and a Via line fit: every paging key leaves the page alone.
    con_headless_clear();
    keys({KEY_RIGHT, KEY_DOWN, KEY_PGDN, KEY_END, KEY_UP, KEY_PGUP, KEY_HOME});
    snapshot();
    keys({KEY_ESC});
    packet_viewer(&entry);
    EXPECT_EQ(shot_text(0, 10, 0, 7), "Line 1 ");
    EXPECT_EQ(shot_text(0, 19, 0, 8), "Line 10 ");
    EXPECT_EQ(shot_text(0, 20, 0, 4), "\x01Via");
}

TEST_F(PacketViewerTest, DeletionMarksAreWrittenBackOnLeaving) {
    pack({{"One", "1", 0, "a\r"}, {"Two", "2", 0, "b\r"}, {"Three", "3", 0, "c\r"}});
    // Del twice on the first: unmarked again; Del on the second.
    keys({KEY_DEL});
    snapshot();
    keys({KEY_DEL, KEY_RIGHT, KEY_DEL, KEY_ESC});
    packet_viewer(&entry);
    EXPECT_EQ(shot_text(0, 8, 65, 5), "[Del]");
    EXPECT_EQ(shot_attr(0, 8, 65), colours[COL_MR_DELETED] | 0x80);
    MailPacket p = packet_on_disk();
    ASSERT_EQ(p.messages.size(), 2u);
    EXPECT_EQ(p.messages[0].to, "One");
    EXPECT_EQ(p.messages[1].to, "Three");

    // Every message marked: the packet goes.
    keys({KEY_DEL, KEY_RIGHT, KEY_DEL, KEY_ESC});
    packet_viewer(&entry);
    EXPECT_FALSE(file_exists(entry.path));
}

// One packed message (type word to the text's NUL) as another packer
// appends it: the packet's terminator gives way to it and comes after it.
std::string packed_message(const std::string& to, const std::string& text) {
    std::string m(34, '\0');
    m[0] = 2;
    m[2] = 1;    // from node 1
    m[4] = 100;  // to node 100
    m[6] = m[8] = static_cast<char>(250);
    m.replace(14, 19, "02 Jan 96  09:30:00");
    return m + to + std::string(1, '\0') + "Ann Sender" + std::string(1, '\0') + "Later" +
           std::string(1, '\0') + text + std::string(1, '\0');
}

// What another program does to the packet while the viewer shows it, run
// at the viewer's first key.
std::string g_packet_path;
std::string g_replacement;  // empty: append a message instead
void change_the_packet() {
    if (g_packet_path.empty()) return;
    std::string bytes = read_file(g_packet_path);
    if (g_replacement.empty()) {
        bytes.resize(bytes.size() - 2);
        write_file(g_packet_path,
                   bytes + packed_message("Late", "appended\r") + std::string(2, '\0'));
    } else {
        write_file(g_packet_path + ".new", g_replacement);
        std::rename((g_packet_path + ".new").c_str(), g_packet_path.c_str());
    }
    g_packet_path.clear();
}

TEST_F(PacketViewerTest, AMessageAppendedMeanwhileIsKept) {
    pack({{"One", "1", 0, "a\r"}, {"Two", "2", 0, "b\r"}});
    g_packet_path = entry.path;
    g_replacement.clear();
    con_headless_on_key(change_the_packet);
    keys({KEY_DEL, KEY_ESC});
    packet_viewer(&entry);
    MailPacket p = packet_on_disk();
    ASSERT_EQ(p.messages.size(), 2u);
    EXPECT_EQ(p.messages[0].to, "Two");
    EXPECT_EQ(p.messages[1].to, "Late");
    EXPECT_EQ(p.messages[1].text, "appended\r");
    // The entry does not count as shown with the message it never showed.
    EXPECT_FALSE(entry_unchanged(&entry));
}

TEST_F(PacketViewerTest, APacketReplacedMeanwhileIsLeftAsItIs) {
    pack({{"One", "1", 0, "a\r"}, {"Two", "2", 0, "b\r"}});
    // Another packet under the same name: the same number of messages, so
    // deleting by position would drop one never shown.
    std::string other = read_file(entry.path);
    size_t at = other.find("One");
    ASSERT_NE(at, std::string::npos);
    other.replace(at, 3, "Six");
    g_packet_path = entry.path;
    g_replacement = other;
    Screens::seen.clear();
    con_headless_on_key([] {  // the change at the first key, the screen at every key
        change_the_packet();
        Screens::take();
    });
    keys({KEY_DEL, KEY_ESC});
    packet_viewer(&entry);
    EXPECT_EQ(read_file(entry.path), other);
    bool told = false;
    for (size_t i = 0; i < Screens::seen.size(); ++i)
        told = told || Screens::shows(
                           i, " Deletions not written: 00FA0064.OUT changed since it was shown ");
    EXPECT_TRUE(told);
}

TEST_F(PacketViewerTest, DeletionsWaitForTheMailersBusyFlag) {
    pack({{"One", "1", 0, "a\r"}, {"Two", "2", 0, "b\r"}});
    std::string before = read_file(entry.path);
    // binkd is sending to the node (its flag, a running process's id).
    write_file(outbound + "/00fa0064.bsy", "1\n");
    busy_set_wait_limit(0);
    Screens::record();
    keys({KEY_DEL, KEY_ESC});
    packet_viewer(&entry);
    busy_set_wait_limit(-1);
    EXPECT_EQ(read_file(entry.path), before);
    bool told = false;
    for (size_t i = 0; i < Screens::seen.size(); ++i)
        told = told || Screens::shows(i, " Deletions not written: 00FA0064.OUT is busy ");
    EXPECT_TRUE(told);

    // Once the mailer is done, the same deletion goes through, and no flag
    // of ours is left behind.
    std::remove((outbound + "/00fa0064.bsy").c_str());
    keys({KEY_DEL, KEY_ESC});
    packet_viewer(&entry);
    ASSERT_EQ(packet_on_disk().messages.size(), 1u);
    EXPECT_EQ(packet_on_disk().messages[0].to, "Two");
    EXPECT_FALSE(file_exists(outbound + "/00fa0064.bsy"));
    EXPECT_TRUE(entry_unchanged(&entry));
}

TEST_F(PacketViewerTest, LeftOnTheFirstAndRightOnTheLastStay) {
    pack({{"One", "1", 0, "a\r"}, {"Two", "2", 0, "b\r"}});
    keys({KEY_LEFT});
    snapshot();
    keys({KEY_RIGHT, KEY_RIGHT});
    snapshot();
    keys({KEY_ESC});
    std::string before = read_file(entry.path);
    packet_viewer(&entry);
    EXPECT_EQ(shot_text(0, 7, 65, 13), "Msg : ( 1/ 2)");
    EXPECT_EQ(shot_text(1, 7, 65, 13), "Msg : ( 2/ 2)");
    EXPECT_EQ(read_file(entry.path), before);  // nothing marked: untouched
}

TEST_F(PacketViewerTest, MessagesShowInTheSetTheirKludgeNames) {
    const struct {
        const char* what;
        Stored message;
        const char* to;       // row 6 from column 10
        const char* subject;  // row 7 from column 10
        int row;              // the text row to check
        const char* text;
    } cases[] = {
        {"CP866 (0x8D is the letter N, not a soft return)",
         {"\x88\xa2\xa0\xad", "\x8f\xe0\xa8\xa2\xa5\xe2", 0,
          "\x01"
          "CHRS: CP866 2\r\x8d\xa5\xe2 \xc4\xc4 \xad\xa5\xe2\r"},
         "Иван, ",
         "Привет",
         11,
         "Нет ── нет"},
        {"UTF-8, an invalid byte shows as U+FFFD",
         {"\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", "\xd0\xa2\xd0\xb5\xd1\x81\xd1\x82", 0,
          "\x01"
          "CHRS: UTF-8 4\r\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xff!\r"},
         "Иван, ",
         "Тест",
         11,
         "Привет \uFFFD!"},
        {"no kludge: CP437, the soft return dropped",
         {"Bob", "caf\x82", 0, "Caf\x82 x\x8dy \xc4\r"},
         "Bob, ",
         "café",
         10,
         "Café xy ─"},
        {"KOI8-R",
         {"Bob", "\xf4\xc5\xd3\xd4", 0,
          "\x01"
          "CHRS: KOI8-R 2\r\xf0\xd2\xc9\xd7\xc5\xd4\r"},
         "Bob, ",
         "Тест",
         11,
         "Привет"},
        {"the older CODEPAGE kludge: CP1251",
         {"Bob", "Hi", 0,
          "\x01"
          "CODEPAGE: 1251\r\xcf\xf0\xe8\xe2\xe5\xf2\r"},
         "Bob, ",
         "Hi",
         11,
         "Привет"},
        {"Latin-1",
         {"Bob", "Hi", 0,
          "\x01"
          "CHRS: LATIN-1 2\r\xc9t\xe9\r"},
         "Bob, ",
         "Hi",
         11,
         "Été"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        con_headless_clear();
        pack({c.message});
        std::string before = read_file(entry.path);
        snapshot();
        keys({KEY_ESC});
        packet_viewer(&entry);
        ASSERT_EQ(con_headless_snapshots(), 1u);
        EXPECT_EQ(shot_utf8(0, 6, 10, static_cast<int>(utf8_length(c.to))), c.to);
        EXPECT_EQ(shot_utf8(0, 7, 10, static_cast<int>(utf8_length(c.subject)) + 1),
                  std::string(c.subject) + " ");
        EXPECT_EQ(shot_utf8(0, c.row, 0, static_cast<int>(utf8_length(c.text)) + 1),
                  std::string(c.text) + " ");
        EXPECT_EQ(shot_attr(0, c.row, 0), colours[COL_MR_TEXT]);
        EXPECT_EQ(read_file(entry.path), before);  // shown, never converted
        std::remove(entry.path);
    }
}

TEST_F(PacketViewerTest, Utf8LinesWrapByCharactersNotBytes) {
    // 50 letters, a blank too far back to wrap at, 49 letters: 78 characters
    // on the first row (156 bytes and more), the 22 left on the next; no
    // letter is cut in two.
    std::string zhe50, zhe49;
    for (int i = 0; i < 50; ++i) zhe50 += "\xd0\xb6";
    for (int i = 0; i < 49; ++i) zhe49 += "\xd0\xb6";
    pack({{"Bob", "Wrap", 0,
           "\x01"
           "CHRS: UTF-8 4\r" +
               zhe50 + " " + zhe49 + "\r"}});
    snapshot();
    keys({KEY_ESC});
    packet_viewer(&entry);
    std::string row1, row2;
    for (int i = 0; i < 27; ++i) row1 += "ж";
    for (int i = 0; i < 22; ++i) row2 += "ж";
    EXPECT_EQ(shot_utf8(0, 11, 50, 29), " " + row1 + " ");
    EXPECT_EQ(shot_utf8(0, 12, 0, 23), row2 + " ");
}

// Text from another system is drawn, never acted on: a backspace, CR or LF
// in a line shows as a glyph and moves nothing.
TEST_F(PacketViewerTest, ControlBytesInALineAreDrawnNotActedOn) {
    pack({{"Bob Receiver", "Hello", 0x0001, "ABC\b\b\bXYZ\nnext\rSecond line\r"}});
    snapshot();
    keys({KEY_ESC});
    packet_viewer(&entry);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    EXPECT_EQ(shot_text(0, 10, 0, 14), "ABC\b\b\bXYZnext ");  // the loader drops the LF
    EXPECT_EQ(shot_text(0, 11, 0, 12), "Second line ");
}

// A count of any size is shown whole on the screen.
TEST_F(PacketViewerTest, LargeCountsAreShownWhole) {
    std::string message(34, '\0');
    message[0] = 2;
    message += std::string("Sysop\0Demo\0Subject\0text", 23) + std::string(1, '\0');
    std::string body;
    for (int i = 0; i < 10000; ++i) body += message;
    write_file(entry.path, test_packet(2, 250, 100, 0, body));
    snapshot();
    keys({KEY_END, KEY_ESC});
    packet_viewer(&entry);
    ASSERT_EQ(con_headless_snapshots(), 1u);
    EXPECT_EQ(shot_text(0, 7, 80 - 16, 16), "Msg : ( 1/10000)");
}

TEST_F(PacketViewerTest, EmptyCutOrUnreadablePacketsSaySo) {
    std::string header(58, '\0');
    const struct {
        const char* what;
        std::string bytes;  // none: no file
        const char* says;
    } cases[] = {
        {"no message", header + std::string(2, '\0'), "holds no message"},
        {"header only", header, "cut short or damaged: no whole message"},
        {"garbage after the header", header + "\x07\x07", "cut short or damaged: no whole message"},
        {"header cut", header.substr(0, 30), "cut short: no whole packet header"},
        {"missing", "", "Can't open 00FA0064.OUT: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs_remove(entry.path);
        if (!c.bytes.empty()) write_file(entry.path, c.bytes);
        con_headless_clear();
        snapshot();
        keys({KEY_ESC});
        packet_viewer(&entry);
        EXPECT_EQ(pending(), 0u);  // the notice waited for its key
        EXPECT_GE(shot_find(0, c.says), 0) << shot_text(0, 11);
        if (!c.bytes.empty()) {
            EXPECT_EQ(read_file(entry.path), c.bytes);
        }
    }
}

}  // namespace
