// What every fuzz target shares: a private scratch directory, a small
// configuration made current (fidonet, zone 2, outbound in a directory that
// does not exist, so no command can change anything) and the headless
// console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Called once per process (from LLVMFuzzerInitialize); standard output
// (the batch console lines) goes to /dev/null.
void fuzz_setup();
// "<scratch>/<name>".
std::string fuzz_path(const char* name);
// Writes the bytes to "<scratch>/<name>" and gives its path.
std::string fuzz_write(const char* name, const uint8_t* data, size_t size);
// Ends the process on a broken invariant, so libFuzzer keeps the input.
void fuzz_check(bool holds, const char* what);
