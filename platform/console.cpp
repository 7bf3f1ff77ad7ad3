// Console selection: which backend shows the screen image and reads the
// keyboard, and the calls that pass through to it.
#include <cerrno>
#include <unistd.h>

#include "platform/console.h"
#include "platform/sys.h"
#include "platform/console_backend.h"

namespace {

ConsoleMode g_mode = CONSOLE_NONE;
const ConsoleBackend* g_backend = nullptr;
int g_open_error = 0;
bool g_line_pending = false;   // a title line waits for its line end

}  // namespace

bool con_open(ConsoleMode mode) {
    g_open_error = 0;
    const ConsoleBackend* backend = nullptr;
    switch (mode) {
    case CONSOLE_TERMINAL:
        if (!con_is_terminal()) {
            g_open_error = errno ? errno : ENOTTY;
            return false;
        }
        if (int reason = con_terminal_probe()) {
            g_open_error = reason;
            return false;
        }
        backend = &con_terminal_backend;
        break;
    case CONSOLE_LINE:
        backend = &con_line_backend;
        con_line_reset();
        break;
    case CONSOLE_HEADLESS:
        backend = &con_headless_backend;
        con_headless_reset();
        break;
    case CONSOLE_NONE:
        break;
    }
    if (g_backend && g_backend != backend)
        g_backend->restore();
    g_backend = backend;
    g_mode = mode;
    return true;
}

ConsoleMode con_mode() {
    return g_mode;
}

int con_open_error() {
    return g_open_error;
}

bool con_stdout_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool con_is_terminal() {
    errno = 0;
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

void con_activate() {
    if (g_backend)
        g_backend->activate();
}

void con_show(const uint8_t* image, int offset, int length) {
    if (offset < 0) {
        length += offset;
        offset = 0;
    }
    if (length > 4000 - offset)
        length = 4000 - offset;
    if (g_backend && length > 0)
        g_backend->show(image, offset, length);
}

void con_set_cursor(int row, int col) {
    if (g_backend)
        g_backend->set_cursor(row, col);
}

void con_cursor_visible(bool visible) {
    if (g_backend)
        g_backend->cursor_visible(visible);
}

uint16_t con_getkey() {
    if (!g_backend)
        return 0x011B;
    // A stop held back while typed text changed comes in here.
    sys_stops_let_in(true);
    uint16_t key = g_backend->getkey();
    sys_stops_let_in(false);
    return key;
}

uint16_t con_pollkey() {
    return g_backend ? g_backend->pollkey() : 0;
}

void con_text(const char* text, size_t length) {
    if (!g_backend)
        return;
    if (g_line_pending) {
        g_line_pending = false;
        if (length == 0 || (text[0] != '\n' && text[0] != '\r'))
            g_backend->text("\n", 1);
    }
    g_backend->text(text, length);
}

void con_text_line(const char* text, size_t length) {
    con_text(text, length);
    g_line_pending = g_backend != nullptr;
}

void con_end_line() {
    if (g_line_pending && g_backend) {
        g_line_pending = false;
        g_backend->text("\n", 1);
    }
}

void con_restore() {
    if (g_backend)
        g_backend->restore();
}
