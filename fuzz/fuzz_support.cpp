#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/address.h"
#include "common/config.h"
#include "common/log.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "tui/screen.h"

namespace {

std::string g_scratch;
ConfigRecord g_config;
uint8_t g_colours[CFG_COLOURS];

// Monday 3 March 2025, 12:00 UTC: the route file's schedule sees the same
// moment on every run, so a finding reproduces.
time_t fixed_clock() { return 1740960000 + 12 * 3600; }

void remove_scratch() {
    std::string command = "rm -rf '" + g_scratch + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", g_scratch.c_str());
}

}  // namespace

void fuzz_setup() {
    // In memory where the machine has it: the readers' files are written
    // for every input, and the writers flush to the disk.
    char pattern[] = "/dev/shm/pelto-fuzz-XXXXXX";
    char fallback[] = "/tmp/pelto-fuzz-XXXXXX";
    char* made = mkdtemp(pattern);
    if (!made) made = mkdtemp(fallback);
    if (!made) abort();
    g_scratch = made;
    atexit(remove_scratch);
    if (!freopen("/dev/null", "w", stdout)) abort();
    sys_set_time_zone("UTC");
    scr_select(CONSOLE_HEADLESS);
    scr_init();
    cfg_set_defaults(&g_config, g_colours);
    snprintf(g_config.nodelist_dir, sizeof g_config.nodelist_dir, "%s", g_scratch.c_str());
    std::string outbound = g_scratch + "/missing/outbound";
    cfg_add_domain(&g_config, outbound.c_str(), "fidonet", "nodex", 2);
    snprintf(g_config.adept_outbound, sizeof g_config.adept_outbound, "%s", outbound.c_str());
    FtnAddress main_address;
    addr_parse("2:250/1@fidonet", &main_address);
    alist_add(g_config.system, &main_address, 0);
    cfg_set_current(&g_config);
    sys_set_clock(fixed_clock);
}

std::string fuzz_path(const char* name) { return g_scratch + "/" + name; }

std::string fuzz_write(const char* name, const uint8_t* data, size_t size) {
    std::string path = fuzz_path(name);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    return path;
}

void fuzz_check(bool holds, const char* what) {
    if (holds) return;
    fprintf(stderr, "broken invariant: %s\n", what);
    abort();
}
