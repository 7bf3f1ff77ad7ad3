// Opening the outbound browser on a large outbound: 5,000 files over two
// zones and a point directory, every destination looked up in a Version 7
// nodelist of 50,000 nodes. Reports the time per file of the whole opening
// (scan, sort, lookups, index) and its ratio to the lookups alone; the goal
// is at most 2. The scan without lookups at 5,000 and 20,000 files shows
// that the sort grows like n log n (the ratio of the two stays near 4).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "common/config.h"
#include "interactive/browser.h"
#include "interactive/interactive.h"
#include "nodelist/v7.h"
#include "nodelist/v7build.h"
#include "outbound/scan.h"
#include "platform/console.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

namespace fs = std::filesystem;

struct System {
    std::string dir;
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS];
};

System& sys() {
    static System s;
    if (s.dir.empty()) {
        char name[48];
        snprintf(name, sizeof name, "pelto-bench-manager-%u", std::random_device{}());
        s.dir = (fs::temp_directory_path() / name).string();
        fs::create_directories(s.dir + "/nodelist");
        scr_select(CONSOLE_HEADLESS);
        scr_init();
        cfg_set_defaults(&s.config, s.colours);
        s.config.sort_order = 'N';
        snprintf(s.config.nodelist_dir, sizeof s.config.nodelist_dir, "%s/nodelist", s.dir.c_str());
        cfg_add_domain(&s.config, (s.dir + "/out").c_str(), "fidonet", "NODEX", 2);
        cfg_set_current(&s.config);
        // Zones 1 and 2, 1,250 nets of 20 nodes each.
        std::string text;
        char line[160];
        for (int zone = 1; zone <= 2; ++zone) {
            snprintf(line, sizeof line, "Zone,%d,Zone,Europe,Zc,-Unpublished-,300\r\n", zone);
            text += line;
            for (int net = 100; net < 1350; ++net) {
                snprintf(line, sizeof line, "Host,%d,Net_Name,City,Host_Op,49-30-1,9600,CM\r\n",
                         net);
                text += line;
                for (int node = 1; node < 20; ++node) {
                    snprintf(line, sizeof line,
                             ",%d,A_System_Name,Place,Sysop_Name,49-30-%d,33600\r\n", node, node);
                    text += line;
                }
            }
        }
        text += "Boss,2:100/1\r\n";
        for (int point = 1; point <= 500; ++point) {
            snprintf(line, sizeof line,
                     "Point,%d,Point_System,Home,Point_Op,-Unpublished-,9600\r\n", point);
            text += line;
        }
        V7Builder b;
        v7build_text(&b, text, "bench");
        v7build_write(&b, (s.dir + "/nodelist/NODEX").c_str(), nullptr);
    }
    return s;
}

void touch(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f) std::fclose(f);
}

// An outbound of `files` files: 45% in zone 2, 45% in zone 1, 10% in the
// point directory of 2:100/1; every twentieth destination not listed.
void lay_out(int files) {
    System& s = sys();
    fs::remove_all(s.dir + "/out");
    fs::remove_all(s.dir + "/out.001");
    fs::create_directories(s.dir + "/out/00640001.PNT");
    fs::create_directories(s.dir + "/out.001");
    const char* exts[] = {"OUT", "FLO", "CUT", "HLO", "REQ"};
    char name[64];
    for (int i = 0; i < files; ++i) {
        // Every (net, node, extension) once per directory.
        int net = 100 + (i / 5) % 1250, node = 1 + (i / 5 / 1250) % 19;
        if (i % 20 == 18) net = 5000 + (i / 20) % 2000, node = 1 + i / 40000;  // not listed
        int slot = i % 10;
        if (slot == 9) {
            snprintf(name, sizeof name, "/out/00640001.PNT/0000%04X.%s", 1 + i / 10,
                     exts[(i / 10) % 5]);
        } else {
            snprintf(name, sizeof name, "%s/%04X%04X.%s", slot % 2 ? "/out.001" : "/out", net, node,
                     exts[i % 5]);
        }
        touch(s.dir + name);
    }
    build_zone_list();
}

void BM_OpenBrowser(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    lay_out(files);
    double open_s = 0, lookup_s = 0;
    long entries = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        index_entries(scan_outbound(zone_list, browser_names));
        auto t1 = std::chrono::steady_clock::now();
        entries = browser.last + 1;
        // The same lookups alone, one per file.
        char board[SCAN_NAME_SIZE], sysop[SCAN_NAME_SIZE];
        for (const OutboundEntry* e : browser.index) browser_names(&e->address, board, sysop);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(board);
        free_entries(browser.list);
        browser.list = nullptr;
        browser.index.clear();
        open_s += std::chrono::duration<double>(t1 - t0).count();
        lookup_s += std::chrono::duration<double>(t2 - t1).count();
    }
    if (entries != files) state.SkipWithError("not every file was listed");
    double n = static_cast<double>(files) * static_cast<double>(state.iterations());
    state.counters["files"] = files;
    state.counters["open_us_per_file"] = open_s / n * 1e6;
    state.counters["lookup_us_per_file"] = lookup_s / n * 1e6;
    state.counters["open_to_lookups"] = open_s / lookup_s;
}
BENCHMARK(BM_OpenBrowser)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The scan and sort alone (no nodelist): 4 times the files should cost
// about 4 times as much, not 16.
void BM_ScanAndSort(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    lay_out(files);
    long entries = 0;
    for (auto _ : state) {
        OutboundEntry* list = scan_outbound(zone_list, nullptr);
        entries = 0;
        for (OutboundEntry* e = list; e; e = e->next) ++entries;
        free_entries(list);
    }
    if (entries != files) state.SkipWithError("not every file was listed");
    state.counters["us_per_file"] =
        benchmark::Counter(static_cast<double>(files) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanAndSort)->Arg(5000)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, sys().dir); }
