// The plnode program run as a process in a directory holding Pelto.Cfg:
// its options, the skip by time stamp, shared bases, and its exit codes.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "nodelist/netindex.h"
#include "nodelist_fixture.h"

namespace {

class PlnodeTest : public NodelistTest {
  protected:
    void write_config() {
        ASSERT_EQ(cfg_write(&config, colours, dir.file("Pelto.Cfg").c_str()), 0);
    }
    ProcessResult plnode(std::vector<std::string> args = {}) {
        return run_program(program_path("plnode"), args, dir.path);
    }
    static void set_mtime(const std::string& path, time_t when) {
        utimbuf t{when, when};
        ASSERT_EQ(utime(path.c_str(), &t), 0);
    }
    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

const char kHelp[] =
    "PLNode command line parameters\n\n"
    "     /f = Forced compile - ignore file dates (defaults to conditional)\n"
    "     /? = This help screen\n\n";

// Each case starts from the same state: "old" in the index, the data file an hour old and the
// index a minute old. A conditional run must skip, and the compiles flag records which options
// force the index to be rewritten anyway.
TEST_F(PlnodeTest, OptionsChooseForcedConditionalHelpOrRefusal) {
    add_domain("fidonet", "NODEX");
    write_config();
    build_nodelist(dir.path, sample_nodelist(2, 3));
    const std::string dat = base() + ".dat", plt = base() + ".plt";
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* says;  // in standard output
        bool compiles;     // with an index newer than the data file
    };
    const Case cases[] = {
        {{}, 0, "Conditional Compile\n\n", false},
        {{"/f"}, 0, "Forced Compile\n\n", true},
        {{"-F"}, 0, "Forced Compile\n\n", true},
        {{"f", "ignored"}, 0, "Forced Compile\n\n", true},
        {{"/?"}, 0, kHelp, false},
        {{"-?"}, 0, kHelp, false},
        {{"/x"}, 1, "Invalid command line option : /x\n\n", false},
        {{"ff"}, 1, "Invalid command line option : ff\n\n", false},
    };
    // The stamps go on real files that a separate process reads. That process cannot see the
    // fixture's still clock, so the times come from the wall clock.
    const time_t now = time(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        write_file(plt, "old");
        set_mtime(dat, now - 3600);
        set_mtime(plt, now - 60);
        ProcessResult r = plnode(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.out.find(" PLNode - Pelto V3.01P Nodelist Compiler"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // Only a zero exit that is not the help screen reaches the nodelists. For example, "/x"
        // exits 1 and "/?" exits 0 with the help text, and neither prints "Processing Nodelist" or
        // "Done".
        bool ran = c.exit_code == 0 && c.says != kHelp;
        EXPECT_EQ(r.out.find("Processing Nodelist : " + base() + "\n") != std::string::npos, ran);
        EXPECT_EQ(r.out.find("\nPLNode V3.01P Done\n") != std::string::npos, ran);
        EXPECT_EQ(r.out.find("     fidonet Nodelist compiled.      \n\n") != std::string::npos,
                  c.compiles);
        EXPECT_EQ(r.out.find("     Skipping due to later time stamp on Pelto index file\n\n") !=
                      std::string::npos,
                  ran && !c.compiles);
        // The index content changes exactly when the case compiles, so the marker text doubles as
        // a check that a skipped run leaves the file untouched.
        EXPECT_EQ(read_file(plt) != "old", c.compiles);
    }
}

TEST_F(PlnodeTest, ConditionalCompileComparesThePackedStamps) {
    add_domain("fidonet", "NODEX");
    write_config();
    build_nodelist(dir.path, sample_nodelist(2, 3));
    const std::string dat = base() + ".dat", plt = base() + ".plt";
    // DOS stamps count in two-second steps: an index one second newer than
    // an even-second data file has the same stamp, and equal stamps compile.
    const time_t data_time = (time(nullptr) - 7200) & ~static_cast<time_t>(1);
    struct Case {
        long index_later_by;
        bool compiles;
    };
    const Case cases[] = {{-60, true}, {0, true}, {1, true}, {2, false}, {86400 * 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index_later_by);
        write_file(plt, "old");
        set_mtime(dat, data_time);
        set_mtime(plt, data_time + c.index_later_by);
        ProcessResult r = plnode();
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(read_file(plt) != "old", c.compiles) << r.out;
    }
}

// Four domains over three bases. fsxnet names NODEX in lower case, and the expected counts treat
// that as the same base, so it is neither processed again nor named. GONE has no data file and
// gets an error line. EMPTY has an empty data file, compiles to an empty index and reports zero
// counts.
TEST_F(PlnodeTest, EachBaseIsCompiledOnceAndEveryDomainIsTried) {
    add_domain("fidonet", "NODEX");
    add_domain("fsxnet", "nodex", 21);
    add_domain("missing", "GONE", 3);
    add_domain("empty", "EMPTY", 4);
    write_config();
    build_nodelist(dir.path, sample_nodelist(2, 3));
    write_file(base("EMPTY") + ".dat", "");
    ProcessResult r = plnode({"/f"});
    EXPECT_EQ(r.exit_code, 0);
    // The three are NODEX, GONE and EMPTY, each named once.
    EXPECT_EQ(count(r.out, "Processing Nodelist : "), 3u) << r.out;
    EXPECT_EQ(count(r.out, "Processing Nodelist : " + base("NODEX") + "\n"), 1u);
    EXPECT_EQ(count(r.out, "fidonet Nodelist compiled."), 1u);
    EXPECT_EQ(count(r.out, "fsxnet"), 0u);
    EXPECT_NE(r.out.find("     Error - Cannot find missing Index file\n\n"), std::string::npos);
    EXPECT_NE(r.out.find("     empty Nodelist compiled.      \n\n"), std::string::npos);
    EXPECT_TRUE(file_exists(base("NODEX") + ".plt"));
    EXPECT_EQ(read_file(base("EMPTY") + ".plt"), "");
    // Not on a terminal: one plain line per domain, nothing that a log file
    // would show as lines overwriting each other.
    EXPECT_NE(
        r.out.find("     5 nets and 1 node with points indexed\n     fidonet Nodelist compiled."),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("     0 nets and 0 nodes with points indexed\n"), std::string::npos);
    // Progress is written as finished lines with no carriage returns, since standard output here
    // is a pipe, not a terminal.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST_F(PlnodeTest, AnIndexThatCannotBeWrittenIsNamedWithItsReasonAndFailsTheRun) {
    add_domain("fidonet", "NODEX");
    add_domain("othernet", "OTHER", 21);
    write_config();
    build_nodelist(dir.path, sample_nodelist(2, 3));
    build_nodelist(dir.path, sample_nodelist(1, 2), "OTHER");
    // A directory at the index path makes the write fail with the system's reason, while the OTHER
    // base is still compiled.
    make_dir(base("NODEX") + ".plt");  // a directory where the index belongs
    ProcessResult r = plnode({"/f"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("     Unable to write " + base("NODEX") + ".plt: Is a directory\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("     othernet Nodelist compiled."), std::string::npos)
        << "the others go on";
    // The seven entries are Pelto.Cfg, the .dat, .NDX and .plt of NODEX (the .plt being the
    // directory), and the same three of OTHER. Any leftover temporary file would raise the count.
    EXPECT_EQ(list_dir(dir.path).size(), 7u) << "no temporary left behind";
}

TEST_F(PlnodeTest, MissingOrOldConfigurationEndsWithExitCode1) {
    // plnode would find a configuration beside its own program, so this run would not see the
    // missing one.
    if (file_exists(program_path("Pelto.Cfg")) || file_exists(program_path("pelto.cfg")))
        GTEST_SKIP() << "a configuration beside the program would be read instead";
    ProcessResult r = plnode();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Unable to open PELTO.CFG : Exiting with error level 1.\n"),
              std::string::npos)
        << r.out;

    add_domain("fidonet", "NODEX");
    write_config();
    std::string cfg = read_file(dir.file("Pelto.Cfg"));
    // Overwriting the second byte of the written configuration makes plnode refuse it as an old
    // version before any nodelist is processed.
    cfg[1] = 13;
    write_file(dir.file("Pelto.Cfg"), cfg);
    r = plnode({"/f"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Old version of PELTO.CFG : Please run PLConv to correct.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Processing Nodelist"), std::string::npos);

    // Cut short: nothing of it is used.
    write_config();
    cfg = read_file(dir.file("Pelto.Cfg"));
    // Dropping the last three bytes leaves a file that ends inside the forward netmail list, and
    // plnode refuses the whole configuration.
    write_file(dir.file("Pelto.Cfg"), cfg.substr(0, cfg.size() - 3));
    r = plnode({"/f"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(
        r.out.find("Unable to read Pelto.Cfg: cut short in the list of forward netmail from : "
                   "Exiting with error level 1.\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Processing Nodelist"), std::string::npos);
}

}  // namespace
