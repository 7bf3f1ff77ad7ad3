// plnode: builds the net index of every configured domain's nodelist, when
// the data file is newer than the index or, with /f, always. Exit code 2
// when an index could not be made (its data file unreadable, or the index
// not written) or a data file is damaged.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/address.h"
#include "common/config.h"
#include "common/version.h"
#include "nodelist/netindex.h"
#include "nodelist/v7.h"
#include "platform/console.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

int forced = 0;

// Only the first argument counts; the mode messages go to standard output.
void plnode_parse_command_line(int argc, char** argv) {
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
        exit(0);
    } else {
        printf("Invalid command line option : %s\n\n", argv[1]);
        fflush(stdout);
        exit(1);
    }
    fflush(stdout);
}

bool compiled_before(const ConfigRecord* config, const DomainEntry* domain) {
    for (const DomainEntry* d = config->domains; d != domain; d = d->next)
        if (text_iequal(d->nodelist, domain->nodelist)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    char title[64];
    snprintf(title, sizeof title, "PLNode - Pelto %s Nodelist Compiler", pelto_version());

    // A one-shot run, like pelto's batch modes: its lines must still be there
    // when it has ended, which a full-screen terminal would take away again.
    scr_select(CONSOLE_LINE);
    scr_init();
    scr_clear();
    win_open({.at = {0, 3, 0, 80}, .attribute = 0x1F, .border = {2, 0x1E}});
    win_printf(" %-46s", title);
    win_open({.at = {3, 25, 0, 80}, .attribute = 7});
    win_printf("\n\n\n");

    plnode_parse_command_line(argc, argv);

    static ConfigRecord config;
    static uint8_t colours[CFG_COLOURS];
    int read = cfg_read(&config, colours, "Pelto.Cfg");
    if (read == CFG_ERR_VERSION) {
        // The file has not been read: nothing in it may be used.
        win_printf("Old version of PELTO.CFG : Please run PLConv to correct.\n");
        exit(1);
    }
    if (read == CFG_ERR_READ || read == CFG_ERR_DAMAGED) {
        win_printf("Unable to read %s: %s : Exiting with error level 1.\n", cfg_last_path(),
                   cfg_read_reason());
        exit(1);
    }
    if (read != CFG_OK) {
        win_printf("Unable to open PELTO.CFG : Exiting with error level 1.\n");
        exit(1);
    }
    cfg_set_current(&config);
    // Under cron or in a pipe the progress lines would overwrite each other
    // into one garbled log line.
    netindex_set_plain_output(!con_stdout_is_terminal());

    int unwritten = 0;
    for (const DomainEntry* d = config.domains; d; d = d->next) {
        if (compiled_before(&config, d)) continue;
        char base_path[V7_PATH_SIZE];
        v7_join_base(config.nodelist_dir, d->nodelist, base_path, sizeof base_path);
        win_printf("Processing Nodelist : %s\n", base_path);
        // A failing domain does not stop the others; an index that could
        // not be made (its data file unreadable, or the index not written) or
        // a damaged data file is an error for the exit code.
        if (netindex_compile(base_path, d->name, forced) < 0) ++unwritten;
    }
    win_printf("\nPLNode %s Done\n", pelto_version());
    return unwritten ? 2 : 0;
}
