// The net index "<base>.plt": a sorted run of 12-byte entries (zone, net,
// node, point flag, data offset) for every zone, region and net record and
// the first point of each node in a Version 7 data file, which the node
// browser lists nets and points from. plnode builds it; this module only
// compiles it.
#pragma once
#include <cstdint>

enum { NETINDEX_ENTRY = 12 };

// Compiles "<base_path>.plt" from "<base_path>.dat", unless (not forced)
// the index is newer. 1 when written or kept, 0 when there is no data file,
// -1 when the index cannot be made: the directory or the data file could
// not be read, or the index could not be written (the old one stays), -2
// when the data file holds a damaged or cut-off record (reported with its
// offset; the index written holds the records before it). Reports through
// the reporter: a progress line per net, or with a plain reporter (a log,
// a pipe) one line per domain with its counts.
int netindex_compile(const char* base_path, const char* domain_name, int forced);
