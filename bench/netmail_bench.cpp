// Packing the matrix mail area: 5,000, 10,000 and 20,000 stored messages of
// about 1 KiB of text to 200 destinations, into an empty outbound and into
// one that already holds 10,000 other files, each with the files settled
// (written a second and more before the run and on the disk) and just
// written (made right before the clock starts, as by a tosser in the same
// cron line). `pelto matrix /ignore` runs as a program of its own, started
// exactly as crashmail is, and crashmail exports the same netmail area (its
// SCAN into a BinkleyTerm outbound holding the same other files) right
// after each of Pelto's runs. Figures are medians of seven rounds and
// ratios the medians of the rounds' own ratios: Pelto's throughput against
// crashmail's (goal at least 2), the just-written files against the settled
// ones (at most 1.2), the full outbound against the empty one (at most
// 1.2) and 20,000 messages against 10,000 (at most 2.1). Each figure is
// given twice: by the clock on the wall, and by the processor time used
// (user and system of the programs), which other programs on a shared
// machine disturb far less. The fixed cost of a run is shown on an empty
// area.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/address.h"
#include "common/config.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDestinations = 200;
constexpr int kOtherFiles = 10000;
// Seven rounds; PELTO_BENCH_ROUNDS sets fewer for a quick look.
const int kRuns = [] {
    const char* n = std::getenv("PELTO_BENCH_ROUNDS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 7;
}();

struct Area {
    fs::path root, matrix, outbound, cm_outbound;
};

Area make_area() {
    std::random_device rd;
    Area a;
    a.root = fs::temp_directory_path() / ("pelto-bench-" + std::to_string(rd()));
    a.matrix = a.root / "matrix";
    a.outbound = a.root / "outbound";
    a.cm_outbound = a.root / "cm-outbound";
    for (const fs::path& p : {a.matrix, a.outbound, a.cm_outbound, a.root / "cm-tmp"})
        fs::create_directories(p);
    return a;
}

void put16(std::string& s, int v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A stored message from 2:250/1 to one of 200 nodes, with the local bit set
// (crashmail exports only local mail) and about 1 KiB of text.
std::string stored_message(int i) {
    auto fixed = [](const std::string& text, size_t width) {
        std::string f = text.substr(0, width);
        f.resize(width, '\0');
        return f;
    };
    std::string s = fixed("Ann Sender", 36) + fixed("Bob Receiver", 36) +
                    fixed("Message " + std::to_string(i), 72) + fixed("02 Jan 96  09:00:00", 20);
    const int words[13] = {0, 2 + i % kDestinations, 1, 0, 250, 250, 2, 2, 0, 0, 0, 0x0101, 0};
    for (int w : words) put16(s, w);
    std::string line = "The quick brown fox jumps over the lazy dog, line of message text.\r";
    for (int n = 0; n < 15; ++n) s += line;
    return s + std::string(1, '\0');
}

// Files of 2,500 other nodes (nets 0x1000 and up, never a destination of
// the messages): packets, flow files and request lists of a busy hub.
void fill_other_files(const fs::path& outbound) {
    const char* const ext[4] = {"OUT", "FLO", "HUT", "REQ"};
    for (int i = 0; i < kOtherFiles; ++i) {
        char name[16];
        snprintf(name, sizeof name, "%04X%04X.%s", 0x1000 + i / 400, (i / 4) % 100, ext[i % 4]);
        std::ofstream(outbound / name) << "x";
    }
}

// How a case finds its files when the clock starts.
enum class Age { settled, fresh };

// The area as it stands before a run of one program: the messages, its
// outbound empty or holding the other files, the outbound made last.
// crashmail takes 1.msg as its high-water mark, so numbering starts at 2.
// Settled files are on the disk and their directories unchanged for a
// second, as a tosser's messages are long before a run; fresh ones were
// made the moment before.
void fill_area(const Area& a, const fs::path& outbound, int count, bool other_files, Age age) {
    for (const fs::path& p : {a.matrix, a.outbound, a.cm_outbound}) {
        fs::remove_all(p);
        fs::create_directories(p);
    }
    for (int i = 0; i < count; ++i) {
        std::ofstream out(a.matrix / (std::to_string(i + 2) + ".msg"), std::ios::binary);
        std::string bytes = stored_message(i);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (other_files) fill_other_files(outbound);
    if (age == Age::fresh) return;
    auto written = std::chrono::steady_clock::now();
    // A write into a page still under writeback would wait.
    sync();
    std::this_thread::sleep_until(written + std::chrono::seconds(1));
}

// Pelto's configuration in the area's root, where the runs start: the
// matrix area, one domain whose outbound is the area's, the main address and
// a log file (a log line per message, as in a real run).
void write_config(const Area& a) {
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS];
    cfg_set_defaults(&config, colours);
    snprintf(config.matrix_dir, sizeof config.matrix_dir, "%s", a.matrix.c_str());
    snprintf(config.log_file, sizeof config.log_file, "%s", (a.root / "pelto.log").c_str());
    cfg_add_domain(&config, a.outbound.c_str(), "fidonet", "nodelist", 2);
    FtnAddress main{};
    addr_parse("2:250/1@fidonet", &main);
    alist_add(config.system, &main, 0);
    if (cfg_write(&config, colours, (a.root / "pelto.cfg").c_str()) != CFG_OK) {
        fprintf(stderr, "cannot write the benchmark's pelto.cfg\n");
        exit(1);
    }
    cfg_free(&config);
}

std::string crashmail_prefs(const Area& a) {
    fs::path prefs = a.root / "crashmail.prefs";
    std::string r = a.root.string();
    std::ofstream out(prefs);
    out << "SYSOP \"Bench\"\nLOGFILE \"" << r << "/cm.log\"\nLOGLEVEL 1\n"
        << "DUPEFILE \"" << r << "/cm.dupes\" 200\nDUPEMODE IGNORE\nDEFAULTZONE 2\n"
        << "INBOUND \"" << r << "/cm-tmp\"\nOUTBOUND \"" << a.cm_outbound.string() << "\"\n"
        << "TEMPDIR \"" << r << "/cm-tmp\"\nCREATEPKTDIR \"" << r << "/cm-tmp\"\n"
        << "PACKETDIR \"" << a.cm_outbound.string() << "\"\nSTATSFILE \"" << r << "/cm.stats\"\n"
        << "MAXPKTSIZE 0\nAKA 2:250/1.0\nROUTE \"*:*/*.*\" \"*:*/*.*\" 2:250/1.0\n"
        << "NETMAIL \"NETMAIL\" 2:250/1.0 MSG \"" << a.matrix.string() << "\"\n";
    return prefs.string();
}

// The pelto built beside this benchmark.
std::string pelto_program() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "pelto").string();
}

struct Setup {
    Area area = make_area();
    bool crashmail = std::system("command -v crashmail >/dev/null 2>&1") == 0;
    std::string pelto_command, crashmail_command;
    Setup() {
        write_config(area);
        pelto_command = "cd '" + area.root.string() + "' && '" + pelto_program() +
                        "' matrix /ignore >/dev/null 2>&1";
        crashmail_command = "crashmail SETTINGS " + crashmail_prefs(area) + " SCAN >/dev/null 2>&1";
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(area.root, ec);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

struct Times {
    double wall = -1, cpu = -1;
};

double cpu_seconds(int who) {
    struct rusage r {};
    getrusage(who, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The times a program takes, started through the shell; wall -1 when it
// failed.
Times run_program(const std::string& command) {
    double cpu = cpu_seconds(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    auto end = std::chrono::steady_clock::now();
    if (rc != 0) return Times{};
    return Times{std::chrono::duration<double>(end - start).count(),
                 cpu_seconds(RUSAGE_CHILDREN) - cpu};
}

using Case = std::tuple<int, bool, Age>;  // messages, other files in the outbound, their age
// In this order most cases that a ratio compares run next to each other.
std::vector<Case> cases() {
    std::vector<Case> all;
    for (int count : {5000, 10000, 20000}) {
        all.emplace_back(count, false, Age::settled);
        all.emplace_back(count, false, Age::fresh);
        all.emplace_back(count, true, Age::fresh);
        all.emplace_back(count, true, Age::settled);
    }
    return all;
}

// The times of every round, by case; a wall time of -1 marks a run that
// failed (or crashmail missing).
std::map<Case, std::vector<Times>> g_pelto, g_crashmail;
// The fixed cost of a run: both programs on an empty area.
std::vector<Times> g_pelto_empty, g_crashmail_empty;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A round packs every case once with Pelto and once with crashmail, one
// right after the other. Every ratio is then taken round by round and the
// median of the rounds printed: both sides of a ratio see the same state
// of a shared machine, whose speed drifts by a fifth and more over a minute.
void BM_PackMatrixRounds(benchmark::State& state) {
    Setup& s = setup();
    long messages = 0;
    for (auto _ : state) {
        double seconds = 0;
        fill_area(s.area, s.area.outbound, 0, false, Age::settled);
        g_pelto_empty.push_back(run_program(s.pelto_command));
        if (s.crashmail) g_crashmail_empty.push_back(run_program(s.crashmail_command));
        for (const Case& c : cases()) {
            const auto& [count, other_files, age] = c;
            fill_area(s.area, s.area.outbound, count, other_files, age);
            Times pelto = run_program(s.pelto_command);
            if (pelto.wall < 0) state.SkipWithError("pelto matrix failed");
            g_pelto[c].push_back(pelto);
            seconds += pelto.wall;
            messages += count;
            if (!s.crashmail) continue;
            fill_area(s.area, s.area.cm_outbound, count, other_files, age);
            g_crashmail[c].push_back(run_program(s.crashmail_command));
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(messages);
}

BENCHMARK(BM_PackMatrixRounds)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseManualTime();

// The median over the rounds of `of(round)`, with wall and processor time.
template <typename Of>
Times median_of(Of of) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < kRuns; ++i) {
        Times t = of(i);
        if (t.wall < 0) continue;
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    return wall.empty() ? Times{} : Times{median(wall), median(cpu)};
}

Times ratio(const Times& a, const Times& b) {
    return a.wall < 0 || b.wall < 0 ? Times{} : Times{a.wall / b.wall, a.cpu / b.cpu};
}

// The median of the rounds' ratios of case `a` to case `b` (Pelto's times).
Times case_ratio(const Case& a, const Case& b) {
    const std::vector<Times>&x = g_pelto[a], &y = g_pelto[b];
    if (x.size() < static_cast<size_t>(kRuns) || y.size() < static_cast<size_t>(kRuns))
        return Times{};
    return median_of([&](int i) { return ratio(x[i], y[i]); });
}

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

void print_at_most(const char* what, const Times& r, double limit) {
    if (r.wall < 0) return;
    std::printf("%s %.2f (%.2f) (at most %.1f) %s\n", what, r.wall, r.cpu, limit,
                verdict(r.wall <= limit && r.cpu <= limit));
}

void print_report() {
    std::printf(
        "\nPacking the matrix mail area to %d destinations, both programs started as a whole\n"
        "(median of %d rounds; msg/s by the wall clock, and in brackets by processor time)\n",
        kDestinations, kRuns);
    std::printf("%8s %-18s %-8s %19s %19s %17s\n", "messages", "outbound before", "files",
                "pelto msg/s", "crashmail msg/s", "pelto/crashmail");
    for (const Case& c : cases()) {
        const auto& [count, other_files, age] = c;
        const std::vector<Times>& pelto = g_pelto[c];
        const std::vector<Times>& cm = g_crashmail[c];
        if (pelto.size() < static_cast<size_t>(kRuns)) continue;
        const char* outbound = other_files ? "10,000 other files" : "empty";
        const char* made = age == Age::fresh ? "just now" : "settled";
        Times p = median_of([&](int i) { return pelto[i]; });
        Times m = cm.size() == pelto.size() ? median_of([&](int i) { return cm[i]; }) : Times{};
        if (m.wall < 0) {
            std::printf("%8d %-18s %-8s %8.0f (%8.0f) %19s\n", count, outbound, made,
                        count / p.wall, count / p.cpu, "(no crashmail)");
            continue;
        }
        Times r = median_of([&](int i) { return ratio(cm[i], pelto[i]); });
        std::printf("%8d %-18s %-8s %8.0f (%8.0f) %8.0f (%8.0f) %6.2f (%6.2f) %s\n", count,
                    outbound, made, count / p.wall, count / p.cpu, count / m.wall, count / m.cpu,
                    r.wall, r.cpu, verdict(r.wall >= 2 && r.cpu >= 2));
    }
    std::printf("Goal: pelto/crashmail at least 2\n\n");
    char what[160];
    for (int count : {5000, 10000, 20000}) {
        for (bool other : {false, true}) {
            snprintf(what, sizeof what, "%5d messages, %-18s: just-written files cost", count,
                     other ? "10,000 other files" : "empty outbound");
            print_at_most(
                what, case_ratio({count, other, Age::fresh}, {count, other, Age::settled}), 1.2);
        }
    }
    for (int count : {5000, 10000, 20000}) {
        for (Age age : {Age::settled, Age::fresh}) {
            snprintf(what, sizeof what, "%5d messages, %-8s files: 10,000 other files cost", count,
                     age == Age::fresh ? "just-written" : "settled");
            print_at_most(what, case_ratio({count, true, age}, {count, false, age}), 1.2);
        }
    }
    for (bool other : {false, true}) {
        for (Age age : {Age::settled, Age::fresh}) {
            snprintf(what, sizeof what, "%s outbound, %-12s: 20,000 messages take (times 10,000)",
                     other ? "full " : "empty", age == Age::fresh ? "just-written" : "settled");
            print_at_most(what, case_ratio({20000, other, age}, {10000, other, age}), 2.1);
        }
    }
    Times pe = median_of([&](int i) {
        return i < static_cast<int>(g_pelto_empty.size()) ? g_pelto_empty[i] : Times{};
    });
    Times ce = median_of([&](int i) {
        return i < static_cast<int>(g_crashmail_empty.size()) ? g_crashmail_empty[i] : Times{};
    });
    if (pe.wall >= 0)
        std::printf(
            "\nA run on an empty area (the fixed cost, shell included): pelto %.1f ms (%.1f ms)",
            pe.wall * 1e3, pe.cpu * 1e3);
    if (ce.wall >= 0) std::printf(", crashmail %.1f ms (%.1f ms)", ce.wall * 1e3, ce.cpu * 1e3);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_report();
    return 0;
}
