// Shared fixture of the nodelist tests: text nodelists compiled with the
// plv7 library into a temporary nodelist directory, a current configuration
// naming it, and the headless console for the net index messages.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/config.h"
#include "nodelist/v7.h"
#include "nodelist/v7build.h"
#include "support/pelto_fixture.h"

// A zone with a region and `nets` nets of `nodes` nodes each (one of them a
// hub), a second zone, and two points of 2:100/1: a few hundred keys, so the
// index has more than one level.
inline std::string sample_nodelist(int nets = 8, int nodes = 40) {
    std::string s = ";A Sample nodelist\r\n";
    s += "Zone,2,Zone_Two,Europe,Zone_Coord,-Unpublished-,300,CM\r\n";
    s += "Region,24,Region_24,Germany,Region_Coord,49-24,9600,CM\r\n";
    for (int net = 100; net < 100 + nets; ++net) {
        std::string n = std::to_string(net);
        s += "Host," + n + ",Net_" + n + ",City_" + n + ",Host_" + n + ",49-" + n + ",9600,CM\r\n";
        for (int node = 1; node <= nodes; ++node) {
            std::string d = std::to_string(node);
            s += std::string(node == 20 ? "Hub" : "") + "," + d + ",System_" + n + "_" + d +
                 ",Place_" + d + ",Sysop_" + d + ",49-" + n + "-" + d + ",33600,V34\r\n";
        }
    }
    s += "Zone,3,Zone_Three,Asia,Zone_Three_Op,-Unpublished-,300\r\n";
    s += ",1,Three_One,Far,Op_Three,81-1,9600\r\n";
    s += "Boss,2:100/1\r\n";
    s += "Point,1,Point_One,Attic,Point_Op_One,49-1-1,9600\r\n";
    s += ",2,Point_Two,Cellar,Point_Op_Two,49-1-2,9600\r\n";
    return s;
}

// Compiles `text` into `<dir>/<base>.dat` and `.NDX`; the builder keeps the
// keys and offsets for the checks.
inline V7Builder build_nodelist(const std::string& dir, const std::string& text,
                                const char* base = "NODEX", int* levels = nullptr) {
    V7Builder b;
    v7build_text(&b, text, "test");
    int l = 0;
    EXPECT_EQ(v7build_write(&b, (dir + "/" + base).c_str(), &l), 0);
    if (levels) *levels = l;
    return b;
}

inline FtnAddress address_of(int zone, int net, int node, int point = 0, const char* domain = "") {
    return addr_make(zone, net, node, point, domain);
}

struct LookupResult {
    int found;
    V7Record record;
    char system[V7_SYSTEM_NAME_SIZE], sysop[V7_SYSOP_NAME_SIZE], location[V7_LOCATION_SIZE];
    char password[V7_PASSWORD_SIZE], phone[V7_PHONE_SIZE];
};

inline LookupResult lookup(const FtnAddress& a) {
    LookupResult r{};
    r.found = v7_lookup(&a, &r.record, r.system, r.sysop, r.location, r.password, r.phone);
    return r;
}

// A temporary nodelist directory named by the current configuration
// (domains added by the test), a headless work window, and a clock that
// stands still until the test moves it: lookups check the files for a
// change once a second, so a test that changes them from outside (as
// plv7 or another program would) moves on to the next second first.
class NodelistTest : public PeltoTest {
  protected:
    static time_t& clock_now() {
        static time_t now = 1800000000;
        return now;
    }
    static time_t test_clock() { return clock_now(); }
    static void next_second() { ++clock_now(); }

    void SetUp() override {
        PeltoTest::SetUp();
        win_open({.at = {0, 25, 0, 80}, .attribute = 7});
        snprintf(config.nodelist_dir, sizeof config.nodelist_dir, "%s", dir.path.c_str());
        // A later hour for every test: nothing an earlier test left held
        // is taken without a check.
        clock_now() += 3600;
        sys_set_clock(test_clock);
    }
    void add_domain(const char* name, const char* base, int zone = 2) {
        cfg_add_domain(&config, "/tmp/out", name, base, zone);
    }
    std::string base(const char* name = "NODEX") const { return dir.path + "/" + name; }
};
