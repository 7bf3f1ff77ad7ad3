/*
 * Sets up the two-node world that PeerTest runs in. SetUp gives each node its directories and a
 * free loopback port, writes A's binary Pelto configuration, and writes both binkd configurations.
 * A test then calls the helpers in the order the crashmail test uses: write_messages and
 * write_attached_files fill A's matrix area and files directory, pelto packs them, binkd_session
 * moves the packets to B, and snapshot reads a directory back. Every path these helpers use is a
 * fixture member that SetUp fills, so none of them may run before SetUp.
 */
#include "e2e/e2e_fixture.h"

#include <cstring>

#include "common/config.h"

namespace {

// Starts from cfg_set_defaults, then points the matrix area at A's netmail directory and keeps the
// nodelist and log under A's directory. It adds one fidonet domain that uses A's outbound and
// zone, and writes dir/pelto.cfg. EXPECT_EQ does not return on failure, so cfg_free runs even when
// the write fails.
void write_pelto_config(const std::string& dir, const BinkdNode& a, const std::string& netmail) {
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS] = {};
    cfg_set_defaults(&config, colours);
    // Using snprintf with "%s" cuts a long path to the field size instead of writing past the
    // fixed-size field.
    snprintf(config.matrix_dir, sizeof config.matrix_dir, "%s", netmail.c_str());
    snprintf(config.nodelist_dir, sizeof config.nodelist_dir, "%s/nodelist", dir.c_str());
    snprintf(config.log_file, sizeof config.log_file, "%s/pelto.log", dir.c_str());
    config.log_switches = 0x01FE;
    cfg_add_domain(&config, a.outbound.c_str(), "fidonet", "NODEX", a.zone);
    // Both the node and its point 1 are A's own addresses, because sample message 4 originates at
    // 2:250/100.1.
    for (const char* text : {"2:250/100@fidonet", "2:250/100.1@fidonet"}) {
        FtnAddress address;
        addr_parse(text, &address);
        alist_add(config.system, &address, 0);
    }
    EXPECT_EQ(cfg_write(&config, colours, (dir + "/pelto.cfg").c_str()), CFG_OK);
    cfg_free(&config);
}

// The port comes from free_loopback_port, which returns 0 when it finds none. SetUp rejects that
// by requiring a port above 20000. The partial directory is binkd's temp-inbound.
BinkdNode make_node(const std::string& dir, const char* address) {
    BinkdNode n;
    n.dir = dir;
    n.address = address;
    n.outbound = dir + "/outbound";
    n.inbound = dir + "/inbound";
    n.port = free_loopback_port();
    for (const char* sub : {"/outbound", "/inbound", "/partial"}) make_dir(dir + sub);
    return n;
}

// Deterministic bytes of every value, with the ones that careless copies
// mangle (NUL, CR, LF, 0x1A) in between.
std::string file_bytes(size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the same seed always yields the same bytes.
        // Each byte is taken from bits 16 to 23 of the state.
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((x >> 16) & 0xFF);
        // Every 97th index is overwritten with one of the four bytes, chosen by i % 4. For
        // example, i=0 gives NUL, i=97 gives CR, i=194 gives LF and i=291 gives 0x1A. Indexing the
        // literal reaches its embedded NUL as well, because the array holds five chars.
        if (i % 97 == 0) s[i] = "\0\r\n\x1a"[i % 4];
    }
    return s;
}

}  // namespace

// A port of 0 means that no free port was found, and two equal ports would make A call itself. The
// port asserts catch both cases before any configuration is written.
void PeerTest::SetUp() {
    ASSERT_FALSE(tmp.path.empty());
    a = make_node(tmp.file("a"), "2:250/100@fidonet");
    b = make_node(tmp.file("b"), "2:250/200@fidonet");
    ASSERT_GT(a.port, 20000);
    ASSERT_GT(b.port, 20000);
    ASSERT_NE(a.port, b.port);
    a_netmail = a.dir + "/netmail";
    a_files = a.dir + "/files";
    b_netmail = b.dir + "/netmail";
    b_bad = b.dir + "/bad";
    b_work = b.dir + "/crashmail";
    // The b_work/tmp and b_work/outbound directories are the ones crashmail_config_text names as
    // crashmail's temporary, packet-creation and outbound directories.
    for (const std::string& d :
         {a_netmail, a_files, b_netmail, b_bad, b_work, b_work + "/tmp", b_work + "/outbound"})
        make_dir(d);
    write_pelto_config(a.dir, a, a_netmail);
    // Only A's configuration sets call_peer, so A calls B and B merely answers.
    write_file(a.config(), binkd_config_text(a, b, true));
    write_file(b.config(), binkd_config_text(b, a, false));
}

// Each flavour maps to its own packet extension: crash to CUT, hold to HUT, direct to DUT and
// normal to OUT. The attaches build their subjects with file_path, so a_files must already be set.
// Message 3 carries TOPT because it goes to point 5, and message 4 carries FMPT because it comes
// from point 1.
std::vector<SampleMail> PeerTest::sample_mail() const {
    const std::string to_b = "orig 2:250/100\ndest 2:250/200\nto Bob Receiver\n";
    return {
        {"1.MSG", "CUT",
         "from Alice Sender\n" + to_b +
             "subject Crash netmail\nattr private crash local\n"
             "^INTL 2:250/200 2:250/100\n^MSGID: 2:250/100 00000001\n"
             "|Crash mail for Bob.\n|\n|-- Alice\n"},
        {"2.MSG", "HUT",
         "from Alice Sender\n" + to_b +
             "subject Hold netmail\nattr hold local\n"
             "^MSGID: 2:250/100 00000002\n|Held until Bob calls.\n"},
        {"3.MSG", "DUT",
         "from Alice Sender\norig 2:250/100\ndest 2:250/200.5\nto Bob's Point\n"
         "subject Direct to a point\nattr local\n^MSGID: 2:250/100 00000003\n^TOPT 5\n^FLAGS DIR\n"
         "|Direct mail for point 5.\n"},
        {"4.MSG", "OUT",
         "from Alice Point\norig 2:250/100.1\n" + std::string("dest 2:250/200\nto Bob Receiver\n") +
             "subject Normal from a point\nattr private local\n^MSGID: 2:250/100.1 00000004\n^FMPT "
             "1\n"
             "|Normal mail from the point of 2:250/100.\n"},
        {"5.MSG", "CUT",
         "from Alice Sender\n" + to_b + "subject " + file_path("kfs.bin") +
             "\nattr crash file local\n^FLAGS KFS\n|Kill file sent.\n"},
        {"6.MSG", "HUT",
         "from Alice Sender\n" + to_b + "subject " + file_path("tfs.bin") +
             "\nattr hold file local\n^FLAGS TFS\n|Truncate file sent.\n"},
        {"7.MSG", "OUT",
         "from Alice Sender\n" + to_b + "subject " + file_path("plain.bin") +
             "\nattr file local\n|A plain attach.\n"},
        {"8.MSG", "OUT",
         "from Alice Sender\n" + to_b +
             "subject FILES.LST NEWFILES.ZIP\nattr file-request local\n"
             "|Please send your file lists.\n"},
    };
}

// All descriptions go into one netmail.txt file, each behind its "message FILE" line, and mkmsg
// runs once on that file. Because mkmsg refuses a whole input when any message in it is bad, one
// bad description leaves the area empty.
void PeerTest::write_messages(const std::vector<SampleMail>& mail) {
    std::string text;
    for (const SampleMail& m : mail)
        text += std::string("message ") + m.file + "\n" + m.description;
    std::string description = tmp.file("netmail.txt");
    write_file(description, text);
    ProcessResult r = run_program(program_path("mkmsg"), {description, a_netmail}, a.dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
}

void PeerTest::write_attached_files() {
    // The sizes and seeds differ, so a swapped, cut or mixed-up attachment shows up as a byte
    // mismatch.
    write_file(file_path("kfs.bin"), file_bytes(70001, 1));
    write_file(file_path("tfs.bin"), file_bytes(12345, 2));
    write_file(file_path("plain.bin"), file_bytes(777, 3));
    write_file(file_path("route.bin"), file_bytes(4096, 4));
}

ProcessResult PeerTest::pelto(const std::vector<std::string>& args) {
    // The program runs in A's directory, where SetUp wrote pelto.cfg, and is given at most 60 s.
    return run_program(program_path("pelto"), args, a.dir, "", 60);
}

bool PeerTest::binkd_session() {
    Child server, client;
    ChildGuard stop_server(server), stop_client(client);
    // B's binkd starts with -s, and its stdout and stderr go to files in B's directory.
    if (!child_start(server, binkd_program(), {"-s", b.config()}, b.dir, b.dir + "/binkd.out",
                     b.dir + "/binkd.err"))
        return false;
    // A is started only after B's port accepts a connection, up to 10 s, so that A's single call
    // cannot find nothing listening.
    if (!wait_listening(b.port, 10000)) {
        ADD_FAILURE() << "B's binkd does not listen on port " << b.port << "\n"
                      << read_file(b.log());
        return false;
    }
    // -p: call every node with mail waiting, quit once the queue is empty.
    if (!child_start(client, binkd_program(), {"-p", a.config()}, a.dir, a.dir + "/binkd.out",
                     a.dir + "/binkd.err"))
        return false;
    // A return of false from child_wait means A was still running after 60 s.
    if (!child_wait(client, 60000)) {
        ADD_FAILURE() << "A's binkd did not finish within 60 s\n" << read_file(a.log());
        return false;
    }
    // When A died by a signal, reap has set its exit code to -1, which also counts as a failure
    // here.
    if (client.exit_code != 0) ADD_FAILURE() << "A's binkd: exit code " << client.exit_code;
    return client.exit_code == 0;
}

// The map is keyed by file name, so entries come back in name order, each holding the whole file.
std::map<std::string, std::string> PeerTest::snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : list_dir(dir)) files[name] = read_file(dir + "/" + name);
    return files;
}
