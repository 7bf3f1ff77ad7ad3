// Console backends behind the 80x25 screen image: a full-screen terminal
// (ncursesw), a line console for batch runs and pipes, and a headless one
// for tests. The screen and window code never knows which one runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codepage.h"

enum ConsoleMode { CONSOLE_NONE, CONSOLE_TERMINAL, CONSOLE_LINE, CONSOLE_HEADLESS };

// Selects the backend. CONSOLE_TERMINAL fails (returns false) when standard
// input or output is not a terminal. The terminal enters full-screen mode
// lazily, at con_activate, so text printed during start-up stays readable.
bool con_open(ConsoleMode mode);
ConsoleMode con_mode();
bool con_stdout_is_terminal();
bool con_is_terminal();  // standard input and output both are
int con_open_error();    // why the last con_open failed (errno style)
// The words of a refused terminal: `program` names the program (the name
// it was started by when never set), and `without_terminal` (may be null)
// says what it can do without one ("batch modes: pelto pack | ..."), added
// when there is no terminal at all.
void con_set_refusal_words(const char* program, const char* without_terminal);
// Why the terminal was refused, as a line for standard error:
// "pelto: standard input is not a terminal; batch modes: ...".
std::string con_refusal_message();
// Prints con_refusal_message as a line on standard error and gives 1, the
// exit code of a program refused its console.
int con_refused();
// What the program does when the terminal, accepted by con_open, cannot
// enter full-screen mode after all at the first window (the refusal is
// noted for con_refusal_message): the programs end the run there. Without
// a handler the screens stay unshown and every key read is Esc.
void con_set_unusable_handler(void (*handler)());

void con_activate();  // enter full-screen mode (terminal only)
// image: 4000 bytes of (CP437 character, attribute); glyphs: 2000 Unicode
// characters, one a cell, where 0 means the cell shows its CP437 byte and
// anything else is the character the cell shows instead (one CP437 lacks).
void con_show(const uint8_t* image, const uint32_t* glyphs, int offset, int length);
void con_set_cursor(int row, int col);
void con_cursor_visible(bool visible);
uint16_t con_getkey();   // blocking; key code scan*256+char
uint16_t con_pollkey();  // a key typed already, else 0 at once
// The character of the last key con_getkey gave: for KEY_UNICODE the one
// CP437 lacks; for a CP437 character key its Unicode; else 0.
char32_t con_key_char();
// Plain text from the windows' control-character writer; the line console
// prints it on standard output, the others ignore it.
void con_text(const char* text, size_t length);
// The same for Unicode text (characters CP437 lacks included).
void con_text_unicode(std::u32string_view text);
// Text that stands on a line of its own, such as a centred title: the line
// console ends that line before the next text unless the next text starts
// a line itself, so titles never run into what follows.
void con_text_line(const char* text, size_t length);
// Ends a pending title line now, before output that bypasses the console
// (printf of warnings and errors).
void con_end_line();
// Tells the user a key was refused (the terminal's bell).
void con_bell();
// Leaves full-screen mode and restores the terminal; safe to call repeatedly
// and from a signal handler path.
void con_restore();

// Headless backend: scripted keys. An empty queue answers Esc so a test
// that expects more input than it scripted ends instead of hanging.
void con_headless_push_key(uint16_t key);
void con_headless_push_text(const char* text);  // one key per character
// Typed UTF-8 text: one key per character, as a terminal delivers it (a
// character CP437 lacks comes as KEY_UNICODE).
void con_headless_push_utf8(const char* text);
// Marks the queue: when the program asks for the key after the mark, the
// screen shown at that moment is kept (the 4000 bytes of the image), so a
// test can look at a screen while it runs.
void con_headless_push_snapshot();
std::string con_headless_snapshot(size_t index);  // empty when there is none
size_t con_headless_snapshots();
// The 2000 characters snapshot `index` shows, as Unicode (empty if none).
std::u32string con_headless_snapshot_chars(size_t index);
size_t con_headless_pending();
void con_headless_clear();  // keys, shown screen, cursor and hook back to the start
// Called each time a key is about to be read, while the screen shows what
// waits for it (tests look at dialogs that are open only during the read).
void con_headless_on_key(void (*hook)());
int con_headless_cursor_row();
int con_headless_cursor_col();
bool con_headless_cursor_visible();
const uint8_t* con_headless_screen();          // what was shown so far (4000 bytes)
char32_t con_headless_char(int row, int col);  // what that cell shows, as Unicode
int con_headless_bells();                      // bells rung since the last clear
// Tests: keep a copy of what the line console prints from now on (off by
// default, so a long batch run does not grow) and read it back.
void con_line_capture(bool on);
std::string con_line_output();  // text printed since the capture or the last scr_select

// Terminal input decoding: turns the bytes a terminal sends for one key
// into its key code. Returns 0 when `length` bytes are not yet a complete
// key; `used` receives the bytes consumed. A 0 result with *used > 0 is a
// complete sequence that is no key (an unknown escape sequence, invalid
// UTF-8, a C1 control): the reader drops those bytes. A character CP437
// lacks is KEY_UNICODE, with the character in *ch (when given).
uint16_t key_decode(const unsigned char* bytes, size_t length, size_t* used,
                    char32_t* ch = nullptr);
// As key_decode when no more bytes will follow: a lone ESC is Esc, ESC and a
// letter is Alt+letter, an incomplete sequence gives up its first byte.
uint16_t key_decode_final(const unsigned char* bytes, size_t length, size_t* used,
                          char32_t* ch = nullptr);
// The key of one typed character (a CP437 byte), as a PC keyboard reports it.
uint16_t key_for_char(uint8_t ch);

// Buffered key reader on a file descriptor. key_input_next returns the next
// key, waiting `esc_delay_ms` for the rest of an escape sequence before a
// lone ESC counts as Esc. It returns 0 at end of input, or when `wake_fd`
// (if not -1) became readable, so the caller can react (terminal resize).
struct KeyInput {
    int fd = 0;
    int wake_fd = -1;
    unsigned char buffer[64];
    size_t length = 0;
    bool eof = false;
    char32_t ch = 0;  // the character of the last KEY_UNICODE
};
uint16_t key_input_next(KeyInput* input, int esc_delay_ms);
// The same without waiting for a key: 0 when none has been typed.
uint16_t key_input_poll(KeyInput* input, int esc_delay_ms);
