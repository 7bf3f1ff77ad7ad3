// plnode: builds the net index of every configured domain's nodelist, when
// the data file is newer than the index or, with /f, always. Exit code 2
// when an index could not be made (its data file unreadable, or the index
// not written) or a data file is damaged.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/address.h"
#include "common/config.h"
#include "common/report.h"
#include "common/version.h"
#include "nodelist/netindex.h"
#include "nodelist/v7.h"
#include "platform/console.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// Only the first argument counts; the mode messages go to standard output.
// -1 to go on (`forced` set for /f), or the exit code of a run that ends
// here.
int plnode_parse_command_line(int argc, char** argv, int& forced) {
    if (argc < 2) {
        printf("Conditional Compile\n\n");
    } else if (text_iequal(argv[1], "/f") || text_iequal(argv[1], "-f") ||
               text_iequal(argv[1], "f")) {
        forced = 1;
        printf("Forced Compile\n\n");
    } else if (strcmp(argv[1], "/?") == 0 || strcmp(argv[1], "-?") == 0 ||
               strcmp(argv[1], "?") == 0) {
        printf("PLNode command line parameters\n\n");
        printf("     /f = Forced compile - ignore file dates (defaults to conditional)\n");
        printf("     /? = This help screen\n\n");
        fflush(stdout);
        return 0;
    } else {
        printf("Invalid command line option : %s\n\n", argv[1]);
        fflush(stdout);
        return 1;
    }
    fflush(stdout);
    return -1;
}

bool compiled_before(const ConfigRecord* config, const DomainEntry* domain) {
    for (const DomainEntry* d = config->domains; d != domain; d = d->next)
        if (text_iequal(d->nodelist, domain->nodelist)) return true;
    return false;
}

// plnode's screen: a title bar in yellow and white on blue over a work area
// in grey on black; what the compile reports goes into the work area.
void open_frame(const char* title) {
    win_open({.at = {0, 3, 0, 80}, .attribute = 0x1F, .border = {2, 0x1E}});
    win_printf(" %-46s", title);
    win_open({.at = {3, 25, 0, 80}, .attribute = 7, .border = {0, 7}});
    win_printf("\n\n\n");
}
void close_frame() {}
void show_text(const char* text) { win_puts(text); }
void show_progress(const char* text) {
    win_puts(text);
    win_puts("\r");
}
void no_wait_end() {}

// Frame, section, text, progress, and a wait (which plnode never has) told
// in the work area.
const Reporter kPlnodeReporter = {open_frame,    close_frame, show_text,  show_text,
                                  show_progress, show_text,   no_wait_end};

}  // namespace

int main(int argc, char** argv) {
    char title[64];
    snprintf(title, sizeof title, "PLNode - Pelto %s Nodelist Compiler", pelto_version());

    // A one-shot run, like pelto's batch modes: its lines must still be there
    // when it has ended, which a full-screen terminal would take away again.
    scr_select(CONSOLE_LINE);
    if (!scr_init()) return con_refused();
    scr_clear();
    // On a terminal a progress line per net overwrites the one before; under
    // cron or in a pipe those lines would overwrite each other into one
    // garbled log line, so each domain sums up in one line instead.
    report_install(&kPlnodeReporter, !con_stdout_is_terminal());
    report_open(title);

    int forced = 0;
    int rc = plnode_parse_command_line(argc, argv, forced);
    if (rc >= 0) return rc;

    // The configuration in force until the process ends (cfg_current).
    static struct {
        ConfigRecord config;
        uint8_t colours[CFG_COLOURS];
    } loaded;
    ConfigRecord& config = loaded.config;
    int read = cfg_read(&config, loaded.colours, "Pelto.Cfg");
    if (read == CFG_ERR_VERSION) {
        // The file has not been read: nothing in it may be used.
        report_text("Old version of PELTO.CFG : Please run PLConv to correct.\n");
        return 1;
    }
    if (read == CFG_ERR_READ || read == CFG_ERR_DAMAGED) {
        report_printf("Unable to read %s: %s : Exiting with error level 1.\n", cfg_last_path(),
                      cfg_read_reason());
        return 1;
    }
    if (read != CFG_OK) {
        report_text("Unable to open PELTO.CFG : Exiting with error level 1.\n");
        return 1;
    }
    cfg_set_current(&config);

    int unwritten = 0;
    for (const DomainEntry* d = config.domains; d; d = d->next) {
        if (compiled_before(&config, d)) continue;
        char base_path[V7_PATH_SIZE];
        v7_join_base(config.nodelist_dir, d->nodelist, base_path, sizeof base_path);
        report_printf("Processing Nodelist : %s\n", base_path);
        // A failing domain does not stop the others; an index that could
        // not be made (its data file unreadable, or the index not written) or
        // a damaged data file is an error for the exit code.
        if (netindex_compile(base_path, d->name, forced) < 0) ++unwritten;
    }
    report_printf("\nPLNode %s Done\n", pelto_version());
    return unwritten ? 2 : 0;
}
