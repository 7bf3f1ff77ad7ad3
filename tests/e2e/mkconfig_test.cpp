// mkconfig, the configuration as text both ways: -d prints a binary file in
// the text form that mkconfig reads, and reading that text gives back the
// same bytes, whatever the file holds.
#include <gtest/gtest.h>

#include <string>

#include "config_editor/config_image.h"
#include "support/test_support.h"

namespace {

ProcessResult mkconfig(const TempDir& dir, const std::vector<std::string>& args) {
    return run_program(program_path("mkconfig"), args, dir.path);
}

// Prints `cfg` as text, compiles the text again and expects the same bytes;
// the text of the copy is the same text too.
void expect_round_trip(const TempDir& dir, const std::string& cfg) {
    ProcessResult text = mkconfig(dir, {"-d", cfg});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    write_file(dir.file("copy.conf"), text.out);
    ProcessResult back = mkconfig(dir, {"copy.conf", "copy.cfg"});
    ASSERT_EQ(back.exit_code, 0) << back.err << text.out;
    EXPECT_EQ(read_file(dir.file("copy.cfg")), read_file(cfg)) << text.out;
    ProcessResult again = mkconfig(dir, {"-d", "copy.cfg"});
    EXPECT_EQ(again.out.substr(again.out.find('\n')), text.out.substr(text.out.find('\n')));
}

}  // namespace

TEST(Mkconfig, TheSampleConfigurationRoundTrips) {
    TempDir dir;
    ProcessResult made =
        mkconfig(dir, {std::string(PELTO_SOURCE_DIR) + "/examples/pelto.conf", "pelto.cfg"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    expect_round_trip(dir, dir.file("pelto.cfg"));
    ProcessResult text = mkconfig(dir, {"-d", "pelto.cfg"});
    for (const char* line : {"operator       = Demo Sysop\n", "switches       = 01FE\n",
                             "domain = othernet othernet OTHERNET 21\n", "netmail_to = 2:251/*\n",
                             "colour = 40 113    # Outbound Areas: Selection Bar\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line;
}

TEST(Mkconfig, EveryValueAFileCanHoldRoundTrips) {
    ConfigImage image;
    image.matrix = " /srv/ftn/net mail#1 ";      // blanks at the ends, a comment sign
    image.nodelist = "C:\\NODELIST\\\"x\"";      // backslashes and quotes
    image.adept_outbound = "/srv/\x8E\x99\x01";  // CP437 letters, a control byte
    image.sysop = "S\xF6ren \"Sysop\"";
    image.log = "";
    image.pack_arcmail = 2;  // bytes other than yes and no
    image.adept = 1;
    image.sort = 'T';
    image.switches = 0x8123;
    for (int i = 0; i < 52; ++i) image.colours[i] = static_cast<uint8_t>(200 + i);
    image.domains = {{"/srv/out", "fidonet", "NODEX", 2}, {"", "x#y", "", -1}};
    image.lists[IMAGE_SYSTEM] = {
        {2, 250, 100, 0, "fidonet"},
        {2, 250, 100, 0, "othernet"},  // same node, two domains
        {2, 250, 100, 1, "FidoNet"},   // a domain the parser refuses
        {3, -1, 5, 7, ""},             // not a wildcard run
        {4, 1, 2, 3, "averylongdomainname.with.dots and blank"},
    };
    image.lists[IMAGE_NETMAIL_TO] = {{1, -1, -1, -1, ""}, {2, 250, -1, -1, "fidonet"}};
    image.lists[IMAGE_FILES_FROM] = {{2, 250, 100, -1, ""}};
    TempDir dir;
    write_file(dir.file("odd.cfg"), image.bytes());
    expect_round_trip(dir, dir.file("odd.cfg"));
}

TEST(Mkconfig, RefusesWhatItCannotReadFaithfully) {
    TempDir dir;
    struct Case {
        const char* why;
        const char* line;
    } cases[] = {
        {"unknown key", "colour_scheme = blue"},
        {"no equals sign", "matrix netmail"},
        {"switch word", "adept = maybe"},
        {"sort of two letters", "sort = NT"},
        {"path too long",
         "matrix = /aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"domain name too long", "domain = out averylongname NODEX 2"},
        {"domain without zone", "domain = out fidonet NODEX"},
        {"zone out of range", "domain = out fidonet NODEX 40000"},
        {"address", "system = 250/100"},
        {"address with a stray word", "system = 2:250/100 fidonet extra"},
        {"colour slot", "colour = 52 3"},
        {"unterminated quote", "operator = \"Joe"},
        {"bad escape", "operator = \"Jo\\qe\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(dir.file("bad.conf"), std::string("matrix = netmail\n") + c.line + "\n");
        ProcessResult r = mkconfig(dir, {"bad.conf", "out.cfg"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, std::string("bad.conf:2: cannot use: ") + c.line + "\n");
        EXPECT_FALSE(file_exists(dir.file("out.cfg")));
    }

    ProcessResult missing = mkconfig(dir, {"-d", "none.cfg"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "mkconfig: cannot open none.cfg: No such file or directory\n");
    std::string foreign = ConfigImage().bytes();
    foreign[1] = 13;
    write_file(dir.file("old.cfg"), foreign);
    ProcessResult old = mkconfig(dir, {"-d", "old.cfg"});
    EXPECT_EQ(old.exit_code, 1);
    EXPECT_EQ(old.err, "mkconfig: old.cfg: not a configuration file of this version\n");
    EXPECT_EQ(old.out, "");
}
