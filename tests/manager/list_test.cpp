// `pelto list` run as a process: the sample system's outbound as text and
// as JSON (read back with a strict reader and checked against the files
// themselves), the files a flow file still sends, an outbound of thousands
// of files, text in the PC code page, and every way it can fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/config.h"
#include "manager/json_reader.h"
#include "support/test_support.h"

namespace {

namespace stdfs = std::filesystem;

// Joins `name` onto the source tree given by PELTO_SOURCE_DIR, where the example configuration and
// nodelists live.
std::string source(const std::string& name) { return std::string(PELTO_SOURCE_DIR) + "/" + name; }

// Splits on '\n'. A final line without a line feed still counts, a final line feed adds no empty
// line, and any '\r' stays in the line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The array of `pelto list --json`, every element an object.
std::vector<JsonValue> parse_list(const std::string& out) {
    JsonValue doc;
    std::string error;
    EXPECT_TRUE(json_parse(out, doc, error)) << error << "\n" << out.substr(0, 2000);
    EXPECT_EQ(doc.type, JsonValue::ARRAY);
    for (const JsonValue& item : doc.items) EXPECT_EQ(item.type, JsonValue::OBJECT);
    return doc.items;
}

// A missing or non-string member records a failure naming the key and yields "", so the test can
// go on.
std::string str(const JsonValue& o, const char* key) {
    const JsonValue* v = o.get(key);
    EXPECT_TRUE(v && v->type == JsonValue::STRING) << key;
    return v && v->type == JsonValue::STRING ? v->text : "";
}

// A missing or non-number member records a failure and yields -1.
double num(const JsonValue& o, const char* key) {
    const JsonValue* v = o.get(key);
    EXPECT_TRUE(v && v->type == JsonValue::NUMBER) << key;
    return v && v->type == JsonValue::NUMBER ? v->number : -1;
}

// A missing key is a failure. A member present with any other type simply yields false.
bool is_null(const JsonValue& o, const char* key) {
    const JsonValue* v = o.get(key);
    EXPECT_TRUE(v != nullptr) << key;
    return v && v->type == JsonValue::NUL;
}

// A configured system in a temporary directory, for the cases the sample
// system does not hold.
struct System {
    TempDir dir;
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS];
    // Builds the configuration in memory: defaults, three directories, one fidonet domain over
    // `outbound`, and main address 2:250/100. Nothing is on disk until `save`. The outbound name
    // can be changed to test unusual directory names.
    explicit System(const std::string& outbound = "outbound") {
        cfg_set_defaults(&config, colours);
        strcpy(config.matrix_dir, dir.file("netmail").c_str());
        strcpy(config.nodelist_dir, dir.file("nodelist").c_str());
        strcpy(config.adept_outbound, dir.file("adept").c_str());
        for (const char* d : {"netmail", "nodelist", "adept"}) make_dir(dir.file(d));
        make_dir(dir.file(outbound));
        cfg_add_domain(&config, dir.file(outbound).c_str(), "fidonet", "NODEX", 2);
        FtnAddress main_address = ftn_address(2, 250, 100, 0, "fidonet");
        alist_add(config.system, &main_address, 0);
    }
    ~System() { cfg_free(&config); }
    // Tests that need "no configuration" just skip this call.
    void save() { ASSERT_EQ(cfg_write(&config, colours, dir.file("pelto.cfg").c_str()), CFG_OK); }
    // Runs `pelto list`, or `pelto list --json`, with the system directory as its working place
    // and `timeout_s` as its limit.
    ProcessResult list(bool json, int timeout_s = 60) {
        return run_program(
            program_path("pelto"),
            json ? std::vector<std::string>{"list", "--json"} : std::vector<std::string>{"list"},
            dir.path, "", timeout_s);
    }
};

// The sample system of `make demo` before its route file ran: the netmail
// of examples/netmail.txt packed by `pelto matrix`.
struct SampleSystem {
    TempDir dir;
    // Creates the directories, converts the example configuration, compiles two nodelists, writes
    // the sample files and messages, and then packs them with `pelto matrix`. The test accepts
    // exit code 0 or 4 from that last step.
    SampleSystem() {
        for (const char* d : {"netmail", "nodelist", "outbound", "outbound.001", "othernet.015",
                              "files", "outbound/00FA00C8.PNT"})
            make_dir(dir.file(d));
        run({program_path("mkconfig"), source("examples/pelto.conf"), dir.file("pelto.cfg")});
        run({program_path("plv7"), source("examples/nodelist/NODELIST.350"),
             source("examples/nodelist/POINTS.TXT"), dir.file("nodelist/NODEX")});
        run({program_path("plv7"), source("examples/nodelist/OTHERNET.350"),
             dir.file("nodelist/OTHERNET")});
        for (const char* f : {"NODEDIFF.A50", "NEWS.TXT", "INFO.TXT", "RULES.TXT", "TRANSIT.ZIP",
                              "BIGFILE.ZIP", "0000FFFF.MO0", "FILES.BBS"})
            write_file(dir.file(std::string("files/") + f),
                       std::string("Sample file ") + f + "\r\n");
        run({program_path("mkmsg"), source("examples/netmail.txt"), dir.file("netmail")});
        ProcessResult r = run_program(program_path("pelto"), {"matrix"}, dir.path);
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 4) << r.out;
    }
    void run(const std::vector<std::string>& command) {
        // Runs each helper program with the system directory and accepts an exit code of 0 or 1.
        ProcessResult r = run_program(command[0], {command.begin() + 1, command.end()}, dir.path);
        EXPECT_LE(r.exit_code, 1) << command[0] << "\n" << r.out << r.err;
    }
    ProcessResult pelto(const std::vector<std::string>& args) {
        return run_program(program_path("pelto"), args, dir.path);
    }
};

// What the BinkleyTerm name of an outbound file says, read independently of
// the scan: kind and flavour from the extension, the address from the
// directories and the hexadecimal name.
struct NameFacts {
    std::string kind, flavour, address;
};
bool facts_of(const std::string& relative, NameFacts& out) {
    static const std::map<std::string, std::pair<const char*, const char*>> kExt = {
        {"OUT", {"mail", "normal"}},  {"CUT", {"mail", "crash"}},  {"HUT", {"mail", "hold"}},
        {"DUT", {"mail", "direct"}},  {"NUT", {"mail", "ignore"}}, {"FLO", {"files", "normal"}},
        {"CLO", {"files", "crash"}},  {"HLO", {"files", "hold"}},  {"DLO", {"files", "direct"}},
        {"NLO", {"files", "ignore"}}, {"REQ", {"request", ""}},
    };
    stdfs::path p(relative);
    std::string ext = p.extension().string();
    if (ext.empty()) return false;
    ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (ext.rfind("$$", 0) == 0) {
        out.kind = "progress";
        out.flavour = "";
    } else if (kExt.count(ext)) {
        out.kind = kExt.at(ext).first;
        out.flavour = kExt.at(ext).second;
    } else {
        return false;
    }
    std::string root = p.begin()->string();
    const char* zone_domain = root == "outbound"       ? "2:%d/%d%s@fidonet"
                              : root == "outbound.001" ? "1:%d/%d%s@fidonet"
                                                       : "21:%d/%d%s@othernet";
    std::string stem = p.stem().string();
    std::string parent = p.parent_path().filename().string();
    unsigned net, node, point = 0;
    // Under a 12-character ".pnt" directory, that directory's name gives net and node, and the
    // last four hex digits of the stem give the point. Example: 00FA00C8.PNT/00000001.OUT becomes
    // 2:250/200.1@fidonet.
    if (parent.size() == 12 && lower(parent).substr(8) == ".pnt") {
        net = static_cast<unsigned>(std::stoul(parent.substr(0, 4), nullptr, 16));
        node = static_cast<unsigned>(std::stoul(parent.substr(4, 4), nullptr, 16));
        point = static_cast<unsigned>(std::stoul(stem.substr(4), nullptr, 16));
    } else {
        net = static_cast<unsigned>(std::stoul(stem.substr(0, 4), nullptr, 16));
        node = static_cast<unsigned>(std::stoul(stem.substr(4), nullptr, 16));
    }
    char text[80];
    snprintf(text, sizeof text, zone_domain, net, node,
             point ? ("." + std::to_string(point)).c_str() : "");
    out.address = text;
    return true;
}

// Every file under the outbound directories, relative to the system, with
// its size and modification time: what a run must leave as it found it.
std::map<std::string, std::pair<uintmax_t, time_t>> outbound_files(const std::string& system) {
    // Walks all three outbound roots; a path that cannot be stat'ed is skipped.
    std::map<std::string, std::pair<uintmax_t, time_t>> out;
    for (const char* root : {"outbound", "outbound.001", "othernet.015"}) {
        for (const auto& e : stdfs::recursive_directory_iterator(system + "/" + root)) {
            struct stat st;
            if (stat(e.path().c_str(), &st) != 0) continue;
            std::string relative = stdfs::relative(e.path(), system).string();
            // Directories are recorded with size 0 but with their time, so creating a file in one
            // or removing it also counts as a change.
            out[relative] = {S_ISDIR(st.st_mode) ? 0 : static_cast<uintmax_t>(st.st_size),
                             st.st_mtime};
        }
    }
    return out;
}

// Formats a time in UTC as the ISO form the JSON "modified" member is compared with.
std::string iso(time_t when) {
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", gmtime(&when));
    return text;
}

}  // namespace

TEST(JsonReader, RefusesWhatIsNotOneValidDocument) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    } cases[] = {
        {"array of objects", "[\n{\"a\": 1, \"b\": null},\n{\"c\": \"\xC3\xA4\\\"\"}\n]\n", true},
        {"two documents", "{\"a\": 1}\n{\"a\": 2}\n", false},
        {"trailing comma", "[1, 2,]", false},
        {"CP437 byte, not UTF-8", "[\"\x84\"]", false},
        {"overlong UTF-8", "[\"\xC0\xAF\"]", false},
        {"raw line feed in a string", "[\"a\nb\"]", false},
        {"bad escape", "[\"\\x41\"]", false},
        {"cut document", "[{\"a\": 1}", false},
    };
    // Each text is parsed on its own. The reader's message is shown only when the verdict differs
    // from `valid`.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue v;
        std::string error;
        EXPECT_EQ(json_parse(c.text, v, error), c.valid) << error;
    }
}

TEST(PeltoList, SampleSystemAsTextAndJsonMatchesTheOutboundAndChangesNothing) {
    SampleSystem s;
    // A mailer's live busy flag (this test's own process) must not hold the
    // list up: it never waits for one.
    write_file(s.dir.file("outbound/00FA0001.BSY"), std::to_string(getpid()));
    // The sizes and times are taken before either run. Both runs must leave them exactly as they
    // were.
    auto before = outbound_files(s.dir.path);

    ProcessResult json = s.pelto({"list", "--json"});
    // The command word is given in capitals here, and the test expects it to succeed just as
    // "list" does.
    ProcessResult text = s.pelto({"LIST"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(outbound_files(s.dir.path), before) << "list changed the outbound";
    // Read after both runs, so a file's true age can only be at most `now` minus its modification
    // time.
    time_t now = time(nullptr);

    // Every file the outbound naming produces is listed once, as its name
    // says, with its size and time; nothing else is.
    std::vector<JsonValue> entries = parse_list(json.out);
    // The expected set holds only the names `facts_of` recognises; flags, directories and other
    // files fall out of it.
    std::set<std::string> expected, listed;
    for (const auto& [path, size_time] : before) {
        NameFacts f;
        if (facts_of(path, f)) expected.insert(path);
    }
    ASSERT_GE(expected.size(), 15u);
    uint64_t total_size = 0, total_files = 0, total_file_bytes = 0;
    for (const JsonValue& e : entries) {
        std::string path = str(e, "path");
        SCOPED_TRACE(path);
        EXPECT_TRUE(listed.insert(path).second) << "listed twice";
        NameFacts f;
        ASSERT_TRUE(facts_of(path, f));
        EXPECT_EQ(str(e, "address"), f.address);
        // The address text must equal its parts joined together, with ".point" left out when the
        // point is 0.
        EXPECT_EQ(
            str(e, "address"),
            std::to_string(static_cast<int>(num(e, "zone"))) + ":" +
                std::to_string(static_cast<int>(num(e, "net"))) + "/" +
                std::to_string(static_cast<int>(num(e, "node"))) +
                (num(e, "point") ? "." + std::to_string(static_cast<int>(num(e, "point"))) : "") +
                "@" + str(e, "domain"));
        EXPECT_EQ(num(e, "size"), static_cast<double>(before[path].first));
        EXPECT_EQ(str(e, "modified"), iso(before[path].second));
        EXPECT_GE(num(e, "age"), 0);
        EXPECT_LE(num(e, "age"), static_cast<double>(now - before[path].second));
        // A request or a file in progress has no flavour, so JSON must give null there.
        if (f.flavour.empty())
            EXPECT_TRUE(is_null(e, "flavour"));
        else
            EXPECT_EQ(str(e, "flavour"), f.flavour);
        total_size += static_cast<uint64_t>(num(e, "size"));
        if (f.kind == "files") {
            // The sample's flow files name files that all exist.
            EXPECT_EQ(str(e, "kind"), num(e, "files") == 0 ? "poll" : "files");
            EXPECT_EQ(num(e, "missing"), 0);
            total_files += static_cast<uint64_t>(num(e, "files"));
            total_file_bytes += static_cast<uint64_t>(num(e, "file_bytes"));
        } else {
            EXPECT_EQ(str(e, "kind"), f.kind);
            EXPECT_TRUE(is_null(e, "files") && is_null(e, "file_bytes") && is_null(e, "missing"));
        }
    }
    // Equal sets mean that no recognised file was left out and nothing unrecognised was listed.
    EXPECT_EQ(listed, expected);
    EXPECT_GT(total_files, 0u);

    // Board names from the nodelist (its text form: "Alster_Hub"); an
    // address the nodelist lacks has none.
    std::map<std::string, std::string> boards = {{"2:250/1@fidonet", "alster hub"},
                                                 {"1:105/1@fidonet", "maple leaf bbs"},
                                                 {"2:250/200@fidonet", "harbour bbs"}};
    int checked = 0;
    for (const JsonValue& e : entries) {
        auto b = boards.find(str(e, "address"));
        if (b == boards.end()) continue;
        EXPECT_EQ(lower(str(e, "board")), b->second);
        ++checked;
    }
    // At least three entries must have matched one of the known addresses, so the board check
    // cannot pass by finding none.
    EXPECT_GE(checked, 3);

    // The text: a heading, one line per entry in the same order with the
    // same words, and a total line that adds them up.
    std::vector<std::string> lines = lines_of(text.out);
    // The heading, one line per entry, and the total line.
    ASSERT_EQ(lines.size(), entries.size() + 2) << text.out;
    EXPECT_EQ(lines[0].rfind("Address ", 0), 0u) << lines[0];
    for (size_t i = 0; i < entries.size(); ++i) {
        std::istringstream words(lines[i + 1]);
        std::string address;
        words >> address;
        EXPECT_EQ(address, str(entries[i], "address")) << lines[i + 1];
        // The first 25 columns hold the address and the next 34 the board. Kind, flavour and size
        // are read from the text after them, at byte 59.
        std::string rest = lines[i + 1].substr(25 + 34);
        std::istringstream columns(rest);
        std::string kind, flavour, size;
        columns >> kind >> flavour >> size;
        EXPECT_EQ(kind, str(entries[i], "kind")) << lines[i + 1];
        // A null flavour is printed as "-".
        EXPECT_EQ(flavour, is_null(entries[i], "flavour") ? "-" : str(entries[i], "flavour"));
        EXPECT_EQ(size, std::to_string(static_cast<uint64_t>(num(entries[i], "size"))));
    }
    EXPECT_EQ(lines.back(), "Total: " + std::to_string(entries.size()) + " entries, " +
                                std::to_string(total_size) + " bytes; " +
                                std::to_string(total_files) + " files to send, " +
                                std::to_string(total_file_bytes) + " bytes");

    // The command of the README: Python's JSON reader takes the output whole.
    if (run_program("/bin/sh", {"-c", "command -v python3"}, s.dir.path).exit_code == 0) {
        ProcessResult tool = run_program(
            "/bin/sh", {"-c", "'" + program_path("pelto") + "' list --json | python3 -m json.tool"},
            s.dir.path);
        EXPECT_EQ(tool.exit_code, 0) << tool.err;
        EXPECT_NE(tool.out.find("\"address\": \"2:250/1@fidonet\""), std::string::npos);
    }
}

TEST(PeltoList, FlowFilesCountTheFilesStillToSend) {
    struct Case {
        const char* name;
        bool adept;
        std::string lines;  // "F" stands for the directory of the sent files
        const char* kind;
        long files, file_bytes, missing;
    } cases[] = {
        {"plain, truncate and delete lines", false, "F/a\r\n#F/bb\n^F/ccc\n", "files", 3, 1 + 2 + 3,
         0},
        {"sent lines and blank lines skipped", false, "~F/a\n\nF/bb\n\r\n", "files", 1, 2, 0},
        {"a file that is gone", false, "F/a\nF/gone\n", "files", 2, 1, 1},
        {"last line without a line feed", false, "F/a\nF/ccc", "files", 2, 4, 0},
        {"empty: a poll", false, "", "poll", 0, 0, 0},
        {"only sent lines: a poll", false, "~F/a\n~F/bb\n", "poll", 0, 0, 0},
        {"AdeptXBBS: ~ truncates after sending", true, "~F/a\nF/bb\n", "files", 2, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System s;
        // Only the last case sets the AdeptXBBS flag. The flow file then goes into the adept
        // directory under its own naming.
        s.config.adept = c.adept ? 1 : 0;
        s.save();
        make_dir(s.dir.file("files"));
        write_file(s.dir.file("files/a"), "1");
        write_file(s.dir.file("files/bb"), "22");
        write_file(s.dir.file("files/ccc"), "333");
        std::string lines = c.lines;
        const std::string files_dir = s.dir.file("files") + "/";
        // After each replacement the search moves past the inserted directory, so an "F/" inside
        // the temporary path is never replaced again.
        for (size_t at = 0; (at = lines.find("F/", at)) != std::string::npos;
             at += files_dir.size())
            lines.replace(at, 2, files_dir);
        // Both names must come out as 2:250/1@fidonet with the crash flavour, as the checks below
        // expect. Example from the first case: a, bb and ccc are 3 files of 1 + 2 + 3 = 6 bytes.
        std::string flow =
            c.adept ? s.dir.file("adept/C.2.250.1.0.fidonet") : s.dir.file("outbound/00FA0001.CLO");
        write_file(flow, lines);
        ProcessResult r = s.list(true);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<JsonValue> entries = parse_list(r.out);
        ASSERT_EQ(entries.size(), 1u) << r.out;
        const JsonValue& e = entries[0];
        EXPECT_EQ(str(e, "address"), "2:250/1@fidonet");
        EXPECT_EQ(str(e, "kind"), c.kind);
        EXPECT_EQ(str(e, "flavour"), "crash");
        EXPECT_EQ(num(e, "files"), c.files);
        EXPECT_EQ(num(e, "file_bytes"), c.file_bytes);
        EXPECT_EQ(num(e, "missing"), c.missing);
        // No nodelist in this system: the board is unknown.
        EXPECT_TRUE(is_null(e, "board"));
        // Text form: a heading, the single entry, and the total line. Without a nodelist the board
        // appears as "Unknown".
        std::vector<std::string> text = lines_of(s.list(false).out);
        ASSERT_EQ(text.size(), 3u);
        EXPECT_NE(text[1].find("Unknown"), std::string::npos) << text[1];
        if (c.missing) {
            EXPECT_NE(text[1].find("(1 missing)"), std::string::npos) << text[1];
        }
    }
}

TEST(PeltoList, ThousandsOfFilesInAddressOrder) {
    System s;
    s.save();
    // 2,000 nodes of four nets, each with a packet and a flow file, and a
    // hundred points of one node: 4,100 entries.
    make_dir(s.dir.file("outbound/00FA0001.PNT"));
    // The file each .HLO names is 100 bytes, so every flow entry counts 1 file of 100 bytes.
    write_file(s.dir.file("attached"), std::string(100, 'x'));
    const std::string flow_line = s.dir.file("attached") + "\n";
    for (int i = 0; i < 2000; ++i) {
        char base[16];
        // Indexes 0 to 1999 spread over nets 250 to 253 (i % 4) and nodes 1 to 500 (1 + i / 4).
        // That gives 2,000 packets plus 2,000 flow files.
        snprintf(base, sizeof base, "%04X%04X", 250 + i % 4, 1 + i / 4);
        write_file(s.dir.file(std::string("outbound/") + base + ".OUT"), std::string(60, '\0'));
        write_file(s.dir.file(std::string("outbound/") + base + ".HLO"), flow_line);
    }
    for (int p = 1; p <= 100; ++p) {
        char name[64];
        // Points 1 to 100 of 2:250/1, each with a 60-byte crash packet.
        snprintf(name, sizeof name, "outbound/00FA0001.PNT/0000%04X.CUT", p);
        write_file(s.dir.file(name), std::string(60, '\0'));
    }
    // A longer limit of 120 seconds for the 4,100 entries.
    ProcessResult r = s.list(true, 120);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<JsonValue> entries = parse_list(r.out);
    ASSERT_EQ(entries.size(), 4100u);
    // Sorted by net, node and point. All entries share zone 2, and a packet and a flow file of the
    // same node have equal keys, which `<=` allows.
    auto key = [](const JsonValue& e) {
        return std::make_tuple(num(e, "net"), num(e, "node"), num(e, "point"));
    };
    for (size_t i = 1; i < entries.size(); ++i)
        ASSERT_LE(key(entries[i - 1]), key(entries[i])) << "entry " << i << " out of order";
    long flows = std::count_if(entries.begin(), entries.end(), [](const JsonValue& e) {
        const JsonValue* files = e.get("files");
        return files && files->type == JsonValue::NUMBER && files->number == 1 &&
               e.get("file_bytes")->number == 100;
    });
    EXPECT_EQ(flows, 2000);

    ProcessResult text = s.list(false, 120);
    ASSERT_EQ(text.exit_code, 0);
    std::vector<std::string> lines = lines_of(text.out);
    ASSERT_EQ(lines.size(), 4102u);
    // 60 bytes × 2,100 packets plus 2,000 flow files of `flow_line.size()` bytes each. The files
    // to send are 2,000 × 100 = 200,000 bytes.
    EXPECT_EQ(lines.back(), "Total: 4100 entries, " +
                                std::to_string(60 * 2100 + 2000 * flow_line.size()) +
                                " bytes; 2000 files to send, 200000 bytes");
}

TEST(PeltoList, PcCodePageNamesAreUtf8AndEscaped) {
    // An outbound directory whose name holds CP437 bytes (0x84 is "ä", 0x01
    // a control byte) and the two characters JSON must escape.
    const std::string name = std::string("out\x84\x01\"q\\");
    System s(name);
    s.save();
    write_file(s.dir.file(name + "/00FA0001.OUT"), std::string(60, '\0'));
    ProcessResult r = s.list(true);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<JsonValue> entries = parse_list(r.out);
    ASSERT_EQ(entries.size(), 1u) << r.out;
    EXPECT_EQ(str(entries[0], "path"), s.dir.path + "/out\xC3\xA4\xE2\x98\xBA\"q\\/00FA0001.OUT");
}

TEST(PeltoList, FailuresExitWithTheUsualMessagesOnStandardError) {
    struct Case {
        const char* name;
        void (*change)(System&);
        std::vector<std::string> args;
        int exit_code;
        const char* err;
    } cases[] = {
        {"no configuration",
         [](System&) {},
         {"list", "--json"},
         1,
         "Unable to open PELTO.CFG : Exiting with error level 1.\n"},
        {"configuration cut short",
         [](System& s) {
             // Keeps only the first half of a valid configuration file.
             s.save();
             std::string bytes = read_file(s.dir.file("pelto.cfg"));
             write_file(s.dir.file("pelto.cfg"), bytes.substr(0, bytes.size() / 2));
         },
         {"list"},
         1,
         nullptr},
        {"outbound missing",
         [](System& s) {
             // Adds a second domain whose outbound directory is never created, so opening it fails
             // with exit code 2.
             cfg_add_domain(&s.config, s.dir.file("othernet").c_str(), "othernet", "OTHER", 21);
             s.save();
         },
         {"list"},
         2,
         "Unable to open othernet outbound. Exiting - error level 2\n"},
        {"unknown option",
         [](System& s) { s.save(); },
         {"list", "--jsno"},
         1,
         "Unknown command line option : --jsno\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System s;
        c.change(s);
        ProcessResult r = run_program(program_path("pelto"), c.args, s.dir.path);
        EXPECT_EQ(r.exit_code, c.exit_code);
        if (c.err)
            EXPECT_EQ(r.err, c.err);
        else
            EXPECT_NE(r.err.find("Exiting with error level 1."), std::string::npos) << r.err;
        // Standard output stays empty on every failure, so a partial list never reaches a reader
        // of the JSON.
        EXPECT_EQ(r.out, "");
    }
}

TEST(PeltoList, UnreadableFlowFileIsReportedAndTheRestListed) {
    // A flow file that is a symbolic link is not followed: it is named with
    // the reason, listed without its counts, and the run ends with 4.
    System s;
    s.save();
    // The file the link points to holds a path line, so following the link would have found a file
    // to count.
    write_file(s.dir.file("elsewhere"), "/etc/hostname\n");
    ASSERT_EQ(symlink(s.dir.file("elsewhere").c_str(), s.dir.file("outbound/00FA0001.FLO").c_str()),
              0);
    write_file(s.dir.file("outbound/00FA0002.OUT"), std::string(60, '\0'));
    ProcessResult r = s.list(true);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.err, "Unable to read " + s.dir.file("outbound/00FA0001.FLO") + ": symbolic link\n");
    std::vector<JsonValue> entries = parse_list(r.out);
    ASSERT_EQ(entries.size(), 2u);
    // The flow file, node 1, comes before the packet of node 2, and it is listed as files but with
    // null counts.
    EXPECT_EQ(str(entries[0], "kind"), "files");
    EXPECT_TRUE(is_null(entries[0], "files"));
    EXPECT_EQ(str(entries[1], "kind"), "mail");
    // The link target is left as it was.
    EXPECT_EQ(read_file(s.dir.file("elsewhere")), "/etc/hostname\n");
}
