// Start and end of the interactive manager: the shaded main screen with its
// heading and status line, and the banner left on the screen at the end.
#include "interactive/interactive.h"

#include <cstdio>
#include <cstdlib>

#include "common/config.h"
#include "common/log.h"
#include "outbound/naming.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

enum { COLOUR_BACKGROUND = 0, COLOUR_HEADING = 1, COLOUR_STATUS = 2, COLOUR_INFO_BORDER = 10,
       COLOUR_INFO_TEXT = 11 };

uint8_t colour(int index) { return colour_record ? colour_record[index] : 7; }

void open_main_screen() {
    win_open(0, 25, 0, 80, 0xB0, colour(COLOUR_BACKGROUND), 0, 0, 0, 0, nullptr);
    win_puts_at(0, 24, colour(COLOUR_STATUS),
                "                                  ESC to Exit                                   ");
    win_open(0, 3, 0, 80, ' ', colour(COLOUR_HEADING), 1, colour(COLOUR_HEADING), 0, 0, nullptr);
    char title[40];
    snprintf(title, sizeof title, "Pelto Interactive %s", version_text);
    win_puts_centred(title);
}

// The outbound screens join here; until then the manager says so and
// waits for Esc.
void main_menu() {
    win_open(9, 14, 14, 66, ' ', colour(COLOUR_INFO_TEXT), 1, colour(COLOUR_INFO_BORDER), 2, 8,
             nullptr);
    win_puts(" The outbound screens are not part of this build.\n");
    win_puts(" Press Esc to leave.");
    while (kbd_getkey() != KEY_ESC) {
    }
}

void show_banner() {
    char title[40];
    snprintf(title, sizeof title, "Pelto %s", version_text);
    win_open(0, 5, 0, 80, ' ', 0x1E, 1, 0x1F, 0, 0, nullptr);
    win_puts_centred(title);
    win_puts("\n");
    win_puts_centred("Pelto");
    win_open(5, 25, 0, 80, ' ', 7, 0, 0, 0, 0, nullptr);
    win_puts("\n");
}

}  // namespace

void run_interactive() {
    outbound_set_interactive();
    open_main_screen();
    cur_hide_begin();
    main_menu();
    win_close_all();
    show_banner();
    cur_hide_end();
    fflush(stdout);
    exit(0);
}
