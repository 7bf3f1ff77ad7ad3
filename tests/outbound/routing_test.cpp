/*
 * Routes mail and flow files from a node or a net to a via node with route_mail_via and
 * route_files_via, and changes a node's flavour with flavour_change_node, in the BinkleyTerm
 * layout and, after use_adept(), the AdeptXBBS one. Each test lays out files in the fixture's
 * temporary outbound, makes one or two calls, and compares the directory listing and the file
 * contents. FakeSleep stands in for the waits while the via node is busy.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "outbound/operations.h"
#include "outbound_fixture.h"
#include "support/ftn_files.h"

namespace {

// Every packet carries this same body, so a routed packet's bytes show which packets it took in.
const std::string kMessage = test_packed_message("message");

TEST_F(OutboundTest, RouteMailMovesNormalPacketsOnly) {
    write_file(ob("00FA0064.OUT"), test_packet(2, 250, 100, 0, kMessage));
    write_file(ob("00FA0064.HUT"), test_packet(2, 250, 100, 0, kMessage));
    write_file(ob("00FA0065.OUT"), test_packet(2, 250, 101, 0, kMessage));
    write_file(ob("00FA0065.REQ"), "FILES\r\n");  // still to be called for its request
    write_file(ob("00FB0001.OUT"), test_packet(2, 251, 1, 0, kMessage));
    FtnAddress via = addr("2:250/1");
    FtnAddress net = addr("2:250/*");
    // 00FA0001 is the via node 250/1 in hex, and the Crash flavour gives the .CUT extension.
    route_mail_via(&via, &net, FLAVOUR_CRASH);
    EXPECT_EQ(list_dir(out),
              (std::vector<std::string>{"00FA0001.CUT", "00FA0064.HUT", "00FA0065.OUT",
                                        "00FA0065.REQ", "00FB0001.OUT"}));
    std::string moved = read_file(ob("00FA0001.CUT"));
    PacketDest dest = test_packet_dest(moved);
    EXPECT_EQ(dest.net, 250);
    EXPECT_EQ(dest.node, 1);
    // After the 58-byte header, whose destination is now the via node, come the message and the
    // packet's two-byte zero terminator.
    EXPECT_EQ(moved.substr(58), kMessage + std::string(2, '\0'));

    // A second node's packet is appended to the via packet.
    FtnAddress other_net = addr("2:251/*");
    route_mail_via(&via, &other_net, FLAVOUR_CRASH);
    EXPECT_EQ(read_file(ob("00FA0001.CUT")),
              moved.substr(0, moved.size() - 2) + kMessage + std::string(2, '\0'));
    EXPECT_FALSE(file_exists(ob("00FB0001.OUT")));
}

TEST_F(OutboundTest, RouteMailWaitsForTheViaNodesMailer) {
    write_file(ob("00FA0064.OUT"), test_packet(2, 250, 100, 0, kMessage));
    // A busy file for the via node, in lower case, holds the route back.
    write_file(ob("00fa0001.bsy"), "4711\n");
    FakeSleep::action = [&](int calls) {
        EXPECT_FALSE(file_exists(ob("00FA0001.CUT")));  // nothing written meanwhile
        // Removing the busy file on the third sleep lets the route go on, so exactly three sleeps
        // are expected.
        if (calls == 3) unlink(ob("00fa0001.bsy").c_str());
    };
    FtnAddress via = addr("2:250/1");
    FtnAddress node = addr("2:250/100");
    route_mail_via(&via, &node, FLAVOUR_CRASH);
    EXPECT_EQ(FakeSleep::calls, 3);
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"00FA0001.CUT"});
}

TEST_F(OutboundTest, RouteMailInTheAdeptLayout) {
    use_adept();
    write_file(ad("P.2.250.100.0.fidonet"), test_packet(2, 250, 100, 0, kMessage));
    // An empty N file only flags waiting mail, so it goes together with its packet.
    write_file(ad("N.2.250.100.0.fidonet"), "");  // only "mail waiting"
    write_file(ad("P.2.250.101.0.fidonet"), test_packet(2, 250, 101, 0, kMessage));
    write_file(ad("H.2.250.101.0.fidonet"), "/files/a\n");  // keeps its packet
    write_file(ad("P.2.250.102.0.fidonet"), test_packet(2, 250, 102, 0, kMessage));
    write_file(ad("N.2.250.102.0.fidonet"), "/files/b\n");  // not empty: stays
    FtnAddress via = addr("2:250/1");
    FtnAddress net = addr("2:250/*");
    route_mail_via(&via, &net, FLAVOUR_CRASH);
    EXPECT_EQ(list_dir(adept),
              (std::vector<std::string>{"C.2.250.1.0.fidonet", "H.2.250.101.0.fidonet",
                                        "N.2.250.102.0.fidonet", "P.2.250.1.0.fidonet",
                                        "P.2.250.101.0.fidonet"}));
    std::string routed = read_file(ad("P.2.250.1.0.fidonet"));
    // The header, the bodies from nodes 100 and 102, and one terminator.
    EXPECT_EQ(routed.size(), 58 + 2 * kMessage.size() + 2);
    EXPECT_EQ(test_packet_dest(routed).node, 1);
}

TEST_F(OutboundTest, RouteFilesMergesNormalFlowFiles) {
    write_file(ob("00FA0064.FLO"), "/files/a\n");
    write_file(ob("00FA0065.FLO"), "^/files/b\n");
    write_file(ob("00FA0065.HLO"), "/files/c\n");
    write_file(ob("00FA0001.CLO"), "/files/d\n");
    FtnAddress via = addr("2:250/1");
    FtnAddress net = addr("2:250/*");
    route_files_via(&via, &net, FLAVOUR_CRASH);
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"00FA0001.CLO", "00FA0065.HLO"}));
    // The via's existing line comes first, then the merged lines in name order, with the ^ prefix
    // kept.
    EXPECT_EQ(read_file(ob("00FA0001.CLO")), "/files/d\n/files/a\n^/files/b\n");

    use_adept();
    write_file(ad("N.2.250.100.0.fidonet"), "/files/e\n");
    route_files_via(&via, &net, FLAVOUR_HOLD);
    // With the Hold flavour, node 100's N flow file becomes the via's H file.
    EXPECT_EQ(list_dir(adept), std::vector<std::string>{"H.2.250.1.0.fidonet"});
    EXPECT_EQ(read_file(ad("H.2.250.1.0.fidonet")), "/files/e\n");
}

TEST_F(OutboundTest, FlavourChangeOfAnAddress) {
    write_file(ob("00FA0064.HLO"), "/files/a\n");
    write_file(ob("00FA0064.HUT"), test_packet(2, 250, 100, 0, kMessage));
    write_file(ob("00FA0065.HUT"), test_packet(2, 250, 101, 0, kMessage));
    write_file(ob("00FA0065.FLO"), "/files/b\n");
    FtnAddress node = addr("2:250/100");
    flavour_change_node(&node, FLAVOUR_HOLD, FLAVOUR_NORMAL);
    // Only the Hold files of 250/100 change, HLO to FLO and HUT to OUT; node 101 is untouched.
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"00FA0064.FLO", "00FA0064.OUT",
                                                       "00FA0065.FLO", "00FA0065.HUT"}));
    // A point without point directory stands for its node.
    FtnAddress point = addr("2:250/101.5");
    flavour_change_node(&point, FLAVOUR_HOLD, FLAVOUR_CRASH);
    EXPECT_TRUE(file_exists(ob("00FA0065.CUT")));

    use_adept();
    write_file(ad("H.2.250.100.0.fidonet"), "/files/c\n");
    write_file(ad("P.2.250.100.0.fidonet"), test_packet(2, 250, 100, 0, kMessage));
    flavour_change_node(&node, FLAVOUR_HOLD, FLAVOUR_DIRECT);
    EXPECT_EQ(list_dir(adept),
              (std::vector<std::string>{"D.2.250.100.0.fidonet", "P.2.250.100.0.fidonet"}));
}

}  // namespace
