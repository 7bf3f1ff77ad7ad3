// Saving the configuration with a failed write, flush, rename or create at
// every point: the file is the old one or the new one, whole, with nothing
// temporary left beside it, and the failure is returned.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/config.h"
#include "platform/fs.h"
#include "support/failure_sweep.h"
#include "support/test_support.h"

namespace {

// Runs the save under every failure point the sweep offers, twice: once over an existing file and
// once with no file there yet.
TEST(ConfigSweep, SaveIsTheOldFileOrTheNewOne) {
    TempDir dir;
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS] = {};
    cfg_set_defaults(&config, colours);
    const std::string path = dir.file("pelto.cfg");
    strcpy(config.operator_name, "Old Name");
    cfg_add_domain(&config, "/var/spool/ftn/out", "fidonet", "NODEX", 2);
    ASSERT_EQ(cfg_write(&config, colours, path.c_str()), CFG_OK);
    // Kept to put the old file back before each point and to compare against after a failed save.
    const std::string old_bytes = read_file(path);
    // Name, a second domain and a system address all change, so the new file cannot equal the old
    // one, which point 0 asserts.
    strcpy(config.operator_name, "New Name");
    cfg_add_domain(&config, "/var/spool/ftn/other", "othernet", "OTHER", 99);
    FtnAddress a{2, 250, 1, 0, "fidonet"};
    alist_add(config.system, &a, 0);

    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over the old file" : "a first save");
        int rc = 0;
        std::string reason, new_bytes;
        failure_sweep({.prepare =
                           [&] {
                               // Every point starts from the same directory: emptied by the reset,
                               // then holding the old file again when saving over it.
                               sweep_reset_dir(dir.path);
                               if (existed) write_file(path, old_bytes);
                           },
                       .run =
                           [&] {
                               rc = cfg_write(&config, colours, path.c_str());
                               // Read right after the write, before the check's own directory
                               // listing and file reads run.
                               reason = fs_reason();
                           },
                       .check =
                           [&](const SweepPoint& p) {
                               const auto names = list_dir(dir.path);
                               // Point 0 is treated as the run that must succeed; its bytes become
                               // new_bytes, which later points compare against, so it has to be
                               // checked before them.
                               if (p.n == 0) {
                                   ASSERT_EQ(rc, CFG_OK);
                                   new_bytes = read_file(path);
                                   ASSERT_NE(new_bytes, old_bytes);
                                   return;
                               }
                               // A save that reports success despite an injected failure must
                               // still leave exactly the new file and no temporary.
                               if (rc == CFG_OK) {
                                   EXPECT_EQ(names, std::vector<std::string>{"pelto.cfg"});
                                   EXPECT_EQ(read_file(path), new_bytes);
                               } else {
                                   EXPECT_EQ(rc, CFG_ERR_OPEN);
                                   EXPECT_TRUE(reason == "No space left on device" ||
                                               reason == "Input/output error")
                                       << reason;
                                   // On failure the directory holds only what was there before:
                                   // the old file unchanged, or nothing at all on a first save.
                                   if (existed) {
                                       EXPECT_EQ(names, std::vector<std::string>{"pelto.cfg"});
                                       EXPECT_EQ(read_file(path), old_bytes);
                                   } else {
                                       EXPECT_TRUE(names.empty()) << names.size() << " files left";
                                   }
                               }
                               // A point where nothing failed must not produce an error code.
                               if (!p.failed) {
                                   EXPECT_EQ(rc, CFG_OK);
                               }
                           }});
    }
    cfg_free(&config);
}

}  // namespace
