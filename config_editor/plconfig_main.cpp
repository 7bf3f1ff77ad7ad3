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

// The terminal is refused: the reason on standard error, exit code 1.
int refused() {
    fprintf(stderr, "%s\n", con_refusal_message().c_str());
    return 1;
}

// The terminal could not enter full-screen mode at the editor's first
// window: the run ends as when it is refused at the start.
[[noreturn]] void terminal_unusable() { exit(refused()); }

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
    if (!scr_init()) return refused();
    con_set_unusable_handler(terminal_unusable);
    return plconfig_run("pelto.cfg");
}
