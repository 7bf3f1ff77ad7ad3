/*
 * Writes configurations into a temporary directory with cfg_write, then checks the bytes at fixed
 * offsets and what cfg_read gives back. The file is a two-byte version mark, a colour record from
 * offset 2, a main record from 54 and a domain list from 1334, followed by five address lists,
 * each closed by a zero byte. The fixture starts every test from cfg_set_defaults in a fresh
 * working directory and restores the old one. Short, damaged or unreadable files must be reported
 * by code and reason and never read in part, and a failed save must leave the old file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/config.h"
#include "platform/fs.h"
#include "support/test_support.h"

namespace {

// Runs the body with the working directory set to a fresh temporary one.
class ConfigFile : public ::testing::Test {
  protected:
    TempDir dir;
    std::string old_cwd;
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS] = {};
    // chdir makes the bare file names used by the tests land in the temporary directory.
    void SetUp() override {
        old_cwd = fs_cwd();
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        cfg_set_defaults(&config, colours);
    }
    void TearDown() override {
        cfg_free(&config);
        // Lifts any write limit a test left, so a test that failed before its own reset cannot
        // make later tests fail.
        fs_test_set_write_budget(-1);
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    }
};

TEST_F(ConfigFile, EmptyConfigurationBytes) {
    ASSERT_EQ(cfg_write(&config, colours, "pelto.cfg"), CFG_OK);
    std::string bytes = read_file(dir.file("pelto.cfg"));
    // 2 + 52 + 1280 bytes of header, then one zero byte ending the empty domain list and one for
    // each of the five empty lists, 1340 in all.
    ASSERT_EQ(bytes.size(), 2u + 52 + 1280 + 1 + 5);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 10);
    EXPECT_EQ(static_cast<uint8_t>(bytes[2]), 3);         // Background
    EXPECT_EQ(static_cast<uint8_t>(bytes[2 + 39]), 156);  // File Deleted
    EXPECT_EQ(static_cast<uint8_t>(bytes[2 + 40]), 113);  // selection bar
    EXPECT_EQ(bytes[2 + 45], 0);                          // reserved
    EXPECT_EQ(bytes[54 + 428], 0);                        // pack arcmail
    EXPECT_EQ(bytes[54 + 429], 1);                        // pack empty netmail
    EXPECT_EQ(bytes.substr(1334), std::string(6, '\0'));

    ConfigRecord back{};
    uint8_t back_colours[CFG_COLOURS];
    ASSERT_EQ(cfg_read(&back, back_colours, "pelto.cfg"), CFG_OK);
    EXPECT_EQ(back.domains, nullptr);
    FtnAddress a;
    EXPECT_EQ(alist_first(back.system, &a), nullptr);
    EXPECT_EQ(alist_first(back.files_from, &a), nullptr);
    cfg_free(&back);
}

TEST_F(ConfigFile, FieldsAtTheirOffsets) {
    strcpy(config.matrix_dir, "/var/spool/ftn/netmail");
    strcpy(config.nodelist_dir, "/var/lib/ftn/nodelist");
    strcpy(config.adept_outbound, "/adept");
    strcpy(config.operator_name, "Sysop Name");
    config.adept = 1;
    config.sort_order = 'T';
    strcpy(config.log_file, "/var/log/pelto.log");
    config.log_switches = LOG_SW_POLL | LOG_SW_DEBUG;
    cfg_add_domain(&config, "/out bound", "fidonet", "NODEX", 2);
    FtnAddress main_addr = ftn_address(2, 250, 100, 0, "fidonet");
    alist_add(config.system, &main_addr, 0);
    ASSERT_EQ(cfg_write(&config, colours, "pelto.cfg"), CFG_OK);

    std::string b = read_file(dir.file("pelto.cfg"));
    // A field's text from its offset in the main record, up to its terminating zero.
    auto at = [&](size_t off) { return std::string(b.c_str() + 54 + off); };
    EXPECT_EQ(at(0), "/var/spool/ftn/netmail");
    EXPECT_EQ(at(128), "/var/lib/ftn/nodelist");
    EXPECT_EQ(at(256), "/adept");
    EXPECT_EQ(at(388), "Sysop Name");
    EXPECT_EQ(b[54 + 430], 1);
    EXPECT_EQ(b[54 + 431], 'T');
    EXPECT_EQ(at(432), "/var/log/pelto.log");
    EXPECT_EQ(b.substr(54 + 384, 4), std::string(4, '\0'));    // link slot
    EXPECT_EQ(b.substr(54 + 560, 20), std::string(20, '\0'));  // list slots
    EXPECT_EQ(static_cast<uint8_t>(b[54 + 1278]), 0x80);
    EXPECT_EQ(static_cast<uint8_t>(b[54 + 1279]), 0x80);
    // Domain record: 1, "/out" (cut at the blank), "fidonet", "NODEX", zone 2, then 0.
    std::string domain("\x01/out\0fidonet\0NODEX\0\x02\x00\x00", 23);
    // The record is 1 + "/out\0" 5 + "fidonet\0" 8 + "NODEX\0" 6 + two zone bytes = 22 bytes, and
    // the zero after it ends the domain list.
    EXPECT_EQ(b.substr(1334, domain.size()), domain);
    size_t list = 1334 + domain.size();
    // The system list's one entry: marker byte 1, eight bytes of numbers, a 40-byte domain field
    // from list + 9, then at list + 49 the zero ending this list and one for each of the four
    // empty lists.
    EXPECT_EQ(b[list], 1);
    EXPECT_EQ(b.substr(list + 1, 8), std::string("\x02\x00\xfa\x00\x64\x00\x00\x00", 8));
    EXPECT_EQ(std::string(b.c_str() + list + 9), "fidonet");
    EXPECT_EQ(b.substr(list + 9 + 7, 33), std::string(33, '\0'));
    EXPECT_EQ(b.substr(list + 49), std::string(5, '\0'));

    ConfigRecord back{};
    uint8_t back_colours[CFG_COLOURS];
    ASSERT_EQ(cfg_read(&back, back_colours, "pelto.cfg"), CFG_OK);
    EXPECT_STREQ(back.matrix_dir, config.matrix_dir);
    EXPECT_STREQ(back.log_file, config.log_file);
    EXPECT_EQ(back.log_switches, config.log_switches);
    ASSERT_NE(back.domains, nullptr);
    EXPECT_STREQ(back.domains->outbound, "/out");
    EXPECT_STREQ(back.domains->nodelist, "NODEX");
    EXPECT_EQ(back.domains->zone, 2);
    EXPECT_EQ(0, memcmp(back_colours, colours, CFG_COLOURS));
    cfg_free(&back);
}

TEST_F(ConfigFile, ListsKeepDomainsAndDropDuplicates) {
    FtnAddress fido = ftn_address(2, 250, 100, 0, "fidonet"),
               other = ftn_address(2, 250, 100, 0, "othernet");
    alist_add(config.system, &fido, 0);
    alist_add(config.system, &other, 0);
    // A forwarding list written with two entries of the same four numbers
    // (as a hand-made file could hold) keeps only the first when read,
    // and out of order, is read back sorted.
    FtnAddress low = ftn_address(1, 1, 1, 0);
    alist_add(config.netmail_to, &fido, 0);
    alist_add(config.netmail_to, &other, 0);
    alist_add(config.netmail_to, &low, 0);
    // Domains keep the order they were written in.
    for (const char* name : {"zeta", "alpha", "mid"})
        cfg_add_domain(&config, "/out", name, "NODEX", 3);
    ASSERT_EQ(cfg_write(&config, colours, "pelto.cfg"), CFG_OK);
    ConfigRecord back{};
    uint8_t back_colours[CFG_COLOURS];
    // The name asked for differs in case from the file written, and the read still finds it.
    ASSERT_EQ(cfg_read(&back, back_colours, "PELTO.CFG"), CFG_OK);  // any case
    FtnAddress a;
    ASSERT_NE(alist_at(back.system, 1, &a), nullptr);
    EXPECT_STREQ(a.domain, "othernet");
    // The forwarding list comes back sorted, 1:1/1 first, and othernet's entry, having the same
    // four numbers as fidonet's, is gone.
    ASSERT_NE(alist_first(back.netmail_to, &a), nullptr);
    EXPECT_EQ(a.zone, 1);
    ASSERT_NE(alist_next(back.netmail_to, &a), nullptr);
    EXPECT_STREQ(a.domain, "fidonet");
    EXPECT_EQ(alist_next(back.netmail_to, &a), nullptr);
    std::string names;
    for (const DomainEntry* d = back.domains; d; d = d->next) names += std::string(d->name) + " ";
    EXPECT_EQ(names, "zeta alpha mid ");
    cfg_free(&back);
}

TEST_F(ConfigFile, VersionMarkMissingAndUnreadableFiles) {
    ConfigRecord back{};
    uint8_t back_colours[CFG_COLOURS] = {};
    // A missing file gives CFG_ERR_OPEN; a version mark other than the writer's gives
    // CFG_ERR_VERSION.
    EXPECT_EQ(cfg_read(&back, back_colours, "Pelto.Cfg"), CFG_ERR_OPEN);  // missing
    write_file(dir.file("Pelto.Cfg"), std::string("\x01\x0d", 2) + std::string(2000, '\0'));
    EXPECT_EQ(cfg_read(&back, back_colours, "Pelto.Cfg"), CFG_ERR_VERSION);
    std::remove(dir.file("Pelto.Cfg").c_str());

    // There, but not readable: reported with the reason, never taken for missing.
    make_dir(dir.file("pelto.cfg"));
    // The lower-case directory is found for the mixed-case name asked for, and cfg_last_path
    // reports the name found.
    EXPECT_EQ(cfg_read(&back, back_colours, "Pelto.Cfg"), CFG_ERR_READ);
    EXPECT_STREQ(cfg_read_reason(), "Is a directory");
    EXPECT_STREQ(cfg_last_path(), "pelto.cfg");
    rmdir(dir.file("pelto.cfg").c_str());
    if (geteuid() != 0) {  // root reads whatever the mode says
        ASSERT_EQ(cfg_write(&config, colours, "pelto.cfg"), CFG_OK);
        chmod(dir.file("pelto.cfg").c_str(), 0);
        EXPECT_EQ(cfg_read(&back, back_colours, "pelto.cfg"), CFG_ERR_READ);
        EXPECT_STREQ(cfg_read_reason(), "Permission denied");
    }
}

// A configuration with two domains and an entry in every list, cut short
// anywhere: each is reported, none is read in part.
TEST_F(ConfigFile, AFileCutShortAnywhereIsReportedWithWhere) {
    cfg_add_domain(&config, "/a", "fidonet", "NODEX", 2);
    cfg_add_domain(&config, "/b", "othernet", "OTHER", 5);
    AddressList* lists[5] = {config.system, config.netmail_to, config.netmail_from, config.files_to,
                             config.files_from};
    for (int i = 0; i < 5; ++i) {
        FtnAddress a = ftn_address(2, 250, 100 + i, 0, "fidonet");
        alist_add(lists[i], &a, 0);
    }
    ASSERT_EQ(cfg_write(&config, colours, "pelto.cfg"), CFG_OK);
    const std::string whole = read_file(dir.file("pelto.cfg"));
    // With "/a" the first record is 1 + 3 + 8 + 6 + 2 = 20 bytes, with "/b" and "othernet" the
    // second is 21, then the end byte; each list holding one entry takes 50 bytes.
    const size_t domains = 1334, list1 = domains + 20 + 21 + 1;  // two records and the end
    ASSERT_EQ(whole.size(), list1 + 5 * 50);
    // Every length in the header and the lists; the main record in steps.
    for (size_t length = 0;
         length<whole.size(); length += length> 60 && length < domains - 90 ? 89 : 1) {
        SCOPED_TRACE(length);
        write_file(dir.file("pelto.cfg"), whole.substr(0, length));
        ConfigRecord back{};
        uint8_t back_colours[CFG_COLOURS] = {};
        // Every shorter file is damaged, and back keeps no domains and no system list, so nothing
        // is handed out half read.
        ASSERT_EQ(cfg_read(&back, back_colours, "pelto.cfg"), CFG_ERR_DAMAGED);
        EXPECT_EQ(back.domains, nullptr);
        EXPECT_EQ(back.system, nullptr);
    }
    // Each cut lands in a known part: domains + 23 is 3 bytes into the second domain record, list1
    // + 50 is exactly the start of the second list, and list1 + 249 leaves out only the last
    // list's end byte.
    const struct {
        size_t length;
        const char* reason;
    } where[] = {
        {0, "empty file"},
        {1, "cut short in the version mark"},
        {30, "cut short in the colour record"},
        {54, "cut short in the main record"},
        {domains, "cut short in the domain list"},
        {domains + 20 + 3, "cut short in domain record 2"},
        {list1 + 10, "cut short in the list of system addresses"},
        {list1 + 50, "cut short in the list of forward netmail to"},
        {list1 + 4 * 50 + 49, "cut short in the list of forward files from"},
    };
    for (const auto& w : where) {
        SCOPED_TRACE(w.reason);
        write_file(dir.file("pelto.cfg"), whole.substr(0, w.length));
        ConfigRecord back{};
        uint8_t back_colours[CFG_COLOURS] = {};
        EXPECT_EQ(cfg_read(&back, back_colours, "pelto.cfg"), CFG_ERR_DAMAGED);
        EXPECT_STREQ(cfg_read_reason(), w.reason);
    }

    // A list marker the writer never writes.
    std::string damaged = whole;
    // The marker of the third list, forward netmail from; the reason names the byte, its offset
    // and the list.
    damaged[list1 + 2 * 50] = 7;
    write_file(dir.file("pelto.cfg"), damaged);
    ConfigRecord back{};
    uint8_t back_colours[CFG_COLOURS] = {};
    EXPECT_EQ(cfg_read(&back, back_colours, "pelto.cfg"), CFG_ERR_DAMAGED);
    EXPECT_EQ(std::string(cfg_read_reason()), "damaged: byte 7 at offset " +
                                                  std::to_string(list1 + 100) +
                                                  " in the list of forward netmail from");
    // Rewritten whole, the file reads again, so the damaged reads before leave nothing that stops
    // a good one.
    write_file(dir.file("pelto.cfg"), whole);
    ASSERT_EQ(cfg_read(&back, back_colours, "pelto.cfg"), CFG_OK);
    cfg_free(&back);
}

TEST_F(ConfigFile, LongDomainStringsAreCutToTheirFields) {
    // Hand-made record: a name of 12 characters and a base of 11.
    std::string b = std::string("\x01\x0a", 2) + std::string(52, '\0') + std::string(1280, '\0');
    // 31 bytes: marker, "/out\0", a 12-letter name, "NODELISTX\0" and zone 3 in two bytes; then
    // the domain list's end and five empty list ends.
    b += std::string("\x01/out\0abcdefghijkl\0NODELISTX\0\x03\x00", 31) + std::string(6, '\0');
    write_file(dir.file("pelto.cfg"), b);
    ConfigRecord back{};
    uint8_t back_colours[CFG_COLOURS];
    ASSERT_EQ(cfg_read(&back, back_colours, "pelto.cfg"), CFG_OK);
    ASSERT_NE(back.domains, nullptr);
    // The name keeps its first nine characters and the base its first eight.
    EXPECT_STREQ(back.domains->name, "abcdefghi");
    EXPECT_STREQ(back.domains->nodelist, "NODELIST");
    EXPECT_EQ(back.domains->zone, 3);
    cfg_free(&back);
}

TEST_F(ConfigFile, FailedSaveKeepsTheOldFile) {
    strcpy(config.operator_name, "Old Name");
    ASSERT_EQ(cfg_write(&config, colours, "pelto.cfg"), CFG_OK);
    std::string before = read_file(dir.file("pelto.cfg"));
    strcpy(config.operator_name, "New Name");
    // The writer needs far more than 100 bytes, so the limit cuts it short; it reports
    // CFG_ERR_OPEN, and the old file must stay byte for byte as the only file.
    fs_test_set_write_budget(100);  // the disk fills in the middle of the main record
    EXPECT_EQ(cfg_write(&config, colours, "pelto.cfg"), CFG_ERR_OPEN);
    fs_test_set_write_budget(-1);
    EXPECT_EQ(read_file(dir.file("pelto.cfg")), before);
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"pelto.cfg"});  // no temporary left
}

TEST_F(ConfigFile, SaveReplacesANameInAnotherCase) {
    write_file(dir.file("PELTO.CFG"), "old");
    ASSERT_EQ(cfg_write(&config, colours, "pelto.cfg"), CFG_OK);
    // The save writes under the existing upper-case name instead of adding a second file, at the
    // size of an empty configuration.
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"PELTO.CFG"});
    EXPECT_EQ(read_file(dir.file("PELTO.CFG")).size(), 2u + 52 + 1280 + 6);
}

}  // namespace
