// plconfig: the full-screen editor of pelto.cfg in the working directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config_editor/editor.h"
#include "platform/console.h"
#include "tui/screen.h"

namespace {

void usage() {
    printf(
        "PLConfig - the Pelto configuration editor\n\n"
        "     plconfig      edit pelto.cfg in the current directory (a new one is\n"
        "                   started from the defaults); Save/Exit writes it\n"
        "     plconfig /?   this help screen\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        // It takes no arguments; a mistyped command gets the usage, not an editor.
        const char* a = argv[1];
        bool help = strcmp(a, "/?") == 0 || strcmp(a, "-?") == 0 || strcmp(a, "-h") == 0 ||
                    strcmp(a, "--help") == 0;
        if (!help) printf("Invalid command line option : %s\n\n", a);
        usage();
        return help ? 0 : 1;
    }
    con_set_refusal_words("plconfig", nullptr);
    scr_select(CONSOLE_TERMINAL);
    if (!scr_init()) return con_refused();
    // Full-screen mode failing at the editor's first window ends the run as
    // a terminal refused at the start does.
    con_set_unusable_handler([] { exit(con_refused()); });
    return plconfig_run("pelto.cfg");
}
