// mkmsg, the writer of the sample system's stored messages: the FTS-0001
// header field by field, and descriptions it refuses rather than write a
// message that says something else.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.h"

namespace {

// Reads a little-endian 16-bit word. For example, the bytes 0x03 0x04 give 0x0403.
int word_at(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}

// The out directory is created before mkmsg runs, so the refusal test can list it even when
// nothing was written.
ProcessResult mkmsg(const TempDir& dir, const std::string& description) {
    write_file(dir.file("in.txt"), description);
    make_dir(dir.file("out"));
    return run_program(program_path("mkmsg"), {dir.file("in.txt"), dir.file("out")}, dir.path);
}

}  // namespace

TEST(Mkmsg, WritesTheStoredMessageHeaderFieldByField) {
    TempDir dir;
    // The subject refers to ${MKMSG_TEST_DIR}, so setting the variable here tests the expansion.
    setenv("MKMSG_TEST_DIR", "/srv/files", 1);
    ProcessResult r = mkmsg(dir,
                            "# comment\nmessage 7.MSG\nfrom Alice\nto Bob\n"
                            "subject \"${MKMSG_TEST_DIR}/A.ZIP \"\n"
                            "orig 1:105/42.3\ndest 2:250/100.5\ndate 16 Dec 95  09:05:07\n"
                            "attr private crash 0x0400\ncost 12\n^FLAGS KFS\n|Hello\n|\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string b = read_file(dir.file("out/7.MSG"));
    // The header is 190 bytes. It is followed by "\x01FLAGS KFS\r" from the ^ line, "Hello\r", a
    // lone "\r" for the empty | line and one closing NUL.
    ASSERT_EQ(b.size(), 190u +
                            std::string("\x01"
                                        "FLAGS KFS\rHello\r\r")
                                .size() +
                            1);
    EXPECT_EQ(b.substr(0, 6), std::string("Alice\0", 6));
    EXPECT_EQ(b.substr(36, 4), std::string("Bob\0", 4));
    // The quotes keep the blank after A.ZIP, and the rest of the subject field is zero-filled.
    EXPECT_EQ(b.substr(72, 22), std::string("/srv/files/A.ZIP \0", 18) + std::string(4, '\0'));
    EXPECT_EQ(b.substr(144, 20), std::string("16 Dec 95  09:05:07\0", 20));
    struct Word {
        size_t offset;
        int value;
    } words[] = {
        {164, 0}, {166, 100}, {168, 42}, {170, 12}, {172, 105},    {174, 250}, {176, 2},
        {178, 1}, {180, 5},   {182, 3},  {184, 0},  {186, 0x0403}, {188, 0},
    };
    // The expected words follow the header layout. The attribute word at 186 is private 0x0001,
    // crash 0x0002 and the given 0x0400, which adds up to 0x0403.
    for (const Word& w : words) EXPECT_EQ(word_at(b, w.offset), w.value) << "offset " << w.offset;
    EXPECT_EQ(b.substr(190), std::string("\x01"
                                         "FLAGS KFS\rHello\r\r\0",
                                         19));
}

// Each case gets its own TempDir, so an empty out directory proves that this case wrote nothing.
TEST(Mkmsg, RefusesDescriptionsItCannotWriteFaithfully) {
    // The shared head has no dest line, so each case adds one or leaves it out on purpose.
    const std::string head = "message 1.MSG\nfrom A\nto B\norig 2:250/1\n";
    struct Case {
        const char* why;
        std::string text;
    } cases[] = {
        {"no destination", head + "subject x\n"},
        {"address with junk", head + "dest 2:250/1x\n"},
        // A good message before the bad one is not written either.
        {"subject too long", "message 0.MSG\norig 2:250/1\ndest 2:250/2\n" + head +
                                 "dest 2:250/2\nsubject " + std::string(72, 'S') + "\n"},
        {"unknown attribute", head + "dest 2:250/2\nattr urgent\n"},
        {"unknown key", head + "dest 2:250/2\ncolour red\n"},
        {"short date", head + "dest 2:250/2\ndate 16 Dec 95\n"},
        {"unset variable", head + "dest 2:250/2\nsubject ${MKMSG_UNSET_VARIABLE}\n"},
        {"line before a message", "from A\n" + head + "dest 2:250/2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        ProcessResult r = mkmsg(dir, c.text);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(list_dir(dir.file("out")), std::vector<std::string>());
    }
}
