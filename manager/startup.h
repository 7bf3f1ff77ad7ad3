// The entry of pelto: the command line, the start-up checks and the choice
// of mode (batch packing and route file, or the interactive manager).
#pragma once
#include <cstdint>

struct RunOptions {
    int pack;
    int schedule;
    int matrix;
    int interactive;
    int ignore_marker;
    int list;  // pelto list: 1 text, 2 JSON
};

void print_usage();
// Fills `run_options` and gives -1; or prints the usage text or an error
// and gives the exit code with which pelto ends there.
int parse_command_line(int argc, char** argv, RunOptions& run_options);
// 0, or the exit code (1, 2 or 3) after printing the reason (on standard
// error for `list`, whose standard output scripts read).
int start_up(const RunOptions& run_options);
// Whether the command line asks for the interactive manager (the console
// backend is chosen from this before anything is parsed).
bool wants_interactive(int argc, char** argv);
