// The line console: the writer's text goes to standard output as plain
// text, in order with the program's own printf; keys come from standard
// input and its end answers Esc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <string>

#include "support/test_support.h"
#include "tests/tui/widget_fixture.h"

namespace {

// Points file descriptor `fd` at a file for the duration of a test.
class Redirect {
  public:
    Redirect(int fd, const std::string& path, int flags) : fd_(fd) {
        std::fflush(stdout);
        saved_ = dup(fd);
        int file = open(path.c_str(), flags, 0600);
        dup2(file, fd);
        close(file);
    }
    ~Redirect() {
        std::fflush(stdout);
        dup2(saved_, fd_);
        close(saved_);
    }

  private:
    int fd_;
    int saved_;
};

class LineConsoleTest : public WidgetTest {
  protected:
    TempDir dir;
    void SetUp() override {
        WidgetTest::SetUp();
        scr_select(CONSOLE_LINE);
        scr_init();
    }
    void TearDown() override {
        win_close_all();
        scr_select(CONSOLE_HEADLESS);  // the other tests expect the headless console
        scr_init();
        WidgetTest::TearDown();
    }
};

TEST_F(LineConsoleTest, WriterTextGoesToStandardOutputAsPlainText) {
    std::string out = dir.file("out");
    std::string kept_on_screen;
    {
        Redirect redirect(STDOUT_FILENO, out, O_CREAT | O_WRONLY | O_TRUNC);
        std::printf("start\n");
        win_open({.at = {0, 25, 0, 80}, .attribute = 0x1F});
        win_open({.at = {2, 20, 5, 60},
                  .attribute = 0x1F,
                  .border = {2, 0x1E},
                  .shadow = {2, 0x08},
                  .title = "Batch"});
        win_puts("Line one\n");
        win_printf("%d files, %s\r\n", 3, "done");
        std::printf("between\n");
        win_printf_at(0, 4, 0x4E, "at %d\n", 5);
        win_puts_at(0, 6, 0x07, "not printed");
        win_puts_in(win_current(), 0, 7, 0x07, "nor this");
        win_gotoxy(0, 8);
        win_puts_centred("Title");
        win_puts(
            "\n\x84 \x10"
            "end \x1b[31m\n");
        win_scroll_up();
        kept_on_screen = scr_text(3, 6, 8) + "|" + scr_text(6, 6, 4);
        win_close();
        std::printf("stop\n");
    }
    const std::string printed =
        "Line one\n3 files, done\r\nat 5\nTitle\n\xc3\xa4 \xe2\x96\xba"
        "end \xe2\x86\x90[31m\n";
    EXPECT_EQ(read_file(out),
              "start\n"
              "Line one\n3 files, done\r\nbetween\nat 5\nTitle\n"
              "\xc3\xa4 \xe2\x96\xba"
              "end \xe2\x86\x90[31m\nstop\n");
    EXPECT_EQ(con_line_output(), printed);
    EXPECT_EQ(read_file(out).find('\x1b'), std::string::npos);
    // The screen image is kept all the same (the window scrolled up once).
    EXPECT_EQ(kept_on_screen, "3 files,|at 5");
}

TEST_F(LineConsoleTest, CentredTitleStandsOnALineOfItsOwn) {
    std::string out = dir.file("out");
    {
        Redirect redirect(STDOUT_FILENO, out, O_CREAT | O_WRONLY | O_TRUNC);
        win_open({.at = {0, 3, 0, 80}, .attribute = 0x30, .border = {1, 0x3F}});
        win_puts_centred("Pelto V3.01P");
        win_open({.at = {3, 24, 0, 80}, .attribute = 0x0F});
        win_puts("Packing\n");  // the title's line is ended first
        win_puts("\n");
        win_puts_centred("Section");
        win_puts("\nnext\n");  // text that starts a line itself
        win_puts_centred("Last");
        con_end_line();  // before output that bypasses the console
        std::printf("WARNING\n");
        con_end_line();  // nothing pending: nothing printed
    }
    EXPECT_EQ(read_file(out), "Pelto V3.01P\nPacking\n\nSection\nnext\nLast\nWARNING\n");
}

TEST_F(LineConsoleTest, KeysComeFromStandardInputAndItsEndIsEsc) {
    std::string in = dir.file("in");
    write_file(in, "y\x1b[A\r\xd0\x96\xc3\xa9");
    Redirect redirect(STDIN_FILENO, in, O_RDONLY);
    scr_init();  // a fresh reader on the new standard input
    EXPECT_EQ(kbd_getkey(), 0x1579);
    EXPECT_EQ(kbd_char(), U'y');
    EXPECT_EQ(kbd_getkey(), KEY_UP);
    EXPECT_EQ(kbd_char(), 0u);
    EXPECT_EQ(kbd_getkey(), KEY_ENTER);
    // A character CP437 lacks, then one it has.
    EXPECT_EQ(kbd_getkey(), KEY_UNICODE);
    EXPECT_EQ(kbd_char(), U'Ж');
    EXPECT_EQ(kbd_getkey(), 0x0082);
    EXPECT_EQ(kbd_char(), U'é');
    EXPECT_EQ(kbd_getkey(), KEY_ESC);
    EXPECT_EQ(kbd_getkey(), KEY_ESC);
}

// Unicode text (a message box naming a UTF-8 file) prints as UTF-8; control
// characters other than the line controls as their glyphs, never as escapes.
TEST_F(LineConsoleTest, UnicodeTextPrintsAsUtf8) {
    std::string out = dir.file("out");
    {
        Redirect redirect(STDOUT_FILENO, out, O_CREAT | O_WRONLY | O_TRUNC);
        win_open({.at = {0, 25, 0, 80}, .attribute = 0x1F});
        win_echo_unicode(U"отчёт \u001b[2J\u0001 é\n");
    }
    EXPECT_EQ(read_file(out), "отчёт ←[2J☺ é\n");
    EXPECT_EQ(con_line_output(), "отчёт ←[2J☺ é\n");
}

}  // namespace
