// The outbound scan: classification of both layouts, point directories,
// names whatever their case, the nodelist names and both sort orders.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "outbound/scan.h"
#include "platform/dir_index.h"
#include "platform/file.h"
#include "tests/outbound/outbound_fixture.h"

namespace {

// Names as a nodelist would give them; net 999 is not listed.
void fake_names(const FtnAddress* a, char* board, char* sysop) {
    // Net 999 gets the answer for a node the nodelist lacks, which the zone-99 entry in the
    // directory test expects.
    if (a->net == 999) {
        snprintf(board, SCAN_NAME_SIZE, "Unknown");
        snprintf(sysop, SCAN_NAME_SIZE, "Unknown");
        return;
    }
    snprintf(board, SCAN_NAME_SIZE, "Board %d/%d.%d", a->net, a->node, a->point);
    snprintf(sysop, SCAN_NAME_SIZE, "Sysop %d", a->node);
}

// Adds a zone list to the outbound fixture: scan_outbound looks only in the zones listed here, and
// SetUp always puts zone 2 of fidonet in it.
class ScanTest : public OutboundTest {
  protected:
    AddressList* zones = nullptr;
    void SetUp() override {
        OutboundTest::SetUp();
        zones = alist_create();
        add_zone(2, "fidonet");
    }
    void TearDown() override {
        alist_destroy(zones);
        OutboundTest::TearDown();
    }
    void add_zone(int zone, const char* domain) {
        FtnAddress z = ftn_address(zone, 0, 0, 0, domain);
        alist_add(zones, &z, 0);
    }
    void touch(const std::string& path) { write_file(path, "x"); }

    // "zone:net/node.point@domain kind file" per entry, in list order.
    static std::vector<std::string> lines(OutboundEntry* list) {
        std::vector<std::string> out;
        for (OutboundEntry* e = list; e; e = e->next) {
            // Only the file name is kept, so the expected lines do not depend on the temporary
            // directory's path.
            std::string name = e->path;
            name = name.substr(name.rfind('/') + 1);
            char text[200];
            snprintf(text, sizeof text, "%d:%d/%d.%d@%s %d %s %s", e->address.zone, e->address.net,
                     e->address.node, e->address.point, e->address.domain, e->kind, name.c_str(),
                     e->board_name);
            out.push_back(text);
        }
        // The list is freed here, so a caller must neither use nor free it after calling lines().
        free_entries(list);
        return out;
    }
};

TEST_F(ScanTest, BinkleyNamesAreClassifiedByExtensionInAnyCase) {
    // 00FA006.OUT has only seven hex digits and 0GFA0064.OUT has a non-hex one, so neither names a
    // node; .TIC and .PKT are not outbound kinds either.
    const struct {
        const char* name;
        int kind;  // 0: not listed
    } cases[] = {
        {"00FA0064.REQ", 1},    {"00FA0064.CUT", 4},    {"00FA0064.clo", 8},
        {"00FA0064.OUT", 16},   {"00fa0064.FLO", 32},   {"00FA0064.HUT", 64},
        {"00FA0064.HLO", 128},  {"00FA0064.dut", 256},  {"00FA0064.DLO", 512},
        {"00FA0064.$$2", 1024}, {"00FA0064.$$A", 1024}, {"00FA0064.NUT", 4096},
        {"00FA0064.NLO", 8192}, {"00FA0064.TIC", 0},    {"00FA0064.PKT", 0},
        {"00FA006.OUT", 0},     {"README", 0},          {"0GFA0064.OUT", 0},
    };
    // Each name is written alone, scanned and removed again, so every scan sees just that one
    // file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(ob(c.name), "x");
        OutboundEntry* list = scan_outbound(zones, fake_names);
        if (c.kind == 0) {
            EXPECT_EQ(list, nullptr);
        } else {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->kind, c.kind);
            EXPECT_EQ(list->next, nullptr);
            // 00FA0064 decodes as net 0x00FA = 250 and node 0x0064 = 100.
            EXPECT_EQ(lines(list)[0], std::string("2:250/100.0@fidonet ") + std::to_string(c.kind) +
                                          " " + c.name + " Board 250/100.0");
            // lines() has already freed the list, so it is cleared before the free_entries below.
            list = nullptr;
        }
        free_entries(list);
        remove(ob(c.name).c_str());
    }
}

// Point files live in the node's .pnt directory, and the last hex digits of their names give the
// point: 0000000A is point 10.
TEST_F(ScanTest, PointDirectoriesZoneDirectoriesAndUnknownNodes) {
    touch(ob("00FA0064.OUT"));
    make_dir(ob("00fa0064.pnt"));
    touch(ob("00fa0064.pnt/0000000A.CUT"));
    touch(ob("00fa0064.pnt/0000000b.flo"));
    make_dir(ob("00FA0064.PNT.old"));  // not a point directory
    // A base with the extension .001 is zone 1 of the default domain; its 00690001 is net 105,
    // node 1.
    make_dir(dir.file("outbound.001"));
    touch(dir.file("outbound.001/00690001.HUT"));
    make_dir(dir.file("OUTBOUND.003"));  // zone 3 exists but is not in the list
    touch(dir.file("OUTBOUND.003/00010001.OUT"));
    // The othernet base with extension 063 is zone 99 in hex, and net 0x03E7 = 999 makes
    // fake_names answer Unknown.
    make_dir(dir.file("other.063"));
    touch(dir.file("other.063/03E70001.OUT"));
    add_zone(1, "fidonet");
    add_zone(99, "othernet");
    add_zone(5, "nonet");  // no domain of that name: skipped
    EXPECT_EQ(lines(scan_outbound(zones, fake_names)),
              (std::vector<std::string>{
                  "1:105/1.0@fidonet 64 00690001.HUT Board 105/1.0",
                  "2:250/100.0@fidonet 16 00FA0064.OUT Board 250/100.0",
                  "2:250/100.10@fidonet 4 0000000A.CUT Board 250/100.10",
                  "2:250/100.11@fidonet 32 0000000b.flo Board 250/100.11",
                  "99:999/1.0@othernet 16 03E70001.OUT Unknown",
              }));
}

// config.sort_order selects the order: 'N' sorts by address and 'T' by kind.
TEST_F(ScanTest, SortByNodeOrByTypeLastFoundFirstAmongEquals) {
    touch(ob("00FA0064.OUT"));
    touch(ob("00FA0064.REQ"));
    touch(ob("00FA0064.CUT"));
    touch(ob("00010001.FLO"));
    touch(ob("00010001.OUT"));
    make_dir(dir.file("outbound.001"));
    touch(dir.file("outbound.001/00010001.HUT"));
    add_zone(1, "fidonet");
    auto kinds_and_names = [](OutboundEntry* list) {
        std::vector<std::string> out;
        for (const std::string& line : lines(list))
            out.push_back(line.substr(0, line.find(" Board")));
        return out;
    };
    config.sort_order = 'N';
    // By address; the domain plays no part; among the files of one node the
    // one found last comes first (names come sorted: .FLO before .OUT).
    EXPECT_EQ(kinds_and_names(scan_outbound(zones, fake_names)),
              (std::vector<std::string>{
                  "1:1/1.0@fidonet 64 00010001.HUT",
                  "2:1/1.0@fidonet 16 00010001.OUT",
                  "2:1/1.0@fidonet 32 00010001.FLO",
                  "2:250/100.0@fidonet 1 00FA0064.REQ",
                  "2:250/100.0@fidonet 16 00FA0064.OUT",
                  "2:250/100.0@fidonet 4 00FA0064.CUT",
              }));
    // By type the kinds ascend, and two entries of the same kind go by address, so the .OUT of
    // 2:1/1 comes before the .OUT of 2:250/100.
    config.sort_order = 'T';
    EXPECT_EQ(kinds_and_names(scan_outbound(zones, fake_names)),
              (std::vector<std::string>{
                  "2:250/100.0@fidonet 1 00FA0064.REQ",
                  "2:250/100.0@fidonet 4 00FA0064.CUT",
                  "2:1/1.0@fidonet 16 00010001.OUT",
                  "2:250/100.0@fidonet 16 00FA0064.OUT",
                  "2:1/1.0@fidonet 32 00010001.FLO",
                  "1:1/1.0@fidonet 64 00010001.HUT",
              }));
}

TEST_F(ScanTest, InsertEntryKeepsTheSameOrderAsTheScan) {
    config.sort_order = 'T';
    // Entries 1 and 3 share kind 1 and node 7, and entries 2 and 5 share kind 16 and node 3; in
    // each pair the later one must come first, as in the scan.
    const int kinds[] = {64, 1, 16, 1, 8192, 16};
    const int nodes[] = {5, 7, 3, 7, 1, 3};
    OutboundEntry* list = nullptr;
    for (int i = 0; i < 6; ++i) {
        OutboundEntry* e = new OutboundEntry{};
        e->address = ftn_address(2, 250, nodes[i]);
        e->kind = static_cast<OutboundKind>(kinds[i]);
        e->index = i;  // marks the order of insertion
        list = insert_entry(list, e);
    }
    std::vector<int> order;
    for (OutboundEntry* e = list; e; e = e->next) order.push_back(e->index);
    // Kind 1 comes first (3, 1), then kind 16 (5, 2), then 64 (0) and 8192 (4).
    EXPECT_EQ(order, (std::vector<int>{3, 1, 5, 2, 0, 4}));
    free_entries(list);
}

TEST_F(ScanTest, AdeptNamesSpellTheDestination) {
    use_adept();
    // Letters are read in either case; p and A give 17 and 18. An unknown letter, a missing point
    // field or a non-numeric node leaves the file out.
    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"c.2.250.100.0.fidonet", 8},   {"R.2.250.100.0.fidonet", 1},
        {"n.2.250.100.0.fidonet", 32},  {"D.2.250.100.0.fidonet", 512},
        {"h.2.250.100.0.fidonet", 128}, {"p.2.250.100.0.fidonet", 17},
        {"A.2.250.100.0.fidonet", 18},  {"x.2.250.100.0.fidonet", 0},
        {"c.2.250.100.fidonet", 0},     {"c.2.250.x.0.fidonet", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(ad(c.name), "x");
        std::vector<std::string> got = lines(scan_outbound(zones, fake_names));
        if (c.kind == 0) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], std::string("2:250/100.0@fidonet ") + std::to_string(c.kind) + " " +
                                  c.name + " Board 250/100.0");
        }
        remove(ad(c.name).c_str());
    }
    // A point, and a domain too long for an address, which is left out.
    write_file(ad("c.2.250.100.7.fidonet"), "x");
    write_file(ad("c.2.250.100.0." + std::string(45, 'd')), "x");
    EXPECT_EQ(
        lines(scan_outbound(zones, fake_names)),
        std::vector<std::string>{"2:250/100.7@fidonet 8 c.2.250.100.7.fidonet Board 250/100.7"});
}

// Each listing of the scan failing in turn (EACCES, as for a user who may
// not read the directory), in both layouts: a file the list leaves out is
// in a directory the scan names, with the reason, never silently missing.
TEST_F(ScanTest, ADirectoryThatCannotBeListedIsNamedNotTakenForEmpty) {
    touch(ob("00FA0064.OUT"));
    make_dir(ob("00fa0064.pnt"));
    touch(ob("00fa0064.pnt/0000000A.CUT"));
    make_dir(dir.file("outbound.001"));
    touch(dir.file("outbound.001/00690001.HUT"));
    touch(ad("c.2.250.100.0.fidonet"));
    add_zone(1, "fidonet");
    // Each layout is swept separately; all holds every file that a full scan must list for that
    // layout.
    for (const bool adept : {false, true}) {
        config.adept = adept ? 1 : 0;
        const std::vector<std::string> all =
            adept ? std::vector<std::string>{ad("c.2.250.100.0.fidonet")}
                  : std::vector<std::string>{dir.file("outbound.001/00690001.HUT"),
                                             ob("00FA0064.OUT"), ob("00fa0064.pnt/0000000A.CUT")};
        // n picks the listing that fails, and the sweep stops at the first n beyond the number of
        // listings the scan made.
        for (long n = 1;; ++n) {
            SCOPED_TRACE((adept ? "AdeptXBBS, listing " : "BinkleyTerm, listing ") +
                         std::to_string(n));
            // Clears the cached listings, so each scan lists every directory again.
            dir_index_clear();
            // With the flags argument 0, only the nth listing fails and the ones after it succeed.
            fs_test_fail_nth(n, FS_OP_LIST, 0, EACCES);
            std::vector<std::string> unlisted;
            std::vector<std::string> paths;
            OutboundEntry* list = scan_outbound(zones, fake_names, &unlisted);
            // If the scan made at least n listings, the nth one was failed.
            const bool failed = fs_test_operations() >= n;
            fs_test_fail_nth(0);
            for (OutboundEntry* e = list; e; e = e->next) paths.push_back(e->path);
            free_entries(list);
            // Each entry in unlisted reads "directory: reason".
            for (const std::string& u : unlisted)
                EXPECT_NE(u.find(strerror(EACCES)), std::string::npos) << u;
            for (const std::string& path : all) {
                if (std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
                const bool named = std::any_of(unlisted.begin(), unlisted.end(), [&](auto& u) {
                    // A missing file counts as reported when its path lies under the directory
                    // named before the ": ".
                    return path.starts_with(u.substr(0, u.find(": ")) + "/");
                });
                EXPECT_TRUE(named) << path << " neither listed nor in a directory named";
            }
            if (!failed) {  // every listing done: nothing left to fail
                EXPECT_TRUE(unlisted.empty());
                EXPECT_EQ(paths.size(), all.size());
                // If the sweep ended at n = 1, no listing would ever have been made to fail.
                EXPECT_GT(n, 1);
                break;
            }
            // A scan in which a listing did fail must leave at least one entry in unlisted.
            EXPECT_FALSE(unlisted.empty()) << "a listing failed without a word";
        }
    }
}

}  // namespace
