// The compact route log: one heading per route command followed by the
// addresses (and FILES/MAIL tags) it touched, wrapped at 60 columns, in the
// batch work area and the log. The outbound operations add the address of
// every file they move or change; log_close writes the pending line.
#pragma once
#include "common/address.h"

void routelog_begin(const char* heading);
void routelog_address(const FtnAddress* address);
void routelog_tag(const char* tag);
// A change that failed: the pending line is logged first, then `text`
// (which names the file and the reason), in the log, and in the work area
// once a route command has begun (the browser shows its own box). Counted, so the run can end with
// the exit code of a partial failure.
void routelog_failure(const char* text);
// The failures since the start of the run.
int routelog_failures();
// Logs the pending line, if any.
void routelog_flush();
// The writer log_close runs: ends the screen line and logs the pending line.
void routelog_end();
// Tests only: forget every entry.
void routelog_reset();
