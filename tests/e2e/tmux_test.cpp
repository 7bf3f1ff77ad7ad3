// pelto and plconfig in a real terminal at its edges: the main menu and a
// dialog left with Esc, a terminal made too small and big again, and the ways
// a user stops a program (Ctrl+C, SIGTERM), after which the shell that
// started it must work as before.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

struct Program {
    const char* name;
    const char* ready;  // a text of its first screen
};
const Program kPrograms[] = {
    {"pelto", "Goto Outbound"},
    {"plconfig", " General Configuration Items"},
};

// The words of `stty -a`, where a setting that is off reads "-echo".
std::set<std::string> words_of(const std::string& text) {
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

TEST_F(TmuxTest, MainMenuADialogLeftWithEscAndExitByItsHotKey) {
    REQUIRE_TMUX();
    TmuxSession t(sys, tmp.path);
    ASSERT_TRUE(start_program(t, program_path("pelto")));
    ASSERT_TRUE(t.wait_for("Goto Outbound")) << t.screen();
    std::string menu = t.screen();
    for (const char* text : {"Pelto Interactive V3.01P", "\u2524 Main Menu \u251c", "Goto Outbound",
                             "Enter Message", "File Attach", "Request Files", "Poll Node",
                             "Node Edit", "Directories", "Progress", "Exit", "ESC to Exit"})
        EXPECT_NE(menu.find(text), std::string::npos) << text << "\n" << menu;

    // R is Request Files (not Progress): its status box and address entry
    // cover the menu; Esc closes them and the screen is as it was.
    t.keys({"r"});
    ASSERT_TRUE(t.wait_for("F2 for list")) << t.screen();
    EXPECT_NE(t.screen().find(" Creating file request "), std::string::npos) << t.screen();
    t.keys({"Escape"});
    EXPECT_TRUE(t.wait_screen(menu)) << t.screen();

    t.keys({"x"});
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
    EXPECT_EQ(t.screen().find("Goto Outbound"), std::string::npos) << t.screen();
}

// What an ANSI terminal shows for a PC attribute, as colour_at gives it:
// the PC numbers blue 1 and red 4, ANSI the other way round.
int ansi_colours(int attribute) {
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[(attribute >> 4) & 7] * 16 + kAnsi[attribute & 7] + (attribute & 8);
}

// The attributes of plconfig's screen arrive as the colours they stand for,
// on a terminal of 8 colours (bright foregrounds as bold) and of 256.
TEST_F(TmuxTest, PlconfigColoursReachTheTerminal) {
    REQUIRE_TMUX();
    struct Cell {
        int row, column, attribute;
        const char* what;
    };
    const Cell cells[] = {
        {0, 0, 0x2F, "heading frame, white on green"},
        {5, 0, 0x03, "background, cyan on black"},
        {7, 30, 0x1E, "menu frame, yellow on blue"},
        {9, 33, 0x71, "menu bar, blue on light grey"},
        {10, 32, 0x1F, "menu item, white on blue"},
        {10, 33, 0x13, "hot key D of Domains, cyan on blue"},
        {8, 51, 0x08, "menu shadow, dark grey on black"},
    };
    for (const char* term : {"screen", "tmux-256color"}) {
        SCOPED_TRACE(term);
        TmuxSession t(sys, tmp.path);
        ASSERT_TRUE(start_program(
            t, std::string("env TERM=") + term + " '" + program_path("plconfig") + "'"));
        ASSERT_TRUE(t.wait_for(" General Configuration Items")) << t.screen();
        for (const Cell& cell : cells)
            EXPECT_EQ(t.wait_colour(cell.row, cell.column, ansi_colours(cell.attribute)),
                      ansi_colours(cell.attribute))
                << cell.what;
    }
}

// A terminal that cannot place the cursor, or of a type with no description,
// is refused as no console at all: one line on standard error, exit code 1,
// nothing drawn.
TEST_F(TmuxTest, ATerminalThatCannotShowTheScreensIsRefused) {
    REQUIRE_TMUX();
    struct Term {
        const char* name;
        const char* why;
    };
    for (const Program& p : kPrograms) {
        for (const Term& term :
             {Term{"dumb", "terminal type \"dumb\" (TERM) cannot place the cursor"},
              Term{"no-such-terminal", "unknown terminal type \"no-such-terminal\" (TERM)"}}) {
            SCOPED_TRACE(std::string(p.name) + " TERM=" + term.name);
            TmuxSession t(sys, tmp.path);
            ASSERT_TRUE(start_program(
                t, std::string("env TERM=") + term.name + " '" + program_path(p.name) + "'"));
            ASSERT_TRUE(t.wait_for("EXIT=")) << t.screen();
            std::string screen = t.screen();
            EXPECT_EQ(screen.substr(0, screen.find("EXIT=") + 6),
                      std::string(p.name) + ": " + term.why + "\nEXIT=1");
        }
        // Output into a file or a pipe: the keyboard is there, the screen not.
        SCOPED_TRACE(std::string(p.name) + " >/dev/null");
        TmuxSession t(sys, tmp.path);
        ASSERT_TRUE(start_program(t, "'" + program_path(p.name) + "' >/dev/null"));
        ASSERT_TRUE(t.wait_for("EXIT=")) << t.screen();
        std::string screen = t.screen();
        std::string hint = std::string(p.name) == "pelto"
                               ? "; batch modes: pelto pack | schedule | matrix | list"
                               : "";
        std::string shown = screen.substr(0, screen.find("EXIT="));
        std::erase(shown, '\n');  // the terminal wraps the line at 80 columns
        EXPECT_EQ(shown, std::string(p.name) + ": standard output is not a terminal" + hint);
        EXPECT_EQ(screen.substr(screen.find("EXIT="), 6), "EXIT=1");
    }
}

// Below 80x25 the program shows a notice instead of a cut screen; back at
// 80x25 the screen is exactly what it was, with the cursor in its field.
TEST_F(TmuxTest, TooSmallATerminalShowsANoticeThenTheScreenAgain) {
    REQUIRE_TMUX();
    struct Field {
        const char* key;    // opens a screen with an input field
        const char* shown;  // a text of that screen
    };
    const Field fields[] = {{"e", "F2 for list"}, {"g", "Matrix Message Dir"}};
    for (size_t i = 0; i < std::size(kPrograms); ++i) {
        const Program& p = kPrograms[i];
        SCOPED_TRACE(p.name);
        TmuxSession t(sys, tmp.path);
        ASSERT_TRUE(start_program(t, program_path(p.name)));
        ASSERT_TRUE(t.wait_for(p.ready)) << t.screen();
        t.keys({fields[i].key});
        ASSERT_TRUE(t.wait_for(fields[i].shown)) << t.screen();
        const std::string cursor = "#{cursor_flag} #{cursor_x},#{cursor_y}";
        std::string before = t.screen(), cursor_before = t.format(cursor);
        EXPECT_EQ(cursor_before[0], '1') << cursor_before;
        for (auto [columns, rows] : {std::pair{60, 20}, {80, 24}, {79, 25}}) {
            std::string size = std::to_string(columns) + "x" + std::to_string(rows);
            SCOPED_TRACE(size);
            ASSERT_TRUE(t.resize(columns, rows));
            ASSERT_TRUE(t.wait_for("one has " + size + ").")) << t.screen();
            EXPECT_NE(t.screen().find("Pelto needs a terminal of at least 80x25 characters"),
                      std::string::npos)
                << t.screen();
            EXPECT_EQ(t.screen().find(fields[i].shown), std::string::npos) << t.screen();
            ASSERT_TRUE(t.resize(80, 25));
            ASSERT_TRUE(t.wait_screen(before)) << t.screen();
            EXPECT_EQ(t.format(cursor), cursor_before);
        }
        t.keys({"Escape"});
        ASSERT_TRUE(t.wait_gone(fields[i].shown)) << t.screen();
        t.keys({"Escape"});
        ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
    }
}

// Every way out of either program (Esc, Ctrl+C, SIGTERM) leaves the shell
// its terminal as it was: normal screen, cursor shown, a line that echoes
// and is read on Enter. An interrupted plconfig saves nothing.
TEST_F(TmuxTest, EscCtrlCAndSigtermGiveTheShellItsTerminalBack) {
    REQUIRE_TMUX();
    const std::string config = read_file(sys + "/pelto.cfg");
    const std::string stty = tmp.file("stty.txt");
    struct Stop {
        const char* how;  // a key, or the signal sent
        int exit_code;
    };
    for (const Program& p : kPrograms) {
        for (const Stop& stop : {Stop{"Escape", 0}, Stop{"C-c", 130}, Stop{"SIGTERM", 143}}) {
            SCOPED_TRACE(std::string(p.name) + " " + stop.how);
            TmuxSession t(sys, tmp.path);
            ASSERT_TRUE(t.start_shell()) << t.screen();
            t.shell("'" + program_path(p.name) + "'; echo EXIT=$?");
            ASSERT_TRUE(t.wait_for(p.ready)) << t.screen();
            EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "1 0");
            if (stop.exit_code == 143)
                ASSERT_TRUE(t.send_signal(p.name, SIGTERM));
            else
                t.keys({stop.how});
            ASSERT_TRUE(t.wait_for("EXIT=" + std::to_string(stop.exit_code))) << t.screen();
            EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "0 1");

            write_file(stty, "");
            t.shell("stty -a >'" + stty + "'; echo ok-$((6*7))");
            ASSERT_TRUE(t.wait_for("ok-42")) << t.screen();
            EXPECT_NE(t.screen().find("$ stty -a >"), std::string::npos) << t.screen();
            std::set<std::string> modes = words_of(read_file(stty));
            for (const char* mode : {"echo", "icanon", "isig", "icrnl", "ixon", "opost", "onlcr"})
                EXPECT_EQ(modes.count(mode), 1u) << mode << ": " << read_file(stty);
            EXPECT_EQ(read_file(sys + "/pelto.cfg"), config);
        }
    }
}

// A closed terminal ends either program; none stays behind reading a
// terminal that is gone.
TEST_F(TmuxTest, ClosingTheTerminalEndsTheProgram) {
    REQUIRE_TMUX();
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        TmuxSession t(sys, tmp.path);
        ASSERT_TRUE(t.start_shell()) << t.screen();
        t.shell("'" + program_path(p.name) + "'");
        ASSERT_TRUE(t.wait_for(p.ready)) << t.screen();
        pid_t pid = t.child(p.name);
        ASSERT_GT(pid, 0);
        t.hang_up();
        EXPECT_TRUE(TmuxSession::ended(pid)) << read_file("/proc/" + std::to_string(pid) + "/stat");
    }
}

}  // namespace
