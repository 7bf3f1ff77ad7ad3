/*
 * Serializes stored messages as four NUL-padded text fields and thirteen little-endian words,
 * followed by the text and one NUL. SetUp builds the test system on the base fixture's directory.
 * It creates the matrix, outbound and adept directories, registers two domains and two system
 * addresses, points the config at them and opens the matrix area. Every clock read returns
 * kTestNow, so logged times and packet dates are fixed. put_message and read_only_message rely on
 * the matrix directory SetUp prepares, so they must run after it.
 */
#include "netmail_fixture.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>

#include "common/report.h"
#include "outbound/naming.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {
// Ignores the real time so the log stamps and packet headers in the tests come out identical on
// each run.
time_t test_clock() { return kTestNow; }

// Cuts to width bytes, then pads with NULs, so a text of width bytes or more keeps no terminating
// NUL; "Ann Sender" in a 36-byte field is its 10 bytes plus 26 NULs.
void put_field(std::string& out, const std::string& text, size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    out += field;
}

// Low byte first, and only the low 16 bits survive: 250 becomes 0xFA 0x00 and -1 becomes 0xFF
// 0xFF.
void put_word(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
}  // namespace

// The text fields take 36+36+72+20 = 164 bytes and the words 26 more, so the attribute word, the
// twelfth, sits at offset 164 + 11*2 = 186.
std::string stored_message_bytes(const StoredMsg& m) {
    std::string b;
    put_field(b, m.from, 36);
    put_field(b, m.to, 36);
    put_field(b, m.subject, 72);
    put_field(b, m.date, 20);
    put_word(b, 0);  // times read
    put_word(b, m.dest_node);
    put_word(b, m.orig_node);
    put_word(b, m.cost);
    put_word(b, m.orig_net);
    put_word(b, m.dest_net);
    // The default of 3 matches neither system zone (2 and 1), so a zone read from here would show
    // in the results.
    put_word(b, m.header_zones);  // destination zone
    put_word(b, m.header_zones);  // origin zone
    put_word(b, 0);               // destination point
    put_word(b, 0);               // origin point
    put_word(b, 0);               // reply to
    put_word(b, m.attribute);
    put_word(b, 0);  // next reply
    // The text is appended as it stands, NULs inside it included, before the closing NUL.
    return b + m.text + std::string(1, '\0');
}

// Access and modification times are both set; a failing utime ends the current test.
void set_mtime(const std::string& path, time_t when) {
    struct utimbuf t {
        when, when
    };
    ASSERT_EQ(utime(path.c_str(), &t), 0) << path;
}

// A file that cannot be stat'ed reads as time 0.
time_t get_mtime(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// bytes.at throws std::out_of_range when offset + 1 is past the end.
uint16_t le16_at(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(offset)) |
                                 (static_cast<uint8_t>(bytes.at(offset + 1)) << 8));
}

void NetmailTest::SetUp() {
    PeltoTest::SetUp();
    use_clock(test_clock);
    matrix = dir.file("matrix");
    out = dir.file("outbound");
    other = dir.file("other");
    adept = dir.file("adept");
    log_path = dir.file("pelto.log");
    // The othernet outbound is only registered, not created; the adept test expects just adept,
    // matrix, outbound and the log in the directory.
    for (const std::string& d : {matrix, out, adept}) make_dir(d);
    cfg_add_domain(&config, out.c_str(), "fidonet", "nodelist", 2);
    cfg_add_domain(&config, other.c_str(), "othernet", "othernl", 99);
    strcpy(config.matrix_dir, matrix.c_str());
    strcpy(config.adept_outbound, adept.c_str());
    strcpy(config.log_file, log_path.c_str());
    // Added first, this is the address the packer tests treat as the main one.
    add_system("2:250/1@fidonet");
    add_system("1:105/1");
    // Runs after config.matrix_dir is filled in, since the area is opened from that path.
    msg_init(matrix.c_str());
}

void NetmailTest::TearDown() {
    report_install(nullptr);
    PeltoTest::TearDown();
}

FtnAddress NetmailTest::addr(const char* text) {
    FtnAddress a{};
    // EXPECT rather than ASSERT: a bad text is recorded but the zeroed address is still returned.
    EXPECT_NE(addr_parse(text, &a), nullptr) << text;
    return a;
}

void NetmailTest::add_system(const char* text) {
    FtnAddress a = addr(text);
    alist_add(config.system, &a, 0);
}

std::string NetmailTest::put_message(const std::string& name, const StoredMsg& m) {
    std::string path = matrix + "/" + name;
    write_file(path, stored_message_bytes(m));
    return path;
}

// Always uses 1.MSG and message number 1; the record is copied before msg_scan_next moves on, so
// the copy outlives the scan.
MessageRecord NetmailTest::read_only_message(const StoredMsg& m) {
    put_message("1.MSG", m);
    EXPECT_EQ(msg_scan_first(1), 0);
    MessageRecord record = *msg_current();
    msg_scan_next();
    return record;
}
