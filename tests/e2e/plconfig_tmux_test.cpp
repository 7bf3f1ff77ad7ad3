// plconfig in a real 80x25 terminal (tmux), as a new sysop meets it: a
// configuration made from nothing with the keyboard, saved, and then used
// by `pelto pack` and `plnode`.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

// Builds a path inside the source tree from the compile-time PELTO_SOURCE_DIR, so the examples are
// read where they are checked in.
std::string source(const std::string& name) { return std::string(PELTO_SOURCE_DIR) + "/" + name; }

}  // namespace

TEST(PlconfigTerminal, ANewConfigurationMadeAtTheKeyboardRunsPeltoAndPlnode) {
    REQUIRE_TMUX();
    TempDir tmp;
    std::string sys = tmp.file("system");
    // The empty suffix comes first so that `sys` exists before its subdirectories are made.
    for (const char* d : {"", "/netmail", "/nodelist", "/outbound"}) make_dir(sys + d);
    // The example nodelist is compiled into nodelist/NODEX, the name later typed into the domain
    // form, so `pelto pack` and `plnode` find it.
    ProcessResult v7 =
        run_program(program_path("plv7"),
                    {source("examples/nodelist/NODELIST.350"), sys + "/nodelist/NODEX"}, sys);
    ASSERT_EQ(v7.exit_code, 0) << v7.out << v7.err;
    // A crash netmail from 2:250/100 to 2:250/1; packing it later gives 00FA0001.CUT (net 250 is
    // hex FA, node 1 is 0001).
    write_file(
        tmp.file("mail.txt"),
        "message 1.MSG\nfrom Test Sysop\nto Hanna Berg\nsubject Hello\n"
        "orig 2:250/100\ndest 2:250/1\ndate 16 Dec 95  09:00:00\nattr private crash local\n|Hi\n");
    ProcessResult msg =
        run_program(program_path("mkmsg"), {tmp.file("mail.txt"), sys + "/netmail"}, sys);
    ASSERT_EQ(msg.exit_code, 0) << msg.err;

    TmuxSession tmux(sys, tmp.path);
    // The echo puts plconfig's exit code on screen for the wait below, and the sleep keeps the
    // pane open so the last screen can still be read.
    ASSERT_TRUE(tmux.start(program_path("plconfig") + "; echo \"plconfig ended: $?\"; sleep 60"));
    ASSERT_TRUE(tmux.wait_for("Pelto V3.01P - Configuration Setup")) << tmux.screen();
    std::string first = tmux.screen();
    EXPECT_NE(first.find("Main Menu"), std::string::npos) << first;
    EXPECT_NE(first.find(" General Configuration Items"), std::string::npos) << first;

    tmux.keys({"g"});
    ASSERT_TRUE(tmux.wait_for("Matrix Message Dir")) << tmux.screen();
    tmux.type("netmail/");
    tmux.keys({"Enter"});
    tmux.type("nodelist");
    tmux.keys({"Enter", "Enter"});
    tmux.type("pelto.log");
    tmux.keys({"Enter"});
    tmux.type("test sysop");
    // The name is typed in lower case, but the field shows it capitalised; waiting for it makes
    // sure every key has been read before Ctrl+Enter accepts the form.
    ASSERT_TRUE(tmux.wait_for("Test Sysop")) << tmux.screen();
    tmux.keys({"C-j"});  // Ctrl+Enter accepts the form

    tmux.keys({"d"});
    ASSERT_TRUE(tmux.wait_for("Domain Configuration")) << tmux.screen();
    tmux.type("2");
    tmux.keys({"Enter"});
    tmux.type("fidonet");
    tmux.keys({"Enter"});
    tmux.type("NODEX");
    tmux.keys({"Enter"});
    tmux.type("outbound");
    // Waiting before C-j keeps the form from being accepted before the typed base name has
    // arrived.
    ASSERT_TRUE(tmux.wait_for(" Base name of directories for mail")) << tmux.screen();
    tmux.keys({"C-j"});

    tmux.keys({"a"});
    ASSERT_TRUE(tmux.wait_for("System Address List")) << tmux.screen();
    tmux.type("2:250/100@fidonet");
    ASSERT_TRUE(tmux.wait_for("2:250/100@fidonet")) << tmux.screen();
    tmux.keys({"C-j"});

    ASSERT_TRUE(tmux.wait_for(" Configure system addresses")) << tmux.screen();
    tmux.keys({"s"});
    // Only the shell's echo line shows that plconfig has ended with code 0 after the save key.
    ASSERT_TRUE(tmux.wait_for("plconfig ended: 0")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Config saved"), std::string::npos) << tmux.screen();

    ProcessResult pack = run_program(program_path("pelto"), {"pack"}, sys);
    EXPECT_EQ(pack.exit_code, 0) << pack.out << pack.err;
    EXPECT_TRUE(file_exists(sys + "/outbound/00FA0001.CUT")) << pack.out;
    EXPECT_NE(read_file(sys + "/pelto.log").find("Packed message for 2:250/1.0"),
              std::string::npos);

    ProcessResult plnode = run_program(program_path("plnode"), {}, sys);
    EXPECT_EQ(plnode.exit_code, 0) << plnode.out << plnode.err;
    // plnode reads the saved configuration and writes the index beside the nodelist that plv7
    // produced.
    EXPECT_TRUE(file_exists(sys + "/nodelist/NODEX.plt")) << plnode.out;
}

TEST(PlconfigCommandLine, HelpWrongArgumentsAndNoTerminal) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* out_start;
        const char* err;
    };
    // Each case runs in the same empty directory.
    const Case cases[] = {
        {{"/?"}, 0, "PLConfig - the Pelto configuration editor\n", ""},
        {{"--help"}, 0, "PLConfig - the Pelto configuration editor\n", ""},
        {{"pelto.cfg"}, 1, "Invalid command line option : pelto.cfg\n", ""},
        // Standard input and output are no terminal here.
        {{}, 1, "", "plconfig: standard input is not a terminal\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
        ProcessResult r = run_program(program_path("plconfig"), c.args, dir.path);
        EXPECT_EQ(r.exit_code, c.exit_code);
        // Only the start of standard output is compared, so the help text may go on after its
        // first line.
        EXPECT_EQ(r.out.substr(0, strlen(c.out_start)), c.out_start);
        EXPECT_EQ(r.err, c.err);
        // No case may leave a file behind, so no configuration is written on help, a wrong
        // argument or a missing terminal.
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{});
    }
}
