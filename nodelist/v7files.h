// The Version 7 files of a domain kept open between lookups. Each lookup
// checks that the names still lead to the files held (same inode, size and
// times) and reopens them otherwise, so a compiler that replaces the files
// or another program that edits them is seen at the next lookup. Index
// blocks once read are kept while the index is unchanged; data records are
// always read from the file. Searching and decoding is v7.h's business.
#pragma once
#include <cstdint>
#include <cstdio>

struct V7OpenIndex;

// The index at `index_path`, reopened when it changed; null when it cannot
// be opened.
V7OpenIndex* v7files_index(const char* index_path);
// The 512 bytes at `position` of that index, or null when they cannot be
// read in full. Valid until the next call of a v7files_ function.
const uint8_t* v7files_block(V7OpenIndex* index, long position);
// The data file at `data_path` open for reading, reopened when it changed;
// null when it cannot be opened.
FILE* v7files_data(const char* data_path);
// Lets go of both files; called after this process wrote to either.
void v7files_forget();
