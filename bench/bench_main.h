// The main of a benchmark program that works in a scratch directory: runs
// the benchmarks the command line selects, then removes the directory with
// everything the runs left in it.
#pragma once
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

inline int bench_main(int argc, char** argv, const std::string& work_dir) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(work_dir, ec);
    return 0;
}
