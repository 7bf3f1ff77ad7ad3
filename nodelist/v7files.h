// The Version 7 files of a domain kept open, and read into memory, between
// lookups. When their directory reports a change (and at least once a
// second) a lookup checks that the names still lead to the files held (same
// inode, size and times) and reopens them otherwise, so a nodelist replaced
// by plv7 or edited by another process is seen at once. This process's own
// writes drop what is held.
// Searching and decoding is v7.h's business.
#pragma once
#include <cstddef>
#include <cstdint>

struct V7OpenIndex;

// The index at `index_path`, reopened when it changed; null when it cannot
// be opened.
V7OpenIndex* v7files_index(const char* index_path);
// The 512 bytes at `position` of that index, or null when they cannot be
// read in full. Valid until the next call of a v7files_ function.
const uint8_t* v7files_block(V7OpenIndex* index, long position);
// Reads up to `count` bytes at `offset` of the data file at `data_path`:
// the number read (fewer at its end), or -1 when it cannot be opened or
// read.
long v7files_read_data(const char* data_path, long offset, uint8_t* out, size_t count);
// Lets go of both files; called after this process wrote to either.
void v7files_forget();
