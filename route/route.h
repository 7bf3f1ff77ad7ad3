// The route file "route.cfg": its reader (lines, words, sections, the
// schedule by weekday and time) and its commands ROUTE-VIA, ROUTE-FILES,
// FILE-ATTACH, POLL and CHANGE, which act through the outbound operations.
// Every error in the file ends the batch run with exit code 2; the route
// log of the commands is in routelog.h.
#pragma once
#include <cstdio>

#include "common/address.h"
#include "outbound/naming.h"

// Runs the GLOBAL sections and the first timed section that applies now.
// 4 when a timed section was carried out, 1 when the file cannot be opened
// or no timed section applied.
int route_run(const char* path);

// The reader. The current line is the last one route_next_line returned.
const char* route_next_line(FILE* file);   // null at the end of the file
const char* route_word_at(int n);          // n-th word (from 1), or the line end
int route_run_section(FILE* file);         // 4
int route_timed_section(FILE* file);       // 4 carried out, -2 not now, -1 bad times
unsigned route_days();                     // day bits of word 2
void route_skip_section(FILE* file);
int route_command();                       // 4 done, 2 a section line

// Day bits of a SCHEDULE line.
enum : unsigned {
    ROUTE_MON = 0x001, ROUTE_TUE = 0x002, ROUTE_WED = 0x004, ROUTE_THU = 0x008,
    ROUTE_FRI = 0x010, ROUTE_SAT = 0x020, ROUTE_SUN = 0x040, ROUTE_ALL = 0x080,
    ROUTE_WKD = 0x100, ROUTE_WEN = 0x200,
};

// Arguments of the command lines.
Flavour route_flavour(const char* word);
int route_address(int n, FtnAddress* out);       // 4, or 5 when there is no word n
AddressList* route_address_list(int n);          // null when there is no word n

// The commands, on the current line. Each gives 4.
int cmd_route_via();
int cmd_route_files();
int cmd_file_attach();
int cmd_poll();
int cmd_change();
