/*
 * Tests the outbound naming rules: flavour letters and extensions, reading extensions and
 * AdeptXBBS letters back into kinds, Binkley-style base names and wildcard patterns, the reasons
 * for a missing zone directory, parsing paths back into addresses, AdeptXBBS names and a node's
 * flavour, and which names count as valid. The OutboundTest cases use the fixture's directories
 * (out, other, adept) and its helpers ob, ad, addr, make_dir and use_adept. The layout is a global
 * switch in config.adept, so every table that mixes layouts sets it for each row before it calls
 * the code under test.
 */
#include <gtest/gtest.h>

#include "outbound/naming.h"
#include "outbound_fixture.h"
#include "platform/ascii.h"

namespace {

// Each row gives a flavour mask with its expected letter and its packet and flow extensions. In
// the rows that combine two bits, the letter and the extension can pick different bits: 0x0202
// gives the letter 'C' but HUT/HLO, while 0x0402 gives 'C' and CUT/CLO.
TEST(Flavour, LettersAndExtensions) {
    struct Case {
        Flavour flavour;
        char letter;
        const char* mail;
        const char* flow;
    } cases[] = {
        {0x0000, 'N', "OUT", "FLO"},
        {0x0002, 'C', "CUT", "CLO"},
        {0x0200, 'H', "HUT", "HLO"},
        {0x0400, 'D', "DUT", "DLO"},
        {0x0040, 'N', "NUT", "NLO"},
        {0x0202, 'C', "HUT", "HLO"},  // the layouts rank the bits differently
        {0x0402, 'C', "CUT", "CLO"},
        {0x0440, 'D', "DUT", "DLO"},
        {0x0010, 'N', "OUT", "FLO"},  // a message's file-attached bit: no flavour
        {0x0050, 'N', "NUT", "NLO"},
    };
    for (const Case& c : cases) {
        // The trace prints the mask in hex, so a failing row can be matched against the hex
        // literal in the table.
        SCOPED_TRACE(testing::Message() << std::hex << c.flavour);
        // The buffer holds three extension characters and the terminator. The third argument of
        // flavour_ext picks the packet extension (1) or the flow extension (0).
        char ext[4];
        EXPECT_EQ(flavour_letter(c.flavour), c.letter);
        flavour_ext(c.flavour, ext, 1);
        EXPECT_STREQ(ext, c.mail);
        flavour_ext(c.flavour, ext, 0);
        EXPECT_STREQ(ext, c.flow);
    }
}

// Every reader of a flavour's files finds the kind its writer names.
TEST(Flavour, NamesReadBackAsTheirKinds) {
    // The words are written in mixed case ("CRASH", "Hold"), so this test also shows that the
    // lookup ignores case.
    struct Case {
        const char* word;
        OutboundKind packet, flow;
    } cases[] = {
        {"normal", KIND_NORMAL_MAIL, KIND_NORMAL_FILES},
        {"CRASH", KIND_CRASH_MAIL, KIND_CRASH_FILES},
        {"Hold", KIND_HOLD_MAIL, KIND_HOLD_FILES},
        {"Direct", KIND_DIRECT_MAIL, KIND_DIRECT_FILES},
        {"Ignore", KIND_IGNORE_MAIL, KIND_IGNORE_FILES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const FlavourInfo* f = flavour_by_word(c.word);
        // ASSERT ends the row before a null result is dereferenced on the next lines.
        ASSERT_NE(f, nullptr);
        char ext[4];
        flavour_ext(f->flavour, ext, 1);
        EXPECT_EQ(kind_of_extension(ext), c.packet);
        // The lowered extension must give the same kind as the upper-case one, since names on disk
        // can be in either case.
        EXPECT_EQ(kind_of_extension(ascii_lowered(ext)), c.packet);
        flavour_ext(f->flavour, ext, 0);
        EXPECT_EQ(kind_of_extension(ext), c.flow);
        EXPECT_TRUE(kind_is_packet(c.packet));
        EXPECT_TRUE(kind_is_flow(c.flow));
        // The comparison is by pointer, so the flow kind must lead back to the very table entry
        // the word found.
        EXPECT_EQ(flavour_of_kind(c.flow), f);
        // The AdeptXBBS flow file of the letter; Ignore's is Normal's.
        int adept = kind_of_adept_letter(flavour_letter(f->flavour));
        EXPECT_EQ(adept, f->flavour == FLAVOUR_IGNORE ? KIND_NORMAL_FILES : c.flow);
    }
    // Besides the flavour kinds, REQ names a request list and "$$a" names a progress file. BSY
    // gives 0 because the busy flag is no outbound kind, and the lower-case AdeptXBBS letter 'p'
    // still means a packet.
    EXPECT_EQ(flavour_by_word("Urgent"), nullptr);
    EXPECT_EQ(kind_of_extension("REQ"), KIND_REQUEST);
    EXPECT_EQ(kind_of_extension("$$a"), KIND_PROGRESS);
    EXPECT_EQ(kind_of_extension("BSY"), 0);
    EXPECT_EQ(kind_of_adept_letter('p'), KIND_PACKET_MAIL);
    EXPECT_EQ(kind_of_adept_letter('I'), 0);  // sent by the mailer, not listed
}

// Binkley names put net and node as four hex digits each: 250/100 gives 00FA0064 and 105/42 gives
// 0069002A. A zone other than the default adds a three-digit hex suffix to the outbound directory,
// so zone 10 gives ".00a" and zone 99 of othernet gives "OTHER.063". A point becomes 0000 plus its
// number in hex, inside the node's .pnt directory.
TEST_F(OutboundTest, BinkleyBaseNamesAndPatterns) {
    make_dir(out + ".001");
    make_dir(out + ".00a");
    make_dir(dir.file("OTHER.063"));  // a zone directory made in upper case
    make_dir(ob("00fa0064.pnt"));     // a point directory made by a Linux tool
    // need_point_dir decides what happens to a point whose node has no .pnt directory. With 0,
    // 2:250/101.7 falls back to the node's name 00FA0065; with 1 the result is 0 and there is no
    // name. The expected names use the directories as they exist on disk, in their own case.
    struct Case {
        const char* address;
        int need_point_dir;
        int result;
        std::string name;
    } cases[] = {
        {"2:250/100", 1, 1, ob("00FA0064")},
        {"0:250/100", 1, 1, ob("00FA0064")},
        {"2:250/100@fidonet", 1, 1, ob("00FA0064")},
        {"1:105/42", 1, 1, out + ".001/0069002A"},
        {"10:1/2", 1, 1, out + ".00a/00010002"},
        {"2:250/100.7", 1, 1, ob("00fa0064.pnt/00000007")},
        {"2:250/100.*", 1, 1, ob("00fa0064.pnt/0000????")},
        {"2:250/101.7", 0, 1, ob("00FA0065")},
        {"2:250/101.7", 1, 0, ""},
        {"2:250/*", 1, 1, ob("00FA????")},
        {"2:*", 1, 1, ob("*")},
        {"99:1/1@othernet", 1, 1, dir.file("OTHER.063") + "/00010001"},
        {"2:0/0", 1, 1, ob("00000000")},  // what text that is no address reads as
        {"0:0/0.5", 0, 1, ob("00000000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        FtnAddress a = addr(c.address);
        // Patterns, and net and node 0, name no file: only the searches
        // of routing and flavour changes get them.
        bool refused = addr_is_pattern(&a) || (a.net == 0 && a.node == 0);
        char name[OUTBOUND_PATH] = "";
        EXPECT_EQ(outbound_base(&a, name, c.need_point_dir), refused ? 0 : c.result);
        if (c.result && !refused) {
            EXPECT_EQ(name, c.name);
        }
        std::string why;
        // The checked form returns the same result. For a refused address its reason text starts
        // with "no file name for" (find returns 0); for every other row that text appears nowhere
        // in it.
        EXPECT_EQ(outbound_base_checked(&a, name, c.need_point_dir, why), refused ? 0 : c.result);
        EXPECT_EQ(why.find("no file name for"), refused ? 0u : std::string::npos) << why;
        char pattern[OUTBOUND_PATH] = "";
        EXPECT_EQ(outbound_pattern(&a, pattern, c.need_point_dir), c.result);
        if (c.result) {
            EXPECT_EQ(pattern, c.name);
        }
    }
}

// A zone or domain without directory gives no name, in the manager and in a
// batch run alike; the innermost watch gets the text, with which a batch run
// ends (exit code 1, checked in tests/route/).
TEST_F(OutboundTest, MissingZoneDirectoryGivesNoNameAndItsTextToTheWatch) {
    // The screen column is the exact reason text that the innermost watch must receive.
    struct Case {
        const char* address;
        const char* screen;
    } cases[] = {
        {"1:105/42", "Unable to open directory for zone 1"},
        {"2:250/100@nowhere", "Unable to find directory for zone 2@nowhere"},
        {"99:1/1@othernet", "Unable to find directory for zone 99@othernet"},
    };
    // The good address shows that a successful name leaves the watch's reason empty.
    FtnAddress good = addr("2:250/100");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        FtnAddress a = addr(c.address);
        char name[OUTBOUND_PATH];
        {
            EXPECT_EQ(outbound_base(&a, name, 0), 0);  // no watch: nobody is told
            // Watches nest by scope, and only the innermost one that is alive receives a reason.
            // The outer watch stays empty all through the inner block.
            OutboundNameWatch outer;
            {
                OutboundNameWatch inner;
                EXPECT_EQ(outbound_base(&good, name, 0), 1);
                EXPECT_EQ(inner.reason, "");
                EXPECT_EQ(outbound_base(&a, name, 0), 0);
                EXPECT_EQ(inner.reason, c.screen);
                FtnAddress other = addr("3:1/1");  // the first failure is kept
                EXPECT_EQ(outbound_base(&other, name, 0), 0);
                EXPECT_EQ(inner.reason, c.screen);
            }
            EXPECT_EQ(outer.reason, "");
            // The value is set to "stale" to show that the checked form overwrites why on failure
            // and clears it to "" on success (the last two checks).
            std::string why = "stale";
            EXPECT_EQ(outbound_base_checked(&a, name, 1, why), 0);
            EXPECT_EQ(why, c.screen);
            // The checked form reports only through why: the live outer watch still holds nothing.
            EXPECT_EQ(outer.reason, "");
            EXPECT_EQ(outbound_base_checked(&good, name, 1, why), 1);
            EXPECT_EQ(why, "");
        }
    }
}

// Binkley paths give the zone from the directory's hex suffix (.00A gives 10, .063 gives 99), in
// either case. The domain comes from the outbound directory, so elsewhere.005 yields zone 5 and no
// domain. AdeptXBBS names carry the domain as their last dot part, and an empty last part means no
// domain.
TEST_F(OutboundTest, ReadingAddressesBackInBothLayouts) {
    struct Case {
        bool adept;
        std::string path;
        const char* address;  // long form with domain
    } cases[] = {
        {false, ob("00FA0064.OUT"), "2:250/100.0@fidonet"},
        {false, ob("00fa0064.hut"), "2:250/100.0@fidonet"},
        {false, ob("00FA0064.PNT/00000007.OUT"), "2:250/100.7@fidonet"},
        {false, ob("00fa0064.pnt/00000007.clo"), "2:250/100.7@fidonet"},
        {false, out + ".00A/00FA0064.HUT", "10:250/100.0@fidonet"},
        {false, other + ".063/00010001.FLO", "99:1/1.0@othernet"},
        {false, dir.file("elsewhere.005") + "/00010001.FLO", "5:1/1.0"},
        {true, ad("C.2.250.100.0.fidonet"), "2:250/100.0@fidonet"},
        {true, ad("P.99.1.1.3.othernet"), "99:1/1.3@othernet"},
        {true, ad("R.2.250.100.0."), "2:250/100.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        config.adept = c.adept;
        FtnAddress a;
        EXPECT_EQ(outbound_parse(c.path.c_str(), &a), 1);
        char text[80];
        EXPECT_STREQ(addr_format_full(&a, text), c.address);
    }
}

// AdeptXBBS names are letter.zone.net.node.point.domain. An address without a domain takes its
// zone's domain, or the first one when the zone has none. Patterns put "*" in the wildcard parts
// and also in the domain part.
TEST_F(OutboundTest, AdeptNamesAndPatterns) {
    use_adept();
    struct Case {
        const char* address;
        char letter;
        const char* name;
    } cases[] = {
        {"2:250/100", 'C', "C.2.250.100.0.fidonet"},
        {"99:1/1", 'P', "P.99.1.1.0.othernet"},  // the domain of the zone
        {"5:1/1", 'N', "N.5.1.1.0.fidonet"},     // no domain for the zone: the first
        {"2:250/100.3@othernet", 'H', "H.2.250.100.3.othernet"},
        {"2:250/*", 'P', "P.2.250.*.0.*"},
        {"2:*", '?', "?.2.*.*.0.*"},
        {"2:250/100.*", 'P', "P.2.250.100.*.*"},
        {"2:0/0", 'P', "P.2.0.0.0.fidonet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        FtnAddress a = addr(c.address);
        bool refused = addr_is_pattern(&a) || (a.net == 0 && a.node == 0);
        char name[OUTBOUND_PATH] = "";
        // adept_name refuses patterns and net/node 0, but adept_pattern builds a name for every
        // row, including P.2.0.0.0.fidonet.
        EXPECT_EQ(adept_name(&a, name, c.letter), refused ? 0 : 1);
        if (!refused) {
            EXPECT_EQ(name, ad(c.name));
        }
        char pattern[OUTBOUND_PATH] = "";
        EXPECT_EQ(adept_pattern(&a, pattern, c.letter), 1);
        EXPECT_EQ(pattern, ad(c.name));
    }
    // Text from a message never leads the name into another directory.
    FtnAddress a = addr("2:250/100");
    // A domain is cut short before a '/' and before a line end, so both spoiled domains leave just
    // "fido".
    strcpy(a.domain, "fido/../../etc");
    char name[OUTBOUND_PATH];
    adept_name(&a, name, 'P');
    EXPECT_EQ(name, ad("P.2.250.100.0.fido"));
    strcpy(a.domain, "fido\nnet");
    adept_name(&a, name, 'P');
    EXPECT_EQ(name, ad("P.2.250.100.0.fido"));
}

// The flavour comes from the node's files in the adept directory. A packet alone still reads as
// 'N', the Hold file wins over the Normal one, and a node with no files gets 'N'.
TEST_F(OutboundTest, AdeptFlavourOfANode) {
    use_adept();
    FtnAddress node = addr("2:250/100");
    FtnAddress empty = addr("2:250/101");
    write_file(ad("P.2.250.100.0.fidonet"), "");
    EXPECT_EQ(adept_flavour(&node), 'N');
    write_file(ad("N.2.250.100.0.fidonet"), "");
    write_file(ad("h.2.250.100.0.fidonet"), "");  // a lower-case name counts too
    EXPECT_EQ(adept_flavour(&node), 'H');
    EXPECT_EQ(adept_flavour(&empty), 'N');
}

TEST_F(OutboundTest, OnlyNamesTheNamingCanProduceAreValid) {
    struct Case {
        bool adept;
        std::string path;
        int valid;
    } cases[] = {
        {false, ob("00FA0064.OUT"), 1},
        {false, ob("00fa0064.hlo"), 1},  // mailers write lower case
        {false, ob("00FA0064.REQ"), 1},
        {false, ob("00FA0064.PNT/00000007.CUT"), 1},
        {false, ob("00FAZZZZ.OUT"), 0},  // not hexadecimal
        {false, ob("NOTES.OUT"), 0},
        {false, ob("00FA00641.OUT"), 0},
        {false, ob("00FA0064.TXT"), 0},  // unknown extension
        {false, ob("00FA0064.BSY"), 0},  // the mailer's flag, never acted on
        {false, ob("00FA0064.PNT/ZZZZ0007.CUT"), 0},
        {false, ob("00FA0064.PNT/00010007.CUT"), 0},  // a point's name begins 0000
        {false, ob("00FA00ZZ.PNT/00000007.CUT"), 0},
        {true, ad("P.2.250.100.0.fidonet"), 1},
        {true, ad("h.99.1.1.3.othernet"), 1},
        {true, ad("R.2.250.100.0."), 1},  // request list without domain
        {true, ad("P.2.250.1x.0.fidonet"), 0},
        {true, ad("P.2.250.100.5.0.fidonet"), 0},  // "*" of a pattern over two parts
        {true, ad("P.2.250.100.0.fido*net"), 0},
        {true, ad("P.2.250.-1.0.fidonet"), 0},
        {true, ad("P.2.250.99999.0.fidonet"), 0},
        {true, ad("X.2.250.100.0.fidonet"), 0},
        {true, ad("P.2.250.100"), 0},
    };
    // Each row sets the layout, since the same check parses Binkley or AdeptXBBS names depending
    // on config.adept.
    for (const Case& c : cases) {
        config.adept = c.adept;
        EXPECT_EQ(outbound_name_valid(c.path.c_str()), c.valid) << c.path;
    }
}

// With no slash in the path, path_parent copies the whole name unchanged instead of giving an
// empty or "." parent.
TEST(PathParent, CutsAtTheLastSlash) {
    char parent[OUTBOUND_PATH];
    path_parent("/a/b/00FA0064.OUT", parent);
    EXPECT_STREQ(parent, "/a/b");
    path_parent("00FA0064.OUT", parent);
    EXPECT_STREQ(parent, "00FA0064.OUT");
}

}  // namespace
