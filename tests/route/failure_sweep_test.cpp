// Each route command with a failed write, flush, rename or create at every
// point: no packed message and no flow line is lost, cut or doubled, what
// was not done is logged as a failure with its reason, and the next run
// finishes the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "route_fixture.h"
#include "support/failure_sweep.h"
#include "support/ftn_files.h"

namespace {

namespace stdfs = std::filesystem;

// A packed message whose text is `text` (fields as a packer writes them).
std::string packed(const std::string& text) {
    // Each word is written low byte first, so 250 becomes the bytes 0xFA then 0x00.
    std::string m("\x02\x00", 2);
    for (int word : {1, 100, 250, 250, 0, 0}) {
        m.push_back(static_cast<char>(word & 0xFF));
        m.push_back(static_cast<char>(word >> 8));
    }
    // The 19-character date string is stored with its closing NUL.
    m += std::string("02 Jan 96  09:00:00", 19) + '\0';
    // Four NUL-terminated strings follow the date, and `text` is the last of them. content() and
    // check() match messages by this text.
    m += std::string("Bob") + '\0' + "Ann" + '\0' + "Hello" + '\0' + text + '\0';
    return m;
}

// Every file of the two outbounds with its bytes.
std::map<std::string, std::string> snapshot(const std::vector<std::string>& roots) {
    std::map<std::string, std::string> files;
    for (const std::string& root : roots) files.merge(sweep_files(root));
    return files;
}

// The snapshot with the order of messages in a packet and of lines in a
// flow file left out: a run that finishes a job another run began may merge
// in another order.
std::map<std::string, std::string> content(const std::map<std::string, std::string>& files) {
    // Each file becomes a sorted list of parts joined into one string, so two runs compare equal
    // when only the order of messages or lines differs.
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : files) {
        std::vector<std::string> parts;
        MailPacket packet;
        if (sweep_is_packet(path) && parse_packet(bytes, packet)) {
            for (const PackedMessage& m : packet.messages) parts.push_back(m.text);
            // The leading 58 bytes are kept as one more part, so a change there still shows in the
            // comparison while the message order does not.
            parts.push_back(bytes.substr(0, 58));
        } else {
            size_t start = 0;
            for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
                parts.push_back(bytes.substr(start, end - start));
            // The tail after the last '\n' is kept too. For "/f/a\n^/f/b\n" the parts are "/f/a",
            // "^/f/b" and "", and a line cut short shows up as a non-empty tail.
            parts.push_back(bytes.substr(start));
        }
        std::sort(parts.begin(), parts.end());
        std::string joined;
        // The 0x1F separator keeps different splits, such as "ab"+"c" and "a"+"bc", from joining
        // into the same string.
        for (const std::string& part : parts) joined += part + '\x1F';
        out[path] = joined;
    }
    return out;
}

struct RouteCase {
    const char* what;
    // True selects the AdeptXBBS layout, whose files go under `adept` instead of `out`.
    bool adept;
    std::map<std::string, std::string> files;  // by name in the outbound of the layout
    const char* command;
    std::vector<std::string> tokens;  // packed messages that must stay exactly once
    std::vector<std::string> lines;   // flow lines that must stay exactly once
    std::string added;                // a line the command adds ("" for none)
    // FILE-ATTACH sets this to false, so the rerun step skips it.
    bool rerun;                       // a second run must finish the job
};

class RouteSweep : public RouteTest {
  protected:
    std::string take_log() { return PeltoTest::take_log(dir.file("pelto.log")); }
};

TEST_F(RouteSweep, EveryRouteCommand) {
    // The first packet holds two messages, so check() counts each one on its own and a run that
    // moves only one of them is caught.
    const std::string p100 = test_packet(2, 250, 100, 0, packed("Mail A") + packed("Mail B"));
    const std::string p101 = test_packet(2, 250, 101, 0, packed("Mail C"));
    const std::string via = test_packet(2, 250, 1, 0, packed("Mail D"));
    const std::vector<RouteCase> cases = {
        {"ROUTE-VIA into the via node's packet",
         false,
         {{"00FA0064.OUT", p100}, {"00FA0065.OUT", p101}, {"00FA0001.CUT", via}},
         "ROUTE-VIA Crash 2:250/1 2:250/100 2:250/101",
         {"Mail A", "Mail B", "Mail C", "Mail D"},
         {},
         "",
         true},
        {"ROUTE-VIA readdressing",
         false,
         {{"00FA0064.OUT", p100}},
         "ROUTE-VIA Normal 2:250/1 2:250/100",
         {"Mail A", "Mail B"},
         {},
         "",
         true},
        {"ROUTE-FILES",
         false,
         {{"00FA0064.FLO", "/f/a\n^/f/b\n"},
          {"00FA0065.FLO", "/f/c\n"},
          {"00FA0001.CLO", "/f/d\n"}},
         "ROUTE-FILES Crash 2:250/1 2:250/100 2:250/101",
         {},
         {"/f/a", "^/f/b", "/f/c", "/f/d"},
         "",
         true},
        {"FILE-ATTACH",
         false,
         {{"00FA0064.CLO", "/f/a\n"}},
         "FILE-ATTACH Crash /f/news.txt 2:250/100 2:250/101",
         {},
         {"/f/a"},
         "/f/news.txt",
         false},
        {"POLL",
         false,
         {{"00FA0065.OUT", p101}},
         "POLL Crash 2:250/100 2:250/101 2:250/102",
         {"Mail C"},
         {},
         "",
         true},
        {"CHANGE",
         false,
         {{"00FA0064.HUT", p100},
          {"00FA0064.HLO", "/f/a\n"},
          {"00FA0064.CUT", via},
          {"00FA0065.HLO", "/f/c\n"}},
         "CHANGE Hold Crash 2:250/100 2:250/101",
         {"Mail A", "Mail B", "Mail D"},
         {"/f/a", "/f/c"},
         "",
         true},
        {"ROUTE-VIA in the AdeptXBBS layout",
         true,
         {{"P.2.250.100.0.fidonet", p100},
          {"N.2.250.100.0.fidonet", ""},
          {"P.2.250.101.0.fidonet", p101},
          {"N.2.250.101.0.fidonet", ""}},
         "ROUTE-VIA Crash 2:250/1 2:250/100 2:250/101",
         {"Mail A", "Mail B", "Mail C"},
         {},
         "",
         true},
        {"CHANGE in the AdeptXBBS layout",
         true,
         {{"H.2.250.100.0.fidonet", "/f/a\n"}, {"C.2.250.100.0.fidonet", "/f/c\n"}},
         "CHANGE Hold Crash 2:250/100",
         {},
         {"/f/a", "/f/c"},
         "",
         true},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.what);
        config.adept = c.adept ? 1 : 0;
        const std::string& root = c.adept ? adept : out;
        // The command sits in a GLOBAL section, which runs when no timed section applies.
        const std::string route = std::string("GLOBAL\n") + c.command + "\n";
        std::map<std::string, std::string> clean;
        std::string log;
        // Both outbounds are emptied on every point because snapshot() reads both, and a file left
        // over from an earlier point or case would count twice.
        auto prepare = [&] {
            sweep_reset_dir(out);
            sweep_reset_dir(adept);
            for (const auto& [name, bytes] : c.files) write_file(root + "/" + name, bytes);
            // The failure count is reset here so that routelog_failures() in check() covers only
            // this run.
            routelog_reset();
            take_log();
        };
        auto run = [&] { RouteTest::run(route); };
        auto check = [&](const SweepPoint& p) {
            log = take_log();
            const auto files = snapshot({out, adept});
            const auto now = content(files);
            // Packed messages and flow lines are counted across every file, so a copy left behind
            // in the old file as well as the new one shows as 2.
            std::map<std::string, int> seen;
            int added = 0;
            for (const auto& [path, bytes] : files) {
                if (sweep_is_packet(path)) {
                    MailPacket packet;
                    EXPECT_TRUE(parse_packet(bytes, packet)) << path << " is not a whole packet";
                    for (const PackedMessage& m : packet.messages) seen[m.text]++;
                    continue;
                }
                EXPECT_TRUE(bytes.empty() || bytes.ends_with("\n"))
                    << path << " ends inside a line";
                size_t start = 0;
                for (size_t end; (end = bytes.find('\n', start)) != std::string::npos;
                     start = end + 1) {
                    std::string line = bytes.substr(start, end - start);
                    // The attached file's line is counted apart from the others, since FILE-ATTACH
                    // adds it once for each of its two addresses.
                    if (!c.added.empty() && line == c.added)
                        ++added;
                    else
                        seen[line]++;
                }
            }
            // A lost item gives 0 and a doubled one gives 2, so both fail here.
            for (const std::string& t : c.tokens) EXPECT_EQ(seen[t], 1) << "packed message " << t;
            for (const std::string& l : c.lines) EXPECT_EQ(seen[l], 1) << "flow line " << l;
            // At most two lines are allowed, one for 2:250/100 and one for 2:250/101. A failed
            // point may have written fewer.
            EXPECT_LE(added, 2) << "the attached file's line";
            if (c.adept) {
                // The mailer sends an AdeptXBBS packet only with a flow file beside it.
                for (const auto& [path, bytes] : now) {
                    // For example, P.2.250.100.0.fidonet must have N.2.250.100.0.fidonet, C...,
                    // H... or D... beside it.
                    std::string name = stdfs::path(path).filename().string();
                    if (!name.starts_with("P.")) continue;
                    bool flagged = false;
                    for (char f : {'N', 'C', 'H', 'D'})
                        flagged = flagged || now.count(adept + "/" + f + name.substr(1)) > 0;
                    EXPECT_TRUE(flagged) << name << " has no flow file: its mail waits unseen";
                }
            }
            // Point 0 is the reference: its content becomes `clean` and it must report no failure.
            // Every later point is compared against `clean`.
            if (p.n == 0) {
                clean = now;
                EXPECT_EQ(routelog_failures(), 0) << log;
                return;
            }
            // If the outbound differs from the reference, the run must have counted a failure and
            // logged "Unable to " together with one of the two errno texts. If the outbound
            // matches, a reported failure is wrong.
            if (now != clean) {
                EXPECT_GT(routelog_failures(), 0) << "not done, but no failure reported\n" << log;
                EXPECT_TRUE(sweep_contains(log, "Unable to ") &&
                            (sweep_contains(log, "No space left on device") ||
                             sweep_contains(log, "Input/output error")))
                    << log;
            } else {
                EXPECT_EQ(routelog_failures(), 0) << "done, but reported as failed\n" << log;
            }
        };
        failure_sweep(
            {.prepare = prepare, .run = run, .check = check, .rerun = [&](const SweepPoint& p) {
                 if (!c.rerun) return;
                 // The count is reset again so that the second run's check sees only its own
                 // failures.
                 routelog_reset();
                 run();
                 check(p);
                 // The second run must reach the same order-free content as the reference run, so
                 // whatever the failed point left undone is now done.
                 EXPECT_EQ(content(snapshot({out, adept})), clean)
                     << "the next run did not finish the job";
             }});
    }
}

}  // namespace
