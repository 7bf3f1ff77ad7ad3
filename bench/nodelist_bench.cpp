// Net index compile over large data files and lookups through a large
// Version 7 index. Reports records per second and lookups per second; the
// compile of 400,000 records should take at most about 2.3 times as long as
// that of 200,000 (no cost that grows with the square of the entries), and
// lookups should reach 250,000 a second (the outbound and nodelist browsers
// look up every entry they show): "of_goal" is the rate over that goal, in
// processor time of this process. Then the programs as a sysop runs them on
// a 50,000-node nodelist: `plv7` compiling the text and `plnode` building
// the net index from it, in time and memory against `cat` of the same text
// (GNU time measures them; its processor times come in hundredths).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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
        win_open({.at = {0, 25, 0, 80}, .attribute = 7});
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
        snprintf(line, sizeof line, "Host,%ld,Net_Name,Some_City,Host_Sysop,49-30-1234,9600,CM\r\n",
                 net);
        text += line;
        for (int node = 1; node <= 20; ++node) {
            snprintf(line, sizeof line,
                     ",%d,A_System_Name,Some_Place,Sysop_Name,49-30-%d,33600,V34\r\n", node, node);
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
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(records) * state.iterations(), benchmark::Counter::kIsRate);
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
    if (found != lookups * static_cast<long>(state.iterations()))
        state.SkipWithError("a key was not found");
    // On a shared machine the wall clock also counts the time other
    // processes held the processor; both figures are shown.
    const double count = static_cast<double>(lookups) * static_cast<double>(state.iterations());
    state.counters["lookups/s"] = count / cpu_seconds;
    state.counters["of_goal"] = count / cpu_seconds / 250000.0;
    state.counters["wall_lookups/s"] = count / seconds;
}
BENCHMARK(BM_Lookup)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A run of a program: its wall and processor time and its peak resident
// memory; wall -1 when it could not run or failed. GNU time starts it: a
// child of this process would count this process's memory as its own.
struct ProgramRun {
    double wall = -1, cpu = 0, mb = 0;
};

ProgramRun run(const std::vector<std::string>& program, const std::string& dir) {
    const std::string report = dir + "/time.out";
    std::vector<std::string> args = {"/usr/bin/time", "-f", "%U %S %M", "-o", report};
    args.insert(args.end(), program.begin(), program.end());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || chdir(dir.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return ProgramRun{};
    ProgramRun out;
    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double user = 0, system = 0, kb = 0;
    std::FILE* f = std::fopen(report.c_str(), "r");
    if (!f || std::fscanf(f, "%lf %lf %lf", &user, &system, &kb) != 3) out.wall = -1;
    if (f) std::fclose(f);
    out.cpu = user + system;
    out.mb = kb / 1024.0;
    return out;
}

// Each program five times; the run of median wall time.
ProgramRun median_run(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<ProgramRun> runs;
    for (int i = 0; i < 5; ++i) {
        runs.push_back(run(args, dir));
        if (runs.back().wall < 0) return ProgramRun{};
    }
    std::sort(runs.begin(), runs.end(),
              [](const ProgramRun& a, const ProgramRun& b) { return a.wall < b.wall; });
    return runs[runs.size() / 2];
}

// Two zones of 1,250 nets of a host and 19 nodes, about 50,000 nodes, with
// the usual fields and flags.
std::string text_nodelist() {
    std::string text = ";A Bench Nodelist\r\n";
    char line[160];
    for (int zone = 1; zone <= 2; ++zone) {
        snprintf(line, sizeof line,
                 "Zone,%d,Zone_%d,Europe,Zone_Coordinator,-Unpublished-,300,CM\r\n", zone, zone);
        text += line;
        for (int net = 100; net < 1350; ++net) {
            snprintf(line, sizeof line,
                     "Host,%d,Net_Name,Some_City,Host_Op,49-30-%d,9600,CM,V34\r\n", net, net);
            text += line;
            for (int node = 1; node < 20; ++node) {
                snprintf(line, sizeof line,
                         ",%d,A_System_Name,Some_Place,Sysop_Name,49-30-%d-%d,33600,V34,CM\r\n",
                         node, net, node);
                text += line;
            }
        }
    }
    return text;
}

void print_programs() {
    const std::string dir = work_dir() + "/programs";
    std::filesystem::create_directories(dir + "/nodelist");
    const std::string text_path = dir + "/NODELIST.001";
    {
        std::FILE* f = std::fopen(text_path.c_str(), "wb");
        if (!f) return;
        const std::string text = text_nodelist();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // plnode's configuration: one domain whose nodelist is the one compiled.
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS];
    cfg_set_defaults(&config, colours);
    snprintf(config.nodelist_dir, sizeof config.nodelist_dir, "%s/nodelist", dir.c_str());
    cfg_add_domain(&config, (dir + "/out").c_str(), "fidonet", "NODEX", 2);
    FtnAddress main_address = addr_make(2, 100, 1, 0, "fidonet");
    alist_add(config.system, &main_address, 0);
    const bool written = cfg_write(&config, colours, (dir + "/pelto.cfg").c_str()) == CFG_OK;
    cfg_free(&config);
    if (!written) return;
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    ProgramRun cat = median_run({"cat", text_path}, dir);
    ProgramRun plv7 = median_run({bin + "/plv7", text_path, dir + "/nodelist/NODEX"}, dir);
    ProgramRun plnode = median_run({bin + "/plnode", "/f"}, dir);
    std::printf(
        "\nThe programs on a nodelist of 50,000 nodes (%.1f MB of text; median of five runs; wall\n"
        "clock, processor time in brackets, and peak resident memory):\n",
        static_cast<double>(std::filesystem::file_size(text_path)) / 1e6);
    auto show = [&](const char* what, const ProgramRun& r) {
        if (r.wall < 0) {
            std::printf("  %-28s failed\n", what);
            return;
        }
        std::printf("  %-28s %8.1f ms (%8.1f ms) %7.1f MB", what, r.wall * 1e3, r.cpu * 1e3, r.mb);
        if (cat.wall > 0 && &r != &cat)
            std::printf("   %.1f times cat's time, %.1f times its memory", r.wall / cat.wall,
                        r.mb / cat.mb);
        std::printf("\n");
    };
    show("cat of the text", cat);
    show("plv7 (compile the text)", plv7);
    show("plnode /f (the net index)", plnode);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_programs();
    std::error_code ec;
    std::filesystem::remove_all(work_dir(), ec);
    return 0;
}
