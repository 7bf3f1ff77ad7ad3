// The nodelist files with a failed write, flush, rename or create at every
// point: plv7's data file and index are both the new pair or both the old
// one, the net index is whole (old or new), nothing temporary is left, and
// the failure is reported.
#include <map>
#include <string>

#include "nodelist/netindex.h"
#include "nodelist_fixture.h"
#include "support/failure_sweep.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

std::map<std::string, std::string> files_of(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : list_dir(dir)) files[name] = read_file(dir + "/" + name);
    return files;
}

// The screen as one text: the rows of the full-width work window wrap.
std::string screen_text() {
    std::string text;
    for (int row = 0; row < SCR_ROWS; ++row) text += scr_text(row);
    return text;
}

bool simulated_reason(const std::string& reason) {
    return reason == "No space left on device" || reason == "Input/output error";
}

// plv7's write of a newer nodelist over the one compiled before, and the
// first compile with no files there yet.
TEST_F(NodelistTest, Plv7WritesItsDataAndIndexTogether) {
    const std::string nodes = dir.file("nodes");
    const std::string base = nodes + "/NODEX";
    V7Builder older, newer;
    v7build_text(&older, sample_nodelist(2, 10), "old");
    v7build_text(&newer, sample_nodelist(3, 12), "new");
    for (bool first : {false, true}) {
        SCOPED_TRACE(first ? "no files before" : "an older pair before");
        std::map<std::string, std::string> before, after;
        int rc = -1;
        std::string reason;
        failure_sweep({.prepare =
                           [&] {
                               sweep_reset_dir(nodes);
                               if (!first) {
                                   ASSERT_EQ(v7build_write(&older, base.c_str(), nullptr), 0);
                               }
                               before = files_of(nodes);
                           },
                       .run =
                           [&] {
                               rc = v7build_write(&newer, base.c_str(), nullptr);
                               reason = fs_reason();
                           },
                       .check =
                           [&](const SweepPoint& p) {
                               const auto now = files_of(nodes);
                               if (p.n == 0) {
                                   ASSERT_EQ(rc, 0);
                                   after = now;
                                   ASSERT_EQ(after.size(), 2u);
                                   return;
                               }
                               if (rc == 0) {
                                   EXPECT_EQ(now, after);
                               } else {
                                   EXPECT_EQ(now, before) << "a failed write changed the pair";
                                   EXPECT_TRUE(simulated_reason(reason)) << reason;
                               }
                               if (!p.failed) {
                                   EXPECT_EQ(rc, 0);
                               }
                           },
                       .rerun =
                           [&](const SweepPoint&) {
                               EXPECT_EQ(v7build_write(&newer, base.c_str(), nullptr), 0);
                               EXPECT_EQ(files_of(nodes), after);
                           }});
    }
}

// The net index compiled anew over an older one: whole and new, or whole and
// old with -1 and the file and reason on the screen.
TEST_F(NodelistTest, NetIndexIsReplacedWholeOrNotAtAll) {
    const std::string nodes = dir.file("nodes");
    const std::string base = nodes + "/NODEX";
    std::string old_index, new_data, new_index;
    sweep_reset_dir(nodes);
    build_nodelist(nodes, sample_nodelist(2, 10));
    ASSERT_EQ(netindex_compile(base.c_str(), "fidonet", 1), 1);
    old_index = read_file(base + ".plt");
    build_nodelist(nodes, sample_nodelist(4, 10));
    new_data = read_file(base + ".dat");
    int rc = 0;
    std::string screen;
    failure_sweep(
        {.prepare =
             [&] {
                 sweep_reset_dir(nodes);
                 write_file(base + ".dat", new_data);
                 write_file(base + ".plt", old_index);
             },
         .run =
             [&] {
                 win_clear();
                 rc = netindex_compile(base.c_str(), "fidonet", 1);
                 screen = screen_text();
             },
         .check =
             [&](const SweepPoint& p) {
                 EXPECT_EQ(list_dir(nodes), (std::vector<std::string>{"NODEX.dat", "NODEX.plt"}))
                     << "a temporary file was left";
                 const std::string now = read_file(base + ".plt");
                 if (p.n == 0) {
                     ASSERT_EQ(rc, 1);
                     new_index = now;
                     ASSERT_NE(new_index, old_index);
                     return;
                 }
                 if (rc == 1) {
                     EXPECT_EQ(now, new_index);
                 } else {
                     EXPECT_EQ(rc, -1);
                     EXPECT_EQ(now, old_index);
                     EXPECT_TRUE(sweep_contains(screen, "Unable to write " + base + ".plt: ") &&
                                 (sweep_contains(screen, "No space left on device") ||
                                  sweep_contains(screen, "Input/output error")))
                         << screen;
                 }
                 if (!p.failed) {
                     EXPECT_EQ(rc, 1);
                 }
             }});
}

}  // namespace
