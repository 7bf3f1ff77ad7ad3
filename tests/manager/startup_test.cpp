// pelto run as a process: the command line, every start-up message and
// exit code, and the log of a batch run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/config.h"
#include "support/test_support.h"

namespace {

// Compared byte for byte with the output of each help option, so any change to the program's usage
// text must be made here as well.
const char* const usage_text =
    "Command line options :\n\n"
    "        PACK     : Pack the matrix mail area, and schedule events\n"
    "        SCHEDULE : Schedule events with no mail pack\n"
    "        MATRIX   : Just pack matrix mail area, no schedule\n"
    "        LIST     : List the outbound (--json: as JSON)\n"
    "        /ignore  : Ignore time marker on NetMail (not used for SCHEDULE)\n"
    "        /?       : This help screen\n\n\n"
    "To invoke the interactive manager : \n\n"
    "\t\tpelto [zone [domain]]\n\n"
    "Will start up in the required zone and domain combination\n";

// A configured system in a temporary directory; each test changes it to
// provoke one start-up failure.
struct System {
    // Holds the configuration, the netmail, nodelist and outbound directories and the log, and is
    // the working directory of every run().
    TempDir dir;
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS];
    // Builds a configuration that starts cleanly but does not save it, so the "no configuration"
    // case finds no file; the other cases call save() after their change.
    System() {
        cfg_set_defaults(&config, colours);
        strcpy(config.matrix_dir, (dir.path + "/netmail").c_str());
        strcpy(config.nodelist_dir, (dir.path + "/nodelist").c_str());
        strcpy(config.log_file, (dir.path + "/pelto.log").c_str());
        make_dir(dir.file("netmail"));
        make_dir(dir.file("nodelist"));
        make_dir(dir.file("outbound"));
        // The last argument is the domain's zone; a second domain added with zone 21 has its
        // outbound found as othernet.015, because 21 is 0x15.
        cfg_add_domain(&config, (dir.path + "/outbound").c_str(), "fidonet", "NODEX", 2);
        FtnAddress main_address = ftn_address(2, 250, 100, 0, "fidonet");
        alist_add(config.system, &main_address, 0);
    }
    ~System() { cfg_free(&config); }
    // An ASSERT failure here returns only from save(), not from the calling test, which goes on to
    // run the program.
    void save(const std::string& name = "pelto.cfg") {
        ASSERT_EQ(cfg_write(&config, colours, dir.file(name).c_str()), CFG_OK);
    }
    ProcessResult run(const std::vector<std::string>& args) {
        return run_program(program_path("pelto"), args, dir.path);
    }
};

// Runs in an empty directory, so exit code 0 and the exact output show that help, a bad second
// argument and --version all end before any configuration is looked for.
TEST(PeltoCommandLine, UsageAndBadSecondArgumentEndBeforeTheConfiguration) {
    TempDir empty;
    for (const char* help : {"/?", "--help", "-h"}) {
        ProcessResult r = run_program(program_path("pelto"), {help}, empty.path);
        EXPECT_EQ(r.exit_code, 0) << help;
        EXPECT_EQ(r.out, usage_text) << help;
    }
    ProcessResult r = run_program(program_path("pelto"), {"pack", "/x"}, empty.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Unknown command line option : /x\n");
    r = run_program(program_path("pelto"), {"--version"}, empty.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Pelto V3.01P\n");
}

// Cases follow the order in which the program checks; the case with two faults shows that the
// missing main address (exit 3) is reported before the missing matrix directory (exit 2).
TEST(PeltoStartUp, FailuresInTheirOrder) {
    struct Case {
        const char* name;
        void (*change)(System&);
        int exit_code;
        const char* out;
    } cases[] = {
        {"no configuration", [](System&) {}, 1,
         "Unable to open PELTO.CFG : Exiting with error level 1.\n"},
        {"old version",
         [](System& s) {
             // A short file under the upper-case name whose leading bytes the program rejects as
             // an older layout, as the expected message shows.
             write_file(s.dir.file("PELTO.CFG"),
                        std::string("\x01\x0d", 2) + std::string(60, '\0'));
         },
         1, "Old version of PELTO.CFG : Please run PLConv to correct.\n"},
        {"cut short",
         [](System& s) {
             s.save();
             // Dropping the final byte makes reading run out in the last list of the file, which
             // the message names.
             std::string bytes = read_file(s.dir.file("pelto.cfg"));
             write_file(s.dir.file("pelto.cfg"), bytes.substr(0, bytes.size() - 1));
         },
         1,
         "Unable to read pelto.cfg: cut short in the list of forward files from : Exiting with "
         "error level 1.\n"},
        {"a directory in its place", [](System& s) { make_dir(s.dir.file("pelto.cfg")); }, 1,
         "Unable to read pelto.cfg: Is a directory : Exiting with error level 1.\n"},
        {"no main address, matrix also missing",
         [](System& s) {
             alist_destroy(s.config.system);
             s.config.system = alist_create();
             strcpy(s.config.matrix_dir, "/nonexistent/netmail");
             s.save();
         },
         3, "No Main address defined.  Terminating\n\n"},
        {"matrix missing",
         [](System& s) {
             strcpy(s.config.matrix_dir, (s.dir.path + "/missing").c_str());
             s.save();
         },
         2, "Unable to open Matrix Mail directory.  Exiting with error code 2\n"},
        {"outbound missing",
         [](System& s) {
             cfg_add_domain(&s.config, (s.dir.path + "/othernet").c_str(), "othernet", "OTHER", 21);
             s.save();
         },
         2, "Unable to open othernet outbound. Exiting - error level 2\n"},
    };
    // A fresh System for each case keeps one case's change from reaching the next.
    for (const auto& c : cases) {
        System s;
        c.change(s);
        ProcessResult r = s.run({"schedule"});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        // No log exists after any of these failures, so the log is opened only after every
        // start-up check has passed.
        EXPECT_FALSE(file_exists(s.dir.file("pelto.log"))) << c.name;
    }
}

TEST(PeltoStartUp, OutboundFoundWithZoneSuffixOrSkippedForAdept) {
    System s;
    cfg_add_domain(&s.config, (s.dir.path + "/othernet").c_str(), "othernet", "OTHER", 21);
    make_dir(s.dir.file("othernet.015"));
    s.save();
    EXPECT_EQ(s.run({"schedule"}).exit_code, 0);

    // With adept set, an outbound directory that does not exist does not stop the run.
    System adept;
    cfg_add_domain(&adept.config, (adept.dir.path + "/nowhere").c_str(), "othernet", "OTHER", 21);
    adept.config.adept = 1;
    adept.save();
    EXPECT_EQ(adept.run({"schedule"}).exit_code, 0);
}

TEST(PeltoBatchRun, UnknownFirstArgumentWritesOnlyStartAndEndLines) {
    System s;
    // Saved under mixed case, so the run succeeds only if the configuration name is matched
    // regardless of case.
    s.save("Pelto.Cfg");
    // Two runs show the log is appended to, not rewritten: three lines per run, six in all.
    for (int run = 0; run < 2; ++run) {
        ProcessResult r = s.run({"foo"});
        EXPECT_EQ(r.exit_code, 0);
        const std::string unknown = "Unknown command line option : foo\n";
        // Position 0 means the output begins with the message, the version banner, a blank line
        // and the message again.
        EXPECT_EQ(r.out.find(unknown + "Running Pelto V3.01P\n\n" + unknown), 0u) << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "escape sequence in batch output";
    }
    std::string log = read_file(s.dir.file("pelto.log"));
    // "\n+ 05 Mar 14:07:09 PELTO Pelto V3.01P started\n: ... Pelto ended\n", twice.
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last newline is not collected, so a final unterminated line would not be
    // counted.
    for (size_t nl; (nl = log.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(log.substr(start, nl - start));
    ASSERT_EQ(lines.size(), 6u) << log;
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(lines[run * 3], "");
        const std::string& first = lines[run * 3 + 1];
        const std::string& last = lines[run * 3 + 2];
        // The prefix "+ 05 Mar 14:07:09" is 17 characters, so substr(17) starts at the space
        // before "PELTO" and the month sits at index 5; this check keeps those substr calls in
        // range.
        ASSERT_GE(first.size(), 23u);
        EXPECT_EQ(first.substr(0, 2), "+ ");
        EXPECT_EQ(first.substr(17), " PELTO Pelto V3.01P started") << first;
        EXPECT_EQ(last.substr(0, 2), ": ");
        EXPECT_EQ(last.substr(17), " PELTO Pelto ended") << last;
        std::string month = first.substr(5, 3);
        EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(month),
                  std::string::npos);
    }
}

TEST(PeltoBatchRun, UnwritableLogGivesOneWarningAndANormalRun) {
    System s;
    strcpy(s.config.log_file, (s.dir.path + "/no/such/dir/pelto.log").c_str());
    s.save();
    ProcessResult r = s.run({"schedule", "/ignore"});
    EXPECT_EQ(r.exit_code, 0);
    std::string warning = "WARNING - Unable to open " + s.dir.path + "/no/such/dir/pelto.log\n";
    size_t at = r.out.find(warning);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Searching again from just past the first match proves the warning is printed only once.
    EXPECT_EQ(r.out.find(warning, at + 1), std::string::npos);
}

// The work directory has no configuration, so exit code 0 and a log at the path in the
// configuration show that PELTO.CFG was read from beside the copied binary.
TEST(PeltoStartUp, ConfigurationBesideTheBinary) {
    System s;
    make_dir(s.dir.file("bin"));
    make_dir(s.dir.file("work"));
    std::string copy = s.dir.file("bin/pelto");
    write_file(copy, read_file(program_path("pelto")));
    // The copy gets execute permission so that run_program can start it.
    chmod(copy.c_str(), 0755);
    ASSERT_EQ(cfg_write(&s.config, s.colours, s.dir.file("bin/PELTO.CFG").c_str()), CFG_OK);
    ProcessResult r = run_program(copy, {"schedule"}, s.dir.file("work"));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(file_exists(s.dir.file("pelto.log")));
}

TEST(PeltoInteractive, WithoutATerminalEndsWithTheConsoleMessage) {
    System s;
    s.save();
    // Both without arguments and with a zone and domain, the interactive manager must fail with
    // exit code 1 and the batch-mode hint on stderr.
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"2", "fidonet"}}) {
        ProcessResult r = s.run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err,
                  "pelto: standard input is not a terminal; batch modes: pelto pack | "
                  "schedule | matrix | list\n");
    }
}

}  // namespace
