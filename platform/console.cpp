// Console selection: which backend shows the screen image and reads the
// keyboard, and the calls that pass through to it.
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/keys.h"
#include "platform/sys.h"

namespace {

// The open backend and mode; each call below that draws or reads goes through g_backend and does
// nothing, or returns a default, while it is null.
ConsoleMode g_mode = CONSOLE_NONE;
const ConsoleBackend* g_backend = nullptr;
// errno-style reason for the last failed con_open, reset at each call.
int g_open_error = 0;
bool g_line_pending = false;  // a title line waits for its line end
// The character of the last key con_getkey returned, 0 when that key has none.
char32_t g_key_char = 0;

std::string g_program;  // empty: the name the program was started by
std::string g_without_terminal;
// Set by con_note_refusal; con_refusal_message prefixes the program name and, when g_no_terminal
// is set, appends g_without_terminal.
std::string g_refusal = "the terminal cannot be used";
bool g_no_terminal = false;
void (*g_unusable)() = nullptr;  // the program's end when full-screen mode fails

}  // namespace

void con_set_refusal_words(const char* program, const char* without_terminal) {
    g_program = program ? program : "";
    g_without_terminal = without_terminal ? without_terminal : "";
}

void con_set_unusable_handler(void (*handler)()) { g_unusable = handler; }

// Prints the refusal to standard error and returns 1 for the caller to use as its result.
int con_refused() {
    std::fprintf(stderr, "%s\n", con_refusal_message().c_str());
    return 1;
}

void con_terminal_unusable() {
    if (g_unusable) g_unusable();
}

void con_note_refusal(const std::string& why, bool no_terminal) {
    g_refusal = why;
    g_no_terminal = no_terminal;
}

std::string con_refusal_message() {
    // Without a name from con_set_refusal_words, glibc's program_invocation_short_name is used.
    std::string text =
        (g_program.empty() ? program_invocation_short_name : g_program) + ": " + g_refusal;
    if (g_no_terminal && !g_without_terminal.empty()) text += "; " + g_without_terminal;
    return text;
}

std::string con_terminal_type_refusal(int reason) {
    const char* type = getenv("TERM");
    if (!type || !*type) return "TERM is not set";
    std::string quoted = std::string("\"") + type + "\"";
    // reason is the value con_terminal_probe returned: ENOENT and ENOTTY get their own wording,
    // any other code the generic one.
    if (reason == ENOENT) return "unknown terminal type " + quoted + " (TERM)";
    if (reason == ENOTTY) return "terminal type " + quoted + " (TERM) cannot place the cursor";
    return "terminal type " + quoted + " (TERM) could not be set up";
}

bool con_open(ConsoleMode mode) {
    g_open_error = 0;
    const ConsoleBackend* backend = nullptr;
    switch (mode) {
    case CONSOLE_TERMINAL:
        if (!con_is_terminal()) {
            // con_is_terminal cleared errno before its isatty calls, so errno here is what the
            // failing isatty set; ENOTTY is used when it left none.
            g_open_error = errno ? errno : ENOTTY;
            // If standard input is a terminal, the failure must be standard output.
            con_note_refusal(isatty(STDIN_FILENO) == 1 ? "standard output is not a terminal"
                                                       : "standard input is not a terminal",
                             true);
            return false;
        }
        // A nonzero reason leaves the current backend and mode as they were.
        if (int reason = con_terminal_probe()) {
            g_open_error = reason;
            con_note_refusal(con_terminal_type_refusal(reason), false);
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
    case CONSOLE_NONE: break;
    }
    // The old backend restores its terminal before the switch; reopening the same backend skips
    // this, and CONSOLE_NONE restores and leaves no backend.
    if (g_backend && g_backend != backend) g_backend->restore();
    g_backend = backend;
    g_mode = mode;
    return true;
}

ConsoleMode con_mode() { return g_mode; }

int con_open_error() { return g_open_error; }

bool con_stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool con_is_terminal() {
    errno = 0;
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

void con_activate() {
    if (g_backend) g_backend->activate();
}

void con_show(const uint8_t* image, const uint32_t* glyphs, int offset, int length) {
    // Clips the span to bytes 0 to 3999: offset -10 with length 30 becomes offset 0, length 20;
    // offset 3990 with length 20 becomes length 10.
    if (offset < 0) {
        length += offset;
        offset = 0;
    }
    if (length > 4000 - offset) length = 4000 - offset;
    if (g_backend && length > 0) g_backend->show(image, glyphs, offset, length);
}

void con_set_cursor(int row, int col) {
    if (g_backend) g_backend->set_cursor(row, col);
}

void con_cursor_visible(bool visible) {
    if (g_backend) g_backend->cursor_visible(visible);
}

uint16_t con_getkey() {
    // With no backend it returns the fixed code 0x011B without waiting.
    if (!g_backend) return 0x011B;
    // A stop held back while typed text changed comes in here.
    sys_stops_let_in(true);
    char32_t ch = 0;
    uint16_t key = g_backend->getkey(&ch);
    // Stops are let in only while waiting, and held back again before the key is handled.
    sys_stops_let_in(false);
    // KEY_UNICODE brings its character through ch; other keys with a low byte of 0x20 or more,
    // except 0xE0, take the CP437 glyph of that byte; the rest have none.
    if (key == KEY_UNICODE)
        g_key_char = ch;
    else if ((key & 0xFF) >= 0x20 && (key & 0xFF) != 0xE0)
        g_key_char = cp437_to_unicode(static_cast<uint8_t>(key & 0xFF));
    else
        g_key_char = 0;
    return key;
}

uint16_t con_pollkey() { return g_backend ? g_backend->pollkey() : 0; }

char32_t con_key_char() { return g_key_char; }

namespace {

// A title line pending before `first` (the first byte of the next text)
// ends now unless that text starts a line itself.
void end_pending_line(char first, bool empty) {
    // Callers check g_backend before calling, since it is used here unguarded.
    if (!g_line_pending) return;
    g_line_pending = false;
    // Empty text ends the line too; text starting with CR or LF ends it itself.
    if (empty || (first != '\n' && first != '\r')) g_backend->text("\n", 1);
}

}  // namespace

void con_text(const char* text, size_t length) {
    if (!g_backend) return;
    end_pending_line(length ? text[0] : 0, length == 0);
    g_backend->text(text, length);
}

void con_text_unicode(std::u32string_view text) {
    if (!g_backend) return;
    // Control characters other than the line and cursor controls show as
    // their CP437 glyphs, as in con_text: the output never carries escapes.
    std::string out;
    // Code points 0x80 to 0x9F, the C1 controls, become U+FFFD; DEL, being below 0x80, takes its
    // CP437 glyph.
    for (char32_t ch : text) {
        if (ch == '\n' || ch == '\r' || ch == '\t' || ch == '\b' || (ch >= 0x20 && ch < 0x7F))
            out += static_cast<char>(ch);
        else if (ch < 0x80)
            out += cp437_to_utf8(static_cast<uint8_t>(ch));
        else if (ch <= 0x9F)
            utf8_append(&out, kReplacementChar);
        else
            utf8_append(&out, ch);
    }
    end_pending_line(out.empty() ? 0 : out[0], out.empty());
    g_backend->text_utf8(out.data(), out.size());
}

void con_bell() {
    if (g_backend) g_backend->bell();
}

void con_text_line(const char* text, size_t length) {
    con_text(text, length);
    // The next output, or con_end_line, adds the line end; with no backend nothing waits.
    g_line_pending = g_backend != nullptr;
}

void con_end_line() {
    if (g_line_pending && g_backend) {
        g_line_pending = false;
        g_backend->text("\n", 1);
    }
}

void con_restore() {
    if (g_backend) g_backend->restore();
}
