// The route file "route.cfg": its reader (lines, words, sections, the
// schedule by weekday and time) and its commands ROUTE-VIA, ROUTE-FILES,
// FILE-ATTACH, POLL and CHANGE, which act through the outbound operations.
// An error in the file is handed back as a RouteOutcome; the program ends
// the batch run with it. The route log of the commands is in routelog.h.
#pragma once
#include <cstdio>
#include <string>

#include "common/address.h"
#include "outbound/naming.h"

// What a step of the route file hands back: its result, or an error that
// ends the batch run. pelto ends the run with the error (fatal_error:
// `screen_text` on the console, "ERROR - " and `log_text` in the log,
// `exit_code`); nothing in route/ ends the process.
struct RouteOutcome {
    int result = 4;     // the step's own result, given at each function
    int exit_code = 0;  // 0 no error; 2 an error in the file, 1 an
                        // outbound directory that cannot be named
    int line = 0;       // the file's line the error is about, from 1;
                        // 0 for the whole file
    std::string log_text;
    std::string screen_text;

    bool failed() const { return exit_code != 0; }
};

// Runs the GLOBAL sections and the first timed section that applies now.
// Result 4 when a timed section was carried out, 1 when the file cannot be
// opened or no timed section applied.
RouteOutcome route_run(const char* path);

// The reader. The current line is the last one route_next_line returned;
// null at the end of the file, and on a line too long (then in `error`).
const char* route_next_line(FILE* file, RouteOutcome& error);
const char* route_word_at(int n);              // n-th word (from 1), or the line end
RouteOutcome route_run_section(FILE* file);    // 4
RouteOutcome route_timed_section(FILE* file);  // 4 carried out, -2 not now, -1 bad times
RouteOutcome route_days(unsigned* days);       // day bits of word 2
RouteOutcome route_skip_section(FILE* file);
RouteOutcome route_command();  // 4 done, 2 a section line

// Day bits of a SCHEDULE line.
enum : unsigned {
    ROUTE_MON = 1u << 0,
    ROUTE_TUE = 1u << 1,
    ROUTE_WED = 1u << 2,
    ROUTE_THU = 1u << 3,
    ROUTE_FRI = 1u << 4,
    ROUTE_SAT = 1u << 5,
    ROUTE_SUN = 1u << 6,
    ROUTE_ALL = 1u << 7,
    ROUTE_WKD = 1u << 8,
    ROUTE_WEN = 1u << 9,
};

// Arguments of the command lines.
RouteOutcome route_flavour(const char* word, Flavour* out);
RouteOutcome route_address(int n, FtnAddress* out);  // 4, or 5 when there is no word n
// A new list of the patterns from word n on (the caller destroys it), or
// null when there is no word n.
RouteOutcome route_address_list(int n, AddressList** out);
