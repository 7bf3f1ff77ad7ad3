// `pelto list`: the outbound as the browser shows it, for scripts and
// monitoring. One line (or one JSON object) per entry with the destination,
// its board name from the nodelist, kind, flavour, size and age, and for
// flow files the files still to send; the scan is outbound/scan.h's. It only
// reads: no busy flag is waited for or taken, nothing is written.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "outbound/scan.h"

enum class ListFormat { TEXT, JSON };

struct ListEntry {
    FtnAddress address;
    std::string path;          // CP437 bytes, as scanned
    bool listed = false;       // the nodelist knows the address
    std::string board, sysop;  // CP437, from the nodelist ("" when not listed)
    std::string kind;          // "mail", "files", "request", "poll", "progress"
    std::string flavour;       // "crash", "normal", ...; "" for requests, progress
    uint64_t size = 0;
    time_t modified = 0;
    // Flow files and polls: the files still to send (lines already sent are
    // left out), the bytes of those that exist, and those that do not.
    bool flow = false;
    bool flow_read = false;  // false: the flow file could not be read
    long files = 0, missing = 0;
    uint64_t file_bytes = 0;
};

// The entries of a scan, in its order. A file gone since the scan (sent by
// the mailer meanwhile) is left out; a flow file that cannot be read stays
// without its file counts and is reported on standard error with its name
// and the reason, counted in `failures`.
std::vector<ListEntry> list_collect(const OutboundEntry* scan, int* failures);

// Text: a heading, one line per entry, a total line. JSON: one document, an
// array with one object per entry, each on a line of its own. Text in the
// PC code page is written as UTF-8.
void list_print_text(FILE* out, const std::vector<ListEntry>& entries, time_t now);
void list_print_json(FILE* out, const std::vector<ListEntry>& entries, time_t now);

// The command after the start-up checks: scans every configured zone and
// prints. 0, or 4 when an entry could not be read whole.
int list_run(ListFormat format);
