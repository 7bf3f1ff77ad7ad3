// Opening the outbound browser on a large outbound: 5,000 files over two
// zones and a point directory, every destination looked up in a Version 7
// nodelist of 50,000 nodes. Reports the time per file of the whole opening
// (scan, sort, lookups, index) and its ratio to the lookups alone; the goal
// is at most 2. The scan without lookups at 5,000 and 20,000 files shows
// that the sort grows like n log n (the ratio of the two stays near 4).
// At a hub's scale (50,000 files), Goto Outbound is opened as the manager
// opens it, on the headless console: the time to the first screen (goal
// under 0.5 s), the memory the process holds then (under 100 MB), and the
// time from a key to the redrawn list (under 5 ms).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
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
#include "platform/keys.h"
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

// An outbound of `files` files: 30% each in zones 2, 1 and 3, 10% in the
// point directory of 2:100/1; every twentieth destination not listed (zone
// 3 is in no nodelist).
void lay_out(int files) {
    System& s = sys();
    fs::remove_all(s.dir + "/out");
    fs::remove_all(s.dir + "/out.001");
    fs::remove_all(s.dir + "/out.003");
    fs::create_directories(s.dir + "/out/00640001.PNT");
    fs::create_directories(s.dir + "/out.001");
    fs::create_directories(s.dir + "/out.003");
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
            const char* zone_dir = slot % 3 == 0 ? "/out" : slot % 3 == 1 ? "/out.001" : "/out.003";
            snprintf(name, sizeof name, "%s/%04X%04X.%s", zone_dir, net, node, exts[i % 5]);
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
    BrowserState browser;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        index_entries(browser, scan_outbound(zone_list, browser_names));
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

// The resident memory of this process now, and at most so far, in MB.
void memory_mb(double& now, double& peak) {
    now = peak = 0;
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return;
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
        long kb;
        if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) now = kb / 1024.0;
        if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) peak = kb / 1024.0;
    }
    std::fclose(f);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double cpu_seconds() {
    struct rusage r {};
    getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Goto Outbound on 50,000 files: the first screen, then keys that move the
// bar (Down, a row at a time through several pages) and turn pages (PgDn),
// each timed to its redrawn list.
void BM_HubOutbound(benchmark::State& state) {
    constexpr int kFiles = 50000;
    lay_out(kFiles);
    double first_wall = 0, first_cpu = 0, mb_before = 0, mb_open = 0, peak = 0;
    std::vector<double> down, page;
    Session session;
    BrowserState browser;
    for (auto _ : state) {
        double unused;
        memory_mb(mb_before, unused);
        double cpu = cpu_seconds();
        auto t0 = std::chrono::steady_clock::now();
        browser_open(browser, session);
        first_wall = seconds_since(t0);
        first_cpu = cpu_seconds() - cpu;
        memory_mb(mb_open, peak);
        if (browser.last + 1 != kFiles) state.SkipWithError("not every file was listed");
        for (int i = 0; i < 60; ++i) {
            auto t = std::chrono::steady_clock::now();
            browser_key(browser, KEY_DOWN);
            down.push_back(seconds_since(t));
        }
        for (int i = 0; i < 60; ++i) {
            auto t = std::chrono::steady_clock::now();
            browser_key(browser, KEY_PGDN);
            page.push_back(seconds_since(t));
        }
        browser_close(browser);
    }
    auto median_ms = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2] * 1e3;
    };
    auto most_ms = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end()) * 1e3;
    };
    std::printf(
        "\nGoto Outbound on %d files in zones 1, 2 and 3 and a point directory, a nodelist of "
        "50,000 nodes:\n"
        "  first screen %.0f ms (processor %.0f ms; goal under 500 ms) %s\n"
        "  memory: %.1f MB resident with the list open, %.1f MB before it, peak %.1f MB "
        "(goal under 100 MB) %s\n"
        "  key to redrawn list: Down %.3f ms (median; at most %.3f), PgDn %.3f ms (at most %.3f) "
        "(goal under 5 ms) %s\n",
        kFiles, first_wall * 1e3, first_cpu * 1e3, first_wall < 0.5 ? "ok" : "MISSED", mb_open,
        mb_before, peak, peak < 100 ? "ok" : "MISSED", median_ms(down), most_ms(down),
        median_ms(page), most_ms(page),
        median_ms(down) < 5 && median_ms(page) < 5 ? "ok" : "MISSED");
}
BENCHMARK(BM_HubOutbound)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, sys().dir); }
