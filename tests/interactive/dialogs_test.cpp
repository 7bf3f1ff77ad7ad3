// The address entry, the confirmation against the nodelist and the flavour
// chooser under scripted keys.
#include <gtest/gtest.h>

#include <string>

#include "interactive/screens.h"
#include "tests/interactive/interactive_fixture.h"
#include "tui/form.h"

namespace {

// Adds nothing to InteractiveTest; it gives the dialog tests one fixture name and is the base that
// AddressListKeyTest extends below.
class DialogsTest : public InteractiveTest {};

// addr_format_full writes into the local buffer, which is copied into the string before it goes
// out of scope. The full form always shows the point, so "2:250/100" typed comes back as
// "2:250/100.0@fidonet".
std::string text_of(const FtnAddress& a) {
    char buffer[80];
    return std::string(addr_format_full(&a, buffer));
}

// With no earlier address in the session, Enter alone accepts the proposal. Screen 0 is the first
// screen recorded after record(), while the entry window is open.
TEST_F(DialogsTest, FirstProposalIsTheZoneCoordinatorOfTheFirstZone) {
    Screens::record();
    keys({KEY_ENTER});
    FtnAddress out;
    ASSERT_EQ(enter_address(session, &out), 0);
    ASSERT_FALSE(Screens::seen.empty());
    // The window at rows 11-16, columns 15-76, with its texts.
    EXPECT_EQ(Screens::text(0, 11, 15, 1), "\xC9");
    EXPECT_NE(Screens::text(0, 11, 15, 61).find("\xB5 Address \xC6"), std::string::npos);
    EXPECT_EQ(Screens::text(0, 15, 38, 15), "\xB5 F2 for list \xC6");
    EXPECT_EQ(Screens::text(0, 13, 17, 10), "Address : ");
    EXPECT_EQ(Screens::attr(0, 13, 17), colour(COL_HEADINGS));
    EXPECT_EQ(Screens::text(0, 13, 27, 13), "2:2/0@fidonet");
    EXPECT_EQ(Screens::attr(0, 13, 27), colour(COL_INPUT_LINE));
    // The field shows the proposal without its point; the address returned carries ".0".
    EXPECT_EQ(text_of(out), "2:2/0.0@fidonet");
    // The window is closed again.
    EXPECT_EQ(scr_text(11, 15, 5), "     ");
}

// "2:250/100" has no domain, so it takes fidonet, the domain of zone 2. The second call then
// proposes it in place of the zone coordinator.
TEST_F(DialogsTest, TypedAddressTakesTheDomainOfItsZoneAndIsProposedNext) {
    type("2:250/100");
    keys({KEY_ENTER});
    FtnAddress out;
    ASSERT_EQ(enter_address(session, &out), 0);
    EXPECT_EQ(text_of(out), "2:250/100.0@fidonet");
    Screens::record();
    keys({KEY_ENTER});
    ASSERT_EQ(enter_address(session, &out), 0);
    // The 20 columns read hold the 17-character proposal followed by the next three cells of the
    // field.
    EXPECT_EQ(Screens::text(0, 13, 27, 20), "2:250/100@fidonet\xB1\xB1\xB1");
    // The first character typed replaces the whole proposal.
    type("7");
    keys({KEY_END});
    type(":1/1@othernet");
    // The first Enter accepts 7:1/1@othernet, the second acknowledges the refusal box, and Esc
    // leaves the entry when it asks again. Entry therefore refuses a zone that address_from_text
    // accepts for lookups in the test below.
    keys({KEY_ENTER, KEY_ENTER, KEY_ESC});
    EXPECT_EQ(enter_address(session, &out), -1);  // 7:1/1@othernet: no such zone directory
}

// An Esc on a later entry must not disturb what an earlier accepted entry left in
// session.last_address.
TEST_F(DialogsTest, EscKeepsTheLastAddressAndGivesMinusOne) {
    type("2:250/7");
    keys({KEY_ENTER});
    FtnAddress out;
    ASSERT_EQ(enter_address(session, &out), 0);
    type("1:105/42");
    keys({KEY_ESC});
    // Filled with 9s beforehand so any write by the cancelled call would show in the zone.
    FtnAddress cancelled = ftn_address(9, 9, 9);
    EXPECT_EQ(enter_address(session, &cancelled), -1);
    EXPECT_EQ(text_of(session.last_address), "2:250/7.0@fidonet");
    EXPECT_EQ(cancelled.zone, 9);  // untouched
}

// For an accepted address the entry returns at the first Enter, which leaves the second Enter and
// the Esc queued. con_headless_clear drops them so they cannot feed the next case.
TEST_F(DialogsTest, OnlyOneCompleteSystemAddressIsTaken) {
    for (const AddressCase& c : kAddressTable) {
        SCOPED_TRACE(c.typed);
        bool taken = address_taken(c);
        FtnAddress before = session.last_address;
        Screens::record();
        type(c.typed);
        // A refusal shows its reason over the entry, which then asks again
        // with the text as typed; Esc leaves it.
        keys({KEY_ENTER, KEY_ENTER, KEY_ESC});
        FtnAddress out{};
        int rc = enter_address(session, &out);
        if (taken) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(text_of(out), c.result);
            EXPECT_EQ(text_of(session.last_address), c.result);
            con_headless_clear();
            continue;
        }
        EXPECT_EQ(rc, -1);
        // A refused address uses all three keys: Enter, the acknowledgement of the box, and Esc.
        EXPECT_EQ(con_headless_pending(), 0u);
        // The screens at the last three keys: Enter, the message box, Esc.
        size_t n = Screens::seen.size();
        ASSERT_GE(n, 3u);
        // For a refused case, c.result holds text of the refusal reason rather than an address,
        // and the box must show it.
        EXPECT_TRUE(Screens::shows(n - 2, c.result)) << Screens::text(n - 2, 11);
        // Asked again with the text still there.
        std::string typed = c.typed;
        // Row 13, column 27 is where the field starts, as in the first test.
        EXPECT_EQ(Screens::text(n - 1, 13, 27, static_cast<int>(typed.size())), typed);
        EXPECT_EQ(text_of(session.last_address), text_of(before));
    }
}

// ADDRESS_LOOKUP accepts zones and domains that have no outbound directory (7:1/1, @othernet),
// which entry refused above. Wildcards and unknown domains still fail, and `why` must then contain
// c.result.
TEST_F(DialogsTest, LookupsTakeZonesWithoutOutbound) {
    const AddressCase cases[] = {
        {"7:1/1", "7:1/1.0"},
        {"2:250/5@othernet", "2:250/5.0@othernet"},
        {"2:250/*", "pattern"},
        {"2:250/5@nonet", "no domain nonet"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.typed);
        FtnAddress out{};
        std::string why;
        if (address_from_text(c.typed, ADDRESS_LOOKUP, &out, why))
            EXPECT_EQ(text_of(out), c.result);
        else
            EXPECT_NE(why.find(c.result), std::string::npos) << why;
    }
}

// The replaced F2 handler picks an address whose zone has no directory and ends the form. Entry
// then shows the refusal as screen 1; Enter acknowledges it and Esc leaves, so the result is -1.
TEST_F(DialogsTest, APickedSystemWithoutOutboundIsAskedAgain) {
    // The nodelist holds zone 2 only; a pick in zone 7 has no outbound.
    session.address_list_key = [](Session& s, Form* entry) {
        s.last_address = ftn_address(7, 1, 1, 0, "");
        s.address_picked = 1;
        form_cancel(*entry);
    };
    Screens::record();
    keys({KEY_F2, KEY_ENTER, KEY_ESC});
    FtnAddress out{};
    EXPECT_EQ(enter_address(session, &out), -1);
    EXPECT_TRUE(Screens::shows(1, "Unable to open directory for zone 7"));
    // Puts back the nodelist browser that this test replaced in the session.
    session.address_list_key = browse_nodelist;
}

// Clearing last_address_set makes the proposal come from interactive_set_start each time. The
// cases show that the domain is lowercased, that an unconfigured domain gives way to the zone's
// own, and that zone 0 falls back to the first zone. Esc alone records exactly one screen.
TEST_F(DialogsTest, TheZoneOfTheCommandLineIsTheFirstProposal) {
    const struct {
        int zone;
        const char* domain;
        const char* proposal;
    } cases[] = {
        {99, "OtherNet", "99:99/0@othernet"}, {2, nullptr, "2:2/0@fidonet"},
        {2, "nonet", "2:2/0@fidonet"},    // not configured: the zone's domain
        {171, nullptr, "171:171/0\xB1"},  // a zone without directory or domain
        {0, nullptr, "2:2/0@fidonet"},    // names nothing: the first zone
    };
    for (const auto& c : cases) {
        interactive_set_start(session, c.zone, c.domain);
        session.last_address_set = 0;
        Screens::record();
        keys({KEY_ESC});
        FtnAddress out;
        enter_address(session, &out);
        ASSERT_EQ(Screens::seen.size(), 1u);
        std::string shown = Screens::text(0, 13, 27, static_cast<int>(strlen(c.proposal)));
        EXPECT_EQ(shown, c.proposal) << c.zone;
    }
}

// With an empty zone list there is no coordinator to propose, so every part of the proposal is 0.
TEST_F(DialogsTest, WithoutZonesTheFirstProposalIsAllZeros) {
    alist_destroy(zone_list);
    zone_list = alist_create();
    session.last_address_set = 0;
    Screens::record();
    keys({KEY_ESC});
    FtnAddress out;
    EXPECT_EQ(enter_address(session, &out), -1);
    EXPECT_EQ(Screens::text(0, 13, 27, 8), "0:0/0\xB1\xB1\xB1");
}

// Stand-ins for the nodelist browser behind F2: one picks 2:250/3 and ends
// the form, one is left with Esc on its zone list and changes nothing.
void pick_2_250_3(Session& session, Form* entry) {
    // Marks the pick and cancels the entry form. Entry then takes session.last_address as its
    // result, as the first AddressListKeyTest test checks.
    session.last_address = ftn_address(2, 250, 3, 0, "fidonet");
    session.address_picked = 1;
    form_cancel(*entry);
}
// Returns without setting address_picked, so the entry carries on with its text unchanged.
void leave_zone_list(Session&, Form*) {}

class AddressListKeyTest : public DialogsTest {
  protected:
    AddressListKey saved = nullptr;
    void SetUp() override {
        DialogsTest::SetUp();
        saved = session.address_list_key;
    }
    void TearDown() override {
        session.address_list_key = saved;
        DialogsTest::TearDown();
    }
};

// F2 alone ends the entry with the picked system. No Enter is needed, and no key is left queued.
TEST_F(AddressListKeyTest, ASystemPickedBehindF2EndsTheEntryWithIt) {
    session.address_list_key = pick_2_250_3;
    keys({KEY_F2});
    FtnAddress out;
    ASSERT_EQ(enter_address(session, &out), 0);
    EXPECT_EQ(text_of(out), "2:250/3.0@fidonet");
    EXPECT_EQ(con_headless_pending(), 0u);
}

// F2 with no pick changes nothing, and the Enter that follows accepts the typed text.
TEST_F(AddressListKeyTest, LeavingTheZoneListReturnsToTheEntryUnchanged) {
    session.address_list_key = leave_zone_list;
    type("2:250/1");
    keys({KEY_F2, KEY_ENTER});
    FtnAddress out;
    ASSERT_EQ(enter_address(session, &out), 0);
    EXPECT_EQ(text_of(out), "2:250/1.0@fidonet");
    // A pick left over from an earlier run of the browser does not count.
    session.address_picked = 1;
    keys({KEY_ESC});
    EXPECT_EQ(enter_address(session, &out), -1);
}

// For a listed node any key but n, N or Esc answers yes ('x' gives 1). For an unlisted one only y
// or Y does, and Enter gives 0. Each confirmation reads exactly one key.
TEST_F(DialogsTest, ConfirmationsDefaultInOppositeDirections) {
    FtnAddress listed = ftn_address(2, 250, 5, 0, "fidonet");
    FtnAddress unlisted = ftn_address(2, 250, 999, 0, "fidonet");
    const struct {
        const FtnAddress* address;
        uint16_t key;
        int answer;
    } cases[] = {
        {&listed, KEY_ENTER, 1},     {&listed, key_of('y'), 1},   {&listed, key_of('x'), 1},
        {&listed, key_of('n'), 0},   {&listed, key_of('N'), 0},   {&listed, KEY_ESC, 0},
        {&unlisted, KEY_ENTER, 0},   {&unlisted, key_of('n'), 0}, {&unlisted, KEY_ESC, 0},
        {&unlisted, key_of('y'), 1}, {&unlisted, key_of('Y'), 1},
    };
    for (const auto& c : cases) {
        keys({c.key});
        EXPECT_EQ(confirm_address(c.address), c.answer)
            << c.address->node << " key " << std::hex << c.key;
        EXPECT_EQ(con_headless_pending(), 0u);
    }
}

// The listed node's details come from the test nodelist, which holds 2:250/5 but not 2:250/999.
TEST_F(DialogsTest, ConfirmationShowsTheNodeOrTheWarning) {
    FtnAddress listed = ftn_address(2, 250, 5, 0, "fidonet");
    Screens::record();
    keys({KEY_ENTER});
    confirm_address(&listed);
    ASSERT_EQ(Screens::seen.size(), 1u);
    EXPECT_TRUE(Screens::shows(0, "Node : 2:250/5.0@fidonet"));
    EXPECT_TRUE(Screens::shows(0, "Board Name : System 250 5"));
    EXPECT_TRUE(Screens::shows(0, "Sysop Name : Sysop 5"));
    EXPECT_TRUE(Screens::shows(0, "Correct? (Y/n) : "));
    EXPECT_EQ(Screens::attr(0, 10, 33), colour(COL_INFO_BORDER));

    FtnAddress unlisted = ftn_address(2, 250, 999, 0, "fidonet");
    Screens::record();
    keys({KEY_ENTER});
    confirm_address(&unlisted);
    ASSERT_EQ(Screens::seen.size(), 1u);
    // An offset of 16 within the 40 columns read from column 34 puts WARNING at column 50.
    EXPECT_EQ(Screens::text(0, 13, 34, 40).find("WARNING"), 16u);
    EXPECT_TRUE(Screens::shows(0, "The given address is not listed"));
    EXPECT_TRUE(Screens::shows(0, "in the Nodelist"));
    EXPECT_TRUE(Screens::shows(0, "Are you sure? (y/N)"));
    EXPECT_TRUE(Screens::shows(0, "2:250/999.0@fidonet"));  // the address as read
    EXPECT_EQ(Screens::attr(0, 13, 40), 0x4F);
    // Closed again afterwards.
    EXPECT_FALSE(screen_has("WARNING"));
}

// Hot keys work in either case and return at once, without Enter. Enter takes the bar, which
// starts on Normal; two Downs reach the item that 'H' gives. Esc gives -1 even after the bar has
// moved.
TEST_F(DialogsTest, FlavourChooserAnswersHotKeysAtOnceAndTheBar) {
    const struct {
        std::initializer_list<uint16_t> keys;
        int flavour;
    } cases[] = {
        {{key_of('N')}, 0x0000},
        {{key_of('c')}, 0x0002},
        {{key_of('H')}, 0x0200},
        {{key_of('d')}, 0x0400},  // the Direct flavour itself
        {{key_of('I')}, 0x0040},
        {{KEY_ENTER}, 0x0000},
        {{KEY_DOWN, KEY_DOWN, KEY_ENTER}, 0x0200},
        {{KEY_ESC}, -1},
        {{KEY_DOWN, KEY_ESC}, -1},
    };
    for (const auto& c : cases) {
        // Keys are pushed raw here and not through keys(); pending must be 0 afterwards, so each
        // case consumes exactly its own keys.
        for (uint16_t k : c.keys) con_headless_push_key(k);
        EXPECT_EQ(choose_flavour(), c.flavour) << c.flavour;
        EXPECT_EQ(con_headless_pending(), 0u);
    }
    Screens::record();
    keys({KEY_ESC});
    choose_flavour();
    // The title starts one column after column 22. The items run from Normal on row 13 to Ignore
    // on row 17, and the first item is drawn in the input-line colour as the bar.
    EXPECT_EQ(Screens::text(0, 11, 22, 20).find("Enter type to use"), 1u) << Screens::text(0, 11);
    EXPECT_EQ(Screens::text(0, 13, 21, 21), "        Normal       ");
    EXPECT_EQ(Screens::attr(0, 13, 21), colour(COL_INPUT_LINE));
    EXPECT_EQ(Screens::text(0, 17, 21, 14), "        Ignore");
}

}  // namespace
