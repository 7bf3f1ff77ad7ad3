// mkconfig, the configuration as text both ways: -d prints a binary file in
// the text form that mkconfig reads, and reading that text gives back the
// same bytes, whatever the file holds.
#include <gtest/gtest.h>

#include <string>

#include "config_editor/config_image.h"
#include "support/test_support.h"

namespace {

// Runs mkconfig with the temporary directory as its working directory, so relative names such as
// copy.conf resolve inside it.
ProcessResult mkconfig(const TempDir& dir, const std::vector<std::string>& args) {
    return run_program(program_path("mkconfig"), args, dir.path);
}

// Prints `cfg` as text, compiles the text again and expects the same bytes;
// the text of the copy is the same text too.
void expect_round_trip(const TempDir& dir, const std::string& cfg) {
    // The round trip prints the file with -d, compiles that text into copy.cfg, and requires
    // copy.cfg to match the original byte for byte.
    ProcessResult text = mkconfig(dir, {"-d", cfg});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    write_file(dir.file("copy.conf"), text.out);
    ProcessResult back = mkconfig(dir, {"copy.conf", "copy.cfg"});
    ASSERT_EQ(back.exit_code, 0) << back.err << text.out;
    EXPECT_EQ(read_file(dir.file("copy.cfg")), read_file(cfg)) << text.out;
    ProcessResult again = mkconfig(dir, {"-d", "copy.cfg"});
    // The first line is left out of the comparison; all text from the first newline on must be
    // identical.
    EXPECT_EQ(again.out.substr(again.out.find('\n')), text.out.substr(text.out.find('\n')));
}

}  // namespace

// After the round trip, the checked lines pin the dump's exact format. These include the padding
// after each key, hexadecimal switches and a trailing comment on a colour line.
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

// The image deliberately holds values that a text form must quote or escape. These include blanks
// at both ends, '#', backslashes, quotes, high bytes, a control byte and an empty string.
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
    // This fills slots 0 to 51 with 200 to 251, which is the whole slot range the refusals below
    // accept.
    for (int i = 0; i < 52; ++i) image.colours[i] = static_cast<uint8_t>(200 + i);
    // The second domain has an empty outbound and nodelist, and its zone 32767 is the top of the
    // accepted zone range.
    image.domains = {{"/srv/out", "fidonet", "NODEX", 2}, {"", "x_y-2", "", 32767}};
    // Two of these entries use domains that "system = ...@domain" is refused for below. mkconfig
    // must therefore print them in some form it reads back unchanged.
    image.lists[IMAGE_SYSTEM] = {
        {2, 250, 100, 0, "fidonet"},
        {2, 250, 100, 0, "othernet"},  // same node, two domains
        {2, 250, 100, 1, "FidoNet"},   // a domain the parser refuses
        {4, 1, 2, 3, "averylongdomainname.with.dots and blank"},
    };
    // Fields of -1 make an address a pattern. The netmail and files lists keep such patterns,
    // while a system entry of this kind is refused.
    image.lists[IMAGE_NETMAIL_TO] = {{1, -1, -1, -1, ""}, {2, 250, -1, -1, "fidonet"}};
    image.lists[IMAGE_NETMAIL_FROM] = {{3, -1, 5, 7, ""}};  // not a wildcard run
    image.lists[IMAGE_FILES_FROM] = {{2, 250, 100, -1, ""}};
    TempDir dir;
    write_file(dir.file("odd.cfg"), image.bytes());
    expect_round_trip(dir, dir.file("odd.cfg"));
}

TEST(Mkconfig, RefusesWhatItCannotReadFaithfully) {
    TempDir dir;
    struct Case {
        const char* line;
        const char* why;
    } cases[] = {
        {"colour_scheme = blue", "unknown key"},
        {"matrix netmail", "not key = value"},
        {"adept = maybe", "not yes or no"},
        {"sort = NT", "not N or T"},
        {"matrix = "
         "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "value longer than its field"},
        {"domain = out averylongname NODEX 2", "value longer than its field"},
        {"domain = out fido/net NODEX 2", "name not letters, digits, - and _"},
        {"domain = out fidonet NODEX", "not OUTBOUND NAME NODELIST ZONE"},
        {"domain = out fidonet NODEX 2 extra", "not OUTBOUND NAME NODELIST ZONE"},
        {"domain = out fidonet NODEX 40000", "zone not a number from 1 to 32767"},
        {"domain = out fidonet NODEX 0", "zone not a number from 1 to 32767"},
        {"system = 250/100", "not an address"},
        {"system = 2:250/100 fidonet extra", "text after the address"},
        {"system = 2:250/100@FidoNet", "domain not 1 to 10 lower-case letters"},
        {"system = 2:*", "a pattern where one system is needed"},
        {"system = 3:-1/5.7", "a pattern where one system is needed"},
        {"netmail_to = 0:1/2", "zone 0"},
        {"netmail_to = 2:99999/1", "number out of range"},
        {"colour = 52 3", "not SLOT (0-51) ATTRIBUTE (0-255)"},
        {"switches = 1G", "not a hexadecimal number up to FFFF"},
        {"operator = \"Joe", "malformed quoted value"},
        {"operator = \"Jo\\qe\"", "malformed quoted value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The same bad.conf is overwritten for every case. Because out.cfg is checked to be
        // missing each time, output left behind by any case would fail every later one.
        write_file(dir.file("bad.conf"), std::string("matrix = netmail\n") + c.line + "\n");
        ProcessResult r = mkconfig(dir, {"bad.conf", "out.cfg"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, std::string("bad.conf:2: ") + c.why + ": " + c.line + "\n");
        EXPECT_FALSE(file_exists(dir.file("out.cfg")));
    }

    ProcessResult missing = mkconfig(dir, {"-d", "none.cfg"});
    EXPECT_EQ(missing.exit_code, 1);
    // The message carries the system's error text for a missing file.
    EXPECT_EQ(missing.err, "mkconfig: cannot open none.cfg: No such file or directory\n");
    // A default image with one byte changed must be refused as another version, with nothing
    // printed on stdout.
    std::string foreign = ConfigImage().bytes();
    foreign[1] = 13;
    write_file(dir.file("old.cfg"), foreign);
    ProcessResult old = mkconfig(dir, {"-d", "old.cfg"});
    EXPECT_EQ(old.exit_code, 1);
    EXPECT_EQ(old.err, "mkconfig: old.cfg: not a configuration file of this version\n");
    EXPECT_EQ(old.out, "");
    // Keeping only the first 1000 bytes of a default image cuts it inside the main record,
    // according to the expected message.
    write_file(dir.file("cut.cfg"), ConfigImage().bytes().substr(0, 1000));
    ProcessResult cut = mkconfig(dir, {"-d", "cut.cfg"});
    EXPECT_EQ(cut.exit_code, 1);
    EXPECT_EQ(cut.err, "mkconfig: cut.cfg: cut short in the main record\n");
    EXPECT_EQ(cut.out, "");
}
