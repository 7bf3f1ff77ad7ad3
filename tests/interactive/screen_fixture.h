// Fixture of the interactive screen tests: the headless console, a sample
// system in a temporary directory (configuration with default colours, a
// BinkleyTerm outbound, a nodelist directory), the zone list, scripted keys
// and reading the screen back, also while a screen runs (snapshots); on the
// base fixture PeltoTest.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "interactive/browser.h"
#include "interactive/dialogs.h"
#include "interactive/interactive.h"
#include "outbound/naming.h"
#include "platform/codepage.h"
#include "support/pelto_fixture.h"

class ScreenTest : public PeltoTest {
  protected:
    // What the screens share, fresh for every test; static so that the
    // tables of screens and their stand-ins reach it without a capture.
    static inline Session session;
    static inline BrowserState browser;
    std::string outbound;  // base directory of the first domain (zone 2, fidonet)
    std::string nodelist;

    void SetUp() override {
        PeltoTest::SetUp();
        colour_record = colours;
        outbound = dir.file("outbound");
        nodelist = dir.file("nodelist");
        make_dir(outbound);
        make_dir(nodelist);
        snprintf(config.nodelist_dir, sizeof config.nodelist_dir, "%s", nodelist.c_str());
        snprintf(config.operator_name, sizeof config.operator_name, "Sam Sysop");
        cfg_add_domain(&config, outbound.c_str(), "fidonet", "NODEX", 2);
        FtnAddress main_address = ftn_address(2, 250, 1, 0, "fidonet");
        alist_add(config.system, &main_address, 0);
        report_install(&kManagerReporter);
        alist_destroy(zone_list);  // one another fixture left
        zone_list = alist_create();
        FtnAddress zone = ftn_address(2, 0, 0, 0, "fidonet");
        alist_add(zone_list, &zone, 0);
        session = Session{};
        // The screens draw above the main screen's windows.
        win_open({.at = {0, 25, 0, 80}, .fill = 0xB0, .attribute = 7});
    }
    void TearDown() override {
        alist_destroy(zone_list);
        zone_list = nullptr;
        report_install(nullptr);
        colour_record = nullptr;
        PeltoTest::TearDown();
    }

    void add_zone(int zone, const char* domain = "fidonet") {
        FtnAddress z = ftn_address(zone, 0, 0, 0, domain);
        alist_add(zone_list, &z, 0);
    }

    static void snapshot() { con_headless_push_snapshot(); }
    static size_t pending() { return con_headless_pending(); }

    // Row `row` of snapshot `index` as text (columns col to col + width).
    static std::string shot_text(size_t index, int row, int col = 0, int width = SCR_COLS) {
        std::string image = con_headless_snapshot(index);
        std::string out;
        if (image.empty()) return out;
        for (int c = col; c < col + width; ++c)
            out += image[static_cast<size_t>((row * 80 + c) * 2)];
        return out;
    }
    static uint8_t shot_attr(size_t index, int row, int col) {
        std::string image = con_headless_snapshot(index);
        return image.empty()
                   ? 0
                   : static_cast<uint8_t>(image[static_cast<size_t>((row * 80 + col) * 2 + 1)]);
    }
    // Row `row` of snapshot `index` as the UTF-8 of the characters its
    // cells show (characters CP437 lacks included).
    static std::string shot_utf8(size_t index, int row, int col = 0, int width = SCR_COLS) {
        std::u32string chars = con_headless_snapshot_chars(index);
        if (chars.empty()) return "";
        return utf8_from(
            chars.substr(static_cast<size_t>(row * 80 + col), static_cast<size_t>(width)));
    }
    static int shot_find_utf8(size_t index, const std::string& utf8) {
        for (int r = 0; r < SCR_ROWS; ++r)
            if (shot_utf8(index, r).find(utf8) != std::string::npos) return r;
        return -1;
    }
    // The first row of the snapshot that holds `text`, or -1.
    static int shot_find(size_t index, const std::string& text) {
        for (int r = 0; r < SCR_ROWS; ++r)
            if (shot_text(index, r).find(text) != std::string::npos) return r;
        return -1;
    }
    static std::string screen_row(int row) { return scr_text(row); }
};
