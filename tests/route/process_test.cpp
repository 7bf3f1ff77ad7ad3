// `pelto schedule` as a process: every error in the route file ends the run
// with exit code 2, the error lines on the console and in the log.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "bad_route_files.h"
#include "common/config.h"
#include "support/test_support.h"

namespace {

// A system that passes pelto's start-up checks, run in `dir`.
void write_system(const TempDir& dir) {
    make_dir(dir.file("matrix"));
    make_dir(dir.file("nodelist"));
    make_dir(dir.file("outbound"));
    ConfigRecord config;
    uint8_t colours[CFG_COLOURS];
    cfg_set_defaults(&config, colours);
    strcpy(config.matrix_dir, dir.file("matrix").c_str());
    strcpy(config.nodelist_dir, dir.file("nodelist").c_str());
    strcpy(config.log_file, dir.file("pelto.log").c_str());
    cfg_add_domain(&config, dir.file("outbound").c_str(), "fidonet", "nodex", 2);
    FtnAddress main_address;
    addr_parse("2:250/1@fidonet", &main_address);
    alist_add(config.system, &main_address, 0);
    ASSERT_EQ(cfg_write(&config, colours, dir.file("pelto.cfg").c_str()), CFG_OK);
    cfg_free(&config);
}

// The log's lines from the first "!" line on, without their time stamps.
std::vector<std::string> error_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    bool seen = false;
    while (std::getline(in, line)) {
        seen = seen || line.rfind("! ", 0) == 0;
        if (!seen) continue;
        if (line.size() > 24 && line.compare(17, 6, " PELTO") == 0)
            line = line.substr(0, 2) + line.substr(24);
        lines.push_back(line);
    }
    return lines;
}

TEST(ScheduleProcess, EveryRouteFileErrorEndsWithExitCode2) {
    for (const BadRouteFile& c : bad_route_files()) {
        SCOPED_TRACE(c.route);
        TempDir dir;
        write_system(dir);
        write_file(dir.file("route.cfg"), c.route);
        ProcessResult r = run_program(program_path("pelto"), {"schedule"}, dir.path);
        EXPECT_EQ(r.exit_code, 2) << r.out;
        EXPECT_NE(
            r.out.find("\nPELTO Error - " + c.screen_text + "\nExiting with error level : 2\n"),
            std::string::npos)
            << r.out;
        std::vector<std::string> expected = {"! ERROR - " + c.log_text};
        // A text ending in a line end leaves an empty line in the log.
        if (c.log_text.back() == '\n') {
            expected[0].pop_back();
            expected.push_back("");
        }
        expected.push_back(": Pelto ended");
        EXPECT_EQ(error_lines(read_file(dir.file("pelto.log"))), expected);
        // Nothing of a refused line reaches the outbound.
        EXPECT_EQ(list_dir(dir.file("outbound")), std::vector<std::string>{});
    }
}

TEST(ScheduleProcess, AnOutboundDirectoryThatCannotBeNamedEndsWithExitCode1) {
    TempDir dir;
    write_system(dir);
    write_file(dir.file("route.cfg"), "GLOBAL\nPOLL Crash 2:250/1 1:105/42 2:250/2\n");
    ProcessResult r = run_program(program_path("pelto"), {"schedule"}, dir.path);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("\nPELTO Error - Unable to open directory for zone 1\n"
                         "Exiting with error level : 1\n"),
              std::string::npos)
        << r.out;
    // The address done before it is still logged, after the error line.
    EXPECT_EQ(error_lines(read_file(dir.file("pelto.log"))),
              (std::vector<std::string>{"! ERROR - Unable to open outbound directory",
                                        "!     2:250/1.0", ": Pelto ended"}));
    EXPECT_EQ(list_dir(dir.file("outbound")), std::vector<std::string>{"00FA0001.CLO"});
}

TEST(ScheduleProcess, ARunThatWorksEndsWithExitCode0) {
    TempDir dir;
    write_system(dir);
    write_file(dir.file("route.cfg"), "GLOBAL\nPOLL Crash 2:250/100\n");
    ProcessResult r = run_program(program_path("pelto"), {"schedule"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(file_exists(dir.file("outbound/00FA0064.CLO")));
    EXPECT_NE(r.out.find("Warning - No Schedule found"), std::string::npos) << r.out;
    // No busy flag or other file is left behind.
    EXPECT_EQ(list_dir(dir.file("outbound")), std::vector<std::string>{"00FA0064.CLO"});
}

}  // namespace
