// Route files with an error, each with the outcome that ends the batch run
// with exit code 2: the line it names and its log and screen texts. Checked
// in the process (pelto schedule) and without one (route_run).
#pragma once
#include <string>
#include <vector>

// One route file that must fail, with what it must report. The log and screen wordings often
// differ for the same fault: a bare ROUTE-VIA logs "Invalid route line in file" but shows "Invalid
// ROUTE-VIA in route file", so the two texts are kept apart.
struct BadRouteFile {
    std::string route;
    int line;  // 0: the whole file
    // For a line over the limit, the log quotes only its first 30 characters and then "...". So
    // 130 semicolons are logged as 30 semicolons, and ";" plus 126 x's as ";" plus 29 x's.
    std::string log_text;
    // Not always the log text with other words: a POLL before any section logs "Unknown Command -
    // POLL" but shows "SCHEDULE not found".
    std::string screen_text;
};

// Builds a new list on each call. The entries run from whole-file and header faults, through
// malformed command lines, patterns where a single system is required, numbers outside 0-32767, a
// bad domain and a bad word late in a list, to schedule times outside 0:00-23:59 and overlong
// lines.
inline std::vector<BadRouteFile> bad_route_files() {
    // A schedule needs both a start and an end time, so "SCHEDULE ALL 8:00" fails just as "24:00"
    // and "8:60" do. A fault that follows a GLOBAL section whose CHANGE already ran still names
    // its own line, 3, so the work done earlier does not hide it.
    return {
        {"; only a comment\n", 0, "No valid SCHEDULE found",
         "Error in route file - no Schedule found\n"},
        {"POLL Crash 2:250/1\n", 1, "Unknown Command - POLL", "SCHEDULE not found"},
        {"SCHEDULE MON|MON 0:00 23:59\n", 1, "Invalid day in schedule MON\n",
         "Invalid day in schedule MON\n"},
        {"SCHEDULE NOV 0:00 23:59\n", 1, "Invalid day in schedule NOV\n",
         "Invalid day in schedule NOV\n"},
        {"SCHEDULE ALL 8:00\n", 1, "Invalid time in schedule", "Invalid time in schedule\n"},
        {"GLOBAL\nglobal\n", 2, "Bad command in route file : global",
         "Bad command in route file : global"},
        {"GLOBAL\nPOLL Urgent 2:250/1\n", 2, "Invalid schedule type : Urgent",
         "Invalid schedule type"},
        {"GLOBAL\nCHANGE Hold Urgent 2:250/1\n", 2, "Invalid schedule type : Urgent",
         "Invalid schedule type"},
        {"GLOBAL\nPOLL Crash 250/100\n", 2, "Unknown address format : 250/100\n",
         "Unknown address format : 250/100\n"},
        {"GLOBAL\nROUTE-VIA\n", 2, "Invalid route line in file",
         "Invalid ROUTE-VIA in route file\n"},
        {"GLOBAL\nROUTE-VIA Crash\n", 2, "Invalid address in route command",
         "Invalid address in route command\n"},
        {"GLOBAL\nROUTE-FILES\n", 2, "Invalid route files line in file",
         "Invalid ROUTE-FILES in route file\n"},
        {"GLOBAL\nROUTE-FILES Hold\n", 2, "Invalid address in route files command",
         "Invalid address in route files  command\n"},
        {"GLOBAL\nFILE-ATTACH Hold\n", 2, "Invalid FILE-ATTACH line", "Invalid FILE-ATTACH line\n"},
        {"GLOBAL\nPOLL\n", 2, "Invalid POLL line", "Invalid POLL line\n"},
        {"GLOBAL\nCHANGE Hold\n", 2, "Invalid CHANGE line", "Invalid CHANGE line\n"},
        // A pattern where one system is needed; the line is refused before
        // any of its addresses is acted on.
        {"GLOBAL\nPOLL Crash 2:250/1 2:*\n", 2,
         "Address pattern where one system is needed in line 2 : 2:*\n",
         "Address pattern where one system is needed in line 2 : 2:*\n"},
        {"GLOBAL\n\n; two lines on\nFILE-ATTACH Hold /f 2:250/1 2:250/*\n", 4,
         "Address pattern where one system is needed in line 4 : 2:250/*\n",
         "Address pattern where one system is needed in line 4 : 2:250/*\n"},
        {"GLOBAL\nPOLL Crash 2:250\n", 2,  // net without node: the whole zone
         "Address pattern where one system is needed in line 2 : 2:250\n",
         "Address pattern where one system is needed in line 2 : 2:250\n"},
        {"GLOBAL\nROUTE-VIA Crash 2:* 2:250/*\n", 2,
         "Address pattern where one system is needed in line 2 : 2:*\n",
         "Address pattern where one system is needed in line 2 : 2:*\n"},
        {"GLOBAL\nROUTE-FILES Hold 2:250/1.* 2:250/*\n", 2,
         "Address pattern where one system is needed in line 2 : 2:250/1.*\n",
         "Address pattern where one system is needed in line 2 : 2:250/1.*\n"},
        // Numbers outside 0-32767, as everywhere else.
        {"GLOBAL\nPOLL Crash 2:-5/-7\n", 2, "Address out of range in line 2 : 2:-5/-7\n",
         "Address out of range in line 2 : 2:-5/-7\n"},
        {"GLOBAL\nPOLL Crash 2:99999999999/1\n", 2,
         "Address out of range in line 2 : 2:99999999999/1\n",
         "Address out of range in line 2 : 2:99999999999/1\n"},
        {"GLOBAL\nCHANGE Hold Normal 2:250/32768\n", 2,
         "Address out of range in line 2 : 2:250/32768\n",
         "Address out of range in line 2 : 2:250/32768\n"},
        {"GLOBAL\nCHANGE Hold Normal 2:250/1.-1\n", 2,
         "Address out of range in line 2 : 2:250/1.-1\n",
         "Address out of range in line 2 : 2:250/1.-1\n"},
        {"GLOBAL\nPOLL Crash 2:250/1@fido?net\n", 2,
         "Invalid domain in address in line 2 : 2:250/1@fido?net\n",
         "Invalid domain in address in line 2 : 2:250/1@fido?net\n"},
        // A bad word late in a list: the addresses before it are not acted on.
        {"GLOBAL\nCHANGE Hold Normal 2:250/1 2:250/2 x\n", 2, "Unknown address format : x\n",
         "Unknown address format : x\n"},
        // Times outside 0:00-23:59.
        {"SCHEDULE ALL 99:99 -1:-1\n", 1, "Invalid time in schedule", "Invalid time in schedule\n"},
        {"SCHEDULE ALL 0:00 24:00\n", 1, "Invalid time in schedule", "Invalid time in schedule\n"},
        {"SCHEDULE ALL 8:60 17:00\n", 1, "Invalid time in schedule", "Invalid time in schedule\n"},
        {"SCHEDULE ALL 99999999999:00 17:00\n", 1, "Invalid time in schedule",
         "Invalid time in schedule\n"},
        // Errors after a section that ran, or in one being skipped.
        {"GLOBAL\nCHANGE Hold Normal 2:250/1\nSCHEDULE ALL 0:00\n", 3, "Invalid time in schedule",
         "Invalid time in schedule\n"},
        {"SCHEDULE SUN|SAT 0:00 23:59\n" + std::string(130, ';') + "\n", 2,
         "Route file line too long : " + std::string(30, ';') + "...",
         "Line longer than 127 characters in route file\n"},
        {"GLOBAL\n;" + std::string(126, 'x') + "\n", 2,
         "Route file line too long : ;" + std::string(29, 'x') + "...",
         "Line longer than 127 characters in route file\n"},
    };
}
