// pelto: packs netmail into the outbound, runs the route file, or manages
// the outbound interactively.
#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "common/report.h"
#include "common/routelog.h"
#include "common/version.h"
#include "interactive/interactive.h"
#include "manager/list.h"
#include "manager/startup.h"
#include "outbound/naming.h"
#include "packer/packer.h"
#include "platform/console.h"
#include "platform/sys.h"
#include "route/route.h"
#include "tui/screen.h"

int main(int argc, char** argv) {
    // The interactive manager needs the terminal; batch runs write plain
    // lines so they read well from cron and pipes.
    con_set_refusal_words("pelto", "batch modes: pelto pack | schedule | matrix | list");
    scr_select(wants_interactive(argc, argv) ? CONSOLE_TERMINAL : CONSOLE_LINE);
    if (!scr_init()) return con_refused();
    // Full-screen mode failing at the manager's first window ends the run
    // as a terminal refused at the start does.
    con_set_unusable_handler([] { exit(con_refused()); });
    scr_clear();
    RunOptions run_options;
    int rc = parse_command_line(argc, argv, run_options);
    if (rc >= 0) return rc;
    rc = start_up(run_options);
    if (rc != 0) {
        fflush(stdout);
        exit(rc);
    }
    // The list is read by scripts: nothing but the list on standard output.
    if (run_options.list)
        exit(list_run(run_options.list == 2 ? ListFormat::JSON : ListFormat::TEXT));
    printf("Running Pelto %s\n\n", pelto_version());
    // Read again under the banner, so that an unknown option shows there too.
    parse_command_line(argc, argv, run_options);
    report_install(run_options.interactive ? &kManagerReporter : &kBatchReporter);
    if (!run_options.interactive) log_open();
    outbound_sweep_leftovers();
    if (run_options.pack || run_options.matrix) {
        // SIGINT, SIGTERM and SIGHUP stop the packer between messages, never
        // between a batch written into its packet and its sent marks; the
        // run then ends here with 128 + the signal.
        sys_defer_stop(true);
        pack_matrix(run_options.ignore_marker);
        if (sys_stop_requested()) log_close();
        sys_defer_stop(false);
    }
    if (run_options.pack || run_options.schedule) {
        // An error in the route file, or an outbound directory its commands
        // cannot name, ends the run here with its texts and exit code. A
        // signal stops it between files, never inside a move or merge.
        sys_defer_stop(true);
        RouteOutcome route = route_run("route.cfg");
        if (route.failed())
            fatal_error(route.log_text.c_str(), route.screen_text.c_str(), route.exit_code);
        if (sys_stop_requested()) log_close();
        sys_defer_stop(false);
    }
    if (run_options.interactive) {
        // "pelto 2 fidonet": the zone the address entry first proposes.
        run_interactive(argc > 1 ? atoi(argv[1]) : 0, argc > 2 ? argv[2] : nullptr);
        return 0;
    }
    log_close();
    fflush(stdout);
    // 4: a message could not be packed or a route command failed (each one
    // logged); everything else was done.
    exit(log_run_failed() || routelog_failures() > 0 ? 4 : 0);
}
