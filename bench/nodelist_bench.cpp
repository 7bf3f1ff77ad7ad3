// Net index compile over large data files and lookups through a large
// Version 7 index. Reports records per second and lookups per second; the
// compile of 400,000 records should take at most about 2.3 times as long as
// that of 200,000 (no cost that grows with the square of the entries), and
// lookups should reach 250,000 a second (the outbound and nodelist browsers
// look up every entry they show): "of_goal" is the rate over that goal, in
// processor time of this process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench_main.h"
#include "common/config.h"
#include "nodelist/netindex.h"
#include "nodelist/v7.h"
#include "nodelist/v7build.h"
#include "platform/console.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

std::string work_dir() {
    static std::string dir;
    if (dir.empty()) {
        char name[48];
        snprintf(name, sizeof name, "pelto-bench-nodelist-%u", std::random_device{}());
        dir = (std::filesystem::temp_directory_path() / name).string();
        std::filesystem::create_directories(dir);
        scr_select(CONSOLE_HEADLESS);
        scr_init();
        win_open(0, 25, 0, 80, ' ', 7, 0, 7, 0, 0, nullptr);
    }
    return dir;
}

// A nodelist of about `records` records: nets in descending order (the worst
// order for a list kept sorted by insertion), each with a host record and
// 20 nodes of one point each, so half the records get a net index entry.
std::string make_nodelist(long records) {
    std::string text = "Zone,2,Zone,Europe,Zc,-Unpublished-,300\r\n";
    char line[160];
    long nets = records / 41 + 1;
    for (long i = 0; i < nets; ++i) {
        long net = 30000 - i;
        snprintf(line, sizeof line, "Host,%ld,Net_Name,Some_City,Host_Sysop,49-30-1234,9600,CM\r\n", net);
        text += line;
        for (int node = 1; node <= 20; ++node) {
            snprintf(line, sizeof line, ",%d,A_System_Name,Some_Place,Sysop_Name,49-30-%d,33600,V34\r\n",
                     node, node);
            text += line;
        }
    }
    // The points, in a points list of their own as they come in practice.
    for (long i = 0; i < nets; ++i)
        for (int node = 1; node <= 20; ++node) {
            snprintf(line, sizeof line,
                     "Boss,2:%ld/%d\r\nPoint,1,Point_System,Home,Point_Op,-Unpublished-,9600\r\n",
                     30000 - i, node);
            text += line;
        }
    return text;
}

std::string build(long records, V7Builder* out) {
    char name[32];
    snprintf(name, sizeof name, "/N%ld", records);
    std::string base = work_dir() + name;
    v7build_text(out, make_nodelist(records), "bench");
    if (v7build_write(out, base.c_str(), nullptr) != 0) return std::string();
    return base;
}

void BM_NetindexCompile(benchmark::State& state) {
    V7Builder b;
    std::string base = build(state.range(0), &b);
    if (base.empty()) {
        state.SkipWithError("cannot write the data file");
        return;
    }
    long records = b.nodes + b.points;
    for (auto _ : state) {
        if (netindex_compile(base.c_str(), "bench", 1) != 1) state.SkipWithError("compile failed");
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NetindexCompile)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
    static V7Builder b;
    static std::string base;
    if (base.empty()) base = build(200000, &b);
    static ConfigRecord config;
    static uint8_t colours[CFG_COLOURS];
    if (!config.domains) {
        cfg_set_defaults(&config, colours);
        snprintf(config.nodelist_dir, sizeof config.nodelist_dir, "%s", work_dir().c_str());
        cfg_add_domain(&config, "/tmp", "fidonet", "N200000", 2);
    }
    cfg_set_current(&config);
    const long lookups = state.range(0);
    uint32_t seed = 12345;
    long found = 0;
    double seconds = 0, cpu_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::clock_t cpu_start = std::clock();
        for (long i = 0; i < lookups; ++i) {
            seed = seed * 1103515245u + 12345u;
            const V7Key& k = b.keys[(seed >> 8) % b.keys.size()];
            FtnAddress a{};
            a.zone = k.zone;
            a.net = k.net;
            a.node = k.node;
            a.point = k.point;
            char system[V7_SYSTEM_NAME_SIZE], sysop[V7_SYSOP_NAME_SIZE];
            found += v7_lookup(&a, nullptr, system, sysop, nullptr, nullptr, nullptr);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu_seconds += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    }
    if (found != lookups * static_cast<long>(state.iterations())) state.SkipWithError("a key was not found");
    // On a shared machine the wall clock also counts the time other
    // processes held the processor; both figures are shown.
    const double count = static_cast<double>(lookups) * static_cast<double>(state.iterations());
    state.counters["lookups/s"] = count / cpu_seconds;
    state.counters["of_goal"] = count / cpu_seconds / 250000.0;
    state.counters["wall_lookups/s"] = count / seconds;
}
BENCHMARK(BM_Lookup)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, work_dir()); }
