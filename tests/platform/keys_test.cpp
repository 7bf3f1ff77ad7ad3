// Key decoding: terminal byte sequences to PC key codes, incomplete input,
// and the buffered reader with its lone-ESC rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <string>

#include "platform/console.h"
#include "platform/keys.h"

namespace {

struct KeyCase {
    const char* bytes;
    uint16_t key;
    size_t used;  // 0: incomplete, the reader must wait for more
};

const KeyCase kKeys[] = {
    // Cursor block and keypad, CSI and SS3 forms
    {"\x1b[A", 0x4800, 3},
    {"\x1b[B", 0x5000, 3},
    {"\x1b[C", 0x4D00, 3},
    {"\x1b[D", 0x4B00, 3},
    {"\x1bOA", 0x4800, 3},
    {"\x1bOB", 0x5000, 3},
    {"\x1bOC", 0x4D00, 3},
    {"\x1bOD", 0x4B00, 3},
    {"\x1b[H", 0x4700, 3},
    {"\x1b[F", 0x4F00, 3},
    {"\x1bOH", 0x4700, 3},
    {"\x1bOF", 0x4F00, 3},
    {"\x1b[1~", 0x4700, 4},
    {"\x1b[7~", 0x4700, 4},
    {"\x1b[4~", 0x4F00, 4},
    {"\x1b[8~", 0x4F00, 4},
    {"\x1b[2~", 0x5200, 4},
    {"\x1b[3~", 0x5300, 4},
    {"\x1b[5~", 0x4900, 4},
    {"\x1b[6~", 0x5100, 4},
    // Function keys: SS3, CSI ~ and the linux console's ESC [ [
    {"\x1bOP", 0x3B00, 3},
    {"\x1bOQ", 0x3C00, 3},
    {"\x1bOR", 0x3D00, 3},
    {"\x1bOS", 0x3E00, 3},
    {"\x1b[11~", 0x3B00, 5},
    {"\x1b[15~", 0x3F00, 5},
    {"\x1b[17~", 0x4000, 5},
    {"\x1b[20~", 0x4300, 5},
    {"\x1b[21~", 0x4400, 5},
    {"\x1b[[A", 0x3B00, 4},
    {"\x1b[[E", 0x3F00, 4},
    // Modified cursor and function keys (xterm parameter forms)
    {"\x1b[1;5D", 0x7300, 6},
    {"\x1b[1;2A", 0x4800, 6},
    {"\x1b[1;5P", 0x5E00, 6},
    {"\x1b[21;3~", 0x7100, 7},
    // Alt: ESC prefix with a letter of either case, digits
    {"\x1bs", 0x1F00, 2},
    {"\x1bS", 0x1F00, 2},
    {"\x1bq", 0x1000, 2},
    {"\x1bm", 0x3200, 2},
    {"\x1b"
     "1",
     0x7800, 2},
    {"\x1b"
     "8",
     0x7F00, 2},
    {"\x1b"
     "9",
     0x8000, 2},
    {"\x1b"
     "0",
     0x8100, 2},
    // Plain characters with their scan codes
    {"Y", 0x1559, 1},
    {"y", 0x1579, 1},
    {"q", 0x1071, 1},
    {"Q", 0x1051, 1},
    {"1", 0x0231, 1},
    {"0", 0x0B30, 1},
    {" ", 0x3920, 1},
    {"/", 0x352F, 1},
    {"?", 0x353F, 1},
    {"-", 0x0C2D, 1},
    // Enter, Ctrl+Enter in all its forms, Backspace both ways, Tab, Esc before another ESC
    {"\r", 0x1C0D, 1},
    {"\n", 0x1C0A, 1},
    {"\x1b[13;5u", 0x1C0A, 7},
    {"\x1b[27;5;13~", 0x1C0A, 10},
    {"\x1b[13u", 0x1C0D, 5},
    {"\x1bOM", 0x1C0D, 3},
    {"\x7f", 0x0E08, 1},
    {"\x08", 0x0E08, 1},
    {"\t", 0x0F09, 1},
    {"\x1b\x1b[A", 0x011B, 1},
    // Ctrl+letter keeps the letter's scan code
    {"\x01", 0x1E01, 1},
    {"\x13", 0x1F13, 1},
    // UTF-8 becomes the CP437 byte; a character CP437 lacks is KEY_UNICODE
    // (KeyDecode.CharactersBeyondCp437 checks which); invalid UTF-8 and C1
    // controls are no key
    {"\xc3\xa4", 0x0084, 2},
    {"\xe2\x95\x90", 0x00CD, 3},
    {"\xe2\x82\xac", KEY_UNICODE, 3},
    {"\xc0\xaf", 0, 1},
    {"\xed\xa0\x80", 0, 3},
    {"\xc2\x85", 0, 2},
    {"\x80", 0, 1},
    // Incomplete: wait for more
    {"\x1b", 0, 0},
    {"\x1b[", 0, 0},
    {"\x1b[1", 0, 0},
    {"\x1b[1;5", 0, 0},
    {"\x1bO", 0, 0},
    {"\x1b[[", 0, 0},
    {"\xc3", 0, 0},
    {"\xe2\x95", 0, 0},
    // Complete but no key: dropped whole
    {"\x1b[<0;3;4M", 0, 9},
    {"\x1b[99~", 0, 5},
};

TEST(KeyDecode, SequencesGiveTheirKeyCodes) {
    for (const KeyCase& c : kKeys) {
        std::string bytes(c.bytes);
        size_t used = 99;
        uint16_t key =
            key_decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &used);
        EXPECT_EQ(key, c.key) << "bytes: " << testing::PrintToString(bytes);
        EXPECT_EQ(used, c.used) << "bytes: " << testing::PrintToString(bytes);
    }
}

TEST(KeyDecode, CharactersBeyondCp437) {
    const struct {
        const char* bytes;
        char32_t ch;
    } cases[] = {
        {"\xd0\x96", 0x0416},           // Cyrillic Zhe
        {"\xe2\x82\xac", 0x20AC},       // euro sign
        {"\xf0\x9f\x98\x80", 0x1F600},  // four bytes
        {"\x1b[1078u", 0x0436},         // CSI u reports the character's code point
        {"\x1b[27;2;1046~", 0x0416},    // modifyOtherKeys with Shift
    };
    for (const auto& c : cases) {
        std::string bytes(c.bytes);
        size_t used = 0;
        char32_t ch = 0;
        EXPECT_EQ(key_decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             &used, &ch),
                  KEY_UNICODE)
            << testing::PrintToString(bytes);
        EXPECT_EQ(used, bytes.size());
        EXPECT_EQ(ch, c.ch) << testing::PrintToString(bytes);
    }
    // A CP437 character gives its byte's key and leaves the character alone.
    char32_t ch = 7;
    size_t used = 0;
    EXPECT_EQ(key_decode(reinterpret_cast<const unsigned char*>("\xc3\xa9"), 2, &used, &ch),
              0x0082);
    EXPECT_EQ(ch, 0u);
}

TEST(KeyDecode, TrailingBytesAreLeftForTheNextKey) {
    const unsigned char bytes[] = "\x1b[Bxy";
    size_t used = 0;
    EXPECT_EQ(key_decode(bytes, 5, &used), 0x5000);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(key_decode(bytes + used, 2, &used), 0x2D78);
    EXPECT_EQ(used, 1u);
}

TEST(KeyDecode, FinalDecodingResolvesPrefixes) {
    struct Final {
        const char* bytes;
        uint16_t key;
        size_t used;
    };
    const Final cases[] = {
        {"\x1b", 0x011B, 1},                      // lone ESC is Esc
        {"\x1bO", 0x1800, 2},                     // Alt+O typed, not a sequence
        {"\x1b[", 0x011B, 1},                     // Esc, then '[' on its own
        {"\x1b[1;5", 0x011B, 1}, {"\xc3", 0, 1},  // a cut-off UTF-8 character is dropped
        {"\x1b[A", 0x4800, 3},                    // complete input decodes as usual
    };
    for (const Final& c : cases) {
        std::string bytes(c.bytes);
        size_t used = 99;
        uint16_t key = key_decode_final(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        bytes.size(), &used);
        EXPECT_EQ(key, c.key) << testing::PrintToString(bytes);
        EXPECT_EQ(used, c.used) << testing::PrintToString(bytes);
    }
}

// Reads every key from `input` through a pipe that is closed afterwards.
std::vector<uint16_t> read_all(const std::string& input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    KeyInput in;
    in.fd = fds[0];
    std::vector<uint16_t> keys;
    while (uint16_t key = key_input_next(&in, 0)) keys.push_back(key);
    EXPECT_TRUE(in.eof);
    close(fds[0]);
    return keys;
}

TEST(KeyInput, ReadsKeysInOrderAndEndsAtEndOfInput) {
    EXPECT_EQ(read_all("a\x1b[A\xc3\xa4\r"),
              (std::vector<uint16_t>{0x1E61, 0x4800, 0x0084, 0x1C0D}));
    // A lone ESC at the end is Esc; ESC and a letter is Alt.
    EXPECT_EQ(read_all("\x1bx\x1b"), (std::vector<uint16_t>{0x2D00, 0x011B}));
    // An unknown sequence is skipped without losing what follows.
    EXPECT_EQ(read_all("\x1b[99~z"), (std::vector<uint16_t>{0x2C7A}));
}

TEST(KeyInput, LoneEscCountsAfterTheDelayWhileInputStaysOpen) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    KeyInput in;
    in.fd = fds[0];
    EXPECT_EQ(key_input_next(&in, 0), 0x011B);
    EXPECT_FALSE(in.eof);
    // The rest of a sequence that is already there is not split.
    ASSERT_EQ(write(fds[1], "\x1b[6~", 4), 4);
    EXPECT_EQ(key_input_next(&in, 0), 0x5100);
    close(fds[1]);
    close(fds[0]);
}

TEST(KeyInput, WakeDescriptorInterruptsTheWait) {
    int input[2], wake[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(wake), 0);
    ASSERT_EQ(write(wake[1], "w", 1), 1);
    KeyInput in;
    in.fd = input[0];
    in.wake_fd = wake[0];
    EXPECT_EQ(key_input_next(&in, 0), 0);
    EXPECT_FALSE(in.eof);
    for (int fd : {input[0], input[1], wake[0], wake[1]}) close(fd);
}

}  // namespace
