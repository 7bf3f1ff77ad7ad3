// plv7 on nodelists as sysops receive them: the distribution form with its
// CRC line, the newest of several NODELIST.nnn, and input that is no
// nodelist at all (NUL bytes, a base path naming a directory).
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "nodelist_fixture.h"

namespace {

// Starts from 0 and folds each byte through v7_crc16 as an unsigned value. This is the sum that
// plv7 must compute over the same bytes for the first line's CRC to match.
uint16_t crc_of(const std::string& bytes) {
    uint16_t crc = 0;
    for (char c : bytes) crc = v7_crc16(crc, static_cast<uint8_t>(c));
    return crc;
}

// A weekly list in the distribution form: CRLF lines, comment lines, a
// region numbered like its zone, IBN/INA flags, Pvt, Hold and Down nodes,
// the CRC of everything after the first line, and ^Z at the end.
std::string distribution_nodelist(const char* date = "Friday, August 21, 2026", int day = 233) {
    // The body is everything after the first line, and it is the only part the CRC covers. The ^Z
    // appended at the end falls outside it too.
    const std::string body =
        ";S Othernet nodelist\r\n"
        ";U Unpublished numbers are listed as -Unpublished-\r\n"
        ";\r\n"
        "Zone,1337,Othernet_Zone,World,Zone_Coord,-Unpublished-,300,CM,IBN:zone.example.org\r\n"
        "Region,1337,Othernet_Region,World,Region_Coord,-Unpublished-,300,CM\r\n"
        "Host,1,Net_One,Helsinki,Net_Coord,-Unpublished-,300,CM,INA:net1.example.org,IBN:24555\r\n"
        ",1,First_BBS,Espoo,Anna_Virtanen,358-9-123456,33600,CM,V34,IBN,ITN:2323\r\n"
        "Pvt,2,Private_Point,Vantaa,Pekka_Private,-Unpublished-,300,IBN:pvt.example.org\r\n"
        "Hold,3,Held_System,Turku,Olli_Hold,358-2-111,9600\r\n"
        "Down,4,Down_System,Oulu,Matti_Down,358-8-222,9600\r\n"
        ",5,Last_BBS,Tampere,Liisa_Last,358-3-333,33600,V34\r\n";
    // The first line is built last because it carries the body's CRC, printed as five digits with
    // leading zeros, next to a three-digit day number.
    char first[160];
    snprintf(first, sizeof first, ";A Othernet Nodelist for %s -- Day number %03d : %05u\r\n", date,
             day, static_cast<unsigned>(crc_of(body)));
    return first + body + "\x1a";
}

// The Boss line names the node that the following Point lines belong to, so point 1 here is
// 1337:1/1.1.
const char kPoints[] =
    "Boss,1337:1/1\r\nPoint,1,Home_Point,Espoo,Anna_Point,-Unpublished-,9600\r\n";

class Plv7Test : public NodelistTest {
  protected:
    void SetUp() override {
        NodelistTest::SetUp();
        // Every test here compiles into the OTHER base, and lookups find it through this domain
        // for zone 1337.
        add_domain("othernet", "OTHER", 1337);
    }
    ProcessResult plv7(std::vector<std::string> args) {
        return run_program(program_path("plv7"), args, dir.path);
    }
    // Joins the data and index files with a separator, so one comparison shows whether either file
    // changed.
    std::string files() {
        return read_file(base("OTHER") + ".dat") + "|" + read_file(base("OTHER") + ".NDX");
    }
};

TEST_F(Plv7Test, DistributionNodelistCompilesAndACutCopyIsRefusedUnlessForced) {
    write_file(dir.file("NODELIST.233"), distribution_nodelist());
    write_file(dir.file("POINTS.TXT"), kPoints);
    ProcessResult r = plv7({"NODELIST.233", "POINTS.TXT", base("OTHER")});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Region 1337 has the number of its zone"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("7 nodes and 1 point written"), std::string::npos) << r.out;
    LookupResult zone = lookup(address_of(1337, 1337, 0));
    // The region shares the zone's number, and the lookup of 1337:1337/0 still returns the Zone
    // line's record. Underscores in the nodelist come back as spaces.
    EXPECT_STREQ(zone.system, "Othernet Zone") << "the Zone line's record stands";
    LookupResult pvt = lookup(address_of(1337, 1, 2));
    EXPECT_STREQ(pvt.system, "Private Point");
    EXPECT_STREQ(pvt.phone, "-Unpublished-");
    EXPECT_EQ(lookup(address_of(1337, 1, 4)).found, 1);
    EXPECT_STREQ(lookup(address_of(1337, 1, 1, 1)).system, "Home Point");
    const std::string good = files();

    // A download cut short: the CRC does not match, the last good files stay.
    const std::string full = distribution_nodelist();
    // body_at is the first byte after the first line's LF, where the CRC starts.
    const size_t body_at = full.find('\n') + 1;
    // Dropping the last 40 bytes removes the ^Z and the end of the last node's line, so the last
    // line is incomplete and the CRC no longer matches.
    const std::string cut = full.substr(0, full.size() - 40);
    write_file(dir.file("NODELIST.233"), cut);
    r = plv7({"NODELIST.233", "POINTS.TXT", base("OTHER")});
    EXPECT_EQ(r.exit_code, 2);
    char expected[120];
    snprintf(expected, sizeof expected,
             "CRC mismatch: the first line gives %05u, the file has %05u",
             static_cast<unsigned>(crc_of(full.substr(body_at, full.size() - body_at - 1))),
             static_cast<unsigned>(crc_of(cut.substr(body_at))));
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(files(), good);

    // With -f and without the points file, the cut list is compiled even though its CRC does not
    // match.
    r = plv7({"-f", "NODELIST.233", base("OTHER")});
    EXPECT_NE(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("compiled anyway (-f)"), std::string::npos) << r.err;
    EXPECT_NE(files(), good);
    // Lookups check the files for a change once a second, so the clock moves on before looking at
    // what plv7 just wrote.
    next_second();
    EXPECT_EQ(lookup(address_of(1337, 1, 1)).found, 1);
    EXPECT_EQ(lookup(address_of(1337, 1, 5)).found, 0) << "the cut line is gone";
}

TEST_F(Plv7Test, NameWithoutExtensionTakesTheNewestList) {
    struct List {
        const char* name;
        const char* date;  // of the first line; null: no date there
        long age_days;     // modification time
    };
    struct Case {
        const char* what;
        std::vector<List> lists;
        const char* chosen;
    };
    // In the first case the newest by date, nodelist.002 (in lower case), wins over NODELIST.360,
    // which has the newest modification time. Without dates in the first line, the list with the
    // youngest modification time wins whatever its number.
    const Case cases[] = {
        {"by the first line's date, across the turn of the year",
         {{"NODELIST.351", "Friday, December 17, 2027", 30},
          {"nodelist.002", "Friday, January 7, 2028", 20},
          {"NODELIST.360", "Friday, December 31, 2027", 1}},
         "nodelist.002"},
        {"by modification time without a date",
         {{"NODELIST.100", nullptr, 14},
          {"NODELIST.107", nullptr, 7},
          {"NODELIST.093", nullptr, 1}},
         "NODELIST.093"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir lists;
        const time_t now = time(nullptr);
        for (const List& l : c.lists) {
            write_file(lists.file(l.name), l.date
                                               ? distribution_nodelist(l.date)
                                               : std::string("Zone,1337,Zone,World,Zc,1,300\r\n"));
            utimbuf t{now - l.age_days * 86400, now - l.age_days * 86400};
            ASSERT_EQ(utime(lists.file(l.name).c_str(), &t), 0);
        }
        // Z33 is no day number, so this file is not counted among the three candidates.
        write_file(lists.file("NODELIST.Z33"), "not a day number");
        ProcessResult r = plv7({lists.file("NODELIST"), base("OTHER")});
        // Exit 0 or 1 passes; only 2 counts as a failure here.
        EXPECT_LT(r.exit_code, 2) << r.err;
        EXPECT_NE(r.out.find("plv7: compiling " + lists.file(c.chosen) + ", the newest of 3"),
                  std::string::npos)
            << r.out;
    }
    // The test directory holds no NODELIST and no numbered NODELIST.nnn, so plv7 has nothing to
    // choose.
    ProcessResult r = plv7({dir.file("NODELIST"), base("OTHER")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("nor any"), std::string::npos) << r.err;
}

TEST_F(Plv7Test, InputThatIsNoNodelistAndBasesThatAreDirectoriesAreRefused) {
    write_file(dir.file("NODELIST.233"), distribution_nodelist());
    ASSERT_EQ(plv7({"NODELIST.233", base("OTHER")}).exit_code, 0);
    const std::string good = files();
    make_dir(dir.file("sub"));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"BINARY.233", base("OTHER")}, "BINARY.233 line 2: NUL byte, not a text nodelist"},
        {{"/dev/zero", base("OTHER")}, "/dev/zero line 1: NUL byte"},
        {{"NODELIST.233", dir.file("sub") + "/"}, "BASE must name the files, not a directory"},
        {{"NODELIST.233", dir.file("sub")}, "BASE must name the files, not a directory"},
    };
    write_file(dir.file("BINARY.233"),
               std::string("Zone,1337,Z,W,Op,1,300\r\nPK\x03\x04", 28) + std::string(8, '\0'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ProcessResult r = plv7(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Every refused run leaves the compiled files as they were and creates nothing inside sub.
        EXPECT_EQ(files(), good);
        EXPECT_EQ(list_dir(dir.file("sub")).size(), 0u);
    }
}

}  // namespace
