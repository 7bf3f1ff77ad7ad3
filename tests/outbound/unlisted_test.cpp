// An outbound directory that exists but cannot be listed (EACCES for a user
// who may not read it, EIO from a failing disk) is never taken for an empty
// one: the names that depend on it are not formed, and the packets whose
// flow files cannot be seen stay where they are, with the reason told.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "outbound/naming.h"
#include "outbound/operations.h"
#include "outbound_fixture.h"
#include "platform/dir_index.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "support/failure_sweep.h"
#include "support/ftn_files.h"

namespace {

// Each lookup once with every listing failing and once without: a result
// of its own (-1, 0) and a reason naming the directory, or the name found.
TEST_F(OutboundTest, LookupsInADirectoryThatCannotBeListed) {
    make_dir(out + ".001");
    write_file(ad("h.2.250.100.0.fidonet"), "");  // Hold: the node keeps its packet
    write_file(ad("P.2.250.101.0.fidonet"), "");
    struct Case {
        const char* what;
        bool adept;
        std::function<std::string()> run;  // what the lookup gave
        std::string unlisted;              // when every listing fails
        std::string listed;                // when none does
    };
    char found[OUTBOUND_PATH];
    std::string why;
    const FtnAddress hold = addr("2:250/100"), plain = addr("2:250/101"), zone1 = addr("1:105/42");
    const std::vector<Case> cases = {
        {"a zone directory", false,
         [&] { return std::to_string(zone_dir_find(1, out.c_str(), found)); }, "-1", "1"},
        {"a zone's base name", false,
         [&] { return outbound_base_checked(&zone1, found, 0, why) ? std::string(found) : why; },
         "Unable to find directory for zone 1 in " + dir.path + ": ", out + ".001/0069002A"},
        {"the flavour of a node with a Hold flow file", true,
         [&] { return std::string(1, adept_flavour(&hold)); }, std::string(1, '\0'), "H"},
        {"the flavour of a node without one", true,
         [&] { return std::string(1, adept_flavour(&plain)); }, std::string(1, '\0'), "N"},
    };
    for (const int error : {EACCES, EIO}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + strerror(error));
            config.adept = c.adept ? 1 : 0;
            dir_index_clear();
            fs_test_fail_nth(1, FS_OP_LIST, FS_FAIL_FROM_THEN_ON, error);
            const std::string got = c.run();
            const std::string reason = fs_reason();
            fs_test_fail_nth(0);
            EXPECT_EQ(got, c.unlisted.ends_with(": ") ? c.unlisted + strerror(error) : c.unlisted);
            EXPECT_NE(reason.find(strerror(error)), std::string::npos) << reason;
            dir_index_clear();
            EXPECT_EQ(c.run(), c.listed);
        }
    }
}

// Routing an AdeptXBBS net while the listings fail from one on, each in
// turn: a node with a Hold flow file keeps its packet whatever the route
// could see, and a packet that stays where it was has a failure logged.
TEST_F(OutboundTest, RoutingWhileTheListingsFail) {
    use_adept();
    const std::string to100 = test_packed_message("to 100"), to101 = test_packed_message("to 101");
    auto lay_out = [&] {
        sweep_reset_dir(adept);
        write_file(ad("P.2.250.100.0.fidonet"), test_packet(2, 250, 100, 0, to100));
        write_file(ad("N.2.250.100.0.fidonet"), "");
        write_file(ad("P.2.250.101.0.fidonet"), test_packet(2, 250, 101, 0, to101));
        write_file(ad("H.2.250.101.0.fidonet"), "/files/a\n");
    };
    const FtnAddress via = addr("2:250/1"), net = addr("2:250/*");
    lay_out();
    dir_index_clear();
    fs_test_fail_nth(LONG_MAX, FS_OP_LIST);
    route_mail_via(&via, &net, FLAVOUR_CRASH);
    const long count = fs_test_operations();
    fs_test_fail_nth(0);
    ASSERT_GT(count, 1);
    ASSERT_EQ(routelog_failures(), 0);
    for (long n = 1; n <= count && !HasFailure(); ++n) {
        SCOPED_TRACE("every listing from " + std::to_string(n) + " of " + std::to_string(count) +
                     " fails");
        lay_out();
        routelog_reset();
        dir_index_clear();
        fs_test_fail_nth(n, FS_OP_LIST, FS_FAIL_FROM_THEN_ON, EACCES);
        route_mail_via(&via, &net, FLAVOUR_CRASH);
        fs_test_fail_nth(0);
        EXPECT_EQ(read_file(ad("P.2.250.101.0.fidonet")), test_packet(2, 250, 101, 0, to101));
        const std::string routed =
            file_exists(ad("P.2.250.1.0.fidonet")) ? read_file(ad("P.2.250.1.0.fidonet")) : "";
        EXPECT_EQ(routed.find(to101), std::string::npos) << "a Hold node's mail routed";
        if (file_exists(ad("P.2.250.100.0.fidonet"))) {
            EXPECT_EQ(routed.find(to100), std::string::npos) << "in two packets";
            EXPECT_GT(routelog_failures(), 0) << "left without a word";
        } else {
            EXPECT_NE(routed.find(to100), std::string::npos) << "lost";
        }
    }
}

}  // namespace
