// Packing the matrix mail area: 5,000, 10,000 and 20,000 stored messages of
// about 1 KiB of text to 200 destinations, into an empty outbound and into
// one that already holds 10,000 other files, in messages per second (median
// of seven rounds). Beside it crashmail exports the same netmail area (its
// SCAN into a BinkleyTerm outbound holding the same other files), a run
// after each of Pelto's. Printed as ratios, each the median of the rounds'
// own ratios: Pelto's throughput against crashmail's (goal at least 1.5),
// the full outbound against the empty one (at most 1.2), and 20,000
// messages against 10,000 (at most 2.1). Each figure is given twice: by
// the clock on the wall, and by the processor time used (user and system),
// which other programs on a shared machine disturb far less.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/address.h"
#include "common/config.h"
#include "common/log.h"
#include "netmail/message.h"
#include "packer/packer.h"
#include "platform/console.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDestinations = 200;
constexpr int kOtherFiles = 10000;
constexpr int kRuns = 7;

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

// The area as it stands before a run: the messages, the outbound empty or
// holding the other files. crashmail takes 1.msg as its high-water mark, so
// numbering starts at 2.
void fill_area(const Area& a, int count, bool other_files) {
    for (const fs::path& p : {a.matrix, a.outbound, a.cm_outbound}) {
        fs::remove_all(p);
        fs::create_directories(p);
    }
    for (int i = 0; i < count; ++i) {
        std::ofstream out(a.matrix / (std::to_string(i + 2) + ".msg"), std::ios::binary);
        std::string bytes = stored_message(i);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (other_files) {
        fill_other_files(a.outbound);
        fill_other_files(a.cm_outbound);
    }
    // On the disk before the clock starts, as a tosser's messages are long
    // before a run: a write into a page still under writeback would wait.
    sync();
}

struct Setup {
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS];
    Area area = make_area();
    Setup() {
        scr_select(CONSOLE_HEADLESS);
        scr_init();
        cfg_set_defaults(&config, colours);
        strcpy(config.matrix_dir, area.matrix.c_str());
        // A log line per message, as in a real run.
        strcpy(config.log_file, (area.root / "pelto.log").c_str());
        cfg_add_domain(&config, area.outbound.c_str(), "fidonet", "nodelist", 2);
        cfg_set_current(&config);
        FtnAddress main{};
        addr_parse("2:250/1@fidonet", &main);
        alist_add(config.system, &main, 0);
        log_open();   // the batch screen; no log file is configured
    }
    ~Setup() {
        log_close();
        cfg_set_current(nullptr);
        cfg_free(&config);
        std::error_code ec;
        fs::remove_all(area.root, ec);
    }
};

Setup& setup() {
    static Setup s;
    return s;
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

bool have_crashmail() { return std::system("command -v crashmail >/dev/null 2>&1") == 0; }

struct Times {
    double wall = -1, cpu = -1;
};

double cpu_seconds(int who) {
    struct rusage r{};
    getrusage(who, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The times crashmail takes to export the area; wall -1 when it cannot run.
Times crashmail_scan(const Area& a) {
    std::string command = "crashmail SETTINGS " + crashmail_prefs(a) + " SCAN >/dev/null 2>&1";
    double cpu = cpu_seconds(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    auto end = std::chrono::steady_clock::now();
    if (rc != 0) return Times{};
    return Times{std::chrono::duration<double>(end - start).count(), cpu_seconds(RUSAGE_CHILDREN) - cpu};
}

using Case = std::pair<int, bool>;   // messages, other files in the outbound
// In this order most cases that a ratio compares run next to each other.
const Case kCases[] = {{5000, false}, {5000, true}, {10000, true}, {10000, false}, {20000, false}, {20000, true}};

// The times of every round, by case; crashmail's wall time is -1 when it
// could not run.
std::map<Case, std::vector<Times>> g_pelto, g_crashmail;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Times pelto_pack(const Area& a) {
    double cpu_start = cpu_seconds(RUSAGE_SELF);
    auto start = std::chrono::steady_clock::now();
    msg_init(a.matrix.c_str());
    pack_matrix(1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return Times{seconds, cpu_seconds(RUSAGE_SELF) - cpu_start};
}

// A round packs every case once with Pelto and once with crashmail, one
// right after the other. Every ratio is then taken round by round and the
// median of the rounds printed: both sides of a ratio see the same state
// of a shared machine, whose speed drifts by a fifth and more over a minute.
void BM_PackMatrixRounds(benchmark::State& state) {
    Setup& s = setup();
    const bool crashmail = have_crashmail();
    long messages = 0;
    for (auto _ : state) {
        double seconds = 0;
        for (const Case& c : kCases) {
            fill_area(s.area, c.first, c.second);
            Times pelto = pelto_pack(s.area);
            g_pelto[c].push_back(pelto);
            seconds += pelto.wall;
            messages += c.first;
            if (!crashmail) continue;
            fill_area(s.area, c.first, c.second);
            g_crashmail[c].push_back(crashmail_scan(s.area));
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nPacking the matrix mail area to %d destinations (median of %d rounds; msg/s by the wall\n"
                "clock, and in brackets by processor time)\n",
                kDestinations, kRuns);
    std::printf("%8s %-18s %19s %19s %17s\n", "messages", "outbound before", "pelto msg/s",
                "crashmail msg/s", "pelto/crashmail");
    auto verdict = [](bool ok) { return ok ? "ok" : "MISSED"; };
    auto ratio = [](const Times& a, const Times& b) {
        return a.wall < 0 || b.wall < 0 ? Times{} : Times{a.wall / b.wall, a.cpu / b.cpu};
    };
    for (const auto& [c, pelto] : g_pelto) {
        const char* outbound = c.second ? "10,000 other files" : "empty";
        const std::vector<Times>& cm = g_crashmail[c];
        if (pelto.size() < static_cast<size_t>(kRuns)) continue;
        Times p = median_of([&](int i) { return pelto[i]; });
        Times m = cm.size() == pelto.size() ? median_of([&](int i) { return cm[i]; }) : Times{};
        if (m.wall < 0) {
            std::printf("%8d %-18s %8.0f (%8.0f) %19s\n", c.first, outbound, c.first / p.wall, c.first / p.cpu,
                        "(no crashmail)");
            continue;
        }
        Times r = median_of([&](int i) { return ratio(cm[i], pelto[i]); });
        std::printf("%8d %-18s %8.0f (%8.0f) %8.0f (%8.0f) %6.2f (%6.2f) %s\n", c.first, outbound,
                    c.first / p.wall, c.first / p.cpu, c.first / m.wall, c.first / m.cpu, r.wall, r.cpu,
                    verdict(r.wall >= 1.5 && r.cpu >= 1.5));
    }
    std::printf("\nGoal: pelto/crashmail at least 1.5\n");
    auto times = [](const Case& c) { return g_pelto[c]; };
    for (int count : {5000, 10000, 20000}) {
        std::vector<Times> empty = times({count, false}), full = times({count, true});
        if (empty.size() < static_cast<size_t>(kRuns) || full.size() < static_cast<size_t>(kRuns)) continue;
        Times r = median_of([&](int i) { return ratio(full[i], empty[i]); });
        std::printf("%5d messages: 10,000 other files cost %.2f (%.2f) times the empty outbound "
                    "(at most 1.2) %s\n",
                    count, r.wall, r.cpu, verdict(r.wall <= 1.2 && r.cpu <= 1.2));
    }
    for (bool other : {false, true}) {
        std::vector<Times> ten = times({10000, other}), twenty = times({20000, other});
        if (ten.size() < static_cast<size_t>(kRuns) || twenty.size() < static_cast<size_t>(kRuns)) continue;
        Times r = median_of([&](int i) { return ratio(twenty[i], ten[i]); });
        std::printf("%s outbound: 20,000 messages take %.2f (%.2f) times as long as 10,000 (at most 2.1) %s\n",
                    other ? "Full " : "Empty", r.wall, r.cpu, verdict(r.wall <= 2.1 && r.cpu <= 2.1));
    }
    return 0;
}
