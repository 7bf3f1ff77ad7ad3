// The resolver's directory index: a name that is not there costs no listing
// once the directory is indexed, and every change, ours or another
// program's, is seen by the next lookup.
#include "platform/dir_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "platform/fs.h"
#include "support/test_support.h"

namespace {

class DirIndexTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::string out;
    void SetUp() override {
        dir_index_clear();
        out = tmp.file("outbound");
        make_dir(out);
        write_file(out + "/00FA0001.OUT", "a");
    }
    void TearDown() override { dir_index_clear(); }
    std::string real(const std::string& name) {
        std::string found;
        return fs_resolve((out + "/" + name).c_str(), found) ? found.substr(out.size() + 1) : "";
    }
};

// Each step changes the outbound, by our own operations or behind our back
// as a mailer would, right after a lookup has indexed the directory; the
// lookup that follows must see the change.
TEST_F(DirIndexTest, EveryChangeIsSeenByTheNextLookup) {
    struct Step {
        const char* what;
        std::function<void(const std::string&)> change;
        const char* asked;
        const char* found;   // "" when not there
    };
    const std::vector<Step> steps = {
        {"another program creates a lower-case packet",
         [](const std::string& d) { write_file(d + "/00fa0064.out", "m"); }, "00FA0064.OUT", "00fa0064.out"},
        {"we create a packet", [](const std::string& d) { fclose(fs_fopen((d + "/00FA00C8.CUT").c_str(), "wb")); },
         "00fa00c8.cut", "00FA00C8.CUT"},
        {"we remove it", [](const std::string& d) { fs_remove((d + "/00fa00c8.cut").c_str()); }, "00FA00C8.CUT", ""},
        {"another program renames a packet into upper case",
         [](const std::string& d) { rename((d + "/00fa0064.out").c_str(), (d + "/00FA0064.OUT").c_str()); },
         "00fa0064.out", "00FA0064.OUT"},
        {"we rename it to another flavour",
         [](const std::string& d) { fs_rename((d + "/00FA0064.OUT").c_str(), (d + "/00FA0064.HUT").c_str()); },
         "00fa0064.hut", "00FA0064.HUT"},
        {"another program removes a packet", [](const std::string& d) { unlink((d + "/00FA0001.OUT").c_str()); },
         "00fa0001.out", ""},
        {"we make a point directory", [](const std::string& d) { fs_mkdir((d + "/00FA0064.PNT").c_str()); },
         "00fa0064.pnt", "00FA0064.PNT"},
        {"we create a flag exclusively",
         [](const std::string& d) { fs_create_exclusive((d + "/00fa0002.bsy").c_str(), "1\n"); }, "00FA0002.BSY",
         "00fa0002.bsy"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(real("nothing.here"), "");   // indexes the directory
        s.change(out);
        EXPECT_EQ(real(s.asked), s.found);
        EXPECT_EQ(real(s.asked), s.found) << "and again, from the index";
    }
}

TEST_F(DirIndexTest, LookupListsEverySpellingInByteOrder) {
    write_file(out + "/00fa0001.out", "b");
    std::vector<std::string> found;
    ASSERT_TRUE(dir_index_lookup(out, "00Fa0001.oUt", found));
    EXPECT_EQ(found, (std::vector<std::string>{"00FA0001.OUT", "00fa0001.out"}));
    EXPECT_FALSE(dir_index_lookup(out + "/missing", "x", found));
}

}  // namespace
