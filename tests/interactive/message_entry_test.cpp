// Message entry end to end under scripted keys: the packet bytes for a
// message within a zone, across zones, to and from a point, the flavour's
// packet, the AdeptXBBS layout, the Save question, and a message that
// cannot be packed being kept in a named file rather than lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/version.h"
#include "interactive/screens.h"
#include "platform/sys.h"
#include "support/ftn_files.h"
#include "tests/interactive/screen_fixture.h"

namespace {

time_t test_clock() { return 820573507; }  // 2 January 1996 09:05:07 UTC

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
    // Scripts the dialog up to the editor with the name, the subject and
    // the text typed as UTF-8: address (unlisted: "y" confirms), Normal.
    static void unicode_header(const std::string& to, const std::string& subject,
                               const std::string& typed) {
        con_headless_clear();
        type("2:250/100@fidonet");
        keys({KEY_ENTER});
        type("y");
        con_headless_push_utf8(to.c_str());
        keys({KEY_ENTER});
        con_headless_push_utf8(subject.c_str());
        keys({KEY_ENTER, 'N'});
        con_headless_push_utf8(typed.c_str());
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
        const char* packet;  // under the outbound base
        std::vector<std::string> kludges;
        int orig_net, orig_node;
    } cases[] = {
        {{"2:250/1@fidonet"}, "2:250/100@fidonet", "/00FA0064.OUT", {}, 250, 1},
        {{"2:250/1@fidonet"},
         "1:105/42@fidonet",
         ".001/0069002A.OUT",
         {"INTL 1:105/42 2:250/1"},
         250,
         1},
        {{"2:250/1@fidonet", "1:105/1@fidonet"},
         "1:105/42@fidonet",
         ".001/0069002A.OUT",
         {},
         105,
         1},
        {{"2:250/1@fidonet"},
         "2:250/100.5@fidonet",
         "/00FA0064.PNT/00000005.OUT",
         {"TOPT 5"},
         250,
         1},
        {{"2:250/1.7@fidonet"}, "2:250/100@fidonet", "/00FA0064.OUT", {"FMPT 7"}, 250, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        set_system(c.system);
        std::string path = outbound + c.packet;
        remove(path.c_str());
        con_headless_clear();
        script(c.to, 'N', {"Hello there", "Second line"});
        message_entry(session);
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
        std::vector<std::string> expected = {"Hello there", "Second line", "", "--- Pelto V3.01P"};
        EXPECT_EQ(body, expected);
        EXPECT_TRUE(list_dir(scratch).empty());  // the scratch file is gone
    }
}

// Name, subject and text typed in UTF-8, as a terminal sends them, go into
// the packet in the first set that holds the whole message: CP437 without
// a kludge, CP866 for Cyrillic, else UTF-8, each named by its CHRS kludge.
TEST_F(MessageEntryTest, TypedTextIsWrittenInTheSetThatHoldsIt) {
    const std::string ivan = "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd";                    // Иван
    const std::string privet = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";  // Привет
    const std::string ivan866 = "\x88\xa2\xa0\xad", privet866 = "\x8f\xe0\xa8\xa2\xa5\xe2";
    const std::string euro = "\xe2\x82\xac";
    const struct {
        const char* what;
        std::string to, subject, typed;  // UTF-8
        const char* chrs;                // "" for none
        std::string to_bytes, subject_bytes, body;
    } cases[] = {
        {"CP437 holds it", "Bob", "Caf\xc3\xa9", "Caf\xc3\xa9 \xe2\x94\x80", "", "Bob", "Caf\x82",
         "Caf\x82 \xc4"},
        {"Cyrillic: CP866", ivan, privet, privet + ", \xd0\xbc\xd0\xb8\xd1\x80", "CP866 2", ivan866,
         privet866, privet866 + ", \xac\xa8\xe0"},
        {"Cyrillic, and the euro sign in the text: UTF-8", ivan, privet, privet + " " + euro,
         "UTF-8 4", ivan, privet, privet + " " + euro},
        {"Cyrillic, and the euro sign in the name: UTF-8", ivan + euro, privet, privet, "UTF-8 4",
         ivan + euro, privet, privet},
        {"a subject CP866 lacks and Cyrillic text: UTF-8", "Bob",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         "\xd0\x96", "UTF-8 4", "Bob",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         "\xd0\x96"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = outbound + "/00FA0064.OUT";
        remove(path.c_str());
        unicode_header(c.to, c.subject, c.typed);
        snapshot();
        keys({KEY_ESC, 'Y'});
        message_entry(session);
        EXPECT_EQ(pending(), 0u);
        EXPECT_EQ(con_headless_bells(), 0);
        // The editor shows what was typed, its header too.
        EXPECT_EQ(shot_utf8(0, 1, 11, static_cast<int>(utf8_length(c.to)) + 10),
                  c.to + ", Unknown ");
        EXPECT_EQ(shot_utf8(0, 2, 11, static_cast<int>(utf8_length(c.subject))), c.subject);
        EXPECT_EQ(shot_utf8(0, 5, 0, static_cast<int>(utf8_length(c.typed))), c.typed);

        MailPacket p = packet_at(path);
        ASSERT_EQ(p.messages.size(), 1u);
        const PackedMessage& m = p.messages[0];
        bool found = false;
        EXPECT_EQ(kludge_value(m.text, "CHRS", &found), c.chrs);
        EXPECT_EQ(found, c.chrs[0] != '\0');
        EXPECT_EQ(m.to, c.to_bytes);
        EXPECT_EQ(m.subject, c.subject_bytes);
        EXPECT_EQ(m.from, "Sam Sysop");
        std::vector<std::string> body = body_lines(m.text);
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body[0], c.body);
    }
}

// A character no set carries (one no cell can show: a double-width
// ideograph, a combining mark) is refused as it is typed, with the bell,
// in the name, the subject and the text alike; the rest is kept.
TEST_F(MessageEntryTest, CharactersNoCellCanShowAreRefusedAloud) {
    type("2:250/100@fidonet");
    keys({KEY_ENTER});
    type("y");
    con_headless_push_utf8(
        "Bo\xe4\xb8\xad"
        "b");
    snapshot();
    keys({KEY_ENTER});
    con_headless_push_utf8("Hi\xcc\x81");
    keys({KEY_ENTER, 'N'});
    con_headless_push_utf8(
        "a\xe4\xb8\xad"
        "b\xcc\x81"
        "c");
    keys({KEY_ESC, 'Y'});
    message_entry(session);
    EXPECT_EQ(con_headless_bells(), 4);
    // The field as it was, the fill after it.
    EXPECT_GE(shot_find(0, " To Name             : Bob\xB1\xB1"), 0);
    MailPacket p = packet_at(outbound + "/00FA0064.OUT");
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].to, "Bob");
    EXPECT_EQ(p.messages[0].subject, "Hi");
    EXPECT_EQ(body_lines(p.messages[0].text)[0], "abc");
    EXPECT_EQ(kludge_value(p.messages[0].text, "CHRS"), "");
}

// The header holds 36 bytes for the name and 72 for the subject, each with
// its NUL. A character after which either would not fit in the message's
// set is refused as it is typed, never cut afterwards (nor inside a UTF-8
// sequence): in the form, and in the text when it would take the message
// into UTF-8 while the subject is longer than UTF-8 leaves room for.
TEST_F(MessageEntryTest, HeaderStringsStayWithinTheirBytesInTheSet) {
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string zhe = "\xd0\x96", zhe866 = "\x86", euro = "\xe2\x82\xac";
    const std::string shade = "\xe2\x96\x91", e_acute = "\xc3\xa9";  // ░ (both sets), é
    const struct {
        const char* what;
        std::string to, subject, typed;  // UTF-8
        std::string after_backspace;     // typed after a Backspace, if any
        int bells;
        const char* chrs;
        std::string to_bytes, subject_bytes, body;
    } cases[] = {
        // 11 euro signs and "ab": 35 bytes; the 12th sign and "c" do not fit.
        // In UTF-8 a subject holds 35 Cyrillic letters (70 bytes), not 36.
        {"UTF-8", times(euro, 12) + "abc", times(zhe, 36), "x", "", 3, "UTF-8 4",
         times(euro, 11) + "ab", times(zhe, 35), "x"},
        // CP866 holds 40 letters in 40 bytes: the euro sign in the text would
        // need UTF-8 (80 bytes) and is refused; Cyrillic text is taken.
        {"CP866", "Bob", times(zhe, 40), zhe + euro + zhe, "", 1, "CP866 2", "Bob",
         times(zhe866, 40), zhe866 + zhe866},
        {"the subject alone: CP866", "Bob", times(zhe, 40) + euro, "x", "", 1, "CP866 2", "Bob",
         times(zhe866, 40), "x"},
        // A subject both one-byte sets hold: after "é" (CP437) "Ж" would
        // need UTF-8 and is refused; once "é" is gone, "Ж" is taken (CP866).
        {"a deleted character frees a set", "Bob", times(shade, 30), e_acute + zhe, zhe, 1,
         "CP866 2", "Bob", times("\xb0", 30), zhe866},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = outbound + "/00FA0064.OUT";
        remove(path.c_str());
        unicode_header(c.to, c.subject, c.typed);
        if (!c.after_backspace.empty()) {
            keys({KEY_BACKSPACE});
            con_headless_push_utf8(c.after_backspace.c_str());
        }
        keys({KEY_ESC, 'Y'});
        message_entry(session);
        EXPECT_EQ(pending(), 0u);
        EXPECT_EQ(con_headless_bells(), c.bells);
        MailPacket p = packet_at(path);
        ASSERT_EQ(p.messages.size(), 1u);
        const PackedMessage& m = p.messages[0];
        EXPECT_EQ(kludge_value(m.text, "CHRS"), c.chrs);
        EXPECT_EQ(m.to, c.to_bytes);
        EXPECT_EQ(m.subject, c.subject_bytes);
        EXPECT_EQ(body_lines(m.text)[0], c.body);
    }
}

TEST_F(MessageEntryTest, FlavourChoosesThePacketAndASecondMessageIsAppended) {
    for (int i = 0; i < 2; ++i) {
        script("2:250/100@fidonet", 'C', {i == 0 ? "first" : "second"});
        message_entry(session);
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
    message_entry(session);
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
        message_entry(session);
        ASSERT_EQ(con_headless_snapshots(), 2u);
        EXPECT_EQ(shot_text(0, 1, 1, 50), "To      : Bob, Unknown (2:250/100.0@fidonet)      ");
        EXPECT_EQ(shot_text(0, 2, 11, 9), "Greetings");
        EXPECT_EQ(shot_text(0, 4, 0, 26), "\xC4\xC4 F10 Save  Esc to Exit \xC4");
        EXPECT_EQ(shot_text(0, 5, 0, 5), "text ");
        EXPECT_EQ(shot_find(1, " Save Message ? :  Yes   No "), 12);
        EXPECT_TRUE(list_dir(outbound).empty());
    }
}

// F10 accepts the form from its first field and saves from the editor at
// once: no question follows (a question would read the empty key queue's
// Esc and throw the text away).
TEST_F(MessageEntryTest, F10AcceptsTheFormAndSavesFromTheEditor) {
    type("2:250/100@fidonet");
    keys({KEY_ENTER});
    type("y");
    type("Bob");
    snapshot();
    keys({KEY_F10});
    type("N");
    type("typed text");
    keys({KEY_F10});
    message_entry(session);
    EXPECT_EQ(pending(), 0u);
    EXPECT_NE(shot_find(0, "\xB5 ^Enter/F10 Accept  Esc Cancel \xC6"), -1);
    MailPacket p = packet_at(outbound + "/00FA0064.OUT");
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].to, "Bob");
    EXPECT_EQ(p.messages[0].subject, "");
    EXPECT_EQ(body_lines(p.messages[0].text)[0], "typed text");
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
    const struct {
        const char* to;
        const char* says;
    } cases[] = {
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
        keys({key_for_char('n')});  // not back to the editor
        snapshot();
        keys({KEY_ENTER});
        message_entry(session);
        EXPECT_EQ(pending(), 0u);
        EXPECT_GE(shot_find(1, " Back to the editor? (Y/n) : "), 0);
        std::vector<std::string> kept = list_dir(work);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0], "unsent-19960102-090507.txt");
        struct stat st {};
        ASSERT_EQ(stat((work + "/" + kept[0]).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);  // a private letter stays private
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

// The kept file of a CP866 message is UTF-8 throughout, header lines and
// text alike, so that a terminal, `less` and an editor show it as typed;
// its CHRS kludge names the set the packet would have used.
TEST_F(MessageEntryTest, AKeptMessageIsUtf8Throughout) {
    char old_cwd[512];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    std::string work = dir.file("work");
    make_dir(work);
    ASSERT_EQ(chdir(work.c_str()), 0);
    make_dir(outbound + "/00FA0064.OUT");                         // the packet cannot be written
    const std::string ivan = "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd";  // Иван
    const std::string privet = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";  // Привет
    type("2:250/100@fidonet");
    keys({KEY_ENTER});
    type("y");
    con_headless_push_utf8(ivan.c_str());
    keys({KEY_ENTER});
    con_headless_push_utf8(privet.c_str());
    keys({KEY_ENTER, 'N'});
    con_headless_push_utf8((privet + ", \xd0\xbc\xd0\xb8\xd1\x80").c_str());
    keys({KEY_ESC, 'Y', KEY_ENTER, key_for_char('n'), KEY_ENTER});
    message_entry(session);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(read_file(work + "/unsent-19960102-090507.txt"),
              "To: " + ivan + ", 2:250/100.0@fidonet\nSubject: " + privet +
                  "\n\n\001CHRS: CP866 2\n" + privet + ", \xd0\xbc\xd0\xb8\xd1\x80\n\n--- Pelto " +
                  pelto_version() + "\n");
    ASSERT_EQ(chdir(old_cwd), 0);
}

// Stops of a real process while its editor holds typed text: the child
// types a message and waits for the next key; the parent stops it as a
// user (Ctrl+C), the system (TERM) or a closed terminal (HUP) would.
int g_ready_fd = -1;
void tell_parent_and_wait() {
    if (con_headless_pending() != 0) return;
    if (write(g_ready_fd, "r", 1) != 1) _exit(90);
    for (;;) pause();  // the stop comes in here, as in a real key wait
}

TEST_F(MessageEntryTest, AStoppedProgramKeepsTheTextBeingTyped) {
    snprintf(config.log_file, sizeof config.log_file, "%s", dir.file("pelto.log").c_str());
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string work = dir.file("work" + std::to_string(sig));
        const std::string errors = dir.file("stderr" + std::to_string(sig));
        make_dir(work);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) < 0 || chdir(work.c_str()) != 0) _exit(91);
            close(ready[0]);
            g_ready_fd = ready[1];
            con_headless_clear();
            type("2:250/100@fidonet");
            keys({KEY_ENTER});
            type("yBob");
            keys({KEY_ENTER});
            type("Greetings");
            keys({KEY_ENTER, 'N'});
            type("Unsaved words");
            keys({KEY_ENTER});
            type("second line");
            con_headless_on_key(tell_parent_and_wait);
            message_entry(session);
            _exit(92);  // the editor never ends by itself here
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        ASSERT_EQ(kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);

        const std::string name = work + "/unsent-19960102-090507.txt";
        ASSERT_EQ(list_dir(work), std::vector<std::string>{"unsent-19960102-090507.txt"});
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string text = read_file(name);
        EXPECT_NE(text.find("To: Bob, 2:250/100.0@fidonet\nSubject: Greetings\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("\nUnsaved words\nsecond line\n"), std::string::npos) << text;
        EXPECT_EQ(read_file(errors), "\nPelto: Message being typed kept in " + name + "\n");
        EXPECT_NE(read_file(dir.file("pelto.log"))
                      .find("! 02 Jan 09:05:07 PELTO Message being typed kept in " + name + "\n"),
                  std::string::npos);
    }
}

// The disk is full when the message is saved: the operator goes back to
// the editor with the text as typed, makes room meanwhile, and saves again.
TEST_F(MessageEntryTest, AfterAFailedWriteTheEditorHasTheTextAgain) {
    fs_test_set_write_budget(0);
    con_headless_on_key([] {
        for (int row = 0; row < SCR_ROWS; ++row)
            if (scr_text(row).find("Back to the editor?") != std::string::npos)
                fs_test_set_write_budget(-1);
    });
    script("2:250/100@fidonet", 'N', {"Precious words"});
    snapshot();
    keys({KEY_ENTER, key_for_char('y')});
    snapshot();
    type("PS ");
    keys({KEY_ESC, 'Y'});
    message_entry(session);
    EXPECT_EQ(pending(), 0u);
    EXPECT_GE(shot_find(0, ": No space left on device "), 0);
    EXPECT_EQ(shot_text(1, 5, 0, 15), "Precious words ");  // the editor again, the text in it
    MailPacket p = packet_at(outbound + "/00FA0064.OUT");
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(body_lines(p.messages[0].text)[0], "PS Precious words");
    EXPECT_TRUE(list_dir(scratch).empty());
}

}  // namespace
