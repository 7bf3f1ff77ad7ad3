// Message entry end to end under scripted keys: the packet bytes for a
// message within a zone, across zones, to and from a point, the flavour's
// packet, the AdeptXBBS layout, the Save question, and a message that
// cannot be packed being kept in a named file rather than lost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interactive/screens.h"
#include "platform/sys.h"
#include "support/ftn_files.h"
#include "tests/interactive/screen_fixture.h"

namespace {

time_t test_clock() { return 820573507; }   // 2 January 1996 09:05:07 UTC

class MessageEntryTest : public ScreenTest {
protected:
    std::string scratch;

    void SetUp() override {
        ScreenTest::SetUp();
        use_clock(test_clock);
        scratch = dir.file("tmp");
        make_dir(scratch);
        setenv("TMPDIR", scratch.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        ScreenTest::TearDown();
    }
    void set_system(const std::vector<const char*>& addresses) {
        alist_destroy(config.system);
        config.system = alist_create();
        for (const char* text : addresses) {
            FtnAddress a{};
            addr_parse(text, &a);
            alist_add(config.system, &a, 0);
        }
    }
    // Scripts the whole dialog: address (the nodelist does not know it, so
    // "y" confirms), name, subject, flavour hot key, text lines, Save key.
    static void script(const char* address, char flavour, std::vector<const char*> body,
                       uint16_t save = 'Y') {
        type(address);
        keys({KEY_ENTER});
        type("y");
        type("Bob");
        keys({KEY_ENTER});
        type("Greetings");
        keys({KEY_ENTER});
        type(std::string(1, flavour).c_str());
        for (size_t i = 0; i < body.size(); ++i) {
            type(body[i]);
            if (i + 1 < body.size()) keys({KEY_ENTER});
        }
        keys({KEY_ESC});
        keys({save});
    }
    static MailPacket packet_at(const std::string& path) {
        MailPacket p;
        EXPECT_TRUE(parse_packet(read_file(path), p)) << path;
        return p;
    }
};

TEST_F(MessageEntryTest, PacketBytesWithinZoneAcrossZonesAndToPoints) {
    make_dir(outbound + "/00FA0064.PNT");
    make_dir(outbound + ".001");
    add_zone(1);
    const struct {
        std::vector<const char*> system;
        const char* to;
        const char* packet;   // under the outbound base
        std::vector<std::string> kludges;
        int orig_net, orig_node;
    } cases[] = {
        {{"2:250/1@fidonet"}, "2:250/100@fidonet", "/00FA0064.OUT", {}, 250, 1},
        {{"2:250/1@fidonet"}, "1:105/42@fidonet", ".001/0069002A.OUT",
         {"INTL 1:105/42 2:250/1"}, 250, 1},
        {{"2:250/1@fidonet", "1:105/1@fidonet"}, "1:105/42@fidonet", ".001/0069002A.OUT", {}, 105, 1},
        {{"2:250/1@fidonet"}, "2:250/100.5@fidonet", "/00FA0064.PNT/00000005.OUT", {"TOPT 5"}, 250, 1},
        {{"2:250/1.7@fidonet"}, "2:250/100@fidonet", "/00FA0064.OUT", {"FMPT 7"}, 250, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        set_system(c.system);
        std::string path = outbound + c.packet;
        remove(path.c_str());
        con_headless_clear();
        script(c.to, 'N', {"Hello there", "Second line"});
        message_entry();
        EXPECT_EQ(pending(), 0u);
        MailPacket p = packet_at(path);
        ASSERT_EQ(p.messages.size(), 1u);
        const PackedMessage& m = p.messages[0];
        EXPECT_EQ(m.to, "Bob");
        EXPECT_EQ(m.from, "Sam Sysop");
        EXPECT_EQ(m.subject, "Greetings");
        EXPECT_EQ(m.date, "02 Jan 96  09:05:07");
        EXPECT_EQ(m.attribute, 0x0001);
        EXPECT_EQ(m.orig_net, c.orig_net);
        EXPECT_EQ(m.orig_node, c.orig_node);
        std::vector<std::string> kludges = kludge_lines(m.text);
        ASSERT_FALSE(kludges.empty());
        EXPECT_EQ(kludges.back().rfind("Via Pelto ", 0), 0u) << kludges.back();
        kludges.pop_back();
        EXPECT_EQ(kludges, c.kludges);
        std::vector<std::string> body = body_lines(m.text);
        std::vector<std::string> expected = {"Hello there", "Second line", "",
                                             "--- Pelto V3.01P"};
        EXPECT_EQ(body, expected);
        EXPECT_TRUE(list_dir(scratch).empty());   // the scratch file is gone
    }
}

TEST_F(MessageEntryTest, FlavourChoosesThePacketAndASecondMessageIsAppended) {
    for (int i = 0; i < 2; ++i) {
        script("2:250/100@fidonet", 'C', {i == 0 ? "first" : "second"});
        message_entry();
    }
    MailPacket p = packet_at(outbound + "/00FA0064.CUT");
    ASSERT_EQ(p.messages.size(), 2u);
    EXPECT_EQ(body_lines(p.messages[1].text)[0], "second");
    EXPECT_FALSE(file_exists(outbound + "/00FA0064.OUT"));
}

TEST_F(MessageEntryTest, AdeptLayoutWritesThePacketAndTheFlowFileOfTheFlavour) {
    std::string adept = dir.file("adept");
    make_dir(adept);
    config.adept = 1;
    snprintf(config.adept_outbound, sizeof config.adept_outbound, "%s", adept.c_str());
    script("2:250/100@fidonet", 'H', {"text"});
    message_entry();
    EXPECT_EQ(packet_at(adept + "/P.2.250.100.0.fidonet").messages.size(), 1u);
    ASSERT_TRUE(file_exists(adept + "/H.2.250.100.0.fidonet"));
    EXPECT_EQ(read_file(adept + "/H.2.250.100.0.fidonet"), "");
}

TEST_F(MessageEntryTest, EditorHeaderAndNoOrEscAtTheQuestionWriteNothing) {
    const uint16_t answers[] = {'N', KEY_ESC};
    for (uint16_t answer : answers) {
        con_headless_clear();
        type("2:250/100@fidonet");
        keys({KEY_ENTER});
        type("y");
        type("Bob");
        keys({KEY_ENTER});
        type("Greetings");
        keys({KEY_ENTER, 'N'});
        type("text");
        snapshot();
        keys({KEY_ESC});
        snapshot();
        keys({answer});
        message_entry();
        ASSERT_EQ(con_headless_snapshots(), 2u);
        EXPECT_EQ(shot_text(0, 1, 1, 50), "To      : Bob, Unknown (2:250/100.0@fidonet)      ");
        EXPECT_EQ(shot_text(0, 2, 11, 9), "Greetings");
        EXPECT_EQ(shot_text(0, 4, 0, 16), "\xC4\xC4 Esc to Exit \xC4");
        EXPECT_EQ(shot_text(0, 5, 0, 5), "text ");
        EXPECT_EQ(shot_find(1, " Save Message ? :  Yes   No "), 12);
        EXPECT_TRUE(list_dir(outbound).empty());
    }
}

TEST_F(MessageEntryTest, AMessageThatCannotBePackedIsKeptInANamedFile) {
    char old_cwd[512];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    std::string work = dir.file("work");
    make_dir(work);
    ASSERT_EQ(chdir(work.c_str()), 0);
    // A directory where the packet should be: the packet cannot be written.
    make_dir(outbound + "/00FA0064.OUT");
    // And a point whose point directory is missing.
    const struct { const char* to; const char* says; } cases[] = {
        {"2:250/100@fidonet", " Can't write 00FA0064.OUT: "},
        {"2:250/200.3@fidonet", " Unable to open outbound directory for msg!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        for (const std::string& name : list_dir(work)) remove((work + "/" + name).c_str());
        con_headless_clear();
        script(c.to, 'N', {"Precious words"});
        snapshot();
        keys({KEY_ENTER});
        snapshot();
        keys({KEY_ENTER});
        message_entry();
        EXPECT_EQ(pending(), 0u);
        std::vector<std::string> kept = list_dir(work);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0], "unsent-19960102-090507.txt");
        std::string text = read_file(work + "/" + kept[0]);
        EXPECT_NE(text.find("Subject: Greetings"), std::string::npos);
        EXPECT_NE(text.find("Precious words\n"), std::string::npos);
        EXPECT_GE(shot_find(0, c.says), 0);
        bool named = false;
        for (size_t i = 0; i < con_headless_snapshots(); ++i)
            named = named || shot_find(i, "Message kept in " + work + "/" + kept[0]) >= 0;
        EXPECT_TRUE(named);
    }
    ASSERT_EQ(chdir(old_cwd), 0);
}

}  // namespace
