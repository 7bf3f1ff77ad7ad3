// Fixture of the interactive manager's tests: a configuration with the
// default domain fidonet (zone 2) and othernet (zone 99), their BinkleyTerm
// outbound in a temporary directory, a small Version 7 nodelist of zone 2,
// the default colours, and the headless console with scripted keys (on the
// base fixture PeltoTest).
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "interactive/browser.h"
#include "interactive/dialogs.h"
#include "interactive/interactive.h"
#include "nodelist/v7build.h"
#include "outbound/naming.h"
#include "support/pelto_fixture.h"

// Zone 2, net 250 with nodes 1 to 30 ("System 250 n", sysop "Sysop n"), and
// the point 2:250/100.10.
inline std::string interactive_nodelist() {
    std::string s = "Zone,2,Zone_Two,Europe,Zone_Coord,-Unpublished-,300,CM\r\n";
    s += "Host,250,Net_250,Town,Host_Op,49-250,9600,CM\r\n";
    for (int node = 1; node <= 30; ++node) {
        std::string n = std::to_string(node);
        s += "," + n + ",System_250_" + n + ",Place,Sysop_" + n + ",49-250-" + n + ",9600,CM\r\n";
    }
    s += ",100,Harbour_Bbs,Port,Harbour_Op,49-250-100,9600,CM\r\n";
    s += "Boss,2:250/100\r\n";
    s += "Point,10,Point_Ten,Attic,Point_Op,49-1-1,9600\r\n";
    return s;
}

// One text typed into the address entry and what comes of it: the address
// taken, or a part of the reason it is refused
// for. Shared by the tests of every dialog that asks for an address.
struct AddressCase {
    const char* typed;
    const char* result;
};
inline const AddressCase kAddressTable[] = {
    {"2:250/5", "2:250/5.0@fidonet"},
    {"2:250/100.10", "2:250/100.10@fidonet"},
    {"  2:250/7@FidoNet ", "2:250/7.0@fidonet"},
    {"99:1/1@othernet", "Unable to find directory for zone 99@othernet"},
    {"abc", "not an address"},
    {"2:250", "not an address"},
    {"2:250/5x", "not an address"},
    {"2:250/5@", "a domain is"},
    {"2:250/*", "pattern"},
    {"2:*", "pattern"},
    {"2:250/5.*", "pattern"},
    {"?", "pattern"},
    {"ALL", "pattern"},
    {"2:-5/70000", "0 to 32767"},
    {"2:250/70000", "0 to 32767"},
    {"2:250/5.-1", "0 to 32767"},
    {"0:250/5", "zone 0"},
    {"2:0/0", "net and node 0"},
    {"2:250/5@nonet", "no domain nonet"},
    {"7:1/1", "Unable to open directory for zone 7"},
};

// Whether the case's result is an address (a reason holds blanks).
inline bool address_taken(const AddressCase& c) {
    return strchr(c.result, ':') && !strchr(c.result, ' ');
}

// The screen image each time a key was read: what the user saw when typing.
struct Screens {
    static inline std::vector<std::array<uint8_t, 4000>> seen;
    static void take() {
        std::array<uint8_t, 4000> image;
        memcpy(image.data(), scr_image(), image.size());
        seen.push_back(image);
    }
    static void record() {
        seen.clear();
        con_headless_on_key(take);
    }
    static std::string text(size_t i, int r, int col = 0, int width = 80) {
        std::string t;
        for (int c = col; c < col + width; ++c)
            t += static_cast<char>(seen.at(i)[(r * 80 + c) * 2]);
        return t;
    }
    static uint8_t attr(size_t i, int r, int col) { return seen.at(i)[(r * 80 + col) * 2 + 1]; }
    // Whether the screen at key i shows `what` anywhere.
    static bool shows(size_t i, const std::string& what) {
        for (int r = 0; r < 25; ++r)
            if (text(i, r).find(what) != std::string::npos) return true;
        return false;
    }
};

class InteractiveTest : public PeltoTest {
  protected:
    std::string out, other, nodelist;
    // What the screens share, fresh for every test; static so that the
    // tables of screens and their stand-ins reach it without a capture.
    static inline Session session;
    static inline BrowserState browser;

    void SetUp() override {
        PeltoTest::SetUp();
        out = dir.file("outbound");
        other = dir.file("other");
        nodelist = dir.file("nodelist");
        make_dir(out);
        make_dir(nodelist);
        snprintf(config.nodelist_dir, sizeof config.nodelist_dir, "%s", nodelist.c_str());
        cfg_add_domain(&config, out.c_str(), "fidonet", "NODEX", 2);
        cfg_add_domain(&config, other.c_str(), "othernet", "OTHER", 99);
        FtnAddress main_address = ftn_address(2, 250, 1, 0, "fidonet");
        alist_add(config.system, &main_address, 0);
        V7Builder b;
        v7build_text(&b, interactive_nodelist(), "test");
        ASSERT_EQ(v7build_write(&b, (nodelist + "/NODEX").c_str(), nullptr), 0);
        colour_record = colours;
        report_install(&kManagerReporter);
        build_zone_list();
        session = Session{};
    }
    void TearDown() override {
        report_install(nullptr);
        colour_record = nullptr;
        PeltoTest::TearDown();
    }

    static uint16_t key_of(char c) { return key_for_char(static_cast<uint8_t>(c)); }
    // The text of a screen row from `col`, `width` cells.
    static std::string row(int r, int col = 0, int width = SCR_COLS) {
        return scr_text(r, col, width);
    }
    static bool screen_has(const std::string& text) {
        for (int r = 0; r < SCR_ROWS; ++r)
            if (scr_text(r).find(text) != std::string::npos) return true;
        return false;
    }
    uint8_t colour(UiColour which) const { return colours[which]; }
    std::string ob(const std::string& name) const { return out + "/" + name; }
};
