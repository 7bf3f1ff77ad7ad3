// A small outbound for the outbound tests: a configuration with the default
// domain fidonet (zone 2) and othernet (zone 99), the BinkleyTerm outbound
// directory and the AdeptXBBS one in a temporary directory, the headless
// console, and a sleeper that runs a test's action instead of waiting.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/address.h"
#include "common/config.h"
#include "common/report.h"
#include "common/routelog.h"
#include "outbound/naming.h"
#include "support/ftn_files.h"
#include "support/pelto_fixture.h"

// Sleeps of the code under test: counted, each runs the test's action.
struct FakeSleep {
    static inline int calls = 0;
    static inline std::function<void(int)> action;
    static void sleeper(unsigned) {
        calls++;
        if (action) action(calls);
    }
};

class OutboundTest : public PeltoTest {
  protected:
    std::string out, other, adept;  // BinkleyTerm bases and the AdeptXBBS directory

    void SetUp() override {
        PeltoTest::SetUp();
        out = dir.file("outbound");
        other = dir.file("other");
        adept = dir.file("adept");
        make_dir(out);
        make_dir(adept);
        cfg_add_domain(&config, out.c_str(), "fidonet", "nodelist", 2);
        cfg_add_domain(&config, other.c_str(), "othernet", "othernl", 99);
        strcpy(config.adept_outbound, adept.c_str());
        FtnAddress main_address = addr("2:250/1@fidonet");
        alist_add(config.system, &main_address, 0);
        FakeSleep::calls = 0;
        FakeSleep::action = nullptr;
        sys_set_sleeper(FakeSleep::sleeper);
    }
    void TearDown() override {
        FakeSleep::action = nullptr;
        report_install(nullptr);
        routelog_reset();
        PeltoTest::TearDown();
    }
    void use_adept() { config.adept = 1; }

    static FtnAddress addr(const char* text) {
        FtnAddress a;
        EXPECT_NE(addr_parse(text, &a), nullptr) << text;
        return a;
    }
    // Path in the BinkleyTerm default outbound.
    std::string ob(const std::string& name) const { return out + "/" + name; }
    std::string ad(const std::string& name) const { return adept + "/" + name; }
};

// Destination read from a packet header.
struct PacketDest {
    int zone, net, node, point;
};
inline PacketDest test_packet_dest(const std::string& bytes) {
    if (bytes.size() < 58) return {-1, -1, -1, -1};
    auto get16 = [&](size_t at) {
        return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                    static_cast<uint8_t>(bytes[at + 1]) << 8);
    };
    return {get16(48), get16(22), get16(2), get16(52)};
}
