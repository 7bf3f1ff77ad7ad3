// The sample system of `make demo`: tools/demo.sh lays it out from
// examples/ and runs plnode, `pelto pack` and `pelto schedule` on it. The
// checks below hold whatever the time of day, so they leave alone what the
// route file's timed sections do.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace {

std::string source(const std::string& name) { return std::string(PELTO_SOURCE_DIR) + "/" + name; }

std::multiset<std::string> lines_of(const std::string& text, char end = '\n') {
    std::multiset<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line, end)) out.insert(line);
    return out;
}

// The texts after "Packed message for " in the log.
std::multiset<std::string> packed_for(const std::string& log) {
    std::multiset<std::string> out;
    const std::string mark = "Packed message for ";
    for (const std::string& line : lines_of(log)) {
        size_t at = line.find(mark);
        if (at != std::string::npos) out.insert(line.substr(at + mark.size()));
    }
    return out;
}

}  // namespace

TEST(SampleSystem, DemoLaysOutAndPacksEveryCaseOfTheNetmailDescription) {
    // demo.sh takes the build directory relative to the source tree.
    std::string build = std::filesystem::relative(PELTO_BUILD_DIR, PELTO_SOURCE_DIR).string();
    ProcessResult r = run_program("/bin/sh", {"tools/demo.sh", build}, PELTO_SOURCE_DIR, "", 120);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string demo = std::string(PELTO_BUILD_DIR) + "/demo";
    // It ends with the command that opens the manager there.
    const std::string last = "\n    cd " + build + "/demo && ../pelto\n";
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << r.out;

    // Both nodelists compile without a skipped line, and plnode indexes them.
    EXPECT_EQ(r.out.find("skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fidonet Nodelist compiled."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("othernet Nodelist compiled."), std::string::npos) << r.out;
    for (const char* index : {"/nodelist/NODEX.plt", "/nodelist/OTHERNET.plt"}) {
        std::string bytes = read_file(demo + index);
        EXPECT_TRUE(!bytes.empty() && bytes.size() % 12 == 0) << index << ": " << bytes.size();
    }

    // Every message that leaves is packed once, for the destination the
    // description names; the others stay as they were written.
    std::string log = read_file(demo + "/pelto.log");
    EXPECT_NE(log.find("18 Matrix messages packed"), std::string::npos) << log;
    EXPECT_EQ(packed_for(log),
              std::multiset<std::string>({"2:250/1.0", "2:250/200.0", "2:251/5.0", "2:251/1.0",
                                          "2:250/200.0", "2:250/200.0", "2:251/1.0", "2:250/1.0",
                                          "2:251/5.0", "2:250/200.0", "2:250/200.5", "2:251/5.3",
                                          "1:105/1.0", "21:1/1.0@othernet", "21:1/200.0@othernet",
                                          "2:250/1.0", "2:280/1.0", "2:252/1.0"}));
    TempDir fresh;
    ProcessResult m = run_program(program_path("mkmsg"),
                                  {source("examples/netmail.txt"), fresh.path}, PELTO_SOURCE_DIR);
    ASSERT_EQ(m.exit_code, 0) << m.err;
    const std::set<std::string> untouched = {"10.MSG", "12.MSG", "13.MSG", "20.MSG", "21.MSG"};
    for (const std::string& name : list_dir(fresh.path)) {
        SCOPED_TRACE(name);
        std::string written = read_file(fresh.file(name));
        std::string now = read_file(demo + "/netmail/" + name);
        if (name == "19.MSG") {
            EXPECT_FALSE(file_exists(demo + "/netmail/" + name)) << "kill/sent message kept";
        } else if (untouched.count(name)) {
            EXPECT_EQ(now, written);
        } else {
            // Marked sent: only the attribute word changes (the flavour bits
            // as the packer read them, plus sent).
            ASSERT_EQ(now.size(), written.size());
            EXPECT_TRUE(now[186] & 0x08) << "not marked sent";
            EXPECT_EQ(now.substr(0, 186), written.substr(0, 186));
            EXPECT_EQ(now.substr(188), written.substr(188));
        }
    }

    // Outbound files of the cases the route file leaves alone at any time.
    const std::string out = demo + "/outbound/";
    EXPECT_TRUE(file_exists(out + "00FA00C8.PNT/00000005.OUT"));
    EXPECT_TRUE(file_exists(demo + "/outbound.001/00690001.OUT"));
    EXPECT_TRUE(file_exists(demo + "/othernet.015/00010001.OUT"));
    EXPECT_TRUE(file_exists(demo + "/othernet.015/000100C8.HUT") ||
                file_exists(demo + "/othernet.015/000100C8.CUT"));
    EXPECT_TRUE(file_exists(out + "00FC0001.NUT"));
    EXPECT_EQ(read_file(out + "01180001.CLO"), "files/0000FFFF.MO0\n");
    for (const std::string& name : list_dir(demo + "/outbound")) {
        if (name.rfind("01180001.", 0) == 0) {
            EXPECT_EQ(name, "01180001.CLO") << "ArcMail's message was packed";
        }
    }
    EXPECT_EQ(read_file(out + "00FA00C8.CLO"), "^files/NODEDIFF.A50\n");
    EXPECT_EQ(lines_of(read_file(out + "00FA00C8.FLO")),
              std::multiset<std::string>({"files/TRANSIT.ZIP", "#files/NEWS.TXT"}));
    EXPECT_EQ(read_file(out + "00FA0001.REQ"), "FILES.LST\r\nNEWFILES.ZIP\r\n");

    // The GLOBAL section, once per run (pack and schedule): a poll of the
    // one node without mail, and the held file list for nets 251 and 252.
    ASSERT_TRUE(file_exists(out + "00FA00C9.CLO"));
    EXPECT_EQ(read_file(out + "00FA00C9.CLO"), "");
    for (const char* held : {"00FB0001.HLO", "00FC0001.HLO"})
        EXPECT_EQ(read_file(out + held), "files/FILES.BBS\nfiles/FILES.BBS\n") << held;
    EXPECT_NE(log.find("Processing route file route.cfg"), std::string::npos);
}
