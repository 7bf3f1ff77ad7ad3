// Packing the matrix mail area: 10,000 and 20,000 stored messages of about
// 1 KiB of text to 200 destinations, in messages per second. Beside it, in
// the same run, crashmail exports the same netmail area (its SCAN into a
// BinkleyTerm outbound), and the ratio of the two times is shown. Packing
// must be linear: the larger area may take at most 2.2 times as long.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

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

// The area as it stands before a run: the messages, an empty outbound.
// crashmail takes 1.msg as its high-water mark, so numbering starts at 2.
void fill_area(const Area& a, int count) {
    for (const fs::path& p : {a.matrix, a.outbound, a.cm_outbound}) {
        fs::remove_all(p);
        fs::create_directories(p);
    }
    for (int i = 0; i < count; ++i) {
        std::ofstream out(a.matrix / (std::to_string(i + 2) + ".msg"), std::ios::binary);
        std::string bytes = stored_message(i);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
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

// Seconds crashmail takes to export the area, or -1 when it cannot run.
double crashmail_scan(const Area& a) {
    std::string command = "crashmail SETTINGS " + crashmail_prefs(a) + " SCAN >/dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    auto end = std::chrono::steady_clock::now();
    return rc == 0 ? std::chrono::duration<double>(end - start).count() : -1;
}

std::map<int, double> g_pelto_seconds, g_crashmail_seconds;

void BM_PackMatrix(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Setup& s = setup();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill_area(s.area, count);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        msg_init(s.area.matrix.c_str());
        pack_matrix(1);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double pelto = total / static_cast<double>(state.iterations());
    g_pelto_seconds[count] = pelto;
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["msgs_per_s"] = count / pelto;

    if (have_crashmail()) {
        fill_area(s.area, count);
        double cm = crashmail_scan(s.area);
        if (cm > 0) {
            g_crashmail_seconds[count] = cm;
            state.counters["crashmail_s"] = cm;
            state.counters["crashmail/pelto"] = cm / pelto;
        }
    }
}

BENCHMARK(BM_PackMatrix)->Arg(10000)->Arg(20000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nPacking the matrix mail area to %d destinations\n", kDestinations);
    std::printf("%10s %14s %14s %16s\n", "messages", "pelto msg/s", "crashmail msg/s",
                "crashmail/pelto");
    for (auto [count, pelto] : g_pelto_seconds) {
        auto cm = g_crashmail_seconds.find(count);
        if (cm == g_crashmail_seconds.end()) {
            std::printf("%10d %14.0f %14s %16s\n", count, count / pelto, "-",
                        "(apt-get install crashmail)");
        } else {
            std::printf("%10d %14.0f %14.0f %16.2f\n", count, count / pelto, count / cm->second,
                        cm->second / pelto);
        }
    }
    if (g_pelto_seconds.count(10000) && g_pelto_seconds.count(20000)) {
        double growth = g_pelto_seconds[20000] / g_pelto_seconds[10000];
        std::printf("20,000 messages take %.2f times as long as 10,000 (linear: at most 2.2) %s\n",
                    growth, growth <= 2.2 ? "ok" : "NOT LINEAR");
    }
    return 0;
}
