// The frame of the interactive manager: main screen, main menu and its hot
// keys, the banner at the end and the exit code, the zone list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interactive/interactive_fixture.h"
#include "tui/menu.h"

namespace {

std::vector<int> g_chosen;

template <int N>
void record(Session&) {
    g_chosen.push_back(N);
}

class MainMenuTest : public InteractiveTest {
  protected:
    // The main menu's items, each screen replaced by a recorder.
    MainMenuItem items[MAIN_MENU_ITEMS];
    void SetUp() override {
        InteractiveTest::SetUp();
        memcpy(items, kMainMenuItems, sizeof items);
        void (*recorders[])(Session&) = {record<0>, record<2>, record<3>, record<4>,
                                         record<5>, record<6>, record<7>, record<8>};
        for (int i = 0; i < 8; ++i) items[i].action = recorders[i];
        g_chosen.clear();
    }
};

TEST_F(MainMenuTest, MainScreenShowsHeadingMenuAndStatusLine) {
    open_main_screen();
    Screens::record();
    keys({KEY_ESC});
    main_menu(session, items);
    ASSERT_EQ(Screens::seen.size(), 1u);
    EXPECT_EQ(Screens::text(0, 1).find("Pelto Interactive V3.01P"), 28u) << Screens::text(0, 1);
    EXPECT_EQ(Screens::text(0, 24), std::string(34, ' ') + "ESC to Exit" + std::string(35, ' '));
    EXPECT_EQ(Screens::attr(0, 24, 0), colour(COL_STATUS_LINE));
    EXPECT_EQ(Screens::text(0, 4, 0, 1), "\xB0");  // the shaded background
    EXPECT_EQ(Screens::attr(0, 4, 0), colour(COL_BACKGROUND));
    EXPECT_EQ(Screens::text(0, 5, 4, 19), "\xDA\xC4\xC4\xB4 Main Menu \xC3\xC4\xC4\xBF");
    const char* texts[] = {"Goto Outbound", "Enter Message", "File Attach",
                           "Request Files", "Poll Node",     "Node Edit",
                           "Directories",   "Progress",      "Exit"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Screens::text(0, 7 + i, 7, static_cast<int>(strlen(texts[i]))), texts[i]) << i;
    // The bar starts on Goto Outbound; hot letters stand out, Progress's "r".
    EXPECT_EQ(Screens::attr(0, 7, 8), colour(COL_MENU_BAR));
    EXPECT_EQ(Screens::attr(0, 8, 7), colour(COL_MENU_SELECT));
    EXPECT_EQ(Screens::attr(0, 14, 8), colour(COL_MENU_SELECT));
    EXPECT_EQ(Screens::attr(0, 14, 7), colour(COL_MENU_TEXT));
    // Leaving closes the menu's window.
    EXPECT_EQ(scr_text(7, 7, 13), std::string(13, '\xB0'));
}

TEST_F(MainMenuTest, HotKeysChooseTheirScreens) {
    const struct {
        char key;
        int value;
    } cases[] = {{'G', 0}, {'e', 2}, {'F', 3}, {'R', 4}, {'r', 4}, {'p', 5}, {'N', 6}, {'d', 7}};
    for (const auto& c : cases) {
        g_chosen.clear();
        open_main_screen();
        keys({key_of(c.key), KEY_ESC});
        main_menu(session, items);
        win_close_all();
        EXPECT_EQ(g_chosen, std::vector<int>{c.value}) << c.key;
    }
}

TEST_F(MainMenuTest, ProgressIsReachedWithTheBarAndTheBarStaysAfterAnAction) {
    open_main_screen();
    // Seven times Down reaches Progress; Enter runs it, Enter again runs it
    // again from the same item.
    for (int i = 0; i < 7; ++i) keys({KEY_DOWN});
    keys({KEY_ENTER, KEY_ENTER, KEY_ESC});
    main_menu(session, items);
    EXPECT_EQ(g_chosen, (std::vector<int>{8, 8}));
}

TEST_F(MainMenuTest, EscAndExitBothEndWithTheBanner) {
    for (uint16_t leave : {uint16_t{KEY_ESC}, key_of('x'), key_of('X')}) {
        win_close_all();
        scr_clear();
        keys({leave});
        interactive_session(session);
        EXPECT_NE(row(1).find("Pelto V3.01P"), std::string::npos) << leave;
        EXPECT_EQ(row(2).find("Pelto"), 37u) << row(2);
        EXPECT_EQ(scr_attr(1, 40), 0x1E);
        EXPECT_EQ(scr_char(0, 0), 0xDA);
        EXPECT_EQ(scr_attr(0, 0), 0x1F);
        EXPECT_EQ(row(10), std::string(80, ' '));  // the rest of the screen is cleared
        EXPECT_TRUE(g_chosen.empty());
    }
}

// The manager hands the end of the process back to pelto's entry, which
// ends with 0 (tests/manager: the program's exit codes).
TEST_F(MainMenuTest, RunInteractiveReturnsOnceTheMenuIsLeft) {
    keys({KEY_ESC});
    run_interactive();
    EXPECT_NE(row(1).find("Pelto V3.01P"), std::string::npos);
    EXPECT_EQ(row(2).find("Pelto"), 37u) << row(2);
}

TEST_F(MainMenuTest, DialogsCoverTheMenuAndTheBoxesShowTheirTexts) {
    open_main_screen();
    items[0].action = [](Session&) {
        hide_main_menu();
        status_box(" Creating System Poll ");
        message_box(" Something to say ");
        win_close();
        win_close();
    };
    Screens::record();
    keys({KEY_ENTER, KEY_SPACE, KEY_ESC});
    main_menu(session, items);
    ASSERT_EQ(Screens::seen.size(), 3u);  // the menu, the message box, the menu again
    // The status box at row 6, column 3, its text on row 7; the menu hidden.
    EXPECT_EQ(Screens::text(1, 7, 4, 22), " Creating System Poll ");
    EXPECT_EQ(Screens::text(1, 6, 3, 1), "\xDA");
    EXPECT_EQ(Screens::text(1, 6, 3 + 22 + 1, 1), "\xBF");
    EXPECT_EQ(Screens::text(1, 13, 7, 9), std::string(9, '\xB0'));
    // The message box centred on row 11: L = 18, B = 30, text from column 32.
    EXPECT_EQ(Screens::text(1, 11, 32, 18), " Something to say ");
    EXPECT_EQ(Screens::attr(1, 11, 32), 0x4E);
    EXPECT_EQ(Screens::attr(1, 10, 31), 0x4F);
    // Everything closed again: the menu as it was.
    EXPECT_EQ(Screens::text(2, 7, 7, 13), "Goto Outbound");
    EXPECT_EQ(Screens::text(2, 7), Screens::text(0, 7));
}

TEST_F(MainMenuTest, AnOverlongMessageStaysOnTheScreen) {
    open_main_screen();
    std::string text = " " + std::string(100, 'w') + " ";
    keys({KEY_SPACE});
    Screens::record();
    message_box(text.c_str());
    ASSERT_EQ(Screens::seen.size(), 1u);
    EXPECT_EQ(Screens::text(0, 11, 2, 3), "\xB0\xB3 ");
    EXPECT_EQ(Screens::text(0, 11, 79, 1), "\xB3");
    EXPECT_EQ(Screens::text(0, 11, 4, 74), text.substr(0, 74));
}

TEST_F(MainMenuTest, ZoneListHoldsTheFirstZoneAndZoneDirectoriesInAnyCase) {
    for (const char* d : {"outbound.001", "OUTBOUND.00F", "Outbound.0aB", "outbound.01",
                          "outbound.xyz", "outbound", "outbound.0010"})
        make_dir(dir.file(d));
    write_file(dir.file("outbound.003"), "a file, not a directory");
    // In the order the directory search gives the names.
    make_dir(dir.file("other.063"));
    make_dir(dir.file("other.002"));
    build_zone_list();
    std::vector<std::string> zones;
    FtnAddress a;
    for (FtnAddress* p = alist_first(zone_list, &a); p; p = alist_next(zone_list, &a)) {
        EXPECT_EQ(a.net + a.node + a.point, 0);
        zones.push_back(std::to_string(a.zone) + "@" + a.domain);
    }
    // The first domain's own zone comes first and only once.
    EXPECT_EQ(zones, (std::vector<std::string>{"2@fidonet", "15@fidonet", "171@fidonet",
                                               "1@fidonet", "2@othernet", "99@othernet"}));
    // The domain of a zone is the first entry's with that zone.
    FtnAddress z = ftn_address(171, 1, 1);
    addr_fill_domain(&z);
    EXPECT_STREQ(z.domain, "fidonet");
}

TEST_F(MainMenuTest, ZoneListWithoutDirectoriesOrInTheAdeptLayout) {
    build_zone_list();
    ASSERT_NE(zone_list->first, nullptr);
    EXPECT_EQ(zone_list->first->address.zone, 2);
    EXPECT_EQ(zone_list->first->next, nullptr);

    config.adept = 1;
    cfg_add_domain(&config, dir.file("third").c_str(), "thirdnet", "THIRD", 5);
    build_zone_list();
    std::vector<int> zones;
    for (AddressListEntry* e = zone_list->first; e; e = e->next) zones.push_back(e->address.zone);
    EXPECT_EQ(zones, (std::vector<int>{2, 99, 5}));

    cfg_free(&config);
    config.domains = nullptr;
    build_zone_list();
    EXPECT_EQ(zone_list->first, nullptr);
}

}  // namespace
