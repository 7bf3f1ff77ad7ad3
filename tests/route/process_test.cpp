// `pelto schedule` as a process: every error in the route file ends the run
// with exit code 2, the error lines on the console and in the log.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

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
    struct Case {
        std::string route;
        std::string log_text;
        std::string screen_text;
    } cases[] = {
        {"; only a comment\n", "No valid SCHEDULE found", "Error in route file - no Schedule found\n"},
        {"POLL Crash 2:250/1\n", "Unknown Command - POLL", "SCHEDULE not found"},
        {"SCHEDULE MON|MON 0:00 23:59\n", "Invalid day in schedule MON\n",
         "Invalid day in schedule MON\n"},
        {"SCHEDULE NOV 0:00 23:59\n", "Invalid day in schedule NOV\n",
         "Invalid day in schedule NOV\n"},
        {"SCHEDULE ALL 8:00\n", "Invalid time in schedule", "Invalid time in schedule\n"},
        {"GLOBAL\nglobal\n", "Bad command in route file : global",
         "Bad command in route file : global"},
        {"GLOBAL\nPOLL Urgent 2:250/1\n", "Invalid schedule type : Urgent", "Invalid schedule type"},
        {"GLOBAL\nPOLL Crash 250/100\n", "Unknown address format : 250/100\n",
         "Unknown address format : 250/100\n"},
        {"GLOBAL\nROUTE-VIA\n", "Invalid route line in file", "Invalid ROUTE-VIA in route file\n"},
        {"GLOBAL\nROUTE-VIA Crash\n", "Invalid address in route command",
         "Invalid address in route command\n"},
        {"GLOBAL\nROUTE-FILES\n", "Invalid route files line in file",
         "Invalid ROUTE-FILES in route file\n"},
        {"GLOBAL\nROUTE-FILES Hold\n", "Invalid address in route files command",
         "Invalid address in route files  command\n"},
        {"GLOBAL\nFILE-ATTACH Hold\n", "Invalid FILE-ATTACH line",
         "Invalid FILE-ATTACH line\n"},
        {"GLOBAL\nPOLL\n", "Invalid POLL line", "Invalid POLL line\n"},
        {"GLOBAL\nCHANGE Hold\n", "Invalid CHANGE line", "Invalid CHANGE line\n"},
        // A pattern where one system is needed; the line is refused before
        // any of its addresses is acted on.
        {"GLOBAL\nPOLL Crash 2:250/1 2:*\n",
         "Address pattern where one system is needed in line 2 : 2:*\n",
         "Address pattern where one system is needed in line 2 : 2:*\n"},
        {"GLOBAL\n\n; two lines on\nFILE-ATTACH Hold /f 2:250/1 2:250/*\n",
         "Address pattern where one system is needed in line 4 : 2:250/*\n",
         "Address pattern where one system is needed in line 4 : 2:250/*\n"},
        {"GLOBAL\nPOLL Crash 2:250\n",   // net without node: the whole zone
         "Address pattern where one system is needed in line 2 : 2:250\n",
         "Address pattern where one system is needed in line 2 : 2:250\n"},
        {"GLOBAL\nROUTE-VIA Crash 2:* 2:250/*\n",
         "Address pattern where one system is needed in line 2 : 2:*\n",
         "Address pattern where one system is needed in line 2 : 2:*\n"},
        {"GLOBAL\nROUTE-FILES Hold 2:250/1.* 2:250/*\n",
         "Address pattern where one system is needed in line 2 : 2:250/1.*\n",
         "Address pattern where one system is needed in line 2 : 2:250/1.*\n"},
        // Numbers outside 0-32767, as everywhere else.
        {"GLOBAL\nPOLL Crash 2:-5/-7\n", "Address out of range in line 2 : 2:-5/-7\n",
         "Address out of range in line 2 : 2:-5/-7\n"},
        {"GLOBAL\nPOLL Crash 2:99999999999/1\n",
         "Address out of range in line 2 : 2:99999999999/1\n",
         "Address out of range in line 2 : 2:99999999999/1\n"},
        {"GLOBAL\nCHANGE Hold Normal 2:250/32768\n",
         "Address out of range in line 2 : 2:250/32768\n",
         "Address out of range in line 2 : 2:250/32768\n"},
        {"GLOBAL\nCHANGE Hold Normal 2:250/1.-1\n",
         "Address out of range in line 2 : 2:250/1.-1\n",
         "Address out of range in line 2 : 2:250/1.-1\n"},
        {"GLOBAL\nPOLL Crash 2:250/1@fido?net\n",
         "Invalid domain in address in line 2 : 2:250/1@fido?net\n",
         "Invalid domain in address in line 2 : 2:250/1@fido?net\n"},
        // Times outside 0:00-23:59.
        {"SCHEDULE ALL 99:99 -1:-1\n", "Invalid time in schedule", "Invalid time in schedule\n"},
        {"SCHEDULE ALL 0:00 24:00\n", "Invalid time in schedule", "Invalid time in schedule\n"},
        {"SCHEDULE ALL 8:60 17:00\n", "Invalid time in schedule", "Invalid time in schedule\n"},
        {"SCHEDULE ALL 99999999999:00 17:00\n", "Invalid time in schedule",
         "Invalid time in schedule\n"},
        {"GLOBAL\n;" + std::string(126, 'x') + "\n", "Route file line too long : ;" +
         std::string(29, 'x') + "...", "Line longer than 127 characters in route file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        TempDir dir;
        write_system(dir);
        write_file(dir.file("route.cfg"), c.route);
        ProcessResult r = run_program(program_path("pelto"), {"schedule"}, dir.path);
        EXPECT_EQ(r.exit_code, 2) << r.out;
        EXPECT_NE(r.out.find("\nPELTO Error - " + c.screen_text + "\nExiting with error level : 2\n"),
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
