// Full-screen terminal console on ncursesw: draws the 80x25 cell image with
// every CP437 byte as its Unicode character and the PC attribute as ANSI
// colours, places the hardware cursor, and reads raw key bytes. Full-screen
// mode starts only at the first activation, so messages printed during
// start-up stay on the normal screen; every way out restores the terminal.
// This is the only file that includes curses.
#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/sys.h"

#include <curses.h>
#include <term.h>

namespace {

constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr uint16_t kCtrlC = 0x2E03;

uint8_t g_image[kRows * kCols * 2];
uint32_t g_glyphs[kRows * kCols];
SCREEN* g_screen = nullptr;
bool g_active = false;
bool g_too_small = false;
int g_row = 0;
int g_col = 0;
bool g_visible = true;
int g_curs_state = -1;  // what curs_set last got
int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_resized = 0;
KeyInput g_input;

enum ColourMode { COLOUR_NONE, COLOUR_8, COLOUR_16 };
ColourMode g_colour = COLOUR_NONE;
bool g_pair_zero_free = false;  // pair 0 need not be used

struct ImageInit {
    ImageInit() {
        for (int i = 0; i < kRows * kCols * 2; i += 2) {
            g_image[i] = ' ';
            g_image[i + 1] = 0x07;
        }
    }
} g_image_init;

// PC colour numbers (blue is 1, red 4) to the curses ones (red 1, blue 4).
short curses_colour(int pc) {
    static const short kMap[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return static_cast<short>(kMap[pc & 7] + ((pc & 8) ? 8 : 0));
}

// Pair number of a colour combination. When the terminal has no spare pair,
// pair 0 (the terminal's own light grey on black) stands for PC attribute 7.
short pair_of(int combination) {
    return static_cast<short>(g_pair_zero_free ? combination + 1 : combination ^ 7);
}

void setup_colours() {
    g_colour = COLOUR_NONE;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 128)
        g_colour = COLOUR_16;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
        g_colour = COLOUR_8;
    else
        return;
    int foregrounds = g_colour == COLOUR_16 ? 16 : 8;
    g_pair_zero_free = COLOR_PAIRS > foregrounds * 8;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < foregrounds; ++fg) {
            short pair = pair_of(bg * foregrounds + fg);
            if (pair != 0) init_pair(pair, curses_colour(fg), curses_colour(bg));
        }
    }
}

attr_t cell_attributes(uint8_t attribute, short* pair) {
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;
    attr_t result = (attribute & 0x80) ? A_BLINK : A_NORMAL;
    switch (g_colour) {
    case COLOUR_16: *pair = pair_of(bg * 16 + fg); break;
    case COLOUR_8:
        *pair = pair_of(bg * 8 + (fg & 7));
        if (fg & 8) result |= A_BOLD;
        break;
    case COLOUR_NONE:
        *pair = 0;
        if (fg & 8) result |= A_BOLD;
        if (bg) result |= A_REVERSE;
        break;
    }
    return result;
}

// The character a cell shows. One that the terminal would not draw in
// exactly one column (wide, combining, a control) is replaced, so the 80x25
// grid never shifts.
wchar_t cell_char(int index) {
    uint32_t glyph = g_glyphs[index];
    if (glyph == 0) return static_cast<wchar_t>(cp437_to_unicode(g_image[index * 2]));
    if (!unicode_single_cell(glyph) || wcwidth(static_cast<wchar_t>(glyph)) != 1)
        return static_cast<wchar_t>(kReplacementChar);
    return static_cast<wchar_t>(glyph);
}

void put_cell(int row, int col) {
    const uint8_t* cell = g_image + (row * kCols + col) * 2;
    wchar_t text[2] = {cell_char(row * kCols + col), 0};
    short pair = 0;
    attr_t attributes = cell_attributes(cell[1], &pair);
    cchar_t cc;
    setcchar(&cc, text, attributes, pair, nullptr);
    // The bottom-right cell reports ERR (the cursor cannot advance) but is
    // drawn all the same.
    mvwadd_wch(stdscr, row, col, &cc);
}

void set_cursor_state(int state) {
    if (state != g_curs_state) {
        curs_set(state);
        g_curs_state = state;
    }
}

void place_cursor() {
    if (g_row >= 0 && g_row < kRows && g_col >= 0 && g_col < kCols) {
        wmove(stdscr, g_row, g_col);
        set_cursor_state(g_visible ? 1 : 0);
    } else {
        set_cursor_state(0);
    }
}

void show_notice() {
    werase(stdscr);
    set_cursor_state(0);
    char text[128];
    std::snprintf(text, sizeof text,
                  "Pelto needs a terminal of at least 80x25 characters (this one has %dx%d).", COLS,
                  LINES);
    // Word-wrapped to the width there is; what does not fit is left out.
    int row = 0, col = 0;
    for (const char* word = text; *word && row < LINES;) {
        size_t length = std::strcspn(word, " ");
        if (col > 0 && col + static_cast<int>(length) >= COLS) {
            ++row;
            col = 0;
        }
        if (row < LINES) mvwaddnstr(stdscr, row, col, word, static_cast<int>(length));
        col += static_cast<int>(length) + 1;
        word += length;
        word += std::strspn(word, " ");
    }
    wrefresh(stdscr);
}

void draw_all() {
    g_too_small = LINES < kRows || COLS < kCols;
    if (g_too_small) {
        show_notice();
        return;
    }
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col) put_cell(row, col);
    place_cursor();
    wrefresh(stdscr);
}

void on_winch(int) {
    int saved = errno;
    g_resized = 1;
    if (g_wake[1] >= 0) {
        char byte = 1;
        ssize_t r = write(g_wake[1], &byte, 1);
        (void)r;
    }
    errno = saved;
}

void drain_wake() {
    char buffer[64];
    while (g_wake[0] >= 0 && read(g_wake[0], buffer, sizeof buffer) > 0) {
    }
}

void check_resize() {
    if (!g_resized) return;
    g_resized = 0;
    drain_wake();
    struct winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    werase(stdscr);
    clearok(curscr, TRUE);
    draw_all();
}

// Box drawing needs a UTF-8 character type; only LC_CTYPE is touched, so
// number and date formats stay those of the C locale.
void use_utf8_ctype() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void terminal_restore();

bool start_curses() {
    // Register before newterm: curses leaves SIGINT and SIGTERM alone when a
    // handler is already there, and the cleanup restores the terminal.
    sys_add_cleanup(terminal_restore);
    use_utf8_ctype();
    const int kept[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction saved[4];
    for (int i = 0; i < 4; ++i) sigaction(kept[i], nullptr, &saved[i]);
    g_screen = newterm(nullptr, stdout, stdin);
    for (int i = 0; i < 4; ++i) sigaction(kept[i], &saved[i], nullptr);
    if (!g_screen) return false;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    typeahead(-1);  // never cut a screen update short for pending input
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    setup_colours();
    if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
    return true;
}

void terminal_activate() {
    if (g_active) return;
    if (!g_screen) {
        if (!start_curses()) {
            con_note_refusal(con_terminal_type_refusal(0), false);
            con_terminal_unusable();
            return;
        }
    } else {
        sys_add_cleanup(terminal_restore);
        clearok(curscr, TRUE);  // back after a restore: paint everything again
    }
    g_active = true;
    g_curs_state = -1;
    g_resized = 1;  // the size may have changed while we were away
    check_resize();
}

void terminal_show(const uint8_t* image, const uint32_t* glyphs, int offset, int length) {
    std::memcpy(g_image + offset, image + offset, static_cast<size_t>(length));
    for (int cell = offset / 2; cell <= (offset + length - 1) / 2; ++cell)
        g_glyphs[cell] = glyphs[cell];
    if (!g_active) return;
    check_resize();
    if (g_too_small) return;
    int first = offset / 2;
    int last = (offset + length - 1) / 2;
    for (int cell = first; cell <= last; ++cell) put_cell(cell / kCols, cell % kCols);
    place_cursor();
    wrefresh(stdscr);  // curses sends only the cells that changed
}

void terminal_set_cursor(int row, int col) {
    g_row = row;
    g_col = col;
    if (!g_active || g_too_small) return;
    place_cursor();
    wrefresh(stdscr);
}

void terminal_cursor_visible(bool visible) {
    g_visible = visible;
    if (!g_active || g_too_small) return;
    place_cursor();
    wrefresh(stdscr);
}

uint16_t terminal_getkey(char32_t* ch) {
    terminal_activate();
    if (!g_active) return 0x011B;  // no full-screen mode: leave like Esc
    g_input.fd = STDIN_FILENO;
    g_input.wake_fd = g_wake[0];
    for (;;) {
        check_resize();
        uint16_t key = key_input_next(&g_input, 50);
        if (key == kCtrlC) {
            // Raw mode makes Ctrl+C a byte; it interrupts the program as on
            // an ordinary terminal (the cleanups restore it, exit code 130),
            // but only here, while the program waits for a key and never in
            // the middle of a write. Under nohup the key is dropped.
            raise(SIGINT);
            continue;
        }
        if (key) {
            *ch = g_input.ch;
            return key;
        }
        if (g_input.eof) return 0x011B;  // the terminal went away: leave like Esc
        if (!g_resized) drain_wake();
    }
}

uint16_t terminal_pollkey() {
    terminal_activate();
    if (!g_active) return 0x011B;
    g_input.fd = STDIN_FILENO;
    g_input.wake_fd = g_wake[0];
    uint16_t key = key_input_poll(&g_input, 50);
    if (key == kCtrlC) {
        raise(SIGINT);  // as terminal_getkey does
        return 0;
    }
    return key;
}

void terminal_text(const char*, size_t) {}

void terminal_bell() {
    if (g_active) beep();
}

void terminal_restore() {
    if (!g_active) return;
    g_active = false;
    endwin();  // also shows the cursor again and leaves the alternate screen
}

}  // namespace

const ConsoleBackend con_terminal_backend = {
    terminal_activate, terminal_show,    terminal_set_cursor, terminal_cursor_visible,
    terminal_getkey,   terminal_text,    terminal_text,       terminal_bell,
    terminal_restore,  terminal_pollkey,
};

int con_terminal_probe() {
    if (g_screen) return 0;
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK)
        return ENOENT;  // no description of this terminal type
    // A terminal that cannot place the cursor (TERM=dumb, a printing
    // terminal) would show the screens as a scrolling heap of characters.
    const char* cup = tigetstr("cup");
    bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1) && tigetflag("hc") <= 0;
    del_curterm(cur_term);
    return addressable ? 0 : ENOTTY;
}
