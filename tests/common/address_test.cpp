/*
 * Checks the address helpers against fixed tables: parsing text into zone, net, node, point and
 * domain, formatting in short and full forms, equality and ordering, and the two kinds of address
 * list. A list filled with flag 1 stays sorted and refuses a second entry with the same four
 * numbers, while flag 0 keeps arrival order. Later tests install a configuration with
 * cfg_set_current so that the system-address lookups and addr_fill_domain read it, and the last
 * test covers the hex and text helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/address.h"
#include "common/config.h"
#include "support/test_support.h"

namespace {

// Short form: with add_domain 1 a non-empty domain follows after '@', with 0 it is left off, as
// the format cases expect.
std::string fmt(const FtnAddress& a, int add_domain) {
    char buffer[80];
    return addr_format(buffer, &a, add_domain);
}

// Full form, which also writes a point of 0 and any non-empty domain.
std::string fmt_full(const FtnAddress& a) {
    char buffer[80];
    return addr_format_full(&a, buffer);
}

struct ParseCase {
    const char* text;
    bool ok;
    int zone, net, node, point;
    const char* domain;
};

// By the table, -1 stands for a '*' part and the parts after a wildcard are -1 too; the domain
// comes back empty for "FidoNet", as "fido" for "fido7net" and cut to ten letters for a long name;
// text after the node is ignored; nothing before ':' gives zone 0; a missing ':' or '/' fails, as
// do 99999 and 70000, while 32767 in every part parses.
TEST(AddressParse, Table) {
    const ParseCase cases[] = {
        {"2:250/100", true, 2, 250, 100, 0, ""},
        {"2:250/100.5@fidonet", true, 2, 250, 100, 5, "fidonet"},
        {"2:*", true, 2, -1, -1, -1, ""},
        {"2:250/*@fidonet", true, 2, 250, -1, -1, "fidonet"},
        {"2:250/100.*", true, 2, 250, 100, -1, ""},
        {"2:250/100@FidoNet", true, 2, 250, 100, 0, ""},
        {"2:250/100@fido7net", true, 2, 250, 100, 0, "fido"},
        {"2:250/100@abcdefghijklmn", true, 2, 250, 100, 0, "abcdefghij"},
        {"2:250/100xyz", true, 2, 250, 100, 0, ""},
        {":250/100", true, 0, 250, 100, 0, ""},
        {"250/100", false, 0, 0, 0, 0, ""},
        {"2:250", false, 0, 0, 0, 0, ""},
        {"2:99999/1", false, 0, 0, 0, 0, ""},
        {"2:250/100.70000", false, 0, 0, 0, 0, ""},
        {"2:32767/32767.32767", true, 2, 32767, 32767, 32767, ""},
    };
    for (const auto& c : cases) {
        FtnAddress out;
        FtnAddress* r = addr_parse(c.text, &out);
        ASSERT_EQ(r != nullptr, c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(out.zone, c.zone) << c.text;
        EXPECT_EQ(out.net, c.net) << c.text;
        EXPECT_EQ(out.node, c.node) << c.text;
        EXPECT_EQ(out.point, c.point) << c.text;
        EXPECT_STREQ(out.domain, c.domain) << c.text;
    }
}

TEST(AddressFormat, ShortAndLongForms) {
    struct Case {
        FtnAddress a;
        const char* short_plain;
        const char* short_domain;
        const char* full;
    } cases[] = {
        {ftn_address(2, 250, 100, 0), "2:250/100", "2:250/100", "2:250/100.0"},
        {ftn_address(2, 250, 100, 7, "fidonet"), "2:250/100.7", "2:250/100.7@fidonet",
         "2:250/100.7@fidonet"},
        {ftn_address(2, -1, -1, -1), "2:*", "2:*", "2:*"},
        {ftn_address(2, 250, -1, -1, "x"), "2:250/*", "2:250/*@x", "2:250/*@x"},
        {ftn_address(2, 250, 100, -1), "2:250/100.*", "2:250/100.*", "2:250/100.*"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt(c.a, 0), c.short_plain);
        EXPECT_EQ(fmt(c.a, 1), c.short_domain);
        EXPECT_EQ(fmt_full(c.a), c.full);
    }
}

// An empty domain on either side matches any domain, but two named domains must match exactly,
// letter case included; a zone wildcard equals only itself, not a concrete address.
TEST(AddressEqualAndCompare, DomainsAndWildcards) {
    FtnAddress fido = ftn_address(2, 250, 100, 0, "fidonet");
    FtnAddress none = ftn_address(2, 250, 100, 0);
    FtnAddress other = ftn_address(2, 250, 100, 0, "othernet");
    FtnAddress upper = ftn_address(2, 250, 100, 0, "FIDONET");
    FtnAddress zone_wild = ftn_address(2, -1, -1, -1);
    EXPECT_EQ(addr_equal(&fido, &none), 1);
    EXPECT_EQ(addr_equal(&fido, &other), 0);
    EXPECT_EQ(addr_equal(&fido, &upper), 0);
    EXPECT_EQ(addr_equal(&zone_wild, &none), 0);
    EXPECT_EQ(addr_equal(&zone_wild, &zone_wild), 1);

    FtnAddress a = ftn_address(2, 250, 100, 0), b = ftn_address(2, 250, 101, 0),
               c = ftn_address(1, 999, 1, 0);
    // Ordering starts at the zone: 2:250/100 sorts after 1:999/1 although its net is smaller.
    EXPECT_LT(addr_compare(&a, &b), 0);
    EXPECT_GT(addr_compare(&a, &c), 0);
    EXPECT_EQ(addr_compare(&fido, &other), 0);  // the domain plays no part
}

std::string list_text(AddressList* list) {
    std::string s;
    FtnAddress a;
    for (FtnAddress* p = alist_first(list, &a); p; p = alist_next(list, &a)) s += fmt(*p, 1) + " ";
    return s;
}

TEST(AddressList, SortedAndInsertionOrder) {
    FtnAddress fido = ftn_address(2, 250, 100, 0, "fidonet");
    FtnAddress other = ftn_address(2, 250, 100, 0, "othernet");
    FtnAddress low = ftn_address(1, 10, 1, 0), high = ftn_address(3, 1, 1, 0),
               mid = ftn_address(2, 5, 5, 0);

    AddressList* sorted = alist_create();
    EXPECT_EQ(alist_add(sorted, &fido, 1), 1);
    EXPECT_EQ(alist_add(sorted, &other, 1), 0);  // same four numbers
    EXPECT_EQ(alist_add(sorted, &high, 1), 1);
    EXPECT_EQ(alist_add(sorted, &low, 1), 1);
    EXPECT_EQ(alist_add(sorted, &mid, 1), 1);
    EXPECT_EQ(alist_add(sorted, &mid, 1), 0);
    // Sorted by zone, then net, whatever the order of adding; the refused othernet entry and the
    // second mid are absent.
    EXPECT_EQ(list_text(sorted), "1:10/1 2:5/5 2:250/100@fidonet 3:1/1 ");

    AddressList* system = alist_create();
    EXPECT_EQ(alist_add(system, &fido, 0), 1);
    EXPECT_EQ(alist_add(system, &other, 0), 1);  // another domain, kept
    EXPECT_EQ(alist_add(system, &high, 0), 1);
    EXPECT_EQ(alist_add(system, &low, 0), 1);
    EXPECT_EQ(list_text(system), "2:250/100@fidonet 2:250/100@othernet 3:1/1 1:10/1 ");

    FtnAddress out;
    // alist_at counts from 0: index 2 of fido, other, high, low is high, zone 3, and index 4 lies
    // past the four entries.
    ASSERT_NE(alist_at(system, 2, &out), nullptr);
    EXPECT_EQ(out.zone, 3);
    EXPECT_EQ(alist_at(system, 4, &out), nullptr);
    EXPECT_EQ(alist_contains(system, &low), 1);
    EXPECT_EQ(alist_contains(system, &mid), 0);
    alist_destroy(sorted);
    alist_destroy(system);
}

// Many addresses added at once (reading a configuration) give the list that
// adding them one by one gives: sorted lists keep the first of each set of
// numbers, in order; the system's list keeps the order of arrival and drops
// an address equal to one before it (no domain matches any domain).
TEST(AddressList, AddingManyAtOnceGivesWhatAddingOneByOneGives) {
    // Walks the entries directly and prints the full form, so points and domains both count in the
    // comparison.
    auto text = [](AddressList* list) {
        std::string s;
        char buffer[80];
        for (AddressListEntry* e = list->first; e; e = e->next)
            s += std::string(addr_format_full(&e->address, buffer)) + " ";
        return s;
    };
    // A small space, so that numbers and domains repeat.
    const char* const domains[] = {"", "fidonet", "othernet"};
    std::vector<FtnAddress> many;
    unsigned seed = 12345;
    // A fixed linear congruential generator, so each run builds the same 3000 addresses; the upper
    // bits are taken because the low bits of such a generator repeat quickly.
    auto next = [&](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % range);
    };
    // Zone 1 to 3, net 0 to 19 or a wildcard about half the time, node -1 to 3, point -1 to 1, and
    // a domain of none, fidonet or othernet.
    for (int i = 0; i < 3000; ++i)
        many.push_back(ftn_address(next(3) + 1, next(2) ? next(20) : -1, next(5) - 1, next(3) - 1,
                                   domains[next(3)]));
    struct Case {
        const char* what;
        std::vector<FtnAddress> before, added;
    };
    // The first two cases check which entry survives when an address without a domain meets ones
    // with domains, in both arrival orders; "nothing" adds an empty range.
    const std::vector<Case> cases = {
        {"no domain first",
         {},
         {ftn_address(2, 1, 1, 0), ftn_address(2, 1, 1, 0, "fidonet"),
          ftn_address(2, 1, 1, 0, "othernet")}},
        {"domains first",
         {},
         {ftn_address(2, 1, 1, 0, "fidonet"), ftn_address(2, 1, 1, 0),
          ftn_address(2, 1, 1, 0, "othernet")}},
        {"nothing", {ftn_address(2, 1, 1, 0)}, {}},
        {"many into an empty list", {}, many},
        {"many into a list that has some", std::vector<FtnAddress>(many.begin(), many.begin() + 40),
         std::vector<FtnAddress>(many.begin() + 40, many.end())},
    };
    for (const Case& c : cases) {
        for (int sorted : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (sorted ? ", sorted" : ", in order"));
            AddressList* one_by_one = alist_create();
            AddressList* at_once = alist_create();
            for (const FtnAddress& a : c.before) {
                alist_add(one_by_one, &a, sorted);
                alist_add(at_once, &a, sorted);
            }
            int added = 0;
            for (const FtnAddress& a : c.added) added += alist_add(one_by_one, &a, sorted);
            // alist_add_all must return the total that the one-by-one adds returned, and leave the
            // same entries in the same order.
            EXPECT_EQ(alist_add_all(at_once, c.added.data(), c.added.size(), sorted), added);
            EXPECT_EQ(text(at_once), text(one_by_one));
            alist_destroy(one_by_one);
            alist_destroy(at_once);
        }
    }
}

TEST(SystemAddresses, LookupsByNetAndZone) {
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS];
    cfg_set_defaults(&config, colours);
    FtnAddress main_addr = ftn_address(2, 250, 100, 0, "fidonet");
    FtnAddress second = ftn_address(2, 251, 1, 0, "othernet");
    FtnAddress third = ftn_address(21, 1, 1, 0);
    alist_add(config.system, &main_addr, 0);
    alist_add(config.system, &second, 0);
    alist_add(config.system, &third, 0);
    cfg_set_current(&config);

    FtnAddress out;
    ASSERT_NE(sysaddr_by_net(251, &out), nullptr);
    EXPECT_EQ(out.node, 1);
    EXPECT_EQ(sysaddr_by_net(999, &out), nullptr);

    struct Case {
        int zone;
        const char* domain;
        int expect_net;
    } cases[] = {
        {2, "", 250},        {2, "OTHERNET", 251},  // case ignored here
        {2, "fidonet", 250}, {21, "anything", 1},   // empty domain matches
        {99, "", 250},                              // unknown zone: the main address
    };
    // By the cases, the zone lookup compares domains without regard to case, lets an address
    // without a domain match any, and falls back to the main address, net 250, for an unknown
    // zone.
    for (const auto& c : cases) {
        ASSERT_NE(sysaddr_for_zone(c.zone, c.domain, &out), nullptr);
        EXPECT_EQ(out.net, c.expect_net) << c.zone << " " << c.domain;
    }

    // The domains give zones to addr_fill_domain, which fills a domain only while adept is set.
    cfg_add_domain(&config, "/out", "fidonet", "NODEX", 2);
    cfg_add_domain(&config, "/other", "othernet", "OTHER", 5);
    config.adept = 1;
    FtnAddress fill = ftn_address(5, 1, 1, 0);
    addr_fill_domain(&fill);
    EXPECT_STREQ(fill.domain, "othernet");
    fill = ftn_address(9, 1, 1, 0);
    addr_fill_domain(&fill);
    EXPECT_STREQ(fill.domain, "fidonet");  // no domain of that zone: the first
    config.adept = 0;
    fill = ftn_address(5, 1, 1, 0);
    addr_fill_domain(&fill);  // BinkleyTerm layout without a zone list
    EXPECT_STREQ(fill.domain, "");
    cfg_set_current(nullptr);
    cfg_free(&config);
}

// hex_parse gives -1 for a non-hex character, an empty string, a blank, a sign or more than eight
// digits, while "FFFFFFFF" comes back whole, above the range of a 32-bit signed int.
TEST(Helpers, HexExtensionsAndWords) {
    EXPECT_EQ(hex_parse("0a2"), 162);
    EXPECT_EQ(hex_parse("0A2"), 162);
    EXPECT_EQ(hex_parse("FFFFFFFF"), 0xFFFFFFFFL);
    for (const char* bad : {"0g2", "", "0 2", "-12", "123456789"})
        EXPECT_EQ(hex_parse(bad), -1) << bad;
    char buf[8];
    hex_format(2, buf, 3);
    EXPECT_STREQ(buf, "002");
    hex_format(0xFA0064, buf, 6);
    EXPECT_STREQ(buf, "FA0064");
    EXPECT_EQ(hex_digit(11), 'B');
    // Each word starts upper case and the rest goes lower; the apostrophe does not start a new
    // word and the double blank stays.
    char words[] = "jOHN o'DOE  sMITH";
    capitalise_words(words);
    EXPECT_STREQ(words, "John O'doe  Smith");
    EXPECT_TRUE(text_iequal("Pelto.Cfg", "PELTO.CFG"));
    EXPECT_FALSE(text_iequal("pelto.cfg", "pelto.cf"));
}

}  // namespace
