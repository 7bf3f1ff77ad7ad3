// The manual pages: installed by `make install` beside the programs, read
// by man(1) without a warning, naming every option the programs' own usage
// texts name, and the version the programs show.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "support/test_support.h"

namespace {

ProcessResult shell(const std::string& command) {
    return run_program("/bin/sh", {"-c", command}, "", "", 120);
}

// The words of a usage text that are options: they start with "/" or "-".
std::vector<std::string> options_of(const std::string& usage) {
    std::vector<std::string> out;
    std::istringstream in(usage);
    std::string word;
    while (in >> word) {
        while (!word.empty() && (word.back() == ',' || word.back() == ')' || word.back() == ':'))
            word.pop_back();
        if (word.size() > 1 && (word[0] == '/' || word[0] == '-') &&
            word.find('/', 1) == std::string::npos)
            out.push_back(word);
    }
    return out;
}

}  // namespace

TEST(ManualPages, InstalledAndReadByMan) {
    if (shell("command -v man").exit_code != 0)
        GTEST_SKIP() << "man missing: apt-get install man-db";
    TempDir prefix;
    ProcessResult install = shell("cmake --install '" + std::string(PELTO_BUILD_DIR) +
                                  "' --prefix '" + prefix.path + "'");
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;

    struct Page {
        const char* program;
        std::string usage_args;  // what prints the program's usage text
    };
    const Page pages[] = {
        {"pelto", "/?"}, {"plconfig", "/?"}, {"plnode", "/?"}, {"plv7", "/?"}, {"mkconfig", ""},
    };
    // "V3.01P" on the screens is "Pelto 3.01" in the pages' footer.
    std::string number = pelto_version();
    number = number.substr(1, number.size() - 2);
    for (const Page& p : pages) {
        SCOPED_TRACE(p.program);
        std::string program = prefix.path + "/bin/" + p.program;
        EXPECT_TRUE(file_exists(program));
        std::string page = prefix.path + "/share/man/man1/" + p.program + ".1";
        ASSERT_TRUE(file_exists(page));
        std::string text = read_file(page);
        std::string title = text.substr(0, text.find('\n'));
        EXPECT_NE(title.find("\"Pelto " + number + "\""), std::string::npos) << title;
        ProcessResult man = shell("MANWIDTH=80 man --warnings -l '" + page + "'");
        EXPECT_EQ(man.exit_code, 0);
        EXPECT_EQ(man.err, "");
        for (const char* section :
             {"NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS", "EXAMPLES"})
            EXPECT_NE(man.out.find(std::string("\n") + section + "\n"), std::string::npos)
                << section;
        // Found by name through the installed manual path, too.
        ProcessResult by_name =
            shell("MANWIDTH=80 man -M '" + prefix.path + "/share/man' " + p.program);
        EXPECT_EQ(by_name.out, man.out);

        ProcessResult usage = shell("'" + program + "' " + p.usage_args + " 2>&1 </dev/null");
        for (const std::string& option : options_of(usage.out))
            EXPECT_NE(man.out.find(option), std::string::npos) << option << " of\n" << usage.out;
    }
}
