// mkconfig, the writer of the sample system's binary configuration: what it
// takes, and values it refuses (with the line number, writing nothing)
// rather than store something else than the text says.
#include <gtest/gtest.h>

#include "common/config.h"
#include "support/test_support.h"

namespace {

const char kGood[] =
    "nodelist = nodes   # comment\n"
    "operator = Demo Sysop\n"
    "domain = out fidonet NODEX 2\n"
    "system = 2:250/100@fidonet\n"
    "system = 2:250/100.1\n"
    "netmail_to = 2:251/*\n"
    "files_from = 1:*\n";

ProcessResult mkconfig(const TempDir& dir, const std::string& text) {
    write_file(dir.file("in.conf"), text);
    return run_program(program_path("mkconfig"), {dir.file("in.conf"), dir.file("pelto.cfg")},
                       dir.path);
}

}  // namespace

TEST(Mkconfig, WritesWhatTheTextSays) {
    TempDir dir;
    ProcessResult r = mkconfig(dir, kGood);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS];
    ASSERT_EQ(cfg_read(&config, colours, dir.file("pelto.cfg").c_str()), CFG_OK);
    EXPECT_STREQ(config.nodelist_dir, "nodes");
    EXPECT_STREQ(config.operator_name, "Demo Sysop");
    ASSERT_NE(config.domains, nullptr);
    EXPECT_STREQ(config.domains->nodelist, "NODEX");
    FtnAddress a;
    ASSERT_NE(alist_at(config.system, 1, &a), nullptr);
    EXPECT_EQ(a.point, 1);
    ASSERT_NE(alist_first(config.files_from, &a), nullptr);
    EXPECT_EQ(a.net, -1);
    cfg_free(&config);
}

TEST(Mkconfig, RefusesBadAddressesAndOverLongValuesWithTheLineNumber) {
    struct Case {
        std::string line;
        const char* why;
    };
    const Case cases[] = {
        {"system = 2:*", "a pattern where one system is needed"},
        {"system = 2:250/100.*", "a pattern where one system is needed"},
        {"system = :/.", "not an address"},
        {"system = 2:250/100 junk", "text after the address"},
        {"system = 2:250/100@FidoNet", "domain not 1 to 10 lower-case letters"},
        {"system = 0:250/100", "zone 0"},
        {"netmail_to = 2:99999/1", "number out of range"},
        {"files_to = 2:250", "not an address"},
        {"operator = " + std::string(40, 'x'), "value longer than its field"},
        {"matrix = /" + std::string(200, 'm'), "value longer than its field"},
        {"domain = out fidonet NODELISTS 2", "value longer than its field"},
        {"domain = out fido/net NODEX 2", "name not letters, digits, - and _"},
        {"domain = out fidonet NODEX 2 extra", "not OUTBOUND NAME NODELIST ZONE"},
        {"domain = out fidonet NODEX 0", "zone not a number from 1 to 32767"},
        {"adept = maybe", "not yes or no"},
        {"switches = 1G", "not a hexadecimal number up to FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        ProcessResult r = mkconfig(dir, std::string(kGood) + c.line + "\n");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(dir.file("in.conf") + ":8: " + c.why + ": "), std::string::npos)
            << r.err;
        EXPECT_FALSE(file_exists(dir.file("pelto.cfg")));
    }
}
